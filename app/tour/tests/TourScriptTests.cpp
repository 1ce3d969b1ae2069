// Tour script files: line cleaning, statements into actions, the table
// readers, writer-to-reader round trips and malformed files.
#include <gtest/gtest.h>

#include "app/StartupUtility.h"
#include "app/tour/TourScript.h"
#include "app/tour/tests/TourTestSupport.h"
#include "platform/win32/Win32.h"
#include "tools/datagen/TourWriter.h"

using datagen::TourNumber;
using datagen::TourStatement;

namespace {

struct CleanCase {
  const char* in;
  const char* out;
};

// Each case shows one cleaning rule: text from the first ';' or '#' is dropped, so "a#b;c" keeps
// only "a"; blanks around a comma vanish; runs of blanks or tabs inside the line become one space;
// leading and trailing blanks are trimmed.
TEST(CleanTourLineTest, CommentsBlanksAndCommas) {
  const CleanCase cases[] = {
      {"NPC_WAYPOINTS ,  200 , 1,2 ,  3 ; walk", "NPC_WAYPOINTS,200,1,2,3"},
      {"   NPC_TIMED_ACTION 2.5   # wait", "NPC_TIMED_ACTION 2.5"},
      {"; only a comment", ""},
      {"", ""},
      {"\t\tNPC_MESSAGE  Hello \t  there ,3", "NPC_MESSAGE Hello there,3"},
      {"a#b;c", "a"},
      {"x,\t y", "x,y"},
  };
  for (const CleanCase& c : cases) EXPECT_EQ(CleanTourLine(c.in), c.out) << c.in;
}

// The types of the actions a script made, in list order.
std::vector<int> Types(const CNPC_Controller& controller) {
  std::vector<int> types;
  const CScriptedActions* a = controller.first;
  // The count bound matters as much as the null check, since a script ending in MAKE_CIRCULAR_LOOP
  // links the last action back to the first and the walk would otherwise never stop.
  for (int i = 0; i < controller.GetActionCount() && a; ++i, a = a->next) types.push_back(a->GetType());
  return types;
}

// One parameter for ScriptTest: the name becomes the test name, and types lists the action types
// the text must produce, in order.
struct ScriptCase {
  const char* name;
  const char* text;
  std::vector<int> types;
};

// Lets gtest print the case name in failure messages.
void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

// In EveryActionKeyword, 38 lines yield 36 types: SET_DISTANCE_TO_FOLLOW and SET_CONTROLLER_STATE
// set controller fields rather than adding actions. CAMERA_ROTATION yields kActionTimed, all four
// interpolate variants share kActionCameraInterpolate, and the shot and hit effect lines both
// yield kActionShipShot. In the spline case every line is refused: one key only, keys at the same
// time 1, a count of 99 or -5 the line cannot hold, and a huge sea spline count.
const ScriptCase kScripts[] = {
    {"WaitInLowerCaseWithAComma", "npc_timed_action, 2.5", {kActionTimed}},
    {"WaitInUpperCaseWithAComment", "NPC_TIMED_ACTION 2.5 ; half a breath", {kActionTimed}},
    {"CommentAndEmptyLinesAddNothing", "; nothing\n\n   \n# still nothing\n", {}},
    {"UnknownKeywordsAreSkipped", "NPC_DANCE 3\nPC_WARP\n", {kActionWarp}},
    {"EveryActionKeyword",
     "NPC_WAYPOINTS 200, 1, 0, 2\nNPC_MOVE_FWD 200 4000\nNPC_DIRECTION 1 0 0\nNPC_BEHAVIOUR 0\nNPC_EMOTION 17\n"
     "NPC_MESSAGE hi\nNPC_TARGET_MESSAGE hi, 0\nNPC_SPLINE_MOVEMENT 2, 0 0 0 0, 100 0 0 1\n"
     "NPC_SEA_SPLINE_MOVEMENT 2, 2, 0 0 0 0, 0 0 -100 1\nNPC_SEA_AUTO_FORWARD 1, 4333\nNPC_NEAR_TRIGGER_EVENT 400\n"
     "PC_WARP\nCAMERA_ROTATION 0.1 0.2 3\nCAMERA_ZOOM -25 0.5\nCAMERA_FIXED_ROTATION 0.5 0 -0.8\n"
     "CAMERA_FIXED_DISTANCE 628\nCAMERA_TARGET_VALUE 1 2 3, 0 0 -1, 5\nCAMERA_CONTROL 1\nCAMERA_TOGGLE_FOLLOW_CAM 1\n"
     "CAMERA_FIXED_CAMERA 1 2 3, 0 0 1, 4\nCAMERA_CHANGE_REFERENCE_ID 5 0\nCAMERA_INTERPOLATE_REF_ID 0 1 2\n"
     "CAMERA_INTERPOLATE_REF_ID2 0, 1 2 3, 2\nCAMERA_INTERPOLATE_REF_ID3 1 2 3, 0, 2\n"
     "CAMERA_INTERPOLATE_REF_ID4 1 2 3, 4 5 6, 2\nACTION_FINAL_WAVE_ACTION\nSHIP_SET_SKILL 1 2\nSHIP_SET_EFFECT 206 "
     "27\n"
     "SHIP_SET_TROUBLE 4 2\nSHIP_SET_SHOT_EFFECT 2 87 59 10 0 5 1\nSHIP_SET_HIT_EFFECT 8 89 89 86 5 0 5 0 0\n"
     "SHIP_MOVEMENT_INIT_SPLINE 1 0 2, 0.5, 1\nTOGGLE_CONTROLLER_FLAG 0 1\nBENCHMARK_BREAK_POINT\n"
     "SET_DISTANCE_TO_FOLLOW 150\nSET_CONTROLLER_STATE 2\nSET_OFFSET 50 0 -100\nNPC_HEAD_TURN -1\n",
     {kActionWaypoints,
      kActionMoveForward,
      kActionDirection,
      kActionBehaviour,
      kActionEmotion,
      kActionMessage,
      kActionTargetMessage,
      kActionSplineMovement,
      kActionSeaSplineMovement,
      kActionSeaAutoForward,
      kActionNearTrigger,
      kActionWarp,
      kActionTimed,
      kActionCameraZoom,
      kActionCameraFixedRotation,
      kActionCameraFixedDistance,
      kActionCameraTargetValue,
      kActionCameraControl,
      kActionCameraFollow,
      kActionCameraFixedCamera,
      kActionCameraReference,
      kActionCameraInterpolate,
      kActionCameraInterpolate,
      kActionCameraInterpolate,
      kActionCameraInterpolate,
      kActionFinalWave,
      kActionShipSkill,
      kActionShipEffect,
      kActionShipTrouble,
      kActionShipShot,
      kActionShipShot,
      kActionShipInitSpline,
      kActionControllerFlag,
      kActionBreakPoint,
      kActionSetOffset,
      kActionHeadTurn}},
    {"SplinesNeedTwoRisingKeysThatTheLineHolds",
     "NPC_SPLINE_MOVEMENT 1, 0 0 0 0\nNPC_SPLINE_MOVEMENT 2, 0 0 0 1, 1 0 0 1\nNPC_SPLINE_MOVEMENT 99, 0 0 0 0, 1 0 0 "
     "1\n"
     "NPC_SPLINE_MOVEMENT -5\nNPC_SEA_SPLINE_MOVEMENT 2, 1000000000, 0 0 0 0\n",
     {}},
    {"MalformedNumbersReadAsZero",
     "NPC_TIMED_ACTION abc\nNPC_EMOTION 99999999999999999999\n",
     {kActionTimed, kActionEmotion}},
};

// Fixture type for the cases in kScripts.
class ScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptTest, LinesBecomeActions) {
  CNPC_Controller controller(2);
  ParseTourScript(GetParam().text, controller);
  EXPECT_EQ(Types(controller), GetParam().types);
}

