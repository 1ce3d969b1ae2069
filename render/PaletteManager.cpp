#include "render/PaletteManager.h"

#include <algorithm>
#include <new>

#include "render/DX3DDevice.h"

BOOL SPaletteEntry::Load(IPaletteSource* source, int image, int paletteIndex) {
  if (source != nullptr && source->GetPalette(image, paletteIndex, colours)) {
    state = Loaded;
    return 1;
  }
  state = Empty;
  return 0;
}

CDXPaletteManager::CDXPaletteManager(UINT limit) : m_limit(std::min<UINT>(limit, kNoPaletteNumber)) {
  // Lowest numbers first.
  for (UINT n = m_limit; n-- > 0;) m_freeNumbers.push_back(static_cast<uint16_t>(n));
}

CDXPaletteManager::~CDXPaletteManager() {
  for (SLinkedItemList* list : {&m_uploaded[0], &m_waiting, &m_ready, &m_spare}) {
    while (SPaletteEntry* entry = Oldest(*list)) {
      entry->Unlink();
      delete entry;
    }
  }
}

uint16_t CDXPaletteManager::TakeFreeNumber() {
  if (m_freeNumbers.empty()) return kNoPaletteNumber;
  uint16_t number = m_freeNumbers.back();
  m_freeNumbers.pop_back();
  return number;
}

void CDXPaletteManager::DeleteEntry(SPaletteEntry* entry) {
  entry->Unlink();
  delete entry;
  --m_entryCount;
}

SPaletteEntry* CDXPaletteManager::Acquire(int priority) {
  if (SPaletteEntry* spare = Oldest(m_spare)) {
    spare->Unlink();
    ++spare->references;
    spare->priority = 0;  // only class 0 exists
    spare->state = SPaletteEntry::Empty;
    m_ready.PushNewest(spare);
    return spare;
  }
  (void)priority;
  auto* entry = new (std::nothrow) SPaletteEntry;
  if (entry == nullptr) return nullptr;
  entry->number = TakeFreeNumber();
  if (entry->number != kNoPaletteNumber)
    m_ready.PushNewest(entry);
  else
    m_waiting.PushNewest(entry);
  ++m_entryCount;
  return entry;
}

void CDXPaletteManager::Release(SPaletteEntry* entry) {
  if (entry == nullptr) return;
  if (--entry->references > 0) return;
  entry->state = SPaletteEntry::Empty;
  entry->Unlink();
  if (entry->number == kNoPaletteNumber) {
    delete entry;
    --m_entryCount;
    return;
  }
  if (SPaletteEntry* waiting = Oldest(m_waiting)) {
    waiting->Unlink();
    waiting->number = entry->number;
    m_ready.PushNewest(waiting);
    delete entry;
    --m_entryCount;
    return;
  }
  m_spare.PushNewest(entry);
}

BOOL CDXPaletteManager::Select(CDX3DDevice* device, SPaletteEntry* entry) {
  return Select(device != nullptr ? device->GetD3DDevice() : nullptr, entry);
}

BOOL CDXPaletteManager::Select(IDirect3DDevice9* device, SPaletteEntry* entry) {
  if (device == nullptr || entry == nullptr) return 0;
  SLinkedItemList& uploaded = m_uploaded[0];
  if (entry->state == SPaletteEntry::Uploaded) {
    entry->Unlink();
    uploaded.PushNewest(entry);
    return SUCCEEDED(device->SetCurrentTexturePalette(entry->number));
  }
  if (entry->state != SPaletteEntry::Loaded) return 0;
  entry->Unlink();
  if (entry->number == kNoPaletteNumber) {
    if (SPaletteEntry* spare = Oldest(m_spare)) {
      entry->number = spare->number;
      DeleteEntry(spare);
    } else if (SPaletteEntry* ready = Oldest(m_ready)) {
      entry->number = ready->number;
      ready->number = kNoPaletteNumber;
      ready->Unlink();
      m_waiting.PushNewest(ready);
    } else if (SPaletteEntry* used = Oldest(uploaded)) {
      entry->number = used->number;
      used->number = kNoPaletteNumber;
      used->state = SPaletteEntry::Loaded;
      used->Unlink();
      m_waiting.PushNewest(used);
    } else {
      // No number anywhere (a limit of 0): the entry keeps waiting.
      m_waiting.PushNewest(entry);
      return 0;
    }
  }
  if (FAILED(device->SetPaletteEntries(entry->number, entry->colours))) {
    m_ready.PushNewest(entry);
    return 0;
  }
  entry->state = SPaletteEntry::Uploaded;
  uploaded.PushNewest(entry);
  return SUCCEEDED(device->SetCurrentTexturePalette(entry->number));
}

void CDXPaletteManager::Renumber() {
  SLinkedItemList& uploaded = m_uploaded[0];
  for (SLinkedItemList* list : {&m_ready, &uploaded}) {
    while (SPaletteEntry* entry = Oldest(*list)) {
      entry->Unlink();
      entry->number = kNoPaletteNumber;
      if (entry->state == SPaletteEntry::Uploaded) entry->state = SPaletteEntry::Loaded;
      m_waiting.PushNewest(entry);
    }
  }
  while (SPaletteEntry* spare = Oldest(m_spare)) DeleteEntry(spare);
  m_freeNumbers.clear();
  for (UINT n = m_limit; n-- > 0;) m_freeNumbers.push_back(static_cast<uint16_t>(n));
  while (SPaletteEntry* waiting = Oldest(m_waiting)) {
    uint16_t number = TakeFreeNumber();
    if (number == kNoPaletteNumber) break;
    waiting->Unlink();
    waiting->number = number;
    m_ready.PushNewest(waiting);
  }
}

std::vector<uint16_t> CDXPaletteManager::GetHeldNumbers() const {
  std::vector<uint16_t> numbers;
  for (const SLinkedItemList* list : {&m_uploaded[0], &m_ready, &m_spare}) {
    for (CLinkedListItem* item = list->Oldest(); item != nullptr; item = list->Newer(item))
      numbers.push_back(static_cast<SPaletteEntry*>(item)->number);
  }
  return numbers;
}
