#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/DataFileReport.h"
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
    WritePacks(m_dir);
    ASSERT_FALSE(HasFatalFailure());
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
  // The road's pack indexes and packs, written into `dir`.
  static void WritePacks(const coretest::TempDir& dir) {
    std::filesystem::create_directories(dir.Path("1000"));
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
    ASSERT_TRUE(packs.Write(dir.Dir(), error)) << error;
  }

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

// A resource that its pack holds but that cannot be loaded from it names
// the pack and the resource's id on standard error, in the line of a data
// file's failure, once however often it is asked for, and counts as a data
// file's failure (so that a scene learns of it); whichever way it is asked
// for: read by the reader thread, read at once, or got now. An id that no
// index knows, and a read that the reader cannot queue, are no file's fault:
// nothing is named. Each row reads a copy of the packs in a folder of its
// own, whose pack has not been named before.
TEST_F(ResourceRoad, AResourceThatCannotBeLoadedNamesItsPackAndIdOnce) {
  enum class Ask { kReaderThread, kAtOnce, kGetResource, kStoppedReader };
  struct Case {
    const char* name;
    Ask ask;
    DWORD id;
    const char* what;  // after the pack's path; none: nothing is named
  };
  const Case cases[] = {
      {"an empty entry, read by the reader thread", Ask::kReaderThread, 0x00010100,
       "resource 0x00010100 could not be loaded"},
      {"data the creator refuses, read by the reader thread", Ask::kReaderThread, 0x00010101,
       "resource 0x00010101 could not be loaded"},
      {"an empty entry, read at once", Ask::kAtOnce, 0x00010100, "resource 0x00010100 could not be read from the pack"},
      {"data the creator refuses, read at once", Ask::kAtOnce, 0x00010101, "resource 0x00010101 could not be loaded"},
      {"an empty entry, got now", Ask::kGetResource, 0x00010100, "resource 0x00010100 could not be read from the pack"},
      {"data the creator refuses, got now", Ask::kGetResource, 0x00010101, "resource 0x00010101 could not be loaded"},
      {"an id no index knows", Ask::kReaderThread, 0x00019999, nullptr},
      {"an id of a top byte without an index", Ask::kGetResource, 0x01000001, nullptr},
      // Last: the reader stays stopped.
      {"a read the reader cannot queue", Ask::kStoppedReader, 0x00010001, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    coretest::TempDir dir;
    WritePacks(dir);
    ASSERT_FALSE(HasFatalFailure());
    m_files.SetBaseDirectory(dir.Dir());
    ASSERT_TRUE(m_files.LoadPackIndexes(nullptr, nullptr));
    m_files.SetAsynchronous(c.ask != Ask::kAtOnce);
    if (c.ask == Ask::kStoppedReader) m_reader.Stop();
    const int failuresBefore = GetDataFileFailureCount();
    testing::internal::CaptureStderr();
    for (int ask = 0; ask < 3; ++ask) {
      if (c.ask == Ask::kGetResource) {
        EXPECT_EQ(m_manager->GetResource(kType, c.id), nullptr);
        continue;
      }
      CRecordingRequest r;
      m_manager->RequestResource(kType, c.id, &r);
      if (c.ask == Ask::kReaderThread) Drive();
      EXPECT_TRUE(r.held.empty());
      EXPECT_EQ(r.dones, 1);
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    if (!c.what) {
      EXPECT_EQ(errors, "");
      EXPECT_EQ(GetDataFileFailureCount(), failuresBefore);
      continue;
    }
    const std::string pack = "1000/pk000000.bin";
    const std::string line = ": " + dir.Dir() + pack + ": " + c.what + " (" +
                             std::to_string(std::filesystem::file_size(dir.Path(pack))) + " bytes)\n";
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
    EXPECT_EQ(errors.find(pack), errors.rfind(pack)) << "named once:\n" << errors;
    EXPECT_GT(GetDataFileFailureCount(), failuresBefore);
  }
  m_files.SetAsynchronous(TRUE);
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