// The naming lambda turns each case name into the test name, so names must stay letters, digits
// and underscores and be unique.
INSTANTIATE_TEST_SUITE_P(Scripts, ScriptTest, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

// The casts below rely on each statement adding one action, in script order.
TEST(ScriptFieldsTest, StatementsCarryTheirNumbersAndTexts) {
  CNPC_Controller controller(2);
  ParseTourScript(
      "NPC_WAYPOINTS 200, 1, 2, 3\nNPC_MESSAGE  Good  day, sailor\nNPC_TARGET_MESSAGE Ahoy there, 3\n"
      "CAMERA_ZOOM 100 4\nSET_DISTANCE_TO_FOLLOW 150\nSET_CONTROLLER_STATE 2\nNPC_EMOTION 5\nMAKE_CIRCULAR_LOOP\n",
      controller);
  const auto* walk = static_cast<const NPC_WAYPOINTS*>(controller.first);
  EXPECT_EQ(walk->speed, 200.0f);
  EXPECT_EQ(tourtest::Vec(walk->target), "(1 2 3 1)");
  const auto* message = static_cast<const NPC_MESSAGE*>(walk->next);
  EXPECT_EQ(message->text, u"Good day");  // up to the comma; blanks collapsed
  const auto* target = static_cast<const NPC_TARGET_MESSAGE*>(message->next);
  EXPECT_EQ(target->text, u"Ahoy there");
  EXPECT_EQ(target->speaker, 3);
  // CAMERA_ZOOM 100 4 stores the amount divided by the time: 100 / 4 = 25.
  EXPECT_EQ(static_cast<const CAMERA_ZOOM*>(target->next)->rate, 25.0f);
  // These two statements write controller fields and add no action.
  EXPECT_EQ(controller.followRadius, 150.0f);
  EXPECT_EQ(controller.followState, 2);
  EXPECT_EQ(controller.loopClosed, 1);  // the last line closed the list
  // Five actions (waypoints, message, target message, zoom, emotion) and the closed loop mean five
  // hops lead back to the first.
  EXPECT_EQ(controller.first->next->next->next->next->next, controller.first);
}

// Text built by the data generator's writer must parse back to the same values.
TEST(ScriptFieldsTest, WriterOutputReadsBack) {
  const std::vector<TourStatement> statements = {
      {"NPC_WAYPOINTS", {TourNumber(180.5), TourNumber(31401.25), TourNumber(0), TourNumber(36472.125)}},
      {"CAMERA_ROTATION", {TourNumber(0.08726646), TourNumber(-4.18879), TourNumber(8)}},
      {"NPC_SPLINE_MOVEMENT", {TourNumber(2), "33880 0 27720", TourNumber(0), "30427.5 0 30929.7", TourNumber(2.5)}},
  };
  CNPC_Controller controller(2);
  // The return value is the number of actions made, one per statement here.
  EXPECT_EQ(ParseTourScript(datagen::BuildTourScript(statements), controller), 3);
  const auto* walk = static_cast<const NPC_WAYPOINTS*>(controller.first);
  EXPECT_EQ(walk->speed, 180.5f);
  EXPECT_EQ(walk->target.z, 36472.125f);
  const auto* turn = static_cast<const CAMERA_ROTATION*>(walk->next);
  // As with the zoom, the second number is divided by the third: -4.18879 / 8.
  EXPECT_EQ(turn->rate2, -4.18879f / 8);
  const auto* spline = static_cast<const NPC_SPLINE_MOVEMENT*>(turn->next);
  EXPECT_EQ(spline->duration, 2.5f);
  // A spline needs at least two keys to be accepted.
  EXPECT_EQ(spline->curve.GetCount() >= 2, true);
}

// --- tables --------------------------------------------------------------------------------

TEST(TourTableTest, WaypointRowsReadBackAndStopAtTheCapacity) {
  std::vector<datagen::WaypointRow> rows;
  // Row i has speed 180 + i, radius 6000 and x 31401.5 + i, with three rows more than the table
  // holds.
  for (int i = 0; i < kWaypointCapacity + 3; ++i) rows.push_back({180.0f + i, 6000, 31401.5f + i, 0, 36472.25f});
  // Rows past the capacity are dropped and the parse still reports success.
  ASSERT_EQ(ParseWaypointTable(datagen::BuildWaypointTable(rows)), 1);
  EXPECT_EQ(GetWaypointCount(), kWaypointCapacity);
  float speed = 0, radius = 0;
  D3DXVECTOR4 position;
  // Index 39 gives speed 180 + 39 = 219 and x 31401.5 + 39 = 31440.5; the position comes back with
  // w set to 1.
  ASSERT_EQ(GetWaypoint(39, &speed, &radius, &position), 1);
  EXPECT_EQ(speed, 219.0f);
  EXPECT_EQ(radius, 6000.0f);
  EXPECT_EQ(tourtest::Vec(position), tourtest::Vec(D3DXVECTOR4(31440.5f, 0, 36472.25f, 1)));
  speed = -1;
  // Index 40 is out of range, so this check assumes a capacity of 40.
  EXPECT_EQ(GetWaypoint(40, &speed, &radius, &position), 0);
  EXPECT_EQ(GetWaypoint(-1, &speed, &radius, &position), 0);
  // Failed lookups leave the outputs unchanged, shown by the -1 set above.
  EXPECT_EQ(speed, -1.0f);
}

TEST(TourTableTest, TypeTableReadsBackAndAnswersZeroOutside) {
  // Every entry is 7 apart from two marked ones, and the list runs ten past the capacity.
  std::vector<int> types(kTypeCapacity + 10, 7);
  types[4] = -1;
  types[226] = 18;
  ASSERT_EQ(ParseTypeTable(datagen::BuildTypeTable(types)), 1);
  EXPECT_EQ(GetNpcType(4), -1);
  EXPECT_EQ(GetNpcType(226), 18);
  // Index 227 answers 0 although the written list holds 7 there, so this check assumes a capacity
  // of 227.
  EXPECT_EQ(GetNpcType(227), 0);
  EXPECT_EQ(GetNpcType(-3), 0);
  // A second parse replaces the whole table rather than merging into it.
  ASSERT_EQ(ParseTypeTable("5\n"), 1);
  EXPECT_EQ(GetNpcType(0), 5);
  EXPECT_EQ(GetNpcType(1), 0);  // values not read
}

TEST(TourTableTest, LookAndPlacementListReadsBack) {
  datagen::LookRow player;
  player.basic = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 0, 0};
  player.partIds = {0x89A, 0, 0x30E0A, 0, 0, 0};
  player.colors = {0xCCCC, 0xCCCC, 0xCCCC, 0xCCCC, 0xCCCC, 0xCCCC};
  const std::vector<datagen::PlacementRow> placements = {{28865.73f, 395.56f, 31035.32f, -12, 0},
                                                         {30380, 0, 31040, -78, 24}};
  std::vector<SNpcPlacement> readPlacements;
  std::vector<SCharaLookRecord> looks;
  // Two copies of one look plus two placements are written, then read back.
  ASSERT_EQ(
      ParseLookPlacementList(datagen::BuildLookPlacementList({player, player}, placements), readPlacements, looks), 1);
  ASSERT_EQ(looks.size(), 2u);
  EXPECT_EQ(looks[1].basic[12], 13);
  EXPECT_EQ(looks[1].partIds[2], 0x30E0Au);
  EXPECT_EQ(looks[1].colors[5], 0xCCCC);
  ASSERT_EQ(readPlacements.size(), 2u);
  EXPECT_EQ(readPlacements[0].x, 28865.73f);
  EXPECT_EQ(readPlacements[0].y, 395.56f);
  EXPECT_EQ(readPlacements[0].direction, -12);
  EXPECT_EQ(readPlacements[1].action, 24);
}

