#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/FileReadRequest.h"
#include "core/tests/ReaderHarness.h"
#include "core/tests/TestFiles.h"
#include "tools/datagen/PackWriter.h"

namespace {

using coretest::Pass;
using coretest::Pump;

// An owner that records every call it receives on the main thread.
class CRecordingOwner : public IFileRequest {
 public:
  void OnRequestDone(DWORD key) override {
    events.push_back("done " + std::to_string(key));
    ++done[key];
  }
  BOOL ReadData(DWORD, IFile* file, CDataBlock& block) override {
    ++reads;  // the reader thread
    if (failReads) return FALSE;
    const DWORD length = file->GetLength();
    if (!block.Allocate(length)) return FALSE;
    return ReadExactly(*file, block.GetData(), length);
  }
  void OnFileLoaded(DWORD key, CDataBlock& block) override {
    events.push_back("loaded " + std::to_string(key));
    data[key] = std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
  }
  void OnFileFailed(DWORD key, int code) override {
    events.push_back("failed " + std::to_string(key) + " " + std::to_string(code));
  }
  BOOL IsCancelled(DWORD key) override { return cancelled.count(key) != 0; }

  std::vector<std::string> events;
  std::map<DWORD, int> done;
  std::map<DWORD, std::string> data;
  std::set<DWORD> cancelled;
  std::atomic<int> reads{0};
  std::atomic<bool> failReads{false};
};

class FileReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(m_window.Get(), nullptr);
    ASSERT_TRUE(m_reader.Start(m_window.Get(), coretest::kFileDoneMessage, 10, 100));
    m_plain = m_dir.Write("plain.txt", "plain bytes");
    m_pack = m_dir.Write("pack.bin", datagen::BuildPack({coretest::Bytes("zero"), {}, coretest::Bytes("two")}));
  }
  void TearDown() override {
    m_reader.Stop();
    Pump(m_reader);
  }

  coretest::TempDir m_dir;
  coretest::MessageWindow m_window;
  CFileReadRequest m_reader;
  CRecordingOwner m_owner;
  std::string m_plain, m_pack;
};

TEST_F(FileReader, ReadsPlainFilesAndPackEntries) {
  ASSERT_TRUE(m_reader.ReadFile(m_plain.c_str(), 1, &m_owner));
  ASSERT_TRUE(m_reader.ReadPackedFile(m_pack.c_str(), 2, 2, &m_owner));
  ASSERT_TRUE(m_reader.ReadPackedFile(m_pack.c_str(), 0, 3, &m_owner));
  coretest::Drain(m_reader);
  EXPECT_EQ(m_owner.data[1], "plain bytes");
  EXPECT_EQ(m_owner.data[2], "two");
  EXPECT_EQ(m_owner.data[3], "zero");
  EXPECT_EQ(m_owner.events,
            (std::vector<std::string>{"loaded 1", "done 1", "loaded 2", "done 2", "loaded 3", "done 3"}));
}

TEST_F(FileReader, FailuresReachTheOwnerAsCodes) {
  m_reader.ReadFile(m_dir.Path("missing.txt").c_str(), 1, &m_owner);
  m_reader.ReadPackedFile(m_pack.c_str(), 1, 2, &m_owner);  // empty entry
  m_reader.ReadPackedFile(m_dir.Path("missing.bin").c_str(), 0, 3, &m_owner);
  m_reader.ReadPackedFile(m_pack.c_str(), 3, 4, &m_owner);  // beyond the count
  coretest::Drain(m_reader);
  m_owner.failReads = true;
  m_reader.ReadFile(m_plain.c_str(), 5, &m_owner);
  coretest::Drain(m_reader);
  EXPECT_EQ(m_owner.events, (std::vector<std::string>{"failed 1 6", "done 1", "failed 2 7", "done 2", "failed 3 6",
                                                      "done 3", "failed 4 7", "done 4", "failed 5 7", "done 5"}));
}

