#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/BuiltinTables.h"
#include "core/CharacterPartTable.h"
#include "core/GameFileManager.h"
#include "core/MemPack.h"
#include "core/ResourceManager.h"
#include "core/VectorOps.h"
#include "core/tests/ResourceTestSupport.h"
#include "core/tests/TestFiles.h"
#include "game/CharacterCloth.h"
#include "game/GameMainScene.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "game/tests/DevicelessModels.h"
#include "game/tests/GameTestSupport.h"
#include "render/Camera.h"
#include "render/DXModelDataXVM2.h"
#include "render/ModelDataCreator.h"
#include "render/QSCharacterModelTable.h"
#include "render/ViewFrustum.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/DataTableWriter.h"
#include "tools/datagen/ModelWriter.h"

namespace character_model_tests {

namespace {

using gametest::CDevicelessModelCreator;
using gametest::Text;

using coretest::CTextResource;

// Slot-keyed cloth objects of a model, made through the registered factory.
struct CountingCloth : ICharacterClothManager {
  struct Object final : ICharacterClothObject {
    void SetTexture(C3DResource*, int) override {}
    void SetKey(int k) override { key = k; }
    void AttachCollisionGroup(int, DWORD) override {}
    void RequestReset() override {}
    int key = -1;
  };
  ICharacterClothObject* AddObject(C3DResource*, int) override {
    objects.push_back(std::make_unique<Object>());
    return objects.back().get();
  }
  void RemoveByKey(int key) override {
    std::erase_if(objects, [key](const auto& o) { return o->key == key; });
  }
  void Update(float dt) override { stepped.push_back(dt); }
  void UpdateAnchors() override {}
  void RenderOpaque(CDX3DDevice*) override {}
  void RenderTranslucent(CDX3DDevice*) override {}
  void RenderOpaqueNoMaterial(CDX3DDevice*) override {}
  void RenderTranslucentNoMaterial(CDX3DDevice*) override {}
  int CountKey(int key) const {
    int n = 0;
    for (const auto& o : objects) n += o->key == key;
    return n;
  }
  std::vector<std::unique_ptr<Object>> objects;
  std::vector<float> stepped;
};

ICharacterClothManager* MakeCountingCloth(CQSCharacterModel*) {
  return new CountingCloth;
}

// Model data without a device: tables only, also for synchronous loads.
// Model numbers of the fixture: 0 the skeleton, 1 a wide figure, 2 a narrow
// one, 3 a missing file, 9 the simplified body.
constexpr WORD kWide = 1, kNarrow = 2, kMissing = 3;

// Part ids per slot: 10 + n.
enum : int { kPlain = 10, kAlt = 11, kHatHidesHair = 12, kHatHairVariant = 13, kBodyNoLower = 14, kBodyLower2 = 15 };

// Reads in the background while the game's file manager is asynchronous,
// else at once inside the request, as the game's file manager does.
class CSwitchedFiles : public coretest::CScriptedFileManager {
 public:
  void RequestFile(DWORD id, IFileRequest* request) override {
    seen.push_back(game.IsAsynchronous());
    CScriptedFileManager::RequestFile(id, request);
    if (!game.IsAsynchronous() && !queued.empty()) CompleteNext();
  }
  CGameFileManager game;
  std::vector<BOOL> seen;
};

class CharacterModel : public ::testing::Test {
 protected:
  static constexpr int kSlots = 6;

  void SetUp() override {
    CTextResource::live = 0;
    ASSERT_TRUE(gametest::RegisterCreators(manager, &files, {{kResourceModelData, &models}}, &texts));
    files.files[0x10000] = Text(datagen::BuildXvmd(datagen::DemoFigureModel()));
    files.files[0x10000 + kWide] = Text(datagen::BuildXvmd(datagen::DemoFigureModel(3.0f)));
    files.files[0x10000 + kNarrow] = Text(datagen::BuildXvmd(datagen::DemoFigureModel(0.5f)));
    files.files[0x10009] = Text(datagen::BuildXvmd(datagen::DemoFigureModel(0.2f)));
    for (int n = 0; n < 4; ++n) files.files[0x650000 + n] = "texture " + std::to_string(n);
    for (int n = 0; n < 3; ++n) files.files[0x960000 + n] = "cloth " + std::to_string(n);

    // Variants per slot list: 0 wide (texture 0, one cloth), 1 narrow
    // (texture 1, no cloth), 2 missing model, 3 "none" (bit 15).
    datagen::ModelIndexDef index;
    index.ranges = {{0, 0}};
    index.kinds = {datagen::KindRecord(0, 9, 1.8f, 1.5f, 0.4f), datagen::KindRecord(0, 0, 1.7f, 1.4f, 0.3f),
                   datagen::KindRecord(0x8000, 0, 2.0f, 2.0f, 2.0f)};
    index.listCount = 7;
    for (std::size_t kind = 0; kind < index.kinds.size(); ++kind)
      for (int list = 0; list < 7; ++list)
        index.lists.push_back(
            {datagen::VariantRecord(kWide, 0, 1, 0, 0xFFFF, 0xFFFF), datagen::VariantRecord(kNarrow, 1, 0, 0, 0, 0),
             datagen::VariantRecord(kMissing, 2, 0, 0, 0, 0), datagen::VariantRecord(0x8000, 3, 0, 0, 0, 0)});
    datagen::PartTableDef parts;
    parts.maps.resize(7);
    // Bodies kAlt carry only items of carry kind 1.
    parts.bodyEquip = {{kPlain, 0}, {kAlt, 1}};
    for (int cat = 0; cat < 7; ++cat) {
      parts.maps[cat].push_back({kPlain, datagen::PartRecord(0, 1, 0, 1, 0)});
      parts.maps[cat].push_back({kAlt, datagen::PartRecord(1, 0, 1, 1, 0)});
    }
    // Head gear whose flags hide the hair (bits 4-5 = 2) or pick its variant 1.
    parts.maps[3].push_back({kHatHidesHair, datagen::PartRecord(1, 1, 1, 1, 2 << 4)});
    parts.maps[3].push_back({kHatHairVariant, datagen::PartRecord(1, 1, 1, 1, 1 << 4)});
    // Bodies: motion value 1 removes the lower gear; lower variant 2 (missing).
    parts.maps[2].push_back({kBodyNoLower, datagen::PartRecord(1, 1, 1, 1, 1 << 8)});
    parts.maps[2].push_back({kBodyLower2, datagen::PartRecord(1, 1, 1, 1, 2 << 6)});
    // A face with two dye entries: pair 3 and an ignored pair 11.
    auto dyed = datagen::PartRecord(0, 1, 0, 0, 2);
    dyed[10] = 3;
    dyed[11] = 11;
    const BYTE colours[16] = {255, 0, 0, 0, 0, 255, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0};
    std::copy(std::begin(colours), std::end(colours), dyed.begin() + 16);
    parts.maps[0].push_back({20, dyed});
    ASSERT_TRUE(gametest::LoadPartTable(table, dir, parts, index));
  }
  void TearDown() override { SetCharacterClothFactory(nullptr); }

