/*
 * Checks the data set writer and the built-in table generator. DataSetTest gives each test its own
 * temporary folder, named after the test and process id, cleared before and removed after. The
 * tests write the whole set twice over, and read the localisation record back through the decipher
 * and parse steps. They also make a file stand where the 1000 folder goes, expecting WriteDataSet
 * to fail and name it. Finally they compare the committed table source with the generator's
 * output, byte for byte.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unistd.h>

#include "core/LocalizeKey.h"
#include "outside/decoder/LocalizeCipher.h"
#include "tools/datagen/BuiltinTablesGenerator.h"
#include "tools/datagen/DataSet.h"

namespace {

namespace fs = std::filesystem;

class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps parallel runs of the same test apart. remove_all then clears whatever
    // an earlier run left behind.
    m_dir = fs::temp_directory_path() / (std::string("qsb-datagen-") + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(DataSetTest, WritesTheFolderTreeAndCanRunAgain) {
  std::string error;
  ASSERT_TRUE(datagen::WriteDataSet(m_dir, error)) << error;
  EXPECT_TRUE(fs::is_directory(m_dir / "1000"));
  EXPECT_TRUE(fs::is_directory(m_dir / "1000" / "local"));
  // A second run over an existing set succeeds (files are replaced).
  ASSERT_TRUE(datagen::WriteDataSet(m_dir, error)) << error;
}

TEST_F(DataSetTest, WritesTheLocalisationRecordBesideTheProgram) {
  std::string error;
  ASSERT_TRUE(datagen::WriteDataSet(m_dir, error)) << error;
  // The record sits at the set's top level, not under 1000, and its first line is the ciphered
  // text.
  std::ifstream in(m_dir / qsb::kLocalizeFileName);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  std::string decoded;
  ASSERT_TRUE(velk::DecipherText(line, qsb::kLocalizeKey, decoded));
  std::int32_t codePage = 0;
  std::string_view title;
  ASSERT_TRUE(velk::ParseDecodedText(decoded, codePage, title));
  EXPECT_EQ(codePage, 932);
  EXPECT_EQ(title, "QS Online Benchmark");
}

TEST_F(DataSetTest, FailsClearlyWhenAFileBlocksTheDataFolder) {
  fs::create_directories(m_dir);
  // A plain file named 1000 leaves no room for the folder, so WriteDataSet must fail and name it
  // in the error.
  std::ofstream(m_dir / "1000") << "not a folder";
  std::string error;
  EXPECT_FALSE(datagen::WriteDataSet(m_dir, error));
  EXPECT_NE(error.find("1000"), std::string::npos) << error;
}

}  // namespace

namespace {

TEST(BuiltinTables, TheCommittedSourceIsTheGeneratorsOutput) {
  // Read in binary so that line endings compare exactly.
  std::ifstream in(std::string(QSB_SOURCE_DIR) + "/core/BuiltinTableData.cpp", std::ios::binary);
  ASSERT_TRUE(in) << "core/BuiltinTableData.cpp";
  const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(committed == datagen::GenerateBuiltinTablesSource())
      << "regenerate with: build/dev/bin/qsb-tablegen core/BuiltinTableData.cpp";
}

}  // namespace
