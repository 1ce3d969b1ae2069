#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/GameFileManager.h"
#include "core/ResourceManager.h"
#include "core/tests/ReaderHarness.h"
#include "core/tests/ResourceTestSupport.h"
#include "core/tests/TestFiles.h"
#include "tools/datagen/ResourcePacks.h"

namespace {

using coretest::CRecordingRequest;
using Events = std::vector<std::string>;

constexpr int kType = kResourceModelData;

// The whole road of a resource: pack indexes and packs written by the data set
// writers, the application's file manager, the reader thread with completions
// through the message queue, and the resource manager.
class ResourceRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(m_dir.Path("1000"));
    datagen::ResourcePacks packs;
    for (DWORD n = 0; n < 30; ++n) {
      const std::string text = "resource " + std::to_string(n);
      packs.Add(0x00010000 + n, datagen::Bytes(text.begin(), text.end()));
    }
    packs.Add(0x03000001, coretest::Bytes("ship"));
    packs.Add(0x02010001, coretest::Bytes("sky"));
    packs.Add(0x00010100, {});                      // an empty entry
    packs.Add(0x00010101, coretest::Bytes("bad"));  // the creator refuses it
    std::string error;
    ASSERT_TRUE(packs.Write(m_dir.Dir(), error)) << error;

    m_files.SetBaseDirectory(m_dir.Dir());
    int failed = -1, code = -1;
    ASSERT_TRUE(m_files.LoadPackIndexes(&failed, &code)) << failed << " " << code;
    ASSERT_TRUE(m_reader.Start(m_window.Get(), coretest::kFileDoneMessage, 10, 100));
    m_files.SetFileReader(&m_reader);
    m_manager = std::make_unique<CResourceManager>();
    ASSERT_TRUE(m_manager->Create(&m_files, kResourceTypeCount));
    for (int type = 0; type < kResourceTypeCount; ++type) m_manager->RegisterCreator(type, &m_creator);
  }
  void TearDown() override {
    m_manager.reset();
    m_reader.Stop();
    coretest::Pump(m_reader);
  }
  void Drive() {
    for (int i = 0; i < 1000 && (!m_reader.IsIdle() || m_manager->GetPendingCount() != 0); ++i)
      coretest::Pass(m_reader);
    ASSERT_TRUE(m_reader.IsIdle());
    ASSERT_EQ(m_manager->GetPendingCount(), 0u);
  }
  static std::string Text(C3DResource* r) { return static_cast<coretest::CTextResource*>(r)->text; }

  coretest::TempDir m_dir;
  coretest::MessageWindow m_window;
  CFileReadRequest m_reader;
  CGameFileManager m_files;
  coretest::CTextCreator m_creator;
  std::unique_ptr<CResourceManager> m_manager;
};

TEST_F(ResourceRoad, AsynchronousRequestsArriveThroughTheReaderThread) {
  CRecordingRequest a("a"), b("b");
  for (DWORD n = 0; n < 30; ++n) m_manager->RequestResource(kType, 0x00010000 + n, &a);
  for (DWORD n = 0; n < 30; n += 3) m_manager->RequestResource(kType, 0x00010000 + n, &b);
  m_manager->RequestResource(kType, 0x03000001, &b);
  m_manager->RequestResource(kType, 0x02010001, &b);
  EXPECT_TRUE(a.events.empty()) << "nothing arrives before the pump";
  Drive();
  ASSERT_EQ(a.held.size(), 30u);
  for (DWORD n = 0; n < 30; ++n) EXPECT_EQ(Text(a.held[n]), "resource " + std::to_string(n));
  EXPECT_EQ(a.dones, 30);
  EXPECT_EQ(b.dones, 12);
  EXPECT_EQ(Text(b.held[10]), "ship");
  EXPECT_EQ(Text(b.held[11]), "sky");
  EXPECT_EQ(b.held[0], a.held[0]);
  EXPECT_EQ(a.held[0]->GetRefCount(), 2);
  EXPECT_EQ(m_creator.creates, 32) << "one build per id";
}

TEST_F(ResourceRoad, FailuresEndInFailedThenDone) {
  CRecordingRequest r;
  m_manager->RequestResource(kType, 0x01000001, &r);  // no index for top byte 1
  EXPECT_EQ(r.events, (Events{"failed 16777217 2", "done 16777217"})) << "ends inside the call";
  r.events.clear();
  m_manager->RequestResource(kType, 0x00010100, &r);  // empty entry: reader code 7
  m_manager->RequestResource(kType, 0x00010101, &r);  // creator fails
  m_manager->RequestResource(kType, 0x00019999, &r);  // not in the index
  Drive();
  EXPECT_EQ(r.events,
            (Events{"failed 104857 2", "done 104857", "failed 65792 2", "done 65792", "failed 65793 3", "done 65793"}));
}