TEST_F(FileReader, HandsOverBatchesOfTen) {
  for (DWORD key = 0; key < 25; ++key) ASSERT_TRUE(m_reader.ReadFile(m_plain.c_str(), key, &m_owner));
  for (int expected : {10, 20, 25}) {
    Pass(m_reader);
    EXPECT_EQ(m_owner.reads.load(), expected);
  }
  coretest::Drain(m_reader);
  EXPECT_EQ(m_owner.done.size(), 25u);
  for (auto& [key, count] : m_owner.done) EXPECT_EQ(count, 1) << key;
}

TEST_F(FileReader, TheHundredAndFirstRequestOpensAChannel) {
  for (DWORD key = 0; key < 101; ++key) ASSERT_TRUE(m_reader.ReadFile(m_plain.c_str(), key, &m_owner));
  EXPECT_EQ(m_reader.GetChannelCount(), 2u);
  coretest::Drain(m_reader);
  EXPECT_EQ(m_owner.data.size(), 101u);
  EXPECT_EQ(m_owner.data[100], "plain bytes");
  // Records are reused: another 100 need no further channel.
  for (DWORD key = 200; key < 300; ++key) ASSERT_TRUE(m_reader.ReadFile(m_plain.c_str(), key, &m_owner));
  EXPECT_EQ(m_reader.GetChannelCount(), 2u);
  coretest::Drain(m_reader);
}

TEST_F(FileReader, ARequestCancelledBeforeTheHandOverIsNotRead) {
  m_owner.cancelled.insert(7);
  m_reader.ReadFile(m_plain.c_str(), 7, &m_owner);
  coretest::Drain(m_reader);
  EXPECT_EQ(m_owner.reads.load(), 0);
  EXPECT_EQ(m_owner.events, (std::vector<std::string>{"done 7"}));
}

TEST_F(FileReader, CancelWhileQueuedInFlightOrFinishedEndsInExactlyOneDone) {
  // Queued.
  m_reader.ReadFile(m_plain.c_str(), 1, &m_owner);
  m_reader.CancelKey(1);
  EXPECT_EQ(m_owner.events, (std::vector<std::string>{"done 1"}));
  // In flight: handed over, then cancelled before its completion is pumped.
  m_reader.ReadFile(m_plain.c_str(), 2, &m_owner);
  m_reader.Update();
  m_reader.CancelKey(2);
  EXPECT_EQ(m_owner.events.back(), "done 2");
  // Finished: read and posted, not yet delivered.
  m_reader.ReadFile(m_plain.c_str(), 3, &m_owner);
  m_reader.Update();
  ASSERT_TRUE(m_reader.WaitUntilWorkerIdle(20000));
  m_reader.CancelOwner(&m_owner);
  EXPECT_EQ(m_owner.events.back(), "done 3");
  // Their completion messages only mark the records done.
  coretest::Drain(m_reader);
  EXPECT_EQ(m_owner.events, (std::vector<std::string>{"done 1", "done 2", "done 3"}));
  // CancelAll on a mix.
  m_reader.ReadFile(m_plain.c_str(), 4, &m_owner);
  m_reader.Update();
  m_reader.ReadFile(m_plain.c_str(), 5, &m_owner);
  m_reader.CancelAll();
  coretest::Drain(m_reader);
  EXPECT_EQ(m_owner.done[4], 1);
  EXPECT_EQ(m_owner.done[5], 1);
  EXPECT_EQ(m_owner.data.count(4), 0u);
}

TEST_F(FileReader, StopCallsDoneForQueuedRequestsAndIgnoresLateCompletions) {
  m_reader.ReadFile(m_plain.c_str(), 1, &m_owner);
  m_reader.Update();
  ASSERT_TRUE(m_reader.WaitUntilWorkerIdle(20000));  // its completion waits in the queue
  m_reader.ReadFile(m_plain.c_str(), 2, &m_owner);
  m_reader.ReadFile(m_plain.c_str(), 3, &m_owner);
  m_reader.Stop();
  EXPECT_EQ(m_owner.done[1], 1);
  EXPECT_EQ(m_owner.done[2], 1);
  EXPECT_EQ(m_owner.done[3], 1);
  const coretest::PumpResult late = Pump(m_reader);
  EXPECT_EQ(late.messages, 1);
  EXPECT_EQ(late.accepted, 0) << "a completion of a stopped service is ignored";
  EXPECT_EQ(m_owner.data.count(1), 0u);
  EXPECT_FALSE(m_reader.ReadFile(m_plain.c_str(), 4, &m_owner)) << "a stopped service queues nothing";
}