  std::unique_ptr<CQSCharacterModel> Make() {
    auto model = std::make_unique<CQSCharacterModel>(1);
    model->SetSources(&manager, &table);
    return model;
  }
  // Delivers every pending read, then runs one frame.
  void Deliver(CQSCharacterModel& model) {
    files.CompleteAll();
    model.Update(0.0f);
  }
  static WORD ModelNumber(const CChildModelObject& part) {
    return part.GetModelData() ? static_cast<WORD>(part.GetModelData()->GetId() - 0x10000) : 0xFFFF;
  }

  coretest::TempDir dir;
  CSwitchedFiles files;
  coretest::CTextCreator texts;
  CDevicelessModelCreator models;
  CResourceManager manager;
  CCharacterPartTable table;
};

TEST_F(CharacterModel, StaysHiddenUntilEveryRequestEndsAndMergesTheBoxes) {
  auto model = Make();
  ASSERT_TRUE(model->SetCharaKind(0));
  EXPECT_EQ(ModelNumber(*model), 0);
  ASSERT_TRUE(model->SetPart(1, kPlain));
  ASSERT_TRUE(model->SetPart(2, kAlt));  // the body loads at once
  EXPECT_EQ(ModelNumber(model->GetPart(2)), kNarrow);
  for (int frame = 0; frame < 5; ++frame) model->Update(0.1f);
  EXPECT_TRUE(model->IsNotReady());
  EXPECT_EQ(ModelNumber(model->GetPart(1)), 0xFFFF);
  Deliver(*model);
  EXPECT_FALSE(model->IsNotReady());
  EXPECT_EQ(ModelNumber(model->GetPart(1)), kWide);
  ASSERT_NE(model->GetPart(1).GetTexture(), nullptr);
  EXPECT_EQ(static_cast<CTextResource*>(model->GetPart(1).GetTexture())->text, "texture 0");

  // The box is the union of the part boxes (the skeleton's is replaced).
  D3DXVECTOR4 wideMin, wideMax, narrowMin, narrowMax, min, max;
  model->GetPart(1).GetBoundingBox(&wideMin, &wideMax);
  model->GetPart(2).GetBoundingBox(&narrowMin, &narrowMax);
  model->GetBoundingBox(&min, &max);
  EXPECT_FLOAT_EQ(min.x, std::min(wideMin.x, narrowMin.x));
  EXPECT_FLOAT_EQ(max.x, std::max(wideMax.x, narrowMax.x));
  EXPECT_FLOAT_EQ(max.y, std::max(wideMax.y, narrowMax.y));
  EXPECT_GT(max.x - min.x, 2.0f);  // the wide figure counts

  // Resources already loaded arrive inside the call: no frame is lost.
  ASSERT_TRUE(model->SetPart(1, kAlt));
  EXPECT_FALSE(model->IsNotReady());
  EXPECT_EQ(ModelNumber(model->GetPart(1)), kNarrow);
}

TEST_F(CharacterModel, KindChangesAndFallbacks) {
  auto model = Make();
  EXPECT_FALSE(model->SetCharaKind(7));  // no kind record: nothing changes
  EXPECT_EQ(model->GetCharaKind(), -1);
  EXPECT_FLOAT_EQ(model->GetBodyValue1(), 0.0f);

  // A kind without a skeleton wears the one of its parity and becomes it.
  ASSERT_TRUE(model->SetCharaKind(2));
  EXPECT_EQ(model->GetCharaKind(), 0);
  EXPECT_FLOAT_EQ(model->GetBodyValue1(), 1.8f);
  EXPECT_FLOAT_EQ(model->GetBodyHeight(), 1.5f);
  EXPECT_FLOAT_EQ(model->GetBodyValue3(), 0.4f);
  for (int slot = 0; slot < kSlots; ++slot) ASSERT_TRUE(model->SetPart(slot, kPlain)) << slot;
  Deliver(*model);
  ASSERT_NE(model->GetSimplifiedModel(), nullptr);
  EXPECT_EQ(model->GetSimplifiedModel()->GetId(), 0x10009u);

  // Another kind re-applies every slot; kind 1 has no simplified model.
  ASSERT_TRUE(model->SetCharaKind(1));
  Deliver(*model);
  EXPECT_EQ(model->GetSimplifiedModel(), nullptr);
  EXPECT_EQ(ModelNumber(model->GetPart(0)), kWide);
  EXPECT_EQ(model->GetPartId(0), kPlain);

  // No kind: every slot and the skeleton go.
  ASSERT_TRUE(model->SetCharaKind(-1));
  EXPECT_EQ(model->GetModelData(), nullptr);
  for (int slot = 0; slot < CQSCharacterModel::kSlotCount; ++slot) {
    EXPECT_EQ(model->GetPart(slot).GetModelData(), nullptr) << slot;
    EXPECT_EQ(model->GetPartId(slot), -1) << slot;
  }
  EXPECT_EQ(model->GetFaceModel(0), nullptr);
  EXPECT_EQ(model->GetHandModel(0), nullptr);
  model.reset();
  EXPECT_EQ(CTextResource::live, 0);
}

TEST_F(CharacterModel, HeadGearAndBodyRuleTheHairAndLowerSlots) {
  auto model = Make();
  ASSERT_TRUE(model->SetCharaKind(0));
  ASSERT_TRUE(model->SetPart(1, kPlain));
  ASSERT_TRUE(model->SetPart(4, kPlain));  // without a body: variant values[1]
  Deliver(*model);
  EXPECT_EQ(ModelNumber(model->GetPart(1)), kWide);
  EXPECT_EQ(ModelNumber(model->GetPart(4)), kNarrow);

  ASSERT_TRUE(model->SetPart(3, kHatHidesHair));
  Deliver(*model);
  EXPECT_EQ(model->GetPart(1).GetModelData(), nullptr);
  EXPECT_EQ(model->GetPartId(1), kPlain);  // the hair comes back later
  ASSERT_TRUE(model->SetPart(3, kHatHairVariant));
  Deliver(*model);
  EXPECT_EQ(ModelNumber(model->GetPart(1)), kNarrow);
  ASSERT_TRUE(model->SetPart(3, kPlain));
  Deliver(*model);
  EXPECT_EQ(ModelNumber(model->GetPart(1)), kWide);

  ASSERT_TRUE(model->SetPart(2, kBodyNoLower));
  Deliver(*model);
  EXPECT_EQ(model->GetPart(4).GetModelData(), nullptr);
  ASSERT_TRUE(model->SetPart(2, kPlain));  // lower variant values[0]
  Deliver(*model);
  EXPECT_EQ(ModelNumber(model->GetPart(4)), kWide);
  // A body asking for a missing lower variant: the body applies, the lower
  // gear keeps what it had.
  ASSERT_TRUE(model->SetPart(2, kBodyLower2));
  Deliver(*model);
  EXPECT_EQ(model->GetPartId(2), kBodyLower2);
}

TEST_F(CharacterModel, FailedPartsKeepTheOldOnes) {
  auto model = Make();
  EXPECT_TRUE(model->SetPart(0, kPlain));  // no kind yet: the slot stays empty
  EXPECT_EQ(model->GetPart(0).GetModelData(), nullptr);
  ASSERT_TRUE(model->SetCharaKind(0));
  Deliver(*model);
  EXPECT_EQ(ModelNumber(model->GetPart(0)), kWide);  // re-applied with the kind
  EXPECT_FALSE(model->SetPart(6, kPlain));           // items go another way
  EXPECT_FALSE(model->SetPart(-1, kPlain));
  // A part id without a record empties the slot.
  ASSERT_TRUE(model->SetPart(0, 999));
  Deliver(*model);
  EXPECT_EQ(model->GetPart(0).GetModelData(), nullptr);
  EXPECT_EQ(model->GetFaceModel(0), nullptr);
}

TEST_F(CharacterModel, FaceAndHandShapes) {
  auto model = Make();
  ASSERT_TRUE(model->SetCharaKind(0));
  ASSERT_TRUE(model->SetPart(0, kPlain));  // variants 0 and 1
  ASSERT_TRUE(model->SetPart(5, kAlt));    // variants 1, 0, 1
  Deliver(*model);
  ASSERT_NE(model->GetFaceModel(0), nullptr);
  ASSERT_NE(model->GetFaceModel(1), nullptr);
  EXPECT_EQ(model->GetFaceModel(0)->GetId(), 0x10000u + kWide);
  EXPECT_EQ(model->GetFaceModel(1)->GetId(), 0x10000u + kNarrow);
  // The face texture is the near face's.
  EXPECT_EQ(static_cast<CTextResource*>(model->GetPart(0).GetTexture())->text, "texture 1");
  for (int i = 0; i < 3; ++i) ASSERT_NE(model->GetHandModel(i), nullptr) << i;
  EXPECT_EQ(model->GetHandModel(1)->GetId(), 0x10000u + kWide);
  // Without an item the default hand is the first shape.
  EXPECT_EQ(ModelNumber(model->GetPart(5)), kNarrow);
  model->UseMotionHand();
  EXPECT_EQ(ModelNumber(model->GetPart(5)), kWide);

  // A hand shape whose variant is "none" stays empty; the rest applies.
  ASSERT_TRUE(model->SetPart(5, kPlain));  // variants 0, 1, 0
  Deliver(*model);
  EXPECT_NE(model->GetHandModel(0), nullptr);
}

TEST_F(CharacterModel, DyeEntriesAndPackedColours) {
  auto model = Make();
  model->SetDyeColor(1, 0x00FF8000);
  EXPECT_FLOAT_EQ(model->GetDyeColor(1, 0).x, 0.0f);
  EXPECT_FLOAT_EQ(model->GetDyeColor(1, 1).y, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(model->GetDyeColor(1, 1).z, 1.0f);
  model->SetDyeColor(5, 0);  // only pairs 0 and 1 take packed colours
  EXPECT_FLOAT_EQ(model->GetDyeColor(5, 0).x, 1.0f);
  ASSERT_TRUE(model->SetCharaKind(0));
  ASSERT_TRUE(model->SetPart(0, 20));
  EXPECT_FLOAT_EQ(model->GetDyeColor(3, 0).x, 1.0f);
  EXPECT_FLOAT_EQ(model->GetDyeColor(3, 0).y, 0.0f);
  EXPECT_FLOAT_EQ(model->GetDyeColor(3, 1).y, 1.0f);
  EXPECT_FLOAT_EQ(model->GetDyeColor(3, 1).x, 0.0f);
  EXPECT_FLOAT_EQ(model->GetDyeColor(3, 1).w, 1.0f);
}

TEST_F(CharacterModel, ClothObjectsFollowTheSlots) {
  SetCharacterClothFactory(MakeCountingCloth);
  auto model = Make();
  auto* cloth = static_cast<CountingCloth*>(model->GetClothManager());
  ASSERT_NE(cloth, nullptr);
  ASSERT_TRUE(model->SetCharaKind(0));
  ASSERT_TRUE(model->SetPart(1, kPlain));  // one cloth
  Deliver(*model);
  EXPECT_EQ(cloth->CountKey(1), 1);
  ASSERT_TRUE(model->SetPart(1, kAlt));  // no cloth
  Deliver(*model);
  EXPECT_EQ(cloth->CountKey(1), 0);
  // Cloth steps only in draw range, not simplified, at most 0.2 s.
  model->Update(0.5f);
  model->SetSimplified(TRUE);
  model->Update(0.1f);
  model->SetSimplified(FALSE);
  model->SetInDrawRange(FALSE);
  model->Update(0.1f);
  ASSERT_FALSE(cloth->stepped.empty());
  EXPECT_FLOAT_EQ(cloth->stepped.back(), 0.2f);
  EXPECT_EQ(std::count(cloth->stepped.begin(), cloth->stepped.end(), 0.1f), 0);
}

TEST_F(CharacterModel, TheModelTableMakesCharacterModels) {
  const auto old = CQSCharacterModelTable::GetFactory();
  CQSCharacterModel::InstallInModelTable();
  {
    CQSCharacterModelTable models;
    CModelObject* made = models.Create(4);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->CastTo(CQSCharacterModel::ms_typeID), nullptr);
    EXPECT_EQ(models.Create(4), made);
  }
  CQSCharacterModelTable::SetFactory(old);
}

TEST_F(CharacterModel, CostumeReleaseGivesBackWhatThePreloadKept) {
  // Every motion of kind 0's first slots and expression sets, one missing.
  const int slots[] = {0, 1, 2, 3};
  std::vector<DWORD> ids;
  for (int slot : slots)
    for (int v = 0; v < kMotionVariants; ++v) {
      const int n = GetCharaMotionId(0, slot, v);
      if (n >= 0 && !(n & 0x8000)) ids.push_back(0xC90000 + n);
    }
  for (int i = 0; i < kSubMotionsPerKind; ++i) {
    const int n = GetCharaSubMotionId(0, i);
    if (n >= 0 && !(n & 0x8000)) ids.push_back(0xCA0000 + n);
  }
  // Several slots share motions: the checks below take distinct ones.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ASSERT_GE(ids.size(), 3u);
  for (DWORD id : ids) files.files[id] = "motion";
  files.files.erase(ids[1]);
  // Someone else holds motion 0.
  C3DResource* other = manager.GetResource(kResourceMotionData, ids[0]);
  ASSERT_NE(other, nullptr);

  auto model = Make();
  model->PreloadNpcCostumeResources(0, 4, slots);
  EXPECT_GT(other->GetRefCount(), 1);  // one reference per listed use
  // The missing motion turns up and another holder takes it meanwhile.
  files.files[ids[1]] = "motion";
  C3DResource* late = manager.GetResource(kResourceMotionData, ids[1]);
  ASSERT_NE(late, nullptr);
  model->ReleaseNpcCostumeResources(0, 4, slots);
  EXPECT_EQ(model->GetPreloadedCount(), 0u);
  EXPECT_EQ(other->GetRefCount(), 1);
  EXPECT_EQ(late->GetRefCount(), 1);
  EXPECT_EQ(CTextResource::live, 2);
  EXPECT_EQ(manager.FindResource(kResourceMotionData, ids[2]), nullptr);
  other->Release();
  late->Release();
  EXPECT_EQ(CTextResource::live, 0);

  // The default list, released by the model's end.
  for (int slot : {0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13})
    for (int v = 0; v < kMotionVariants; ++v) {
      const int n = GetCharaMotionId(0, slot, v);
      if (n >= 0 && !(n & 0x8000)) files.files[0xC90000 + n] = "motion";
    }
  model->PreloadNpcCostumeResources(0, 0, nullptr);
  EXPECT_GT(CTextResource::live, 0);
  model.reset();
  EXPECT_EQ(CTextResource::live, 0);
}

TEST_F(CharacterModel, CharactersDressTheirModels) {
  CQSCharacter::SetImmediateLoadingFiles(&files.game);
  SCharaPart colours[5], equipment[6];
  colours[0].id = 0;  // kind 0
  colours[0].bytes[0] = 255;
  colours[1].id = kPlain;                         // face
  colours[2].id = kAlt;                           // hair
  colours[2].bytes[0] = colours[2].bytes[1] = 0;  // blue
  for (int i = 0; i < 4; ++i) equipment[i].id = kPlain;
  equipment[0].id = kBodyNoLower;

  // The player's parts are complete when the call returns, with the reads
  // switched to at once for the whole outer call only.
  CQSCharacter player;
  player.SetPlayerBit();
  player.SetAppearance(colours, equipment);
  auto model = Make();
  player.AttachCharacterModel(model.get());
  EXPECT_FALSE(model->IsNotReady());
  EXPECT_EQ(ModelNumber(model->GetPart(0)), kWide);
  EXPECT_EQ(ModelNumber(model->GetPart(1)), kNarrow);
  EXPECT_EQ(ModelNumber(model->GetPart(2)), kNarrow);
  EXPECT_EQ(model->GetPart(4).GetModelData(), nullptr);  // the body removes it
  EXPECT_FLOAT_EQ(model->GetDyeColor(0, 0).x, 1.0f);
  EXPECT_FLOAT_EQ(model->GetDyeColor(1, 0).z, 1.0f);
  EXPECT_FLOAT_EQ(model->GetDyeColor(1, 0).x, 0.0f);
  ASSERT_FALSE(files.seen.empty());
  EXPECT_EQ(std::count(files.seen.begin(), files.seen.end(), TRUE), 0);
  EXPECT_TRUE(files.game.IsAsynchronous());
  EXPECT_TRUE(player.HasPartFlags());
  EXPECT_EQ(model->GetMotionController().GetCharacter(), &player);
  float value = 0.0f;
  ASSERT_TRUE(player.GetModelHeight(&value));
  EXPECT_FLOAT_EQ(value, 1.5f);
  ASSERT_TRUE(player.GetModelValue1(&value));
  EXPECT_FLOAT_EQ(value, 1.8f);
  ASSERT_TRUE(player.GetModelValue3(&value));
  EXPECT_FLOAT_EQ(value, 0.4f);
  // A part change of the player alone: complete at once too.
  files.seen.clear();
  ASSERT_TRUE(player.SetModelPart(3, kPlain));
  EXPECT_FALSE(model->IsNotReady());
  EXPECT_EQ(ModelNumber(model->GetPart(3)), kWide);
  player.DetachLandModel();
  EXPECT_EQ(model->GetMotionController().GetCharacter(), nullptr);
  EXPECT_FALSE(player.GetModelHeight(&value));
  EXPECT_FALSE(player.SetModelPart(3, kAlt));

  // Others load in the background.
  files.seen.clear();
  CQSCharacter npc;
  npc.SetAppearance(colours, equipment);
  auto other = Make();
  npc.AttachCharacterModel(other.get());
  EXPECT_TRUE(other->IsNotReady());
  EXPECT_EQ(std::count(files.seen.begin(), files.seen.end(), FALSE), 0);
  Deliver(*other);
  EXPECT_FALSE(other->IsNotReady());
  npc.DetachLandModel();
  CQSCharacter::SetImmediateLoadingFiles(nullptr);
}

// A scene whose ground rises with x and is lit east of x = 10.
class GroundScene : public gametest::FakeScene {
 public:
  void QueryLandTerrain(float x, float, SGroundInfo* info) override {
    ++queries;
    info->height = x * 0.5f;
    info->attribute = x > 10.0f ? 4 : 1;
    info->blend = x > 10.0f ? 1.0f : 0.2f;
  }
  int queries = 0;
};

TEST_F(CharacterModel, GroundIsAskedOnlyWhenTheModelMoved) {
  GroundScene scene;  // installs itself
  auto model = Make();
  ASSERT_TRUE(model->SetCharaKind(0));
  model->SetTransform(D3DXVECTOR4(20, 0, 3, 1), D3DXVECTOR4(0, 0, 1, 0));
  Deliver(*model);  // gets ready: the shade starts from the ground's light
  EXPECT_FLOAT_EQ(model->GetShade(), 1.0f);
  EXPECT_FLOAT_EQ(model->GetGroundHeight(), 10.0f);
  EXPECT_EQ(model->GetGroundKind(), 4);
  EXPECT_TRUE(model->IsGroundLit());
  EXPECT_EQ(scene.queries, 1);
  model->SetTransform(D3DXVECTOR4(4, 7, 3, 1), D3DXVECTOR4(0, 0, 1, 0));
  EXPECT_FLOAT_EQ(model->GetGroundHeight(), 2.0f);
  EXPECT_FALSE(model->IsGroundLit());
  EXPECT_EQ(model->GetGroundKind(), 1);
  EXPECT_EQ(scene.queries, 2);
}

TEST_F(CharacterModel, PartMaterialsTakeTheAlphaWhileFading) {
  auto model = Make();
  _D3DMATERIAL9 m{};
  EXPECT_FALSE(model->GetPart(0).GetMaterialOverride(&m));
  model->SetAlpha(0.25f);
  ASSERT_TRUE(model->GetPart(0).GetMaterialOverride(&m));
  EXPECT_FLOAT_EQ(m.Diffuse.a, 0.25f);
  EXPECT_FLOAT_EQ(m.Ambient.r, 1.0f);
  EXPECT_FLOAT_EQ(m.Specular.r, 0.0f);
}

}  // namespace

namespace {

// The game core's equipped weapons for the item tests; emptied again after.
class CWeaponTable {
 public:
  explicit CWeaponTable(std::vector<datagen::EquipWeaponDef> weapons) {
    datagen::DataTablesDef defs = datagen::DemoDataTables();
    defs.equipWeapons = std::move(weapons);
    datagen::Bytes content;
    EXPECT_TRUE(datagen::BuildDataTablesContent(defs, content));
    CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
    EXPECT_TRUE(GetGameCore()->GetDataTables().Load(stream));
  }
  ~CWeaponTable() { GetGameCore()->GetDataTables().DeleteAll(); }
};

}  // namespace

TEST_F(CharacterModel, HeldAndCarriedItemsLoadAtOnce) {
  // 500: carry kind 0 as part kPlain; 501: carry kind 1 as part kAlt; 502:
  // an unknown carry kind.
  CWeaponTable weapons({{500, 0, 0, kPlain}, {501, 1, 1, kAlt}, {502, 5, 0, kPlain}});
  auto model = Make();
  ASSERT_TRUE(model->SetCharaKind(0));
  ASSERT_TRUE(model->SetPart(2, kPlain));
  Deliver(*model);

  // Holder 0 turns a weapon id into its part id and hangs it on frame 19.
  ASSERT_TRUE(model->SetHandItem(500, 0));
  EXPECT_EQ(model->GetPartId(6), kPlain);
  EXPECT_EQ(ModelNumber(model->GetPart(6)), kWide);
  EXPECT_EQ(model->GetPart(6).GetAttachParent(), model.get());
  EXPECT_EQ(model->GetPart(6).GetParentFrame(), 19);
  EXPECT_NE(model->GetPart(6).GetTexture(), nullptr);
  EXPECT_FALSE(model->IsNotReady());
  // Any other id is the part id itself; holders 1 and 2 fill slot 7.
  ASSERT_TRUE(model->SetHandItem(kAlt, 0));
  EXPECT_EQ(ModelNumber(model->GetPart(6)), kNarrow);
  ASSERT_TRUE(model->SetHandItem(kPlain, 1));
  EXPECT_EQ(model->GetPart(7).GetParentFrame(), 14);
  ASSERT_TRUE(model->SetHandItem(kPlain, 2));
  EXPECT_EQ(model->GetPart(7).GetParentFrame(), 0);
  ASSERT_TRUE(model->SetHandItem(-1, 0));
  EXPECT_EQ(model->GetPart(6).GetModelData(), nullptr);
  EXPECT_EQ(model->GetPartId(6), -1);

  // Carry kind 0 hangs on the body's frame 1.
  ASSERT_TRUE(model->SetBackItem(500, FALSE));
  EXPECT_EQ(model->GetPartId(8), 500);
  EXPECT_EQ(ModelNumber(model->GetPart(8)), kWide);
  EXPECT_EQ(model->GetPart(8).GetAttachParent(), &model->GetPart(2));
  EXPECT_EQ(model->GetPart(8).GetParentFrame(), 1);
  // A body that refuses carry kind 0 drops it; the old body takes it back.
  ASSERT_TRUE(model->SetPart(2, kAlt));
  EXPECT_EQ(model->GetPart(8).GetModelData(), nullptr);
  EXPECT_EQ(model->GetPartId(8), 500);
  ASSERT_TRUE(model->SetPart(2, kPlain));
  EXPECT_EQ(ModelNumber(model->GetPart(8)), kWide);
  EXPECT_EQ(model->GetPart(8).GetAttachParent(), &model->GetPart(2));
  // Carry kind 1 hangs on frame 0, also on the refusing body.
  ASSERT_TRUE(model->SetBackItem(501, FALSE));
  EXPECT_EQ(ModelNumber(model->GetPart(8)), kNarrow);
  EXPECT_EQ(model->GetPart(8).GetParentFrame(), 0);
  ASSERT_TRUE(model->SetPart(2, kAlt));
  EXPECT_EQ(ModelNumber(model->GetPart(8)), kNarrow);
  // Unknown items and carry kinds leave the slot empty.
  for (int item : {502, 777, 0}) {
    ASSERT_TRUE(model->SetBackItem(item, FALSE));
    EXPECT_EQ(model->GetPart(8).GetModelData(), nullptr) << item;
  }
}

namespace {

// A camera at `eye` looking at `target` with a near plane of `nearZ`, and
// its frustum.
struct SView {
  SView(const D3DXVECTOR4& eye, const D3DXVECTOR4& target, float nearZ = 0.1f) {
    camera.SetPerspective(0.785398f, 1.0f, nearZ, 5000.0f);
    camera.SetEyeTarget(eye, target);
    frustum.Build(camera, 1.0f);
  }
  CCamera camera;
  CViewFrustum frustum;
};

}  // namespace

TEST_F(CharacterModel, VisibilityAndTheNearFade) {
  // Kind 0: body value 1 = 1.8 (ellipsoid centre 0.9 up, radii 1.2 and 1.35).
  struct Row {
    const char* what;
    bool player, inRange;
    D3DXVECTOR4 eye, target;
    // Expected.
    BOOL visible;
    int fadeMode;
    float alpha;
    BOOL inRangeAfter;
  };
  const D3DXVECTOR4 ahead(0, 0.9f, -10, 1);
  const Row rows[] = {
      {"clear in front, in range", false, true, {0, 10, 100, 1}, {0, 10, 0, 1}, TRUE, 2, 1.0f, TRUE},
      {"clear in front, coming into range", false, false, {0, 10, 100, 1}, {0, 10, 0, 1}, TRUE, 0, 1.0f, FALSE},
      {"behind the camera", false, true, {0, 10, 100, 1}, {0, 10, 200, 1}, FALSE, 0, 1.0f, FALSE},
      {"the player seen from above", true, true, {0, 100, 100, 1}, {0, 0, 0, 1}, TRUE, 1, 1.0f, TRUE},
      {"an NPC seen from above", false, true, {0, 100, 100, 1}, {0, 0, 0, 1}, TRUE, 2, 1.0f, TRUE},
      {"near but clear of the figure", false, true, {0, 0.9f, 1.5f, 1}, ahead, TRUE, 2, 1.0f, TRUE},
      {"grazing the figure", false, true, {0, 0.9f, 1.0f, 1}, ahead, TRUE, 1, 1.0f, TRUE},
      {"inside the figure", false, true, {0, 0.9f, 0.5f, 1}, ahead, FALSE, 0, 0.0f, FALSE},
  };
  CQSCharacter player;
  player.SetPlayerBit();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto model = Make();
    ASSERT_TRUE(model->SetCharaKind(0));
    Deliver(*model);
    if (row.player) model->GetMotionController().SetCharacter(&player);
    model->SetInDrawRange(row.inRange);
    SView view(row.eye, row.target);
    float depth = 0.0f;
    EXPECT_EQ(model->CheckVisibleFrom(view.frustum, view.camera, 1.0f, &depth), row.visible);
    EXPECT_EQ(model->GetFadeMode(), row.fadeMode);
    EXPECT_FLOAT_EQ(model->GetAlpha(), row.alpha);
    EXPECT_EQ(model->IsInDrawRange(), row.inRangeAfter);
    model->GetMotionController().SetCharacter(nullptr);
  }
  // A model still loading is never visible.
  auto loading = Make();
  SView view({0, 10, 100, 1}, {0, 10, 0, 1});
  float depth = 0.0f;
  EXPECT_FALSE(loading->CheckVisibleFrom(view.frustum, view.camera, 1.0f, &depth));
}