TEST_F(ResourceRoad, CancelledRequestsAreNotReadAndDestroyedRequestersAreNotCalled) {
  CRecordingRequest keep;
  auto gone = std::make_unique<CRecordingRequest>();
  m_manager->RequestResource(kType, 0x00010001, &keep);
  m_manager->RequestResource(kType, 0x00010002, gone.get());
  m_manager->RequestResource(kType, 0x00010003, &keep);
  m_manager->CancelRequest(&keep);
  EXPECT_EQ(keep.dones, 2);
  m_reader.Update();  // 0x10002 goes to the worker
  gone.reset();
  Drive();
  EXPECT_EQ(keep.dones, 2);
  // The read of the destroyed requester went on, but nobody wanted it when it
  // arrived: nothing is built.
  EXPECT_EQ(m_creator.creates, 0);
}

TEST_F(ResourceRoad, SynchronousModeAndGetResourceUseOneOpenPack) {
  m_files.SetAsynchronous(FALSE);
  CRecordingRequest r;
  m_manager->RequestResource(kType, 0x00010004, &r);
  EXPECT_EQ(r.events, (Events{"loaded 65540", "done 65540"})) << "completes inside the call";
  C3DResource* ship = m_manager->GetResource(kType, 0x03000001);
  ASSERT_NE(ship, nullptr);
  EXPECT_EQ(Text(ship), "ship");
  EXPECT_EQ(m_files.GetOpenPackCount(), 1u) << "opening another pack closed the first";
  C3DResource* sky = m_manager->GetResource(kResourceTexture, 0x02010001);
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(m_files.GetOpenPackCount(), 1u);
  EXPECT_EQ(m_manager->GetResource(kType, 0x00010100), nullptr) << "an empty entry";
  CRecordingRequest missing;
  m_manager->RequestResource(kType, 0x00019999, &missing);
  EXPECT_EQ(missing.events, (Events{"failed 104857 2", "done 104857"}));
  ship->Release();
  sky->Release();
}

TEST_F(ResourceRoad, AReaderThatCannotQueueEndsTheRequest) {
  m_reader.Stop();
  CRecordingRequest r;
  m_manager->RequestResource(kType, 0x00010001, &r);
  EXPECT_EQ(r.events, (Events{"failed 65537 2", "done 65537"}));
  EXPECT_EQ(m_manager->GetPendingCount(), 0u);
}

TEST_F(ResourceRoad, DestroyingTheManagerWithReadsInFlightCallsNobody) {
  CRecordingRequest r;
  for (DWORD n = 0; n < 25; ++n) m_manager->RequestResource(kType, 0x00010000 + n, &r);
  m_reader.Update();  // ten in flight, fifteen queued
  m_manager.reset();
  coretest::Drain(m_reader);
  EXPECT_EQ(r.dones, 0);
  EXPECT_TRUE(r.held.empty());
}

TEST_F(ResourceRoad, AnIndexEntryNumberBeyondAnyPackFails) {
  // An index naming entries 0x80000000 and 0xFFFFFFFF of the pack: neither
  // may be read as anything else (the whole pack file, say).
  const std::string pack = "1000\\pk000000.bin";
  const datagen::Bytes index =
      datagen::BuildPackIndex({{pack, {{0x00017001, 0x80000000u}, {0x00017002, 0xFFFFFFFFu}}}});
  std::string error;
  ASSERT_TRUE(datagen::WriteBytesToFile(m_dir.Path("1000/cg000000.tbl"), index, error));
  ASSERT_TRUE(m_files.LoadPackIndexes(nullptr, nullptr));
  CRecordingRequest r;
  m_manager->RequestResource(kType, 0x00017001, &r);
  m_manager->RequestResource(kType, 0x00017002, &r);
  Drive();
  EXPECT_EQ(r.events, (Events{"failed 94210 2", "done 94210", "failed 94209 2", "done 94209"}));
}

TEST(GameFileManager, ResolvesByTopByteAndReportsAMissingIndex) {
  coretest::TempDir dir;
  std::filesystem::create_directories(dir.Path("1000"));
  datagen::ResourcePacks packs;
  packs.Add(0x00000007, coretest::Bytes("x"));
  packs.Add(0x03000007, coretest::Bytes("y"));
  std::string error;
  ASSERT_TRUE(packs.Write(dir.Dir(), error));
  CGameFileManager files;
  files.SetBaseDirectory(dir.Dir());
  ASSERT_TRUE(files.LoadPackIndexes(nullptr, nullptr));
  std::string path;
  DWORD entry = 99;
  ASSERT_TRUE(files.ResolveResourceId(0x03000007, path, entry));
  EXPECT_EQ(path, dir.Dir() + "1000\\pk000003.bin");
  EXPECT_EQ(entry, 0u);
  EXPECT_FALSE(files.ResolveResourceId(0x01000007, path, entry));
  EXPECT_FALSE(files.ResolveResourceId(0x02000007, path, entry));

  std::filesystem::remove(dir.Path("1000/cg000001.tbl"));
  int failed = -1, code = -1;
  EXPECT_FALSE(files.LoadPackIndexes(&failed, &code));
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(code, 2);
}

}  // namespace
