// The mouse cursors of data file 1: hardware cursors (a 32 x 32 surface per
// cursor handed to the device) or, when the graphics settings ask for a
// software cursor, textured quads drawn on top of each frame. One manager,
// built on first use; as a device-bound object it reloads the cursors after
// every reset.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/DXDeviceMemory.h"
#include "render/DynamicVertexBuffer.h"
#include "render/ManagedTexture.h"

struct SCursorRecord {
  int hotX = 0;
  int hotY = 0;
  IDirect3DSurface9* surface = nullptr;  // hardware mode
  SManagedTexture texture;               // software mode
};

class CDxCursorManager : public CDXDeviceMemory {
 public:
  static constexpr int kCursorSize = 32;

  CDxCursorManager() = default;
  ~CDxCursorManager() override;

  // The program's manager, built on first use and destroyed at exit.
  static CDxCursorManager* GetInstance();

  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  // Reads data file 1 and makes the cursors; 0 when the file cannot be read
  // or a cursor cannot be made (those made so far are kept).
  BOOL LoadCursors(CDX3DDevice* device);
  BOOL LoadCursorsFromFile(CDX3DDevice* device, const std::string& path);
  // The same from the decoded data.
  BOOL LoadCursorData(CDX3DDevice* device, const BYTE* data, DWORD size);
  void ReleaseCursors();

  // Where the software-cursor choice of the graphics settings comes from
  // (the application installs it); without one the cursors are hardware
  // cursors.
  void SetSoftwareCursorQuery(std::function<BOOL()> query) { m_softwareQuery = std::move(query); }
  BOOL IsSoftwareCursor() const { return m_softwareQuery ? m_softwareQuery() : 0; }
  // What decides the shown state instead of the caller while the current
  // scene says so (the application installs it: in a main scene the cursor
  // shows while a UI window is active). It gets the caller's wish.
  void SetShowFilter(std::function<BOOL(BOOL)> filter) { m_showFilter = std::move(filter); }

  // The first 16-bit or 32-bit format with alpha the device takes as a
  // texture, D3DFMT_UNKNOWN when none.
  D3DFORMAT ChooseTextureFormat(CDX3DDevice* device) const;
  // Selects a cursor (0 for an index outside the cursors); answers the
  // previous one.
  int SetCursor(int index);
  BOOL UpdateHardwareCursor(CDX3DDevice* device);
  void SetPosition(CDX3DDevice* device, POINT point);
  // The stored screen position in the device window's client coordinates.
  POINT GetClientPosition(CDX3DDevice* device) const;
  void Show(CDX3DDevice* device, BOOL show);
  // Applies the show filter again to the last wish given to Show, so that a
  // change of what the filter decides (a UI window opening or closing in a
  // main scene) shows or hides the cursor without waiting for the next
  // cursor message. The frame calls it before drawing the cursor.
  void RefreshShown(CDX3DDevice* device);
  BOOL DrawSoftwareCursor(CDX3DDevice* device);

  int GetCount() const { return m_count; }
  int GetCurrent() const { return m_current; }
  int GetLastGiven() const { return m_lastGiven; }
  BOOL IsShown() const { return m_shown; }
  const SCursorRecord* GetRecord(int index) const {
    return index >= 0 && index < m_count ? &m_records[index] : nullptr;
  }
  const SDynamicVertexBuffer& GetVertexBuffer() const { return m_buffer; }

 private:
  BOOL m_shown = 0;
  BOOL m_wish = 0;  // the caller's last wish, before the filter
  int m_current = 0;
  int m_lastGiven = -1;
  int m_count = 0;
  POINT m_position{0, 0};
  std::unique_ptr<SCursorRecord[]> m_records;
  SDynamicVertexBuffer m_buffer;
  std::function<BOOL()> m_softwareQuery;
  std::function<BOOL(BOOL)> m_showFilter;
};