TEST_F(CharacterModel, FadesFacesAndTheSimplifiedFlag) {
  auto model = Make();
  ASSERT_TRUE(model->SetCharaKind(0));
  ASSERT_TRUE(model->SetPart(0, kPlain));  // far face wide, near face narrow
  Deliver(*model);
  // Within 1000 and facing the camera: the near face; beyond: the far one.
  for (float distance : {999.0f, 1001.0f, 999.0f}) {
    SView view({0, 10, distance, 1}, {0, 10, 0, 1});
    const bool near = distance <= 1000.0f;
    EXPECT_EQ(model->UseNearFace(view.camera.GetViewMatrix()), near ? TRUE : FALSE) << distance;
    EXPECT_EQ(ModelNumber(model->GetPart(0)), near ? kNarrow : kWide) << distance;
  }
  // The visibility test puts the far face on past 1000.
  SView far({0, 10, 1001, 1}, {0, 10, 0, 1});
  float depth = 0.0f;
  ASSERT_TRUE(model->CheckVisibleFrom(far.frustum, far.camera, 1.0f, &depth));
  EXPECT_NEAR(depth, -1001.0f, 1e-2f);
  EXPECT_EQ(ModelNumber(model->GetPart(0)), kWide);
  // Out of the draw range the near face is refused.
  model->SetInDrawRange(FALSE);
  SView close({0, 10, 100, 1}, {0, 10, 0, 1});
  EXPECT_FALSE(model->UseNearFace(close.camera.GetViewMatrix()));
  model->SetInDrawRange(TRUE);

  // The fade-out started by the near test runs at 2 per second.
  SView grazing({0, 0.9f, 1.0f, 1}, {0, 0.9f, -10, 1});
  ASSERT_TRUE(model->CheckVisibleFrom(grazing.frustum, grazing.camera, 1.0f, &depth));
  model->Update(0.25f);
  EXPECT_FLOAT_EQ(model->GetAlpha(), 0.5f);
  model->Update(0.5f);
  EXPECT_EQ(model->GetAlpha(), 0.0f);
  EXPECT_EQ(model->GetFadeMode(), 0);

  // The player is never simplified.
  model->SetSimplified(TRUE);
  EXPECT_TRUE(model->IsSimplified());
  model->SetSimplified(FALSE);
  CQSCharacter player;
  player.SetPlayerBit();
  model->GetMotionController().SetCharacter(&player);
  model->SetSimplified(TRUE);
  EXPECT_FALSE(model->IsSimplified());
  model->GetMotionController().SetCharacter(nullptr);
}

