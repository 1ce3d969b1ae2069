// Palettes of the 8-bit palettised textures. The device has a limited set of
// palette numbers; the manager hands them out, uploads a palette when a
// texture that uses it is about to be drawn, takes numbers back from the
// least recently used palettes when they run out, and renumbers everything
// after a device loss.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "render/DXDeviceMemory.h"
#include "render/LinkedListItem.h"

// Where a palette's colours come from: the texture being loaded.
class IPaletteSource {
 public:
  virtual ~IPaletteSource() = default;
  // Fills 256 colours of palette `paletteIndex` of image `image`.
  virtual BOOL GetPalette(int image, int paletteIndex, PALETTEENTRY* colours) = 0;
};

constexpr uint16_t kNoPaletteNumber = 0xFFFF;

class CDXPaletteManager;

struct SPaletteEntry : CLinkedListItem {
  enum : uint8_t { Uploaded = 0, Loaded = 1, Empty = 2 };

  int references = 1;
  uint16_t number = kNoPaletteNumber;
  uint8_t priority = 0;
  uint8_t state = Empty;
  PALETTEENTRY colours[256] = {};

  // Asks the source for the colours; state 1 on success, 2 on failure.
  BOOL Load(IPaletteSource* source, int image, int paletteIndex);
};

class CDXPaletteManager : public CDXDeviceMemory {
 public:
  explicit CDXPaletteManager(UINT limit);
  ~CDXPaletteManager() override;

  SPaletteEntry* Acquire(int priority);
  void Release(SPaletteEntry* entry);
  BOOL Select(CDX3DDevice* device, SPaletteEntry* entry);
  BOOL Select(IDirect3DDevice9* device, SPaletteEntry* entry);
  void Renumber();

  void OnLostDevice(CDX3DDevice*) override { Renumber(); }
  BOOL OnResetDevice(CDX3DDevice*) override { return 1; }
  void ReleaseDeviceObjects(CDX3DDevice*) override { Renumber(); }

  UINT GetLimit() const { return m_limit; }
  UINT GetEntryCount() const { return m_entryCount; }
  // Numbers held by live entries (ready, uploaded and spare), for checks.
  std::vector<uint16_t> GetHeldNumbers() const;

 private:
  uint16_t TakeFreeNumber();
  void DeleteEntry(SPaletteEntry* entry);
  static SPaletteEntry* Oldest(const SLinkedItemList& list) { return static_cast<SPaletteEntry*>(list.Oldest()); }

  UINT m_limit;
  UINT m_entryCount = 0;
  SLinkedItemList m_uploaded[1];
  SLinkedItemList m_waiting;
  SLinkedItemList m_ready;
  SLinkedItemList m_spare;
  // Numbers no entry holds. New entries take numbers from here, so a live
  // number is never handed out twice.
  std::vector<uint16_t> m_freeNumbers;
};
