/*
 * Tests the single warning manager. There is at most one current warning, and later ones are
 * dropped while it stands. Ids wrap back to 1 and are never 0. Queued warnings need a nonzero
 * owner and are removed by id. The UI service passes the current warning on and opens a window for
 * it. SetUp installs a two-message table as the application map, so the formatted texts and
 * captions can be checked.
 */
#include <gtest/gtest.h>

#include "core/FormatMessageMap.h"
#include "tools/datagen/MessageTableWriter.h"
#include "ui/UiService.h"
#include "ui/WarningMessageManager.h"

namespace {

using S = datagen::MessageSegment;

// The warning texts of a small message table.
class WarningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Message 1141 formats as "code A/B" and 1146 as "caption A/B". ShowWarningCode(5, 7) gives
    // the text "code 5/7" and the caption "caption 5/7".
    const std::vector<datagen::MessageDef> messages = {
        {1141, {S::Literal(u"code "), S::Number(1), S::Literal(u"/"), S::Number(2)}, {}},
        {1146, {S::Literal(u"caption "), S::Number(1), S::Literal(u"/"), S::Number(2)}, {}},
    };
    const datagen::Bytes content = datagen::BuildMessageTableContent(messages);
    ASSERT_TRUE(m_map.LoadFromMemory(content.data(), static_cast<DWORD>(content.size())));
    // The application map is global; the previous map is kept here and put back in TearDown.
    m_previousMap = CFormatMessageMap::GetApplicationMap();
    CFormatMessageMap::SetApplicationMap(&m_map);
    warnings = CWarningMessageManager::GetInstance();
    // The manager is shared, so each test starts with no warnings and its first id is 1.
    warnings->Clear();
    CWarningMessageManager::SetNextId(1);
  }
  void TearDown() override {
    warnings->Clear();
    CFormatMessageMap::SetApplicationMap(m_previousMap);
  }

  CWarningMessageManager* warnings = nullptr;

 private:
  CFormatMessageMap m_map;
  CFormatMessageMap* m_previousMap = nullptr;
};

}  // namespace

TEST_F(WarningTest, OneCurrentWarningUntilCleared) {
  SWarningMessage out;
  EXPECT_EQ(warnings->GetCurrent(out), 0);
  warnings->ShowWarning(u"minimised");
  warnings->ShowWarning(u"minimised again");  // dropped, not queued
  warnings->ShowWarningCode(1, 2);            // dropped too
  ASSERT_EQ(warnings->GetCurrent(out), 1);
  EXPECT_EQ(out.id, 1);
  EXPECT_EQ(out.text, u"minimised");
  // A plain text warning still gets the caption message, formatted with zeros.
  EXPECT_EQ(out.caption, u"caption 0/0");
  EXPECT_EQ(out.owner, 0u);
  EXPECT_EQ(warnings->GetQueuedCount(), 0u);
  warnings->Clear();
  EXPECT_EQ(warnings->GetCurrent(out), 0);
  warnings->ShowWarningCode(5, 7);
  ASSERT_EQ(warnings->GetCurrent(out), 1);
  // Clear keeps the id counter, so the next warning gets 2.
  EXPECT_EQ(out.id, 2);
  EXPECT_EQ(out.text, u"code 5/7");
  EXPECT_EQ(out.caption, u"caption 5/7");
}

TEST_F(WarningTest, IdsWrapToOneAndNeverZero) {
  CWarningMessageManager::SetNextId(0x7FFFFFFD);
  EXPECT_EQ(CWarningMessageManager::NextId(), 0x7FFFFFFD);
  EXPECT_EQ(CWarningMessageManager::NextId(), 0x7FFFFFFE);
  // 0x7FFFFFFE is followed by 1, so 0x7FFFFFFF is never handed out. SetNextId with 0, a negative
  // value or 0x7FFFFFFF also makes the next id 1.
  EXPECT_EQ(CWarningMessageManager::NextId(), 1);
  for (int bad : {0, -5, 0x7FFFFFFF}) {
    CWarningMessageManager::SetNextId(bad);
    EXPECT_EQ(CWarningMessageManager::NextId(), 1) << bad;
  }
}

TEST_F(WarningTest, QueuedWarningsNeedAnOwnerAndLeaveById) {
  int owner = 0;
  // The local's address serves only as a nonzero owner key.
  const auto key = reinterpret_cast<std::uintptr_t>(&owner);
  // Owner 0: the warning is not queued, so nothing can be peeked.
  warnings->Enqueue(u"nobody's", 0);
  SWarningMessage out;
  EXPECT_EQ(warnings->PeekQueued(out), 0);
  warnings->Enqueue(u"first", key);
  warnings->Enqueue(u"second", key);
  ASSERT_EQ(warnings->PeekQueued(out), 1);
  EXPECT_EQ(out.text, u"first");
  // A queued warning's caption is its own text.
  EXPECT_EQ(out.caption, u"first");
  EXPECT_EQ(out.owner, key);
  SWarningMessage again;
  warnings->PeekQueued(again);
  EXPECT_EQ(again.id, out.id);  // the head stays until removed
  warnings->RemoveQueued(out.id);
  warnings->PeekQueued(out);
  EXPECT_EQ(out.text, u"second");
  EXPECT_EQ(warnings->GetCurrent(out), 0);  // queued warnings are not current
  warnings->Clear();
  EXPECT_EQ(warnings->GetQueuedCount(), 0u);
}

TEST_F(WarningTest, DuplicateIdsAreRemovedTogether) {
  // Ids wrap, so two queued warnings can carry the same id.
  CWarningMessageManager::SetNextId(5);
  warnings->Enqueue(u"a", 1);
  CWarningMessageManager::SetNextId(5);
  // Both "a" and "b" get id 5 and "c" gets 6, so removing 5 leaves only "c".
  warnings->Enqueue(u"b", 1);
  warnings->Enqueue(u"c", 1);
  warnings->RemoveQueued(5);
  SWarningMessage out;
  ASSERT_EQ(warnings->PeekQueued(out), 1);
  EXPECT_EQ(out.text, u"c");
  EXPECT_EQ(warnings->GetQueuedCount(), 1u);
}

TEST_F(WarningTest, TheServiceHandsOverTheCurrentWarning) {
  CUiService service;
  SWarningMessage out;
  EXPECT_FALSE(service.TakeNextWarning(out));
  service.ShowWarning(u"left the program");
  ASSERT_TRUE(service.TakeNextWarning(out));
  EXPECT_EQ(out.text, u"left the program");
  // The warning window opens with the warning's text, and closes.
  EXPECT_TRUE(service.OpenWarningWindow(out, [] {}));
  EXPECT_TRUE(service.GetWarningWindow().IsLinked());
  service.CloseWarningWindow();
  EXPECT_FALSE(service.GetWarningWindow().IsLinked());
  service.ClearWarnings();
  EXPECT_FALSE(service.TakeNextWarning(out));
}