namespace {

// A scene whose ground slopes up towards -z everywhere.
class SlopeScene : public gametest::FakeScene {
 public:
  void QueryLandTerrain(float, float, SGroundInfo* info) override {
    info->normal = D3DXVECTOR4(0.0f, 0.8f, 0.6f, 0.0f);
  }
};

}  // namespace

TEST_F(CharacterModel, TheGroundFrameFollowsTheSlope) {
  auto model = Make();
  model->SetTransform(D3DXVECTOR4(5, 2, 7, 1), D3DXVECTOR4(0, 0, 1, 0));
  D3DXMATRIX m;
  // Without a character: upright at the model's position.
  model->GetGroundAttachment().GetNodeMatrix(&m, 0);
  EXPECT_EQ(m.m[1][1], 1.0f);
  EXPECT_EQ(m.m[0][0], 1.0f);
  EXPECT_EQ(m.m[3][0], 5.0f);
  EXPECT_EQ(m.m[3][2], 7.0f);
  CQSCharacter npc;
  model->GetMotionController().SetCharacter(&npc);
  SlopeScene scene;
  model->GetGroundAttachment().GetNodeMatrix(&m, 0);
  EXPECT_NEAR(m.m[1][1], 0.8f, 1e-6f);
  EXPECT_NEAR(m.m[1][2], 0.6f, 1e-6f);
  for (int a = 0; a < 3; ++a) {
    const D3DXVECTOR4 ra = vecops::Row(m, a);
    EXPECT_NEAR(vecops::Dot3(ra, ra), 1.0f, 1e-5f) << a;
    for (int b = a + 1; b < 3; ++b) EXPECT_NEAR(vecops::Dot3(ra, vecops::Row(m, b)), 0.0f, 1e-5f) << a << b;
  }
  EXPECT_EQ(m.m[3][1], 2.0f);
  model->GetMotionController().SetCharacter(nullptr);
}

