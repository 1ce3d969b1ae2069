/*
 * Keeps the process-wide warning state: one current warning and a list of owned warnings, both
 * stamped with ids from one counter that wraps from kLastId back to 1. ShowWarning and
 * ShowWarningCode fill the current slot only while its id is 0, and Enqueue appends. Callers read
 * with GetCurrent or PeekQueued and drop entries with RemoveQueued or Clear.
 */
#include "ui/WarningMessageManager.h"

#include "core/FormatMessageMap.h"

namespace {

// Shared by the current warning and the queue, so one id is not handed to both.
int g_nextId = 1;

}  // namespace

CWarningMessageManager* CWarningMessageManager::GetInstance() {
  static CWarningMessageManager instance;
  return &instance;
}

int CWarningMessageManager::NextId() {
  const int id = g_nextId;
  // Example: when g_nextId is kLastId, that value is returned and the counter goes back to 1, so 0
  // is never handed out.
  g_nextId = id >= kLastId ? 1 : id + 1;
  return id;
}

void CWarningMessageManager::SetNextId(int id) {
  g_nextId = id >= 1 && id <= kLastId ? id : 1;
}

void CWarningMessageManager::ShowWarning(const std::u16string& text) {
  // An id of 0 marks the slot as empty; a second warning while one is set is dropped, not queued.
  if (m_current.id != 0) return;
  const CParamDigit zero(0);
  m_current.id = NextId();
  m_current.text = text;
  m_current.caption = FormatMessageText(kCaptionMessage, zero, zero);
  m_current.owner = 0;
}

void CWarningMessageManager::ShowWarningCode(int a, int b) {
  if (m_current.id != 0) return;
  const CParamDigit first(a), second(b);
  m_current.id = NextId();
  m_current.text = FormatMessageText(kCodeTextMessage, first, second);
  m_current.caption = FormatMessageText(kCaptionMessage, first, second);
  m_current.owner = 0;
}

void CWarningMessageManager::Enqueue(const std::u16string& text, std::uintptr_t owner) {
  if (owner == 0) return;
  CWarningMessageElement element;
  element.id = NextId();
  element.text = text;
  element.caption = text;
  element.owner = owner;
  m_queue.push_back(std::move(element));
}

int CWarningMessageManager::GetCurrent(SWarningMessage& out) const {
  if (m_current.id == 0) return 0;
  out = m_current;
  return 1;
}

int CWarningMessageManager::PeekQueued(SWarningMessage& out) const {
  if (m_queue.empty()) return 0;
  out = m_queue.front();
  return 1;
}

void CWarningMessageManager::RemoveQueued(int id) {
  m_queue.remove_if([id](const CWarningMessageElement& e) { return e.id == id; });
}

void CWarningMessageManager::Clear() {
  // Only the id is reset; the old text and caption stay, but GetCurrent treats id 0 as no warning.
  m_current.id = 0;
  m_queue.clear();
}
