// The drop-down list and the horizontal slider that the option pages open.
// The toolkit's combo box and scroll bar implement these; the pages create
// them through the installed factory and leave their rows without a list or
// a slider while none is installed.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/Win32Types.h"

class CDxWindow;

// A pop-up list of items. It posts to its parent (id, 0, value) when its hot
// item changes, (id, 1, value) when an enabled item is picked and (id, 2, 0)
// when it is dismissed; the parent destroys it.
class IOptionList {
 public:
  virtual ~IOptionList() = default;
  // The list's window (linked while the list is up).
  virtual CDxWindow* GetWindow() = 0;
  // `rect` in screen coordinates.
  virtual BOOL Create(const RECT& rect, DWORD style, int id, CDxWindow* parent) = 0;
  // Appends an item; answers its index.
  virtual int AddItem(const std::u16string& text, int value) = 0;
  virtual BOOL SetItemEnabled(int index, BOOL enabled) = 0;
  // The height of a list that shows `rows` rows.
  static int HeightForRows(int rows) { return rows <= 0 ? 16 : 20 * rows + 12; }
};

// A horizontal slider: tells its parent of every user change through the
// parent's OnHScroll with its id.
class IOptionSlider {
 public:
  virtual ~IOptionSlider() = default;
  virtual CDxWindow* GetWindow() = 0;
  // `rect` in the parent's client coordinates.
  virtual BOOL Create(const RECT& rect, int id, CDxWindow* parent) = 0;
  virtual void SetParameters(int total, int page, int position, int step) = 0;
  virtual int GetPosition() const = 0;
};

class IOptionControlFactory {
 public:
  virtual ~IOptionControlFactory() = default;
  virtual std::unique_ptr<IOptionList> NewList() = 0;
  virtual std::unique_ptr<IOptionSlider> NewSlider() = 0;
};

// The factory the pages use (null: none installed).
IOptionControlFactory* GetOptionControlFactory();
void SetOptionControlFactory(IOptionControlFactory* factory);
