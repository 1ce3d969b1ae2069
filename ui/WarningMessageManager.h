// CWarningMessageManager: the process-wide holder of the warnings the player
// must acknowledge. One current warning (set by ShowWarning or
// ShowWarningCode, ignored while one is set; the base scene takes it and ends
// the tour) and a queue of warnings that carry an owner (the main scene shows
// and drops them one by one). Nothing expires: a warning stays until Clear or
// RemoveQueued.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "app/FrameServices.h"

// One queued warning: the four fields of SWarningMessage, held by value.
struct CWarningMessageElement : SWarningMessage {};

class CWarningMessageManager {
 public:
  // Ids run 1..kLastId and never 0.
  static constexpr int kLastId = 0x7FFFFFFE;
  // Message ids of the warning's texts in the message table.
  static constexpr DWORD kCodeTextMessage = 1141;
  static constexpr DWORD kCaptionMessage = 1146;

  static CWarningMessageManager* GetInstance();

  // Returns the id counter and advances it, from kLastId back to 1.
  static int NextId();
  // The next id NextId returns (values outside 1..kLastId become 1).
  static void SetNextId(int id);

  // Sets the current warning with `text` and the caption of message 1146
  // (arguments 0, 0); ignored while a current warning exists.
  void ShowWarning(const std::u16string& text);
  // Sets the current warning to messages 1141 and 1146 formatted with (a, b);
  // ignored while a current warning exists.
  void ShowWarningCode(int a, int b);
  // Appends (new id, text, text, owner) to the queue; ignored without owner.
  void Enqueue(const std::u16string& text, std::uintptr_t owner);
  // Copies the current warning; 0 when none is set.
  int GetCurrent(SWarningMessage& out) const;
  // Copies the head of the queue (it stays queued); 0 when empty.
  int PeekQueued(SWarningMessage& out) const;
  // Removes every queued warning with that id.
  void RemoveQueued(int id);
  // Forgets the current warning and empties the queue.
  void Clear();

  size_t GetQueuedCount() const { return m_queue.size(); }

 private:
  SWarningMessage m_current;
  std::list<CWarningMessageElement> m_queue;
};
