// The seeds the fuzz corpus writer builds (tools/datagen/FuzzSeeds.h), each
// fed to the reader its fuzz target calls: a seed its reader refuses would
// leave the target stopped at the reader's first checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/tour/BenchmarkNPC.h"
#include "app/tour/TourScript.h"
#include "land/NavMesh.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Win32.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/FuzzSeeds.h"
#include "tools/datagen/LandWriter.h"

namespace {

// A route between the first and the last triangle of a loaded mesh (the
// block's fourth count is its triangle count).
void ExpectRouteAcross(CNavMesh& mesh, const datagen::Bytes& block) {
  // Little-endian WORD from bytes 6 and 7, e.g. 0x34 and 0x12 give 0x1234.
  const WORD triangles = WORD(block[6] | block[7] << 8);
  // At least two triangles, so the first and last are distinct.
  ASSERT_GE(triangles, 2);
  std::vector<CPosition2D> route;
  // Runs from the centroid of triangle 0 to the centroid of the last triangle.
  EXPECT_TRUE(mesh.FindPath(mesh.GetTriangleCentroid(0), mesh.GetTriangleCentroid(WORD(triangles - 1)), route));
  // A route holds at least its start and its end.
  EXPECT_GE(route.size(), 2u);
}

TEST(FuzzSeedsTest, NavMeshSeedsLoadAndAreSearched) {
  datagen::LandFieldContent town;
  std::string error;
  ASSERT_TRUE(datagen::BuildDemoTownLandField(town, error)) << error;
  ASSERT_TRUE(town.navMesh.has_value());
  // The whole land field is written, then cut back to its navigation block.
  const datagen::Bytes field = datagen::BuildLandFieldFile(town);
  const datagen::Bytes block = datagen::NavMeshBlockOfLandField(field);
  // Exactly the navigation block: none of the sections after it.
  EXPECT_EQ(block, datagen::BuildNavMeshBlock(*town.navMesh));
  const datagen::Bytes small = datagen::SmallNavMeshBlock();
  // The block cut from the town and the small block must each load and be searchable.
  for (const datagen::Bytes* seed : {&block, &small}) {
    CNavMesh mesh;
    ASSERT_TRUE(mesh.LoadFromBytes(seed->data(), DWORD(seed->size())));
    ExpectRouteAcross(mesh, *seed);
  }
  // A field whose counts run past its end gives no seed.
  EXPECT_TRUE(datagen::NavMeshBlockOfLandField(datagen::Bytes(field.begin(), field.begin() + 200)).empty());
}

TEST(FuzzSeedsTest, TourTextSeedsAreReadByTheirReaders) {
  using Reader = std::function<bool(const std::string&)>;
  // Shared by two seeds; a text that parses but yields no look records still fails.
  const Reader looks = [](const std::string& text) {
    std::vector<SNpcPlacement> placements;
    std::vector<SCharaLookRecord> records;
    return ParseLookPlacementList(text, placements, records) && !records.empty();
  };
  const struct {
    const char* name;
    Reader read;
  } readers[] = {
      {"npc_part0.txt", looks},
      {"npc_part2.txt", looks},
      {"npc_part1.txt",
       [](const std::string& text) {
         std::vector<SNpcPlacement> placements;
         std::vector<SShipLookRecord> ships;
         return ParseShipPlacementList(text, placements, ships) && !ships.empty();
       }},
      {"npc_types.txt", [](const std::string& text) { return ParseTypeTable(text) != 0; }},
      {"npc_waypoints.txt", [](const std::string& text) { return ParseWaypointTable(text) && GetWaypointCount() > 0; }},
      {"tour_script.txt",
       [](const std::string& text) {
         // A controller just for the parse; its id plays no part in the check.
         CNPC_Controller controller(2);
         // Every statement line is taken.
         return ParseTourScript(text, controller) == int(std::count(text.begin(), text.end(), '\n'));
       }},
  };
  const auto seeds = datagen::TourTextSeeds();
  // Equal sizes plus distinct names mean every seed in the map is checked by one reader.
  ASSERT_EQ(seeds.size(), std::size(readers));
  for (const auto& r : readers) {
    SCOPED_TRACE(r.name);
    const auto seed = seeds.find(r.name);
    ASSERT_NE(seed, seeds.end());
    EXPECT_TRUE(r.read(seed->second));
  }
}

// The script is stopped afterwards so later tests do not find it running.
TEST(FuzzSeedsTest, InputScriptSeedStarts) {
  EXPECT_TRUE(win32::StartInputScriptText(datagen::InputScriptSeed()));
  EXPECT_TRUE(win32::IsInputScriptRunning());
  win32::StopInputScript();
}

TEST(FuzzSeedsTest, ProfileSeedGivesEveryValueForm) {
  // The profile under a folder of the test's own.
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "qsb-fuzz-seed-profile";
  // Clears leftovers of an earlier run before the profile is written.
  std::filesystem::remove_all(root);
  const char* before = std::getenv("XDG_CONFIG_HOME");
  // The previous value is kept so it can be restored once the checks are done.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  const std::filesystem::path path = win32::ProfileFilePath("QSFuzz", "QSBenchmark");
  std::filesystem::create_directories(path.parent_path());
  // The seed bytes are written raw, in binary mode.
  std::ofstream(path, std::ios::binary) << datagen::ProfileSeed();
  // Covers a string, a DWORD, escaped text, a section name holding ']', binary bytes and a numeric
  // type with no named constant.
  const struct {
    const char* section;
    const char* name;
    DWORD type;
    std::string bytes;
  } values[] = {
      {"window", "select_device", REG_SZ, "1,800,600,22,0,0"},
      {"sound", "bgm", REG_DWORD, std::string("\x40\0\0\0", 4)},
      {"sound", "device_name", REG_SZ, "Default \\ device\n"},
      {"settings]", "blob", REG_BINARY, std::string("\x00\x01\xfe\xff", 4)},
      {"settings]", "typed", 7, std::string("a\0\0", 3)},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    DWORD type = 0;
    std::string bytes;
    EXPECT_TRUE(win32::ProfileGetValue("QSFuzz", "QSBenchmark", v.section, v.name, &type, &bytes));
    EXPECT_EQ(type, v.type);
    EXPECT_EQ(bytes, v.bytes);
  }
  // Restores or removes the variable so later tests resolve profiles as before.
  if (saved)
    setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(root);
}

TEST(FuzzSeedsTest, DialogTemplateSeedsMakeDialogs) {
  const std::vector<datagen::Bytes> seeds = datagen::DialogTemplateSeeds();
  ASSERT_EQ(seeds.size(), 2u);
  // Control ids each dialog must contain, in seed order.
  const std::vector<int> ids[] = {{1, 100, 101, 102, 103, 104}, {1, 2}};
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    SCOPED_TRACE(i);
    // Created from the raw template bytes under the process's module handle, with no parent and no
    // dialog procedure.
    HWND dialog = win32::CreateDialogFromTemplate(GetModuleHandleA(nullptr), seeds[i].data(), seeds[i].size(), nullptr,
                                                  nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    for (int id : ids[i]) EXPECT_NE(GetDlgItem(dialog, id), nullptr) << id;
    DestroyWindow(dialog);
  }
}

}  // namespace