TEST(TourTableTest, ShipListPacksTheBytesIntoTheFirstTwoWords) {
  datagen::ShipRow player;  // 15, 10, 1, 0, 5, 4, 0, 0, 0, 0, 0, 1100002
  player.bytes = {15, 10, 1, 0};
  player.moreBytes = {5, 4};
  player.values = {0, 0, 0, 0, 0, 1100002};
  std::vector<SNpcPlacement> placements;
  std::vector<SShipLookRecord> ships;
  ASSERT_EQ(ParseShipPlacementList(datagen::BuildShipPlacementList({player}, {{4293506, 0, 4926454, 47, 0}}),
                                   placements, ships),
            1);
  ASSERT_EQ(ships.size(), 1u);
  // The four bytes pack low byte first into word 0: 15 + 10·256 + 1·65536 = 68111. Word 1 holds 5
  // + 4·256 = 1029, and the six values fill words 2 to 7.
  const SShipLookRecord expected = {{68111, 1029, 0, 0, 0, 0, 0, 1100002}};
  for (int w = 0; w < 8; ++w) EXPECT_EQ(ships[0].words[w], expected.words[w]) << w;
  EXPECT_EQ(placements[0].direction, 47);
}

struct MalformedTable {
  const char* name;
  const char* text;
};

// Each text is tried on both list readers, and every case must fail. A count of 2 is not met by
// three record lines, while the accepted text below meets a count of 1 with two lines.
TEST(TourTableTest, MalformedListsFailWithoutReadingMissingLines) {
  const MalformedTable cases[] = {
      {"Empty", ""},
      {"CountWithoutRecords", "3\n"},
      {"CountBeyondTheLines", "2\n{1}\n{2}\n{3}\n"},
      {"NegativeCount", "-1\n"},
      {"HugeCount", "4000000000\n{1}\n{2}\n"},
  };
  for (const MalformedTable& c : cases) {
    std::vector<SNpcPlacement> placements;
    std::vector<SCharaLookRecord> looks;
    std::vector<SShipLookRecord> ships;
    EXPECT_EQ(ParseLookPlacementList(c.text, placements, looks), 0) << c.name;
    EXPECT_EQ(ParseShipPlacementList(c.text, placements, ships), 0) << c.name;
  }
  std::vector<SNpcPlacement> placements;
  std::vector<SCharaLookRecord> looks;
  // Missing numbers in a short line read as 0, so {1, 2} sets basic[1] to 2 and leaves partIds[0]
  // at 0.
  ASSERT_EQ(ParseLookPlacementList("1\n{1, 2}\n{3}\n", placements, looks), 1);  // short lines read as 0
  EXPECT_EQ(looks[0].basic[1], 2);
  EXPECT_EQ(looks[0].partIds[0], 0u);
}

