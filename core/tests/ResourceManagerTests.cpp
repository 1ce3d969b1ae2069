/*
 * Tests CResourceManager, which caches reference-counted resources by type and id, shares one file
 * read among requests for the same id, and reports to requests through callbacks. Those callbacks
 * are recorded as strings such as "loaded 65537" and "done 65537", where 65537 is id 0x00010001.
 * The scripted file manager counts opens, closes, queued reads and cancels, and runs queued reads
 * only when the test calls CompleteNext or CompleteAll, so the test decides when callbacks fire.
 * Failures report 2 for an id no file resolves or a read that cannot be queued, 3 when the creator
 * refuses the data, and 4 for a bad type or a type with no creator. Each of these ends in done.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/ResourceManager.h"
#include "core/WinMemFile.h"
#include "core/tests/ResourceTestSupport.h"

namespace {

using coretest::CRecordingRequest;
using coretest::CTextResource;
using Events = std::vector<std::string>;

constexpr int kType = kResourceModelData;

class ResourceManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // live counts CTextResource objects across tests, so it is reset to give each test a zero
    // start.
    coretest::CTextResource::live = 0;
    ASSERT_TRUE(m_manager.Create(&m_files, kResourceTypeCount));
    // One counting creator serves every type.
    for (int type = 0; type < kResourceTypeCount; ++type) ASSERT_TRUE(m_manager.RegisterCreator(type, &m_creator));
    m_files.files[0x00010001] = "model one";
    m_files.files[0x00010002] = "model two";
    // The creator refuses the data "bad", which gives failure code 3 for id 0x00010003.
    m_files.files[0x00010003] = "bad";
  }

  coretest::CScriptedFileManager m_files;
  coretest::CTextCreator m_creator;
  CResourceManager m_manager;
};

TEST_F(ResourceManager, TwoRequestsShareOneReadAndOneResource) {
  CRecordingRequest a, b;
  m_manager.RequestResource(kType, 0x00010001, &a);
  m_manager.RequestResource(kType, 0x00010001, &b);
  // Two requests for one id queue only one file read.
  EXPECT_EQ(m_files.requests, 1);
  EXPECT_TRUE(a.events.empty());
  m_files.CompleteAll();
  EXPECT_EQ(a.events, (Events{"loaded 65537", "done 65537"}));
  EXPECT_EQ(b.events, (Events{"loaded 65537", "done 65537"}));
  ASSERT_EQ(a.held.size(), 1u);
  EXPECT_EQ(a.held[0], b.held[0]);
  // Each requester holds one reference to the single shared resource.
  EXPECT_EQ(a.held[0]->GetRefCount(), 2);
  EXPECT_EQ(static_cast<CTextResource*>(a.held[0])->text, "model one");
  EXPECT_EQ(m_creator.creates, 1);
  EXPECT_EQ(m_manager.GetPendingCount(), 0u);
}

TEST_F(ResourceManager, ACachedResourceCompletesInsideTheCall) {
  // GetResource loads synchronously and returns with one reference held by the caller.
  C3DResource* held = m_manager.GetResource(kType, 0x00010002);
  ASSERT_NE(held, nullptr);
  CRecordingRequest r;
  m_manager.RequestResource(kType, 0x00010002, &r);
  // The resource is already cached, so both callbacks run inside RequestResource and no file read
  // is queued.
  EXPECT_EQ(r.events, (Events{"loaded 65538", "done 65538"}));
  EXPECT_EQ(held->GetRefCount(), 2);
  EXPECT_EQ(m_files.requests, 0);
  held->Release();
}

TEST_F(ResourceManager, ReleaseCountsAndTheTable) {
  C3DResource* one = m_manager.GetResource(kType, 0x00010001);
  C3DResource* two = m_manager.GetResource(kType, 0x00010001);
  ASSERT_EQ(one, two);
  EXPECT_EQ(m_files.opened, 1);
  EXPECT_EQ(one->GetRefCount(), 2);
  // Release returns the remaining count. At 1 the resource stays in its table; at 0 it leaves the
  // table and the creator destroys it.
  EXPECT_EQ(one->Release(), 1);
  EXPECT_EQ(m_manager.FindResource(kType, 0x00010001), one) << "kept in its table";
  EXPECT_EQ(one->Release(), 0);
  EXPECT_EQ(m_manager.FindResource(kType, 0x00010001), nullptr);
  EXPECT_EQ(m_creator.destroys, 1);
  EXPECT_EQ(CTextResource::live, 0);
  // Release(nullptr) is allowed and returns 0.
  EXPECT_EQ(C3DResource::Release(nullptr), 0);
}

TEST_F(ResourceManager, SynchronousFailuresCacheNothingAndCloseTheFile) {
  EXPECT_EQ(m_manager.GetResource(kType, 0x01000001), nullptr) << "an id no index knows";
  EXPECT_EQ(m_manager.GetResource(kType, 0x00010003), nullptr) << "the creator refuses";
  // The unknown id never opens a file, so the one open belongs to 0x00010003, and it is closed
  // after the creator refuses.
  EXPECT_EQ(m_files.opened, 1);
  EXPECT_EQ(m_files.closed, 1) << "a failed load still closes its file";
  EXPECT_EQ(m_manager.FindResource(kType, 0x00010003), nullptr);
  // With kResourceTypeCount types, 7 is out of range, as is -1.
  EXPECT_EQ(m_manager.GetResource(7, 0x00010001), nullptr) << "a type outside 0..6";
  EXPECT_EQ(m_manager.GetResource(-1, 0x00010001), nullptr);
}

TEST_F(ResourceManager, AsynchronousFailuresEndInFailedThenDone) {
  CRecordingRequest missing, bad, badType, unregistered, refused;
  m_manager.RequestResource(kType, 0x00010009, &missing);
  m_manager.RequestResource(kType, 0x00010003, &bad);
  m_files.CompleteAll();
  // 65545 is 0x00010009, which the scripted files lack, so it fails with 2; 65539 is the refused
  // "bad" data, so it fails with 3.
  EXPECT_EQ(missing.events, (Events{"failed 65545 2", "done 65545"}));
  EXPECT_EQ(bad.events, (Events{"failed 65539 3", "done 65539"}));
  EXPECT_EQ(m_manager.FindResource(kType, 0x00010003), nullptr);

  m_manager.RequestResource(7, 0x00010001, &badType);
  // A bad type or a missing creator fails with 4 inside the call, before any read.
  EXPECT_EQ(badType.events, (Events{"failed 65537 4", "done 65537"}));
  CResourceManager bare;
  ASSERT_TRUE(bare.Create(&m_files, kResourceTypeCount));
  bare.RequestResource(kType, 0x00010001, &unregistered);
  EXPECT_EQ(unregistered.events, (Events{"failed 65537 4", "done 65537"})) << "no creator for the type";

  // The file service cannot queue the read: failed and done, like an
  // unresolved id, and the file request is gone.
  m_files.refuseQueue = true;
  // The refusal gives the same failure code 2 as an unresolved id, and nothing is left pending.
  m_manager.RequestResource(kType, 0x00010002, &refused);
  EXPECT_EQ(refused.events, (Events{"failed 65538 2", "done 65538"}));
  EXPECT_EQ(m_manager.GetPendingCount(), 0u);
}

TEST_F(ResourceManager, ASecondAskOfTheSameRequestEndsAtOnce) {
  CRecordingRequest r;
  m_manager.RequestResource(kType, 0x00010001, &r);
  m_manager.RequestResource(kType, 0x00010001, &r);
  // Asking again with the same request while it waits produces a done at once; the one read later
  // delivers a single loaded and done.
  EXPECT_EQ(r.events, (Events{"done 65537"}));
  m_files.CompleteAll();
  EXPECT_EQ(r.events, (Events{"done 65537", "loaded 65537", "done 65537"}));
}

TEST_F(ResourceManager, CancelDuringAReadEndsAtOnceAndGetsNothingLater) {
  CRecordingRequest a, b;
  m_manager.RequestResource(kType, 0x00010001, &a);
  m_manager.RequestResource(kType, 0x00010001, &b);
  m_manager.CancelRequest(&a);
  // A cancel produces done at once, and a gets nothing after that.
  EXPECT_EQ(a.events, (Events{"done 65537"}));
  m_files.CompleteAll();
  EXPECT_EQ(a.events, (Events{"done 65537"}));
  EXPECT_EQ(b.events, (Events{"loaded 65537", "done 65537"}));
  // Only b kept a reference, so the count is 1.
  EXPECT_EQ(b.held[0]->GetRefCount(), 1);

  // Every waiter cancelled: the reader's gate drops the read, nothing is built.
  CRecordingRequest c;
  m_manager.RequestResource(kType, 0x00010002, &c);
  m_manager.CancelTypeRequest(kResourceTexture, &c);
  // Cancelling under another type leaves c waiting.
  EXPECT_TRUE(c.events.empty()) << "another type's requests are untouched";
  m_manager.CancelTypeRequest(kType, &c);
  EXPECT_EQ(c.events, (Events{"done 65538"}));
  const int creates = m_creator.creates;
  m_files.CompleteAll();
  // With every waiter cancelled, the finished read builds nothing and leaves nothing pending.
  EXPECT_EQ(m_creator.creates, creates);
  EXPECT_EQ(m_manager.GetPendingCount(), 0u);

  // A new request after a full cancel starts a new read.
  CRecordingRequest d;
  m_manager.RequestResource(kType, 0x00010002, &d);
  m_files.CompleteAll();
  EXPECT_EQ(d.events, (Events{"loaded 65538", "done 65538"}));
}

TEST_F(ResourceManager, WaitersThatReportCancelledGetOnlyDone) {
  CRecordingRequest a, b;
  m_manager.RequestResource(kType, 0x00010001, &a);
  m_manager.RequestResource(kType, 0x00010001, &b);
  // b reports the id as cancelled, so when the read finishes it gets only done and takes no
  // resource.
  b.cancelled[0x00010001] = 1;
  m_files.CompleteAll();
  EXPECT_EQ(a.events, (Events{"loaded 65537", "done 65537"}));
  EXPECT_EQ(b.events, (Events{"done 65537"}));
}

TEST_F(ResourceManager, CallbacksMayCancelRequestAndDestroyOtherRequesters) {
  CRecordingRequest first("first"), second("second");
  auto third = std::make_unique<CRecordingRequest>("third");
  CRecordingRequest late("late");
  m_manager.RequestResource(kType, 0x00010001, &first);
  m_manager.RequestResource(kType, 0x00010001, &second);
  m_manager.RequestResource(kType, 0x00010001, third.get());
  // Runs inside first's loaded callback. The manager must cope with a waiter cancelled before its
  // turn, a waiter destroyed, and new requests made from within the callback.
  first.onLoaded = [&](C3DResource*) {
    m_manager.CancelRequest(&second);                     // a waiter not yet called
    third.reset();                                        // a waiter destroyed
    m_manager.RequestResource(kType, 0x00010001, &late);  // now cached: completes inside
    m_manager.RequestResource(kType, 0x00010002, &late);  // a new read
  };
  // Runs only the first queued read, for 0x00010001.
  m_files.CompleteNext();
  EXPECT_EQ(first.events, (Events{"loaded 65537", "done 65537"}));
  EXPECT_EQ(second.events, (Events{"done 65537"})) << "exactly one done, from the cancel";
  // The resource is cached by the time of the callback, so late's request for 0x00010001 completes
  // inside it.
  EXPECT_EQ(late.events, (Events{"loaded 65537", "done 65537"}));
  // Only late's read of 0x00010002 remains queued.
  ASSERT_EQ(m_files.queued.size(), 1u);
  m_files.CompleteAll();
  EXPECT_EQ(late.events.back(), "done 65538");
  // second was cancelled and third destroyed, so only first and late hold references.
  EXPECT_EQ(first.held[0]->GetRefCount(), 2) << "first and late";
}

TEST_F(ResourceManager, ASynchronousLoadIsSharedWithPendingWaiters) {
  CRecordingRequest r;
  m_manager.RequestResource(kType, 0x00010001, &r);
  // A synchronous load while the read is pending builds the resource now; the later completion
  // hands r the same object without building it again.
  C3DResource* now = m_manager.GetResource(kType, 0x00010001);
  ASSERT_NE(now, nullptr);
  m_files.CompleteAll();
  ASSERT_EQ(r.held.size(), 1u);
  EXPECT_EQ(r.held[0], now);
  EXPECT_EQ(m_creator.creates, 1) << "built once";
  EXPECT_EQ(now->GetRefCount(), 2);
  now->Release();
}

TEST_F(ResourceManager, ADestroyedRequesterIsNeverCalledBack) {
  auto gone = std::make_unique<CRecordingRequest>();
  CRecordingRequest stays;
  m_manager.RequestResource(kType, 0x00010001, gone.get());
  m_manager.RequestResource(kType, 0x00010001, &stays);
  gone.reset();
  m_files.CompleteAll();  // AddressSanitizer reports any call to the destroyed one
  EXPECT_EQ(stays.events, (Events{"loaded 65537", "done 65537"}));
}

TEST_F(ResourceManager, ReadDataNeedsTheWholeLength) {
  // A file that claims 10 bytes and delivers 4.
  class CShortFile : public CWinMemFile {
   public:
    CShortFile() : CWinMemFile("abcd", 4) {}
    DWORD GetLength() override { return 10; }
  } shortFile;
  CDataBlock block;
  // ReadData needs GetLength bytes to actually arrive. A short read fails and leaves the block
  // empty.
  EXPECT_FALSE(m_creator.ReadData(&shortFile, block));
  EXPECT_TRUE(block.IsEmpty());
  CWinMemFile empty("", 0);
  EXPECT_FALSE(m_creator.ReadData(&empty, block)) << "an empty file fails";
  CWinMemFile whole("abcd", 4);
  ASSERT_TRUE(m_creator.ReadData(&whole, block));
  EXPECT_EQ(block.GetSize(), 4u);
}

TEST(ResourceManagerShutdown, PendingRequestsAreWithdrawnWithoutCallbacks) {
  coretest::CScriptedFileManager files;
  files.files[1] = "x";
  coretest::CTextCreator creator;
  CRecordingRequest r;
  {
    CResourceManager manager;
    ASSERT_TRUE(manager.Create(&files, kResourceTypeCount));
    manager.RegisterCreator(kType, &creator);
    // The same request waits on two ids, each with its own queued read.
    manager.RequestResource(kType, 1, &r);
    manager.RequestResource(kType, 2, &r);
    ASSERT_EQ(files.queued.size(), 2u);
  }
  // Destroying the manager with reads queued cancels both with the file service and calls r back
  // for neither.
  EXPECT_EQ(files.cancels, 2) << "the file service let go of both";
  EXPECT_TRUE(files.queued.empty());
  EXPECT_TRUE(r.events.empty());
}

TEST(ResourceManagerShutdown, ResourcesOutliveTheirTableAndDeleteThemselves) {
  coretest::CScriptedFileManager files;
  files.files[1] = "x";
  coretest::CTextCreator creator;
  CTextResource::live = 0;
  C3DResource* kept;
  {
    CResourceManager manager;
    ASSERT_TRUE(manager.Create(&files, kResourceTypeCount));
    manager.RegisterCreator(kType, &creator);
    kept = manager.GetResource(kType, 1);
    ASSERT_NE(kept, nullptr);
  }
  // The resource outlives its manager with no owner, and its last Release deletes it.
  EXPECT_EQ(kept->GetOwner(), nullptr);
  EXPECT_EQ(CTextResource::live, 1);
  EXPECT_EQ(kept->Release(), 0);
  EXPECT_EQ(CTextResource::live, 0);
}

TEST(ResourceManagerShutdown, CancelAllEndsEveryWaiter) {
  coretest::CScriptedFileManager files;
  coretest::CTextCreator creator;
  CResourceManager manager;
  ASSERT_TRUE(manager.Create(&files, kResourceTypeCount));
  manager.RegisterCreator(kType, &creator);
  CRecordingRequest a, b;
  manager.RequestResource(kType, 1, &a);
  manager.RequestResource(kType, 1, &b);
  manager.RequestResource(kType, 2, &a);
  manager.CancelAll();
  // a waits on ids 1 and 2, so CancelAll gives it two dones and gives b one. The reads finishing
  // afterwards add nothing.
  EXPECT_EQ(a.dones, 2);
  EXPECT_EQ(b.dones, 1);
  files.CompleteAll();
  EXPECT_EQ(a.dones, 2);
  EXPECT_EQ(manager.GetPendingCount(), 0u);
}

}  // namespace