// Stopped just after a hand-over (whether or not the worker got to the batch),
// the service starts again and reads like a new one.
TEST_F(FileReader, StartsAgainAfterAStopDuringABatch) {
  for (DWORD key = 1; key <= 5; ++key) m_reader.ReadPackedFile(m_pack.c_str(), 0, key, &m_owner);
  m_reader.Update();
  m_reader.Stop();
  Pump(m_reader);
  for (DWORD key = 1; key <= 5; ++key) EXPECT_EQ(m_owner.done[key], 1) << key;
  ASSERT_TRUE(m_reader.Start(m_window.Get(), coretest::kFileDoneMessage, 10, 100));
  ASSERT_TRUE(m_reader.ReadPackedFile(m_pack.c_str(), 2, 6, &m_owner));
  coretest::Drain(m_reader);
  EXPECT_EQ(m_owner.done[6], 1);
  EXPECT_EQ(m_owner.data[6], "two");
}

TEST_F(FileReader, NoCompletionIsPostedWhenTheWindowIsGone) {
  coretest::MessageWindow other;
  CFileReadRequest reader;
  ASSERT_TRUE(reader.Start(other.Get(), coretest::kFileDoneMessage, 10, 100));
  DestroyWindow(other.Get());
  reader.ReadFile(m_plain.c_str(), 9, &m_owner);
  reader.Update();
  ASSERT_TRUE(reader.WaitUntilWorkerIdle(20000));
  EXPECT_EQ(Pump(reader).messages, 0);
  EXPECT_FALSE(reader.IsIdle()) << "the record stays until Stop";
  reader.Stop();
  EXPECT_EQ(m_owner.done[9], 1);
}

// Many requests, cancels and re-queues from inside callbacks, with the real
// thread: every request ends in exactly one OnRequestDone. Run under
// ThreadSanitizer (make tsan) to check the hand-over.
class CChurningOwner : public CRecordingOwner {
 public:
  CChurningOwner(CFileReadRequest& reader, std::string path) : m_reader(reader), m_path(std::move(path)) {}
  void OnFileLoaded(DWORD key, CDataBlock& block) override {
    CRecordingOwner::OnFileLoaded(key, block);
    if (key % 7 == 0 && key < 100000) m_reader.ReadFile(m_path.c_str(), key + 100000, this);  // re-queue inside
    if (key % 11 == 0) m_reader.CancelKey(key + 1);                                           // cancel a neighbour
  }

 private:
  CFileReadRequest& m_reader;
  std::string m_path;
};

TEST_F(FileReader, StressEveryRequestEndsOnce) {
  const std::string pack = m_dir.Write("stress.bin", datagen::BuildPack(std::vector<datagen::Bytes>(50, {1, 2, 3})));
  CChurningOwner owner(m_reader, m_plain);
  std::set<DWORD> queued;
  DWORD seed = 1;
  for (DWORD key = 1; key <= 600; ++key) {
    seed = seed * 1664525u + 1013904223u;
    const bool packed = (seed >> 16) % 2 != 0;
    ASSERT_TRUE(packed ? m_reader.ReadPackedFile(pack.c_str(), (seed >> 8) % 50, key, &owner)
                       : m_reader.ReadFile(m_plain.c_str(), key, &owner));
    queued.insert(key);
    if (key % 13 == 0) owner.cancelled.insert(key - 3);
    if (key % 17 == 0) m_reader.CancelKey(key - 5);
    if (key % 5 == 0) m_reader.Update();  // the worker runs while more are queued
    if (key % 9 == 0) Pump(m_reader);
  }
  coretest::Drain(m_reader);
  for (DWORD key : queued) EXPECT_EQ(owner.done[key], 1) << key;
  for (auto& [key, count] : owner.done) EXPECT_EQ(count, 1) << key;
  for (DWORD key = 7; key <= 600; key += 7)
    if (owner.data.count(key)) {
      EXPECT_EQ(owner.done[key + 100000], 1) << key;
    }
}

}  // namespace
