/*
 * Checks that resource ids are sent to pack indexes by their top byte, and that what ResourcePacks
 * and WriteDataSet write can be read back through the program's own index and pack readers. Each
 * test gets a fresh directory under the system temp path, which is cleared before and after the
 * test. ReadBack loads an index, finds the entry and pack for an id, opens that pack and reads the
 * entry's bytes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/DataFiles.h"
#include "core/PackageFileManager.h"
#include "core/PackedFileDataManager.h"
#include "tools/datagen/DataSet.h"
#include "tools/datagen/ResourcePacks.h"

namespace {

namespace fs = std::filesystem;

class ResourcePacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep runs of different tests, or concurrent processes, from
    // sharing a directory; remove_all then clears whatever an aborted earlier run left there.
    m_dir = fs::temp_directory_path() / (std::string("qsb-packs-") + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "1000");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Reads resource `id` back through the program's readers.
  std::string ReadBack(DataFileId indexFile, DWORD id) {
    CPackedFileDataManager index;
    int code = -1;
    const std::string indexPath = datagen::DataSetPath(m_dir, GetDataFileEntry(indexFile)).string();
    EXPECT_TRUE(index.Load(indexPath.c_str(), nullptr, FALSE, TRUE, &code)) << code;
    DWORD entry;
    std::string pack;
    // Each failure returns its own marker string, so a failing EXPECT_EQ shows which stage broke
    // instead of an empty result.
    if (!index.Find(id, entry, pack)) return "<not in the index>";
    CPackageFileManager file(0);
    if (!file.Open(datagen::DataSetPath(m_dir, pack).string().c_str())) return "<pack does not open>";
    CPackedDataRef ref;
    if (!file.ReadEntry(entry, ref)) return "<entry not read>";
    return std::string(reinterpret_cast<const char*>(ref.bytes), ref.size);
  }

  fs::path m_dir;
};

TEST_F(ResourcePacksTest, RoutesIdsByTopByteAndReadsBackThroughTheReaders) {
  datagen::ResourcePacks packs;
  ASSERT_TRUE(packs.Add(0x00010001, {'m', '1'}));
  ASSERT_TRUE(packs.Add(0x00650002, {'t', 'x'}));
  ASSERT_TRUE(packs.Add(0x03000004, {'s', 'h', 'i', 'p'}));
  ASSERT_TRUE(packs.Add(0x02010005, {'s', 'k', 'y'}));
  EXPECT_FALSE(packs.Add(0x01000001, {1})) << "no index takes top byte 1";
  std::string error;
  ASSERT_TRUE(packs.Write(m_dir, error)) << error;
  // An id with top byte 0 goes to index 19 whatever its lower bytes are, as 0x00650002 shows; top
  // byte 3 goes to index 20 and top byte 2 to index 21.
  EXPECT_EQ(ReadBack(19, 0x00010001), "m1");
  EXPECT_EQ(ReadBack(19, 0x00650002), "tx");
  EXPECT_EQ(ReadBack(20, 0x03000004), "ship");
  EXPECT_EQ(ReadBack(21, 0x02010005), "sky");
  // The ship id is missing from index 19 because an id is found only in the index for its own top
  // byte.
  EXPECT_EQ(ReadBack(19, 0x03000004), "<not in the index>");
}

TEST_F(ResourcePacksTest, TheDataSetHoldsThreeLoadableIndexes) {
  std::string error;
  ASSERT_TRUE(datagen::WriteDataSet(m_dir, error)) << error;
  // Each of the three indexes WriteDataSet produces must load; the reader's code is printed on
  // failure.
  for (DataFileId file : {kDataFilePackIndex0, kDataFilePackIndex3, kDataFilePackIndex2}) {
    CPackedFileDataManager index;
    int code = -1;
    EXPECT_TRUE(
        index.Load(datagen::DataSetPath(m_dir, GetDataFileEntry(file)).string().c_str(), nullptr, FALSE, TRUE, &code))
        << file << " code " << code;
  }
}

}  // namespace
