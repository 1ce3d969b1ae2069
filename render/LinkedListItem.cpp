#include "render/LinkedListItem.h"

void CLinkedListItem::InsertAfter(CLinkedListItem* item) {
  item->m_next = m_next;
  if (m_next != nullptr) m_next->m_previous = item;
  m_next = item;
  item->m_previous = this;
}

void CLinkedListItem::InsertBefore(CLinkedListItem* item) {
  item->m_previous = m_previous;
  if (m_previous != nullptr) m_previous->m_next = item;
  m_previous = item;
  item->m_next = this;
}

void CLinkedListItem::Unlink() {
  if (m_next != nullptr) m_next->m_previous = m_previous;
  if (m_previous != nullptr) m_previous->m_next = m_next;
  m_next = nullptr;
  m_previous = nullptr;
}
