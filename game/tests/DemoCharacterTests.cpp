// The demo world's characters on the character model: every look of the
// tours dresses completely from the data set's tables and resources, asks
// for nothing the preload list leaves out, and stands, walks, turns and
// gestures with the motions the built-in tables name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/BuiltinTables.h"
#include "core/CharaOutline.h"
#include "core/CharacterPartTable.h"
#include "core/ResourceManager.h"
#include "core/VectorOps.h"
#include "core/tests/ResourceTestSupport.h"
#include "core/tests/TestFiles.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "game/QSSeagull.h"
#include "game/tests/DevicelessModels.h"
#include "game/tests/GameTestSupport.h"
#include "render/ChildModelObject.h"
#include "render/DXModelDataXVM2.h"
#include "render/MotionData.h"
#include "render/MotionDataCreator.h"
#include "render/MotionModelController.h"
#include "tools/datagen/CharacterContent.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/TourTablesGenerator.h"
#include "tools/datagen/TourWriter.h"

namespace demo_character_tests {

namespace {

// The scripted files, remembering every id opened.
class CRecordingFiles final : public coretest::CScriptedFileManager {
 public:
  IFile* OpenFile(DWORD id) override {
    opened.insert(id);
    return CScriptedFileManager::OpenFile(id);
  }
  std::set<DWORD> opened;
};

// One data set for the whole suite: the character resources, the part
// table and the model index as the data set writes them.
class DemoCharacters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files = new CRecordingFiles;
    gametest::StoreCharacterResources(*files);
    table = new CCharacterPartTable;
    dir = new coretest::TempDir;
    ASSERT_TRUE(gametest::LoadDemoPartTable(*table, *dir));
  }
  static void TearDownTestSuite() {
    delete table;
    delete dir;
    delete files;
  }
  void SetUp() override {
    ASSERT_TRUE(gametest::RegisterCreators(manager, files,
                                           {{kResourceModelData, &models},
                                            {kResourceMotionData, &motions},
                                            {kResourceTexture, &textures},
                                            {kResourceCharacterPartTexture, &textures}}));
    files->opened.clear();
  }

  // A model dressed in `look` as the character dresses it, every request
  // finished.
  std::unique_ptr<CQSCharacterModel> Dress(const datagen::LookRow& look) {
    auto model = std::make_unique<CQSCharacterModel>(1);
    model->SetSources(&manager, table);
    SCharaColour colours[kCharaColourRecords];
    EXPECT_TRUE(CharaOutlineFromBytes(colours, look.basic.data()));
    EXPECT_TRUE(model->SetCharaKind(colours[0].value));
    EXPECT_TRUE(model->SetPart(0, colours[1].value));
    EXPECT_TRUE(model->SetPart(1, colours[2].value));
    const std::vector<datagen::ItemDef> items = datagen::DemoItems();
    for (int i = 0; i < 4; ++i) {
      int part = 0;
      for (const datagen::ItemDef& d : items)
        if (d.id == look.partIds[i]) part = d.value1;
      EXPECT_TRUE(model->SetPart(2 + i, part)) << "equipment " << i;
    }
    files->CompleteAll();
    model->Update(0.0f);
    return model;
  }

  static std::vector<datagen::LookRow> Looks() {
    const datagen::TourTables& tour = datagen::GenerateTourTables();
    std::vector<datagen::LookRow> looks = {tour.playerLook};
    for (const auto& part : tour.looks) looks.insert(looks.end(), part.begin(), part.end());
    return looks;
  }

  static inline CRecordingFiles* files = nullptr;
  static inline CCharacterPartTable* table = nullptr;
  static inline coretest::TempDir* dir = nullptr;
  CResourceManager manager;
  gametest::CDevicelessModelCreator models;
  CMotionDataCreator motions;
  coretest::CTextCreator textures;
};