TEST(TourTableTest, FilesAreReadBesideTheProgramAndMissingOnesFail) {
  // The program folder is named as the program sees it: written through the
  // same file layer.
  std::string path;
  // Builds the full path of the file beside the program, as the loaders resolve it.
  BuildModulePath("tour_script_test.txt", path);
  // CRLF line endings must parse like LF, giving two actions.
  const std::string text = "PC_WARP\r\nNPC_TIMED_ACTION 1\r\n";
  // CREATE_ALWAYS overwrites any file left over from an earlier run.
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  CNPC_Controller controller(2);
  EXPECT_EQ(LoadTourScript("tour_script_test.txt", controller), 2);
  ::DeleteFileA(path.c_str());
  // A missing script reports -1, while each table loader below reports 0.
  EXPECT_EQ(LoadTourScript("tour_script_missing.txt", controller), -1);
  EXPECT_EQ(LoadWaypointTable("tour_script_missing.txt"), 0);
  EXPECT_EQ(LoadTypeTable("tour_script_missing.txt"), 0);
  std::vector<SNpcPlacement> placements;
  std::vector<SCharaLookRecord> looks;
  std::vector<SShipLookRecord> ships;
  EXPECT_EQ(LoadLookPlacementList("tour_script_missing.txt", placements, looks), 0);
  EXPECT_EQ(LoadShipPlacementList("tour_script_missing.txt", placements, ships), 0);
}

}  // namespace
