// The option pages' drop-down list and slider on the toolkit's controls: the
// list is a combo box and the slider a horizontal scroll bar, each answering
// the option-control interfaces; the factory makes them.
#pragma once

#include <memory>
#include <string>

#include "ui/ComboBox.h"
#include "ui/OptionControls.h"
#include "ui/ScrollBar.h"

// A combo box as the option pages' pop-up list: it posts its hot item, an
// enabled pick and its dismissal to the parent and never destroys itself.
class CQSOptionList : public CQSComboBox, public IOptionList {
 public:
  CDxWindow* GetWindow() override { return this; }
  BOOL Create(const RECT& rect, DWORD style, int id, CDxWindow* parent) override;
  using CQSComboBox::Create;
  int AddItem(const std::u16string& text, int value) override;
  using CQSComboBox::AddItem;
  BOOL SetItemEnabled(int index, BOOL enabled) override;
};

// A horizontal scroll bar as the option pages' slider: every user change
// reaches the parent's OnHScroll with the bar's id.
class CQSOptionSlider : public CQSScrollH, public IOptionSlider {
 public:
  CDxWindow* GetWindow() override { return this; }
  BOOL Create(const RECT& rect, int id, CDxWindow* parent) override;
  using CQSScrollH::Create;
  void SetParameters(int total, int page, int position, int step) override;
  int GetPosition() const override;
};

class CQSOptionControlFactory : public IOptionControlFactory {
 public:
  std::unique_ptr<IOptionList> NewList() override;
  std::unique_ptr<IOptionSlider> NewSlider() override;
};

// The toolkit's factory, one for the program.
IOptionControlFactory* GetToolkitOptionControls();
