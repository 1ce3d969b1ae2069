// The intrusive doubly linked list of device-bound objects, palettes and
// state blocks. An item carries its own links; a list is a head and a
// sentinel item, and walking from the head backwards visits the members in
// the order they were inserted after the sentinel (oldest first).
#pragma once

class CLinkedListItem {
 public:
  CLinkedListItem() = default;
  ~CLinkedListItem() { Unlink(); }
  CLinkedListItem(const CLinkedListItem&) = delete;
  CLinkedListItem& operator=(const CLinkedListItem&) = delete;

  // Links `item` directly after this one.
  void InsertAfter(CLinkedListItem* item);
  // Links `item` directly before this one.
  void InsertBefore(CLinkedListItem* item);
  // Joins the neighbours and clears both links; harmless on an unlinked item.
  void Unlink();

  CLinkedListItem* GetNext() const { return m_next; }
  CLinkedListItem* GetPrevious() const { return m_previous; }
  bool IsLinked() const { return m_next != nullptr || m_previous != nullptr; }

 private:
  CLinkedListItem* m_next = nullptr;
  CLinkedListItem* m_previous = nullptr;
};

// A list: sentinel -> newest -> ... -> oldest -> head.
struct SLinkedItemList {
  CLinkedListItem head;
  CLinkedListItem sentinel;

  SLinkedItemList() { head.InsertBefore(&sentinel); }
  ~SLinkedItemList() {
    sentinel.Unlink();
    head.Unlink();
  }
  SLinkedItemList(const SLinkedItemList&) = delete;
  SLinkedItemList& operator=(const SLinkedItemList&) = delete;

  // Newest end: directly after the sentinel.
  void PushNewest(CLinkedListItem* item) { sentinel.InsertAfter(item); }
  // The oldest member, or null when the list is empty.
  CLinkedListItem* Oldest() const {
    CLinkedListItem* item = head.GetPrevious();
    return item == &sentinel ? nullptr : item;
  }
  // The member inserted after `item` (walking towards the newest), or null.
  CLinkedListItem* Newer(const CLinkedListItem* item) const {
    CLinkedListItem* next = item->GetPrevious();
    return next == &sentinel ? nullptr : next;
  }
  // The newest member, or null.
  CLinkedListItem* Newest() const {
    CLinkedListItem* item = sentinel.GetNext();
    return item == &head ? nullptr : item;
  }
  bool IsEmpty() const { return head.GetPrevious() == &sentinel; }
};