TEST_F(CharacterModel, DyePairsGoToTheirMaterials) {
  // A skeleton with nine colour records and a body with four.
  datagen::XvmdModel skeleton = datagen::DemoFigureModel();
  skeleton.colours.resize(9);
  files.files[0x10000] = Text(datagen::BuildXvmd(skeleton));
  datagen::XvmdModel body = datagen::DemoFigureModel(0.7f);
  body.colours.resize(4);
  files.files[0x10000 + kWide] = Text(datagen::BuildXvmd(body));
  auto model = Make();
  ASSERT_TRUE(model->SetCharaKind(0));
  ASSERT_TRUE(model->SetPart(2, kPlain));
  Deliver(*model);
  auto* data = model->GetModelData();
  auto* bodyData = model->GetPart(2).GetModelData();
  ASSERT_NE(data, nullptr);
  ASSERT_NE(bodyData, nullptr);
  // Pair p = (p / 20, 0, 0) and (0, p / 20, 0).
  for (int p = 0; p < CQSCharacterModel::kDyePairCount; ++p)
    model->SetDyeColorPair(p, D3DXVECTOR4(p / 20.0f, 0, 0, 1), D3DXVECTOR4(0, p / 20.0f, 0, 1));
  model->ApplyDyeColors();
  // Colour A (the first dye colour) takes pair colour B, colour B pair colour A.
  struct Case {
    CDXModelDataXVM2* data;
    DWORD material;
    int pair;  // -1: untouched
  } cases[] = {{data, 0, 0}, {data, 1, 1},     {data, 2, -1},    {data, 6, -1},    {data, 7, 7},
               {data, 8, 8}, {bodyData, 0, 4}, {bodyData, 1, 5}, {bodyData, 2, 6}, {bodyData, 3, -1}};
  for (const Case& c : cases) {
    const SColourRecord* record = c.data->GetColourRecord(c.material);
    ASSERT_NE(record, nullptr);
    const float p = c.pair < 0 ? 1.0f : c.pair / 20.0f;
    EXPECT_FLOAT_EQ(record->f[1], c.pair < 0 ? 1.0f : p) << c.material << " pair " << c.pair;
    EXPECT_FLOAT_EQ(record->f[3], c.pair < 0 ? 1.0f : p) << c.material << " pair " << c.pair;
  }
}

}  // namespace character_model_tests