float Distance(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  const float dx = a.m[3][0] - b.m[3][0], dy = a.m[3][1] - b.m[3][1], dz = a.m[3][2] - b.m[3][2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST_F(DemoCharacters, EveryLookDressesCompletelyFromThePreloadedResources) {
  const std::vector<datagen::LookRow> looks = Looks();
  ASSERT_GT(looks.size(), 10u);
  std::set<DWORD> preloaded;
  for (const datagen::PreloadItem& item : datagen::LookPreloadItems(looks)) preloaded.insert(item.id);
  for (std::size_t i = 0; i < looks.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "look " << i);
    auto model = Dress(looks[i]);
    EXPECT_FALSE(model->IsNotReady());
    EXPECT_EQ(model->GetFrames().Count(), 20u);
    // Face, hair, body, lower gear and hands are on; the head gear slot
    // stays empty (no look wears any).
    for (int slot : {0, 1, 2, 4, 5}) EXPECT_NE(model->GetPart(slot).GetModelData(), nullptr) << "slot " << slot;
    EXPECT_NE(model->GetPart(0).GetTexture(), nullptr);
    for (int face = 0; face < 2; ++face) EXPECT_NE(model->GetFaceModel(face), nullptr);
    for (int hand = 0; hand < 3; ++hand) EXPECT_NE(model->GetHandModel(hand), nullptr);
    EXPECT_NE(model->GetSimplifiedModel(), nullptr);
    // A figure about 170 units tall standing on the ground.
    D3DXVECTOR4 lo, hi;
    model->GetBoundingBox(&lo, &hi);
    EXPECT_NEAR(lo.y, 0.0f, 5.0f);
    EXPECT_GT(hi.y, 160.0f);
    EXPECT_LT(hi.y, 200.0f);
    EXPECT_GT(model->GetBodyValue1(), 160.0f);
  }
  // Every resource a look opened is in the preload list.
  for (DWORD id : files->opened) EXPECT_TRUE(preloaded.count(id)) << std::hex << id;
}

TEST_F(DemoCharacters, StandWalkTurnAndGesture) {
  auto model = Dress(Looks()[0]);
  ASSERT_FALSE(model->IsNotReady());
  CQSCharacterModelController& controller = model->GetMotionController();
  // Every motion the world's kinds and actions name, and the turns, play
  // and move the figure: the feet for the walks and turns, the hands or the
  // head for the gestures.
  std::vector<int> played = {117, 118};
  for (const datagen::CharaEntryDef& d : datagen::CharaKindDefs()) played.push_back(d.motion);
  for (const datagen::CharaEntryDef& d : datagen::CharaActionDefs()) played.push_back(d.motion);
  for (int motion : played) {
    SCOPED_TRACE(testing::Message() << "motion " << motion);
    controller.PlayMotion(model.get(), -1, FALSE, FALSE);
    controller.PlayMotion(model.get(), motion, FALSE, FALSE);
    ASSERT_EQ(controller.GetMotionId(), motion);
    ASSERT_NE(controller.GetCurrent().motion, nullptr);
    model->Update(0.0f);
    const SModelFrames start = model->GetFrames();
    float moved = 0.0f;
    for (int step = 0; step < 20; ++step) {
      model->Update(1.0f / 60.0f);
      for (int f : {4, 7, 9, 14, 19})
        moved = std::max(moved, Distance(model->GetFrames().frames[f].world, start.frames[f].world));
    }
    EXPECT_GT(moved, motion == 0 || motion == 44 || motion == 31 ? 0.01f : 1.0f);
  }
  // The walk lifts the feet off the ground in turn.
  controller.PlayMotion(model.get(), 1, FALSE, FALSE);
  float low = 1e9f, high = -1e9f;
  for (int step = 0; step < 40; ++step) {
    model->Update(1.0f / 60.0f);
    const float y = model->GetFrames().frames[4].world.m[3][1];
    low = std::min(low, y), high = std::max(high, y);
  }
  EXPECT_GT(high - low, 5.0f);
  EXPECT_LT(low, 10.0f);
}

TEST_F(DemoCharacters, TheNearFaceShowsTheExpressionsOfItsSet) {
  auto model = Dress(Looks()[0]);
  ASSERT_FALSE(model->IsNotReady());
  auto* nearFace = static_cast<CDXModelDataXVM2*>(model->GetFaceModel(1)->CastTo(CDXModelDataXVM2::ms_typeID));
  ASSERT_NE(nearFace, nullptr);
  // The face as the controller wears it: on the model's frames, the set of
  // the face's group at one frame a second.
  CChildModelObject face;
  face.SetModelData(nearFace);
  face.LinkFrames(model.get(), -1);
  const int set = model->GetPartId(0) / 1000;
  CMotionData* expression = model->FetchMotion(CQSCharacterModel::kSubMotionBase +
                                               static_cast<DWORD>(GetCharaSubMotionId(model->GetCharaKind(), set)));
  ASSERT_NE(expression, nullptr);
  expression->SetFrameRate(1.0f);
  auto axisLength = [&face](int frame, int axis) {
    const D3DXMATRIX& m = face.GetFrames().frames[frame].world;
    return std::sqrt(m.m[axis][0] * m.m[axis][0] + m.m[axis][1] * m.m[axis][1] + m.m[axis][2] * m.m[axis][2]);
  };
  auto pose = [&](float frame) {
    SMotionTrack track;
    track.Set(expression, 0, frame);
    track.Apply(&face);
    track.Clear();
    face.GetFrames().Update();
  };
  // Frame 0 rest, 3 eyes shut, 9 a smile (wider mouth), 12 the mouth open.
  pose(0.0f);
  const float eyes = axisLength(datagen::kCharaEyeFrame, 1), mouth = axisLength(datagen::kCharaMouthFrame, 2),
              open = axisLength(datagen::kCharaMouthFrame, 1);
  pose(3.0f);
  EXPECT_LT(axisLength(datagen::kCharaEyeFrame, 1), eyes * 0.5f);
  pose(9.0f);
  EXPECT_GT(axisLength(datagen::kCharaMouthFrame, 2), mouth * 1.2f);
  pose(12.0f);
  EXPECT_GT(axisLength(datagen::kCharaMouthFrame, 1), open * 2.0f);
  // The eyes sit on the front of the head: ahead of the head frame along
  // the figure's facing (+z).
  pose(0.0f);
  EXPECT_GT(face.GetFrames().frames[datagen::kCharaEyeFrame].world.m[3][2],
            model->GetFrames().frames[CQSCharacterModel::kHeadFrame].world.m[3][2] + 5.0f);
  face.SetModelData(nullptr);
  expression->Release();
}

// The town walk's vendors and sailors take their trade from the built-in
// kind table: the vendor's lantern hangs in the right hand (frame 19), the
// sailor's sabre in the left (frame 14), each from the data set's item
// part, and asks for nothing the preload list leaves out.
TEST_F(DemoCharacters, TheTownsTradesHoldTheirItems) {
  const datagen::TourTables& tour = datagen::GenerateTourTables();
  std::set<DWORD> preloaded;
  for (const auto& list : datagen::DemoPreloadList())
    for (const datagen::PreloadItem& item : list) preloaded.insert(item.id);
  struct Trade {
    int behaviour, slot, frame;
    WORD part;
  };
  const Trade trades[] = {
      {datagen::kCharaVendorKind, CQSCharacterModel::kItemSlot, 19, datagen::kCharaLanternPart},
      {datagen::kCharaSailorKind, CQSCharacterModel::kSecondItemSlot, 14, datagen::kCharaSabrePart},
  };
  for (const Trade& trade : trades) {
    SCOPED_TRACE(testing::Message() << "behaviour " << trade.behaviour);
    // The town walk has people of this trade.
    const auto& placements = tour.placements[0];
    const auto row = std::find_if(placements.begin(), placements.end(),
                                  [&trade](const datagen::PlacementRow& p) { return p.action == trade.behaviour; });
    ASSERT_NE(row, placements.end());
    const datagen::LookRow& look = tour.looks[0][static_cast<std::size_t>(row - placements.begin())];
    auto model = Dress(look);
    ASSERT_FALSE(model->IsNotReady());
    // Standing first (the character dresses the model from its own records;
    // the people's kinds share their item variants), then at the trade.
    CQSCharacter person;
    person.SetId(0x1000100);
    person.SetPositionAndDirection(D3DXVECTOR4(row->x, row->y, row->z, 1), D3DXVECTOR4(0, 0, 1, 0));
    person.AttachCharacterModel(model.get());
    files->CompleteAll();
    EXPECT_EQ(model->GetPart(trade.slot).GetModelData(), nullptr);
    files->opened.clear();
    person.SetBehaviour(trade.behaviour);
    person.UpdateBehaviour(0.0f);
    EXPECT_EQ(person.GetKind(), trade.behaviour);
    const CQSCharacterPartModel& held = model->GetPart(trade.slot);
    EXPECT_EQ(model->GetPartId(trade.slot), trade.part);
    ASSERT_NE(held.GetModelData(), nullptr);
    EXPECT_EQ(held.GetModelData()->GetId(),
              datagen::kCharaModelResourceBase + datagen::kCharaItemModel + trade.part - 1u);
    EXPECT_NE(held.GetTexture(), nullptr);
    EXPECT_EQ(held.GetParentFrame(), trade.frame);
    // The item follows the hand: its root sits on the hand frame.
    model->Update(1.0f / 60.0f);
    EXPECT_LT(Distance(held.GetFrames().frames[0].world, model->GetFrames().frames[trade.frame].world), 0.01f);
    // The other hand holds nothing.
    const int other =
        trade.slot == CQSCharacterModel::kItemSlot ? CQSCharacterModel::kSecondItemSlot : CQSCharacterModel::kItemSlot;
    EXPECT_EQ(model->GetPart(other).GetModelData(), nullptr);
    for (DWORD id : files->opened) EXPECT_TRUE(preloaded.count(id)) << std::hex << id;
    EXPECT_FALSE(files->opened.empty());
    person.DetachLandModel();
  }
}

// The harbour's seagulls find their kind's skeleton, their body part's
// model and texture and both their motions in the data set, asking for
// nothing the preload list leaves out; the glide holds the wings out, the
// flap beats them up and down.
TEST_F(DemoCharacters, TheSeagullWearsItsSkeletonBodyAndMotions) {
  CQSChildSeagull gull(CQSChildSeagull::kPathMode, &manager, table);
  gull.SetMotion(0);
  files->CompleteAll();
  ASSERT_NE(gull.GetModelData(), nullptr);
  EXPECT_EQ(gull.GetModelData()->GetId(), datagen::kCharaModelResourceBase + datagen::kCharaGullSkeletonModel);
  ASSERT_NE(gull.GetBody().GetModelData(), nullptr);
  EXPECT_EQ(gull.GetBody().GetModelData()->GetId(), datagen::kCharaModelResourceBase + datagen::kCharaGullBodyModel);
  ASSERT_NE(gull.GetBody().GetTexture(), nullptr);
  EXPECT_EQ(gull.GetBody().GetTexture()->GetId(), datagen::kCharaTextureResourceBase + datagen::kCharaGullTexture);
  ASSERT_NE(gull.GetCurrent().motion, nullptr);
  EXPECT_EQ(gull.GetFrames().Count(), static_cast<DWORD>(datagen::kCharaGullFrames));
  std::set<DWORD> preloaded;
  for (const datagen::PreloadItem& item : datagen::SeagullPreloadItems()) preloaded.insert(item.id);

  // The wing tips' height above the body over a second of each motion.
  auto tipRange = [&gull](int motion) {
    gull.SetMotion(motion);
    float low = 1e9f, high = -1e9f;
    for (int step = 0; step < 60; ++step) {
      gull.Update(1.0f / 60.0f);
      const SModelFrames& frames = gull.GetFrames();
      for (int tip : {datagen::kCharaGullLeftTip, datagen::kCharaGullRightTip}) {
        const float y = frames.frames[tip].world.m[3][1] - frames.frames[0].world.m[3][1];
        low = std::min(low, y), high = std::max(high, y);
      }
    }
    return std::make_pair(low, high);
  };
  gull.SetMotion(1);
  files->CompleteAll();
  ASSERT_NE(gull.GetCurrent().motion, nullptr);
  EXPECT_EQ(gull.GetCurrent().motion->GetId(),
            datagen::kCharaMotionResourceBase + static_cast<DWORD>(GetCharaMotionId(datagen::kCharaGullKind, 1, 0)));
  const auto beat = tipRange(1);
  const auto glide = tipRange(0);
  EXPECT_GT(beat.second, 10.0f);
  EXPECT_LT(beat.first, -10.0f);
  EXPECT_GT(glide.first, 0.0f);
  EXPECT_LT(glide.second - glide.first, 5.0f);
  // A wing tip stays a wing's length from the body.
  EXPECT_LT(beat.second, 50.0f);
  for (DWORD id : files->opened) EXPECT_TRUE(preloaded.count(id)) << std::hex << id;
}

}  // namespace

}  // namespace demo_character_tests
