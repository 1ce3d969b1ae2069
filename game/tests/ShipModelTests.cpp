/*
 * Tests the ship model by building every ship asset in memory with the datagen writers and storing
 * them in a scripted file manager. It registers model, motion and effect-position creators with a
 * resource manager and loads a generated ship table. Each test then drives a CQSShipModel through
 * SetSources, SetShip and the colour, emblem and sail setters, and calls files.CompleteAll() to
 * deliver the queued reads before checking the result. CTextResource::live counts text resources
 * still alive, so a test can destroy the ship and check that nothing leaked. The global
 * g_weatherState.windSpeed drives the flag motions. The two DemoShips tests repeat the assembly on
 * the full demo data set instead of the fixture.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/MemPack.h"
#include "core/ResourceManager.h"
#include "core/tests/ResourceTestSupport.h"
#include "game/QSCharacter.h"
#include "game/QSShipModel.h"
#include "game/ShipDataTable.h"
#include "game/ShipEffectPosition.h"
#include "game/ShipRig.h"
#include "game/tests/DevicelessModels.h"
#include "game/tests/GameTestSupport.h"
#include "render/DXModelDataXVM2.h"
#include "render/DXTexture.h"
#include "render/ModelDataCreator.h"
#include "render/MotionDataCreator.h"
#include "sky/WeatherState.h"
#include "tools/datagen/ShipModelWriter.h"
#include "tools/datagen/ShipTableWriter.h"

namespace ship_model_tests {

namespace {

using gametest::CDevicelessModelCreator;
using gametest::Text;

using coretest::CTextResource;

// Ids of the fixture's assets (model, texture and motion numbers).
enum : WORD {
  // Each id is added to a per-kind base when the file is stored: kShipModelIdBase for models,
  // kShipTextureIdBase for textures, kShipMotionIdBase for motions and kShipEffectPositionIdBase
  // for kPositions. A model and a texture could share a number without colliding, but ids within
  // one kind must stay distinct.
  kHull = 10,
  kHull3 = 11,  // a hull with three colour records
  kMask = 12,
  kRig = 20,
  kRigMany = 21,  // 26 sail nodes and 6 flag nodes
  kSimple = 22,
  kFlagModel = 30,
  kSailSmall = 40,  // one opaque group
  kSailBig = 41,    // two opaque groups
  kSailAlt = 42,
  kHullTexture = 50,
  kEmblemHullTexture = 51,
  kSailColourTexture = 60,
  kEmblemTexture = 61,
  kThirdTexture = 62,
  kSailSet = 63,
  kMotionCalm = 70,
  kMotionMode3 = 71,
  kFlagWeak = 80,
  kFlagMedium = 81,
  kFlagStrong = 82,
  kPositions = 5,
};

// With kindRanges starting at 15, kinds 15 to 18 reach the four entries of items in order. The
// tests show kind 15 loading record 0, kind 16 loading kHull3, kind 17 finding no record and kind
// 18 loading the kRigMany design.
constexpr int kKind = 15;
constexpr int kKindThreeColours = 16;
constexpr int kKindNoRecord = 17;
constexpr int kKindMany = 18;

// Table definition that SetUp serialises with BuildShipTableFile and loads into the fixture's
// CShipDataTable.
datagen::ShipTableDef FixtureTable() {
  datagen::ShipTableDef t;
  t.kindRanges = {{15, 0}};
  t.items = {{100, 1}, {101, 0}, {0, 3}, {102, 0}};
  t.recordRanges = {{100, 0}};
  // Starts from an empty 30-slot record and fills only the slots the tests read. The sail-state
  // test shows slot 27 is the hull motion for sail state 3 and slot 28 the one for state 0. Slots
  // 7 to 9 all name kHullTexture, so whichever of them is chosen the hull image is the same.
  auto design = [](WORD hull, WORD rig) {
    std::array<WORD, 30> r = datagen::EmptyShipRecord();
    r[0] = hull;
    r[1] = kPositions;
    r[2] = kMask;
    for (int s = 0; s < 3; ++s) r[7 + s] = kHullTexture;
    r[10] = kEmblemHullTexture;
    r[17] = rig;
    r[22] = kSimple;
    r[27] = kMotionMode3;
    r[28] = kMotionCalm;
    return r;
  };
  // Record order matters: index 0 is the plain design, 1 uses the three-colour hull and 2 the rig
  // with many nodes.
  t.records = {design(kHull, kRig), design(kHull3, kRig), design(kHull, kRigMany)};
  // Hull colour set 1 is the first entry and set 2 the second, as HullColourAndRigChoices shows.
  // Colours reach the model's colour records low byte first as byte/255: 0x000000FF gives f[0] =
  // 1.0 and 0x00102030 gives 0x30/255. The 4.0f ends up in f[10] of record 3.
  t.colours = {{0, {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00808080, 0x00404040, 0x00102030, 0x00302010}, 4.0f},
               {5, {0, 0, 0, 0, 0, 0, 0}, 1.0f}};  // selector 5: no hull texture
  t.sailColourTextures = {kSailColourTexture};
  // The 0xFFFF entries name no texture; only the entry reached by emblem 1100002 yields
  // kEmblemTexture as sail image 1.
  t.emblemTextures = {0xFFFF, 0xFFFF, kEmblemTexture};  // emblem 1100002
  t.thirdSailTextures = {kThirdTexture};
  t.sailTextureSet = kSailSet;
  // Sail 1: square; normal set small/big/small, alternate set one model.
  t.sails = {{1, 0, {kSailAlt, 0xFFFF, 0xFFFF, kSailSmall, kSailBig, kSailSmall}, 0.5f},
             {2, 1, {kSailAlt, kSailAlt, kSailAlt, kSailSmall, kSailSmall, kSailSmall}, 0.4f}};
  // Six flag records, so that six flag nodes all have one.
  t.flags.assign(6, {kFlagModel, {kFlagWeak, kFlagMedium, kFlagStrong}});
  // Pair 1 is chosen by an owner whose outline has run[6] = 1; its first colour 0x00010203 lands
  // in colour record 1 as 3/255.
  t.colourPairs = {{0x00010203, 0x00040506}};
  return t;
}

// Sail nodes of the kRig model. The tests expect sail 0 on mast 0, sail 2 on mast 1, and sail 1
// (marked true) drawn with the alternate set.
std::vector<datagen::ShipRigSail> FixtureSails() {
  return {{1, 1, false, 300}, {1, 2, true, 500}, {2, 1, true, 300}};
}

// Fixture that builds a fresh resource world for every test, so queued reads, request counts and
// the text-resource count start clean each time.
class ShipModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before anything is created so a later check for zero live text resources measures only
    // this test.
    CTextResource::live = 0;
    ASSERT_TRUE(gametest::RegisterCreators(
        manager, &files,
        {{kResourceModelData, &models}, {kResourceMotionData, &motions}, {kResourceShipEffectPositions, &positions}},
        &texts));
    // Stores a serialised model under the model base; any id stored later in the same map
    // overwrites it.
    auto model = [&](WORD id, const datagen::XvmdModel& m) {
      files.files[kShipModelIdBase + id] = Text(datagen::BuildXvmd(m));
    };
    model(kHull, datagen::DemoShipHull(1800, 500, 200, 300));
    // Resizing to three colour records drops the rest, so every opaque list's colour index is
    // clamped to 2 to keep it pointing at a kept record.
    datagen::XvmdModel three = datagen::DemoShipHull(1800, 500, 200, 300);
    three.colours.resize(3);
    for (auto& list : three.opaque) list.colour = std::min<WORD>(list.colour, 2);
    model(kHull3, three);
    model(kMask, datagen::DemoShipWaterMask(1800, 500));
    // The last argument is the count of flag nodes, one here; the flag appears only once the ship
    // has an owner.
    model(kRig, datagen::DemoShipRig(1800, 1500, 2, FixtureSails(), 1));
    std::vector<datagen::ShipRigSail> many;
    // Twenty-six sail nodes with heights rising by 40 each, so the rig test can check that the
    // sail count stops at kMaxShipSails.
    for (int i = 0; i < 26; ++i) many.push_back({1 + i % 3, 1, false, 100.0f + 40 * i});
    model(kRigMany, datagen::DemoShipRig(1800, 1500, 3, many, 6));
    model(kSimple, datagen::DemoShipHull(1800, 500, 10, 1500));
    model(kFlagModel, datagen::DemoFlagModel(100, 4));
    // kSailSmall and kSailBig differ in their opaque group count, which decides which model the
    // cross-fade draws. kSailBig is the only sail built with the fourth argument true, and
    // HasTranslucent is checked while it is drawn.
    model(kSailSmall, datagen::DemoSailModel(600, 400, 1, false, 0));
    model(kSailBig, datagen::DemoSailModel(600, 400, 2, true, 0));
    model(kSailAlt, datagen::DemoSailModel(500, 400, 1, false, 1));
    // Textures are stored as short strings naming their id, so each is a distinct file; the tests
    // only compare resource ids.
    for (WORD id : {kHullTexture, kEmblemHullTexture, kSailColourTexture, kEmblemTexture, kThirdTexture, kSailSet})
      files.files[kShipTextureIdBase + id] = "texture " + std::to_string(id);
    // Each motion gets its own amplitude so the five files differ.
    auto motion = [&](WORD id, float amplitude) {
      files.files[kShipMotionIdBase + id] = Text(datagen::BuildTod2(datagen::DemoShipMotion(30, amplitude)));
    };
    motion(kMotionCalm, 0.02f);
    motion(kMotionMode3, 0.05f);
    motion(kFlagWeak, 0.1f);
    motion(kFlagMedium, 0.2f);
    motion(kFlagStrong, 0.4f);
    // Fourteen empty groups except group 10, whose single translation puts the mast top at height
    // 1600; the first test reads exactly this as GetMastTopHeight.
    std::vector<std::vector<datagen::ShipMatrix>> groups(14);
    groups[10] = {datagen::ShipTranslation(0, 1600, 0)};
    files.files[kShipEffectPositionIdBase + kPositions] = Text(datagen::BuildShipEffectPositions(groups));

    // Built last so a failed table load aborts SetUp after all files exist; the ASSERT stops the
    // test body from running on a broken table.
    datagen::Bytes bytes = datagen::BuildShipTableFile(FixtureTable());
    CMemPack pack(bytes.data(), static_cast<DWORD>(bytes.size()));
    ASSERT_TRUE(table.Load(pack));
  }

  // SetSources must come before SetShip, since the ship reads its design from the table and
  // requests its files through the manager.
  std::unique_ptr<CQSShipModel> Make() {
    auto ship = std::make_unique<CQSShipModel>();
    ship->SetSources(&manager, &table);
    return ship;
  }
  // The ship set up as kind `kind` with every load delivered.
  std::unique_ptr<CQSShipModel> Loaded(int kind, int colour = 1, int rig = 0) {
    auto ship = Make();
    ship->SetSailColour(0, 7);
    ship->SetEmblem(1100002, 9);
    ship->SetThirdSail(0);
    ship->SetShip(kind, colour, rig);
    files.CompleteAll();
    return ship;
  }
  // Null maps to 0, so a missing resource fails an id comparison instead of dereferencing null.
  static DWORD IdOf(const C3DResource* r) { return r ? r->GetId() : 0; }
  // Subtracting kShipModelIdBase lets results compare directly with the enum ids; 0xFFFF, returned
  // when there is no model data, matches none of them.
  static DWORD ModelOf(const CChildModelObject& m) {
    return m.GetModelData() ? m.GetModelData()->GetId() - kShipModelIdBase : 0xFFFF;
  }

  // Members are destroyed in reverse order, so the table and then the manager go before the
  // creators and file manager they were given.
  coretest::CScriptedFileManager files;
  coretest::CTextCreator texts;
  CDevicelessModelCreator models;
  CMotionDataCreator motions;
  CShipEffectPositionCreator positions;
  CResourceManager manager;
  CShipDataTable table;
};

// Covers the full load of one design, then the same kind again, another kind, and a kind with no
// record.
TEST_F(ShipModelTest, SetShipLoadsTheDesignAndAssemblesTheRig) {
  auto ship = Loaded(kKind);
  EXPECT_EQ(ship->GetKind(), kKind);
  EXPECT_EQ(ModelOf(*ship), kHull);
  EXPECT_EQ(IdOf(ship->GetWaterMask()), kShipModelIdBase + kMask);
  ASSERT_NE(ship->GetEffectPositions(), nullptr);
  // Group 10 of the positions file places a translation at y = 1600.
  EXPECT_FLOAT_EQ(ship->GetMastTopHeight(), 1600.0f);
  EXPECT_EQ(ModelOf(ship->GetRig()), kRig);
  EXPECT_EQ(ship->GetAppliedHullColour(), 1);
  EXPECT_EQ(ship->GetPendingHullColour(), 0);
  EXPECT_EQ(IdOf(ship->GetHullImage(0)), kShipTextureIdBase + kHullTexture);
  EXPECT_EQ(IdOf(ship->GetHullImage(1)), kShipTextureIdBase + kEmblemHullTexture);
  // The shown emblem texture comes from slot 10 of the record, not from the emblem table.
  EXPECT_EQ(ship->GetShownEmblemTexture(), kEmblemHullTexture);
  EXPECT_EQ(IdOf(ship->GetSailImage(0)), kShipTextureIdBase + kSailColourTexture);
  EXPECT_EQ(IdOf(ship->GetSailImage(1)), kShipTextureIdBase + kEmblemTexture);
  EXPECT_EQ(IdOf(ship->GetSailImage(2)), kShipTextureIdBase + kThirdTexture);
  EXPECT_TRUE(ship->IsLoaded());
  EXPECT_TRUE(ship->IsFoamShip());
  ASSERT_NE(ship->GetSailTexture(), nullptr);
  EXPECT_EQ(ship->GetSailTexture()->GetImageCount(), 3u);  // the set is no real texture here

  // Without an owner no flag is rigged; the sails follow node order, with
  // masts from their "MASP" parents and the alternate set where marked.
  ASSERT_EQ(ship->GetSailCount(), 3);
  EXPECT_EQ(ship->GetFlagCount(), 0);
  EXPECT_EQ(ship->GetSail(0).GetMastIndex(), 0);
  EXPECT_EQ(ship->GetSail(2).GetMastIndex(), 1);
  EXPECT_FALSE(ship->GetSail(0).IsAlternate());
  EXPECT_TRUE(ship->GetSail(1).IsAlternate());
  EXPECT_EQ(ModelOf(ship->GetSail(0)), kSailSmall);
  EXPECT_EQ(ModelOf(ship->GetSail(1)), kSailAlt);
  EXPECT_EQ(ship->GetSail(0).GetMoveFrame(), 1);
  EXPECT_EQ(ship->GetSail(0).GetAttachParent(), &ship->GetRig());
  EXPECT_EQ(ship->GetSail(0).GetTexture(), static_cast<C3DResource*>(ship->GetSailTexture()));
  // The hull's box sets the levers of the wave motion.
  EXPECT_FLOAT_EQ(ship->GetWaveMotion().GetDraught(), 200.0f);
  EXPECT_FLOAT_EQ(ship->GetDeckPoint().y, 450.0f);  // the deck house on the 300 freeboard

  // The same kind again re-applies colour and rig without forcing: nothing
  // is read again.
  const int before = files.requests;
  ship->SetShip(kKind, 1, 0);
  EXPECT_EQ(files.requests, before);
  EXPECT_TRUE(files.queued.empty());

  // Another kind loads its hull; a kind without a record clears everything.
  ship->SetShip(kKindThreeColours, 1, 0);
  files.CompleteAll();
  EXPECT_EQ(ModelOf(*ship), kHull3);
  // The rig index is still stored as 3 even though nothing is loaded, while every loaded part is
  // dropped.
  ship->SetShip(kKindNoRecord, 2, 3);
  EXPECT_EQ(ship->GetKind(), 0);
  EXPECT_EQ(ship->GetModelData(), nullptr);
  EXPECT_EQ(ship->GetRig().GetModelData(), nullptr);
  EXPECT_EQ(ship->GetSailCount(), 0);
  EXPECT_EQ(ship->GetWaterMask(), nullptr);
  EXPECT_EQ(ship->GetEffectPositions(), nullptr);
  EXPECT_EQ(ship->GetRigIndex(), 3);
  // Index 0 stays valid after the clear and reports no model data.
  EXPECT_EQ(ship->GetSail(0).GetModelData(), nullptr);
  // Destroying the ship must release every text resource it held.
  ship.reset();
  EXPECT_EQ(CTextResource::live, 0);
}

// Colour changes go through a pending state while the image loads, and the rig index range is
// checked.
TEST_F(ShipModelTest, HullColourAndRigChoices) {
  auto ship = Loaded(kKind);
  // A colour set whose selector names no hull texture clears image 0 and is
  // applied at once.
  ship->SetHullColour(2, FALSE);
  EXPECT_EQ(ship->GetAppliedHullColour(), 2);
  EXPECT_EQ(ship->GetHullImage(0), nullptr);
  // Back to set 1: pending until its image arrives; asking again while it
  // is pending reads nothing more.
  ship->SetHullColour(1, FALSE);
  EXPECT_EQ(ship->GetPendingHullColour(), 1);
  EXPECT_EQ(ship->GetAppliedHullColour(), 2);
  const int before = files.requests;
  ship->SetHullColour(1, FALSE);
  EXPECT_EQ(files.requests, before);
  files.CompleteAll();
  EXPECT_EQ(ship->GetAppliedHullColour(), 1);
  EXPECT_EQ(ship->GetPendingHullColour(), 0);
  EXPECT_EQ(IdOf(ship->GetHullImage(0)), kShipTextureIdBase + kHullTexture);
  // Forced, the cached image is delivered again at once.
  ship->SetHullColour(1, TRUE);
  EXPECT_EQ(ship->GetAppliedHullColour(), 1);
  EXPECT_EQ(ship->GetPendingHullColour(), 0);
  // A rig index outside 0..4 means no rig: sails go.
  ship->SetRig(7, FALSE);
  EXPECT_EQ(ship->GetRig().GetModelData(), nullptr);
  EXPECT_EQ(ship->GetSailCount(), 0);
  ship->SetRig(0, FALSE);
  files.CompleteAll();
  EXPECT_EQ(ship->GetSailCount(), 3);
  // Simplified: requested once when asked for.
  ship->SetSimplified(TRUE);
  files.CompleteAll();
  EXPECT_EQ(ModelOf(ship->GetSimplifiedModel()), kSimple);
  // The simplified model shares the sail texture rather than owning one.
  EXPECT_EQ(ship->GetSimplifiedModel().GetTexture(), static_cast<C3DResource*>(ship->GetSailTexture()));
}

// The emblem code decides both sail image 1 and whether sails use the alternate set.
TEST_F(ShipModelTest, EmblemSwitchesTheSailSetsAndKeepsTheWholeCode) {
  auto ship = Loaded(kKind);
  ASSERT_TRUE(ship->GetSail(1).IsAlternate());
  // A code whose low 16 bits equal the current one's is still a change.
  ship->SetEmblem(1100002 + 0x10000, 3);
  EXPECT_EQ(ship->GetEmblem(), 1100002 + 0x10000);
  // The changed code reaches no texture, so sail image 1 is cleared.
  EXPECT_EQ(ship->GetSailImage(1), nullptr);
  EXPECT_TRUE(ship->GetSail(1).IsAlternate());  // an emblem is still shown
  ship->SetEmblem(-5, 3);                       // negative counts as none: the normal set
  EXPECT_EQ(ship->GetEmblem(), 0);
  EXPECT_FALSE(ship->GetSail(1).IsAlternate());
  EXPECT_EQ(ModelOf(ship->GetSail(1)), kSailSmall);
  // Restores the fixture's emblem; its texture is requested again and delivered by CompleteAll.
  ship->SetEmblem(1100002, 3);
  files.CompleteAll();
  EXPECT_EQ(IdOf(ship->GetSailImage(1)), kShipTextureIdBase + kEmblemTexture);
  EXPECT_TRUE(ship->GetSail(1).IsAlternate());
}

// The hull motion follows the sail state through record slots 27 and 28.
TEST_F(ShipModelTest, HullMotionBySailState) {
  auto ship = Loaded(kKind);
  ship->SetSailState(3);
  EXPECT_EQ(ship->GetHullMotion(), kMotionMode3);
  EXPECT_FLOAT_EQ(ship->GetShipController().GetBlendLength(), 1.0f);
  const CMotionData* playing = ship->GetShipController().GetCurrent().motion;
  // Advancing time first means a restart at the next call would show up as a changed time.
  ship->Update(0.25f);
  const float time = ship->GetShipController().GetCurrent().time;
  ship->SetSailState(3);  // the same: not restarted
  EXPECT_EQ(ship->GetShipController().GetCurrent().motion, playing);
  EXPECT_FLOAT_EQ(ship->GetShipController().GetCurrent().time, time);
  ship->SetSailState(0);  // another mode: switched without cross-fade
  EXPECT_EQ(ship->GetHullMotion(), kMotionCalm);
  EXPECT_FLOAT_EQ(ship->GetShipController().GetBlendLength(), 0.0f);
  // With no record, no hull motion id exists: -1 and no motion playing.
  ship->SetShip(kKindNoRecord, 0, 0);
  ship->SetSailState(0);
  EXPECT_EQ(ship->GetHullMotion(), -1);
  EXPECT_EQ(ship->GetShipController().GetCurrent().motion, nullptr);
}

// Runs the same checks on the four-record hull and on the three-record hull, whose records must
// stay untouched.
TEST_F(ShipModelTest, HullColoursNeedAnOwnerAndFourMaterials) {
  gametest::FakeScene scene;
  for (int kind : {kKind, kKindThreeColours}) {
    auto ship = Loaded(kind);
    CQSCharacter owner;
    // Selects colour pair 1 for the hull.
    owner.GetShipOutline().run[6] = 1;  // material 1 from pair 1
    CDXModelDataXVM2* data = ship->GetModelData();
    ASSERT_NE(data, nullptr);
    const auto before = data->GetTables().GetColourRecords();
    // Applying without an owner must leave the records as they were.
    ship->ApplyHullColours();  // no owner: nothing
    EXPECT_EQ(data->GetTables().GetColourRecords()[0].f[0], before[0].f[0]);
    ship->GetShipController().SetOwner(&owner);
    ship->ApplyHullColours();
    const auto& after = data->GetTables().GetColourRecords();
    if (kind == kKindThreeColours) {
      for (std::size_t r = 0; r < after.size(); ++r)
        for (int k = 0; k < 11; ++k) EXPECT_EQ(after[r].f[k], before[r].f[k]) << r << " " << k;
    } else {
      EXPECT_FLOAT_EQ(after[0].f[0], 1.0f);  // colour 1 = red
      EXPECT_FLOAT_EQ(after[0].f[1], 0.0f);
      EXPECT_FLOAT_EQ(after[1].f[0], 3.0f / 255);     // pair 1's first colour
      EXPECT_FLOAT_EQ(after[2].f[0], 0x30 / 255.0f);  // record colour 6
      EXPECT_FLOAT_EQ(after[3].f[10], 4.0f);
    }
    ship->GetShipController().SetOwner(nullptr);
  }
}

// Flags are rigged only with an owner, and both counts stop at their maximum on the 26-sail,
// 6-flag rig.
TEST_F(ShipModelTest, RigLimitsAndFlagsWithAnOwner) {
  CQSCharacter owner;
  auto ship = Make();
  ship->GetShipController().SetOwner(&owner);
  ship->SetShip(kKindMany, 1, 0);
  files.CompleteAll();
  EXPECT_EQ(ship->GetSailCount(), kMaxShipSails);
  EXPECT_EQ(ship->GetFlagCount(), kMaxShipFlags);
  EXPECT_EQ(ModelOf(ship->GetFlag(0)), kFlagModel);
  EXPECT_EQ(ship->GetFlag(0).GetAttachParent(), &ship->GetRig());
  ship->GetShipController().SetOwner(nullptr);
}

// Sail 0 uses the normal set, so states 0, 1 and 2 show small, big and small.
TEST_F(ShipModelTest, SailCrossFadeKeepsTheRicherModel) {
  auto ship = Loaded(kKind);
  CQSSailModel& sail = ship->GetSail(0);  // normal set: small, big, small
  ASSERT_EQ(sail.GetState(), 0);
  // 0 -> 1: the target has more groups, so it is drawn and the current one
  // fades out as the partner.
  sail.SetTargetState(1, 1.0f);
  EXPECT_EQ(ModelOf(sail), kSailBig);
  ASSERT_NE(sail.GetFadePartner(), nullptr);
  EXPECT_EQ(sail.GetFadePartner()->GetId(), kShipModelIdBase + kSailSmall);
  // Duration 1.0 gives speed -1: the weight falls from 1 to 0 in one second.
  EXPECT_FLOAT_EQ(sail.GetFadeWeight(), 1.0f);
  EXPECT_FLOAT_EQ(sail.GetFadeSpeed(), -1.0f);
  EXPECT_TRUE(sail.HasTranslucent());
  sail.SetTargetState(1, 1.0f);  // the same target: the fade goes on
  EXPECT_NE(sail.GetFadePartner(), nullptr);
  // Eleven steps of 0.1 are 1.1 s, past the one-second fade, so the partner is gone and state 1 is
  // reached.
  for (int i = 0; i < 11; ++i) sail.Animate(0.0f, 0.0f, 0.1f);
  EXPECT_EQ(sail.GetFadePartner(), nullptr);
  EXPECT_EQ(sail.GetState(), 1);
  EXPECT_EQ(ModelOf(sail), kSailBig);
  // 1 -> 2: the target has fewer groups: it is the partner, fading in.
  sail.SetTargetState(2, 0.5f);
  EXPECT_EQ(ModelOf(sail), kSailBig);
  EXPECT_FLOAT_EQ(sail.GetFadeWeight(), 0.0f);
  // Duration 0.5 gives speed 2 = 1 / 0.5, with the weight rising from 0.
  EXPECT_FLOAT_EQ(sail.GetFadeSpeed(), 2.0f);
  // Six steps are 0.6 s, past 0.5, so the smaller target replaces the drawn model.
  for (int i = 0; i < 6; ++i) sail.Animate(0.0f, 0.0f, 0.1f);
  EXPECT_EQ(ModelOf(sail), kSailSmall);
  EXPECT_EQ(sail.GetState(), 2);
  // A zero duration swaps at once and leaves the state number.
  sail.SetTargetState(1, 0.0f);
  EXPECT_EQ(ModelOf(sail), kSailBig);
  EXPECT_EQ(sail.GetState(), 2);
  EXPECT_EQ(sail.GetFadePartner(), nullptr);
}

// The owner's wind sector, sail level and move state drive both the flag blend and the sail swing.
TEST_F(ShipModelTest, SailsAnimateAndFlagsBlendOnTheOwnersWind) {
  gametest::FakeScene scene;
  CQSCharacter owner;
  owner.SetWindSector(2);
  owner.SetSailLevel(1);
  owner.SetShipMoveState(2);
  auto ship = Make();
  ship->GetShipController().SetOwner(&owner);
  ship->SetShip(kKind, 1, 0);
  files.CompleteAll();
  ASSERT_EQ(ship->GetFlagCount(), 1);
  // g_weatherState is global, so the speed is saved and restored at the end.
  const unsigned char savedSpeed = g_weatherState.windSpeed;
  // Each speed is compared with GetFlagBlend itself, so the test follows whatever thresholds that
  // function uses.
  for (int w : {7, 8, 15, 16}) {
    g_weatherState.windSpeed = static_cast<unsigned char>(w);
    ship->UpdateParts(0.1f);
    const SFlagBlend blend = GetFlagBlend(w);
    CQSShipFlagModel& flag = ship->GetFlag(0);
    EXPECT_EQ(flag.GetMotionId(0), kFlagWeak + blend.first - 1) << w;
    // A zero second index means no second track, reported as -1.
    EXPECT_EQ(flag.GetMotionId(1), blend.second ? kFlagWeak + blend.second - 1 : -1) << w;
    EXPECT_FLOAT_EQ(flag.GetFlagController().GetWeight(), blend.weight) << w;
  }
  g_weatherState.windSpeed = savedSpeed;
  for (int i = 0; i < 50; ++i) ship->UpdateParts(0.1f);
  const CQSSailModel& sail = ship->GetSail(0);
  // Four UpdateParts calls in the wind loop plus these fifty make 54 steps. With dt 0.1 each step
  // keeps 0.95 of the remaining gap, so the swing reaches about target × (1 − 0.95^54), roughly
  // 0.94 of the target.
  const float target = GetSailSwingTarget(kSailSquare, GetSailWindAngle(2));
  // 54 steps of swing += (target - swing) * 0.5 * dt.
  EXPECT_NEAR(sail.GetSwing(), target * (1 - std::pow(1 - 0.05f, 54.0f)), 1e-3f);
  EXPECT_TRUE(std::isfinite(sail.GetBend()));
  EXPECT_GT(std::fabs(sail.GetBend()), 0.0f);
  // Every frame matrix must stay finite after the bend and swing are applied.
  for (const SModelFrame& f : sail.GetFrames().frames)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(f.world.m[r][c]));
  ship->GetShipController().SetOwner(nullptr);
}

TEST_F(ShipModelTest, FloatsAfterItsOwnerOnTheScriptedSea) {
  // A sea whose height the test can change between updates.
  struct Sea : gametest::FakeScene {
    float GetSeaHeight(const D3DXVECTOR4&) override { return level; }
    float level = 0;
  } sea;
  CQSCharacter owner;
  // The owner starts far from the origin so the first update has to jump.
  owner.SetPositionAndDirection(D3DXVECTOR4(20000, 0, 2000, 1), D3DXVECTOR4(0, 0, 1, 0));
  auto ship = Make();
  ship->GetShipController().SetOwner(&owner);
  ship->GetShipController().SetScene(&sea);
  ship->SetShip(kKind, 1, 0);
  files.CompleteAll();
  // The first frame jumps from the origin to the owner: far, no velocity.
  ship->Update(0.1f);
  EXPECT_FLOAT_EQ(ship->GetWorldMatrix()._41, 20000.0f);
  EXPECT_FLOAT_EQ(ship->GetWaveMotion().GetSpeed(), 0.0f);
  for (int i = 0; i < 20; ++i) ship->Update(0.1f);
  EXPECT_NEAR(ship->GetWorldMatrix()._42, 0.0f, 1e-3f);  // a flat sea at rest stays
  // A risen sea lifts the ship.
  sea.level = 100;
  for (int i = 0; i < 40; ++i) ship->Update(0.1f);
  // Forty steps of 0.1 s on a sea raised to 100 must lift the ship above 10.
  EXPECT_GT(ship->GetWorldMatrix()._42, 10.0f);
  // Out of the draw range it follows rigidly.
  ship->SetInDrawRange(FALSE);
  owner.SetPositionAndDirection(D3DXVECTOR4(20500, 0, 2000, 1), D3DXVECTOR4(1, 0, 0, 0));
  ship->Update(0.1f);
  EXPECT_FLOAT_EQ(ship->GetWorldMatrix()._41, 20500.0f);
  // The height returns to 0 even though the sea stands at 100: out of the draw range the ship
  // follows the owner's position, which has y = 0.
  EXPECT_FLOAT_EQ(ship->GetWorldMatrix()._42, 0.0f);
  ship->GetShipController().SetOwner(nullptr);
}

// Flashes take the four lights in turn and fade in one second; nothing fades
// while the ship still loads.
TEST_F(ShipModelTest, FlashLightsFadeOnceLoaded) {
  auto ship = Loaded(kKind);
  // Five flashes at y = 0, 100, 200, 300 and 400 on four lights.
  for (int i = 0; i < 5; ++i) ship->StartFlash(D3DXVECTOR4(0, 100.0f * i, 0, 1));
  EXPECT_FLOAT_EQ(ship->GetFlashLight(0).GetPosition().y, 400.0f);  // the fifth took light 0 again
  EXPECT_FLOAT_EQ(ship->GetFlashLight(0).GetRange(), CQSShipModel::kFlashRange);
  // A quarter of the one-second fade leaves 1 − 0.25 = 0.75 on every light.
  ship->UpdateEffects(0.25f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(ship->GetFlashLight(i).GetColor().r, 0.75f) << i;
    EXPECT_FLOAT_EQ(ship->GetFlashLight(i).GetColor().b, 0.75f) << i;
  }
  // Two seconds exceed the fade, so the colour reaches 0.
  ship->UpdateEffects(2.0f);
  EXPECT_FLOAT_EQ(ship->GetFlashLight(3).GetColor().r, 0.0f);
  // The sixth flash takes light 1, the one checked below.
  ship->StartFlash(D3DXVECTOR4(0, 0, 0, 1));
  ship->SetSailColour(0xFFFF, 0);  // no texture: cleared at once
  ship->SetThirdSail(5);
  ship->SetHullColour(1, TRUE);
  // Removing the file makes the next read of the hull image fail.
  files.files.erase(kShipTextureIdBase + kHullTexture);
  ship->SetHullColour(2, FALSE);
  ship->SetHullColour(1, FALSE);  // not cached any more: read in the background
  ASSERT_FALSE(ship->IsLoaded());
  ship->UpdateEffects(0.5f);
  // While a load is pending the flash does not fade, so light 1 is still at 1.0 after 0.5 s.
  EXPECT_FLOAT_EQ(ship->GetFlashLight(1).GetColor().r, 1.0f);
  files.CompleteAll();  // the read fails: the colour stays without its image
  EXPECT_TRUE(ship->IsLoaded());
  EXPECT_EQ(ship->GetHullImage(0), nullptr);
  ship->UpdateEffects(0.5f);
  // Once loaded, the same 0.5 s fades light 1 from 1.0 to 0.5.
  EXPECT_FLOAT_EQ(ship->GetFlashLight(1).GetColor().r, 0.5f);
}

TEST_F(ShipModelTest, DestroyedWhileLoadingAndFailedLoads) {
  {
    auto ship = Make();
    ship->SetShip(kKind, 1, 0);
    ship->SetSailColour(0, 0);
    EXPECT_FALSE(ship->IsLoaded());
  }
  files.CompleteAll();  // nothing is delivered to the destroyed ship
  // Without the rig file the hull still loads and the ship counts as loaded, with no rig and no
  // sails.
  files.files.erase(kShipModelIdBase + kRig);
  auto ship = Loaded(kKind);
  EXPECT_EQ(ModelOf(*ship), kHull);
  EXPECT_EQ(ship->GetRig().GetModelData(), nullptr);
  EXPECT_EQ(ship->GetSailCount(), 0);
  EXPECT_TRUE(ship->IsLoaded());
  ship.reset();
  EXPECT_EQ(CTextResource::live, 0);
}

// A character attached to a ship applies its outline at once and answers capsule queries only
// while attached.
TEST_F(ShipModelTest, CharacterAttachesAppliesItsOutlineAndAnswersQueries) {
  gametest::FakeScene scene;
  CQSCharacter captain;
  SShipOutline& outline = captain.GetShipOutline();
  outline.run[0] = kKind;
  outline.run[1] = 1;
  outline.run[3] = 0;
  outline.emblemCode = 1100002;
  captain.SetPositionAndDirection(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 1, 0));
  auto ship = Make();
  captain.AttachShipModel(ship.get());
  EXPECT_EQ(ship->GetOwner(), &captain);
  EXPECT_EQ(ship->GetKind(), kKind);
  EXPECT_EQ(ship->GetEmblem(), 1100002);
  files.CompleteAll();
  EXPECT_EQ(ModelOf(*ship), kHull);

  CQSCharacter::SCapsule capsule;
  // GetCapsule succeeds only while a ship is attached, as the check after detaching shows.
  ASSERT_TRUE(captain.GetCapsule(&capsule));
  EXPECT_FLOAT_EQ(capsule.length, 2200.0f);
  EXPECT_FLOAT_EQ(capsule.radius, 600.0f);

  captain.DetachShipModel();
  EXPECT_EQ(ship->GetOwner(), nullptr);
  EXPECT_EQ(captain.GetShipModel(), nullptr);
  EXPECT_FALSE(captain.GetCapsule(&capsule));
  // The ship's destruction clears its owner's pointer.
  captain.AttachShipModel(ship.get());
  ship.reset();
  EXPECT_EQ(captain.GetShipModel(), nullptr);
}

}  // namespace

namespace {

// Every design of the demo data set assembles from the data set's own ship
// resources: hull, mask, rig with sails and flags, textures and motions.
TEST(DemoShips, EveryCatalogueKindAssemblesFromTheDataSet) {
  coretest::CScriptedFileManager files;
  coretest::CTextCreator texts;
  CDevicelessModelCreator models;
  CMotionDataCreator motions;
  CShipEffectPositionCreator positions;
  CResourceManager manager;
  ASSERT_TRUE(gametest::RegisterCreators(
      manager, &files,
      {{kResourceModelData, &models}, {kResourceMotionData, &motions}, {kResourceShipEffectPositions, &positions}},
      &texts));
  // Each demo resource carries its own full id, so no base is added here.
  for (datagen::ShipResource& resource : datagen::DemoShipResources())
    files.files[resource.id] = Text(resource.content);
  datagen::Bytes bytes = datagen::BuildShipTableFile(datagen::DemoShipTable());
  CMemPack pack(bytes.data(), static_cast<DWORD>(bytes.size()));
  CShipDataTable table;
  ASSERT_TRUE(table.Load(pack));

  for (int kind : {1, 2, 15}) {
    for (int rig = 0; rig < 2; ++rig) {
      CQSCharacter owner;
      owner.SetSailLevel(1);
      auto ship = std::make_unique<CQSShipModel>();
      ship->SetSources(&manager, &table);
      ship->GetShipController().SetOwner(&owner);
      // The player's look: hull colour 10, sail colour 0, emblem 1100002.
      ship->SetSailColour(0, 5);
      ship->SetEmblem(1100002, 4);
      ship->SetThirdSail(0);
      ship->SetShip(kind, 10, rig);
      ship->SetSimplified(TRUE);
      files.CompleteAll();
      // Tags failures with kind × 10 + rig, so kind 15 with rig 1 shows as 151.
      SCOPED_TRACE(kind * 10 + rig);
      EXPECT_TRUE(ship->IsLoaded());
      ASSERT_NE(ship->GetModelData(), nullptr);
      // Four colour records are what hull colouring needs, as the fixture test with three records
      // shows.
      EXPECT_GE(ship->GetModelData()->GetTables().GetColourRecords().size(), 4u);
      D3DXVECTOR4 min, max;
      ship->GetBoundingBox(&min, &max);
      EXPECT_LT(min.y, 0.0f);  // the hull reaches below the water
      EXPECT_NE(ship->GetWaterMask(), nullptr);
      ASSERT_NE(ship->GetEffectPositions(), nullptr);
      for (int group : {1, 2, 3, 4, 9, 11, 12, 13, 14})
        EXPECT_GT(ship->GetEffectPositions()->GetCount(group), 0) << group;
      EXPECT_NE(ship->GetHullImage(0), nullptr);
      for (int image = 0; image < 3; ++image) EXPECT_NE(ship->GetSailImage(image), nullptr) << image;
      EXPECT_NE(ship->GetRig().GetModelData(), nullptr);
      EXPECT_NE(ship->GetSimplifiedModel().GetModelData(), nullptr);
      EXPECT_GE(ship->GetSailCount(), 4);
      EXPECT_EQ(ship->GetFlagCount(), 2);
      bool alternate = false;
      for (int i = 0; i < ship->GetSailCount(); ++i) {
        EXPECT_NE(ship->GetSail(i).GetModelData(), nullptr) << i;
        EXPECT_GE(ship->GetSail(i).GetMoveFrame(), 0) << i;
        EXPECT_GE(ship->GetSail(i).GetMastIndex(), 0) << i;
        alternate |= ship->GetSail(i).IsAlternate() != 0;
      }
      EXPECT_TRUE(alternate);
      ship->SetSailState(3);
      EXPECT_GE(ship->GetHullMotion(), 0);
      EXPECT_NE(ship->GetShipController().GetCurrent().motion, nullptr);
      // Speed 9 drives the flags in UpdateParts before their tracks are checked.
      g_weatherState.windSpeed = 9;
      ship->UpdateParts(0.1f);
      g_weatherState.windSpeed = 1;
      EXPECT_GE(ship->GetFlag(0).GetMotionId(0), 0);
      EXPECT_NE(ship->GetFlag(0).GetFlagController().GetTrack(0).motion, nullptr);
      ship->GetShipController().SetOwner(nullptr);
    }
  }
}

// Where the demo ships' parts are drawn: every set sail hangs on one of the
// hull's masts, clear above the deck and inside the ship's circle; the flags
// fly at the mast tops. At rest and under way on a heading across the axes.
TEST(DemoShips, SailsAndFlagsHangOnTheHullsMastsAboveTheDeck) {
  coretest::CScriptedFileManager files;
  coretest::CTextCreator texts;
  CDevicelessModelCreator models;
  CMotionDataCreator motions;
  CShipEffectPositionCreator positions;
  CResourceManager manager;
  ASSERT_TRUE(gametest::RegisterCreators(
      manager, &files,
      {{kResourceModelData, &models}, {kResourceMotionData, &motions}, {kResourceShipEffectPositions, &positions}},
      &texts));
  for (datagen::ShipResource& resource : datagen::DemoShipResources())
    files.files[resource.id] = Text(resource.content);
  datagen::Bytes bytes = datagen::BuildShipTableFile(datagen::DemoShipTable());
  CMemPack pack(bytes.data(), static_cast<DWORD>(bytes.size()));
  CShipDataTable table;
  ASSERT_TRUE(table.Load(pack));
  struct Sea : gametest::FakeScene {
    float GetSeaHeight(const D3DXVECTOR4&) override { return 0; }
  } sea;

  // Both headings have unit length (0.36 + 0.64 = 1); the second lies off every axis so errors in
  // rotation show.
  const D3DXVECTOR4 headings[] = {D3DXVECTOR4(0, 0, 1, 0), D3DXVECTOR4(0.6f, 0, -0.8f, 0)};
  for (int kind : {1, 2, 15}) {
    for (int rig = 0; rig < 2; ++rig) {
      for (const D3DXVECTOR4& heading : headings) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " rig " << rig << " heading " << heading.x);
        CQSCharacter owner;
        owner.SetSailLevel(1);
        owner.SetShipMoveState(2);
        owner.SetWindSector(1);
        owner.SetPositionAndDirection(D3DXVECTOR4(30000, 0, -20000, 1), heading);
        auto ship = std::make_unique<CQSShipModel>();
        ship->SetSources(&manager, &table);
        ship->GetShipController().SetOwner(&owner);
        ship->GetShipController().SetScene(&sea);
        ship->SetSailColour(0, 5);
        ship->SetEmblem(1100002, 4);
        ship->SetShip(kind, 10, rig);
        files.CompleteAll();
        // Forty steps of 0.05 s give the ship two seconds to settle onto its owner before
        // positions are measured.
        for (int i = 0; i < 40; ++i) ship->Update(0.05f);
        ASSERT_TRUE(ship->IsLoaded());

        D3DXMATRIX toShip;
        // The inverse maps world points into ship space; the ASSERT stops the case if the world
        // matrix is singular.
        ASSERT_NE(D3DXMatrixInverse(&toShip, nullptr, &ship->GetWorldMatrix()), nullptr);
        auto inShip = [&](const D3DXVECTOR4& world) {
          D3DXVECTOR4 out;
          D3DXVec4Transform(&out, &world, &toShip);
          return out;
        };
        auto origin = [&](const D3DXMATRIX& m) { return inShip(D3DXVECTOR4(m._41, m._42, m._43, 1)); };
        D3DXVECTOR4 hullMin, hullMax;
        ship->GetBoundingBox(&hullMin, &hullMax);
        // The top of the hull box is taken as the deck height.
        const float deck = hullMax.y;
        // The masts the hull draws, by their feet on the deck.
        std::vector<D3DXVECTOR4> masts;
        for (DWORD f = 0; f < ship->GetFrames().Count(); ++f) {
          const char* name = ship->GetModelData()->GetFrameName(f);
          // rfind with position 0 tests for a "MAST" prefix only.
          if (name && std::string(name).rfind("MAST", 0) == 0)
            masts.push_back(origin(ship->GetFrames().frames[f].world));
        }
        ASSERT_GE(masts.size(), 2u);
        auto onAMast = [&](const D3DXVECTOR4& p) {
          for (const D3DXVECTOR4& m : masts)
            if (std::hypot(p.x - m.x, p.z - m.z) < 30 && m.y <= deck + 1) return true;
          return false;
        };

        ASSERT_GE(ship->GetSailCount(), 4);
        for (int i = 0; i < ship->GetSailCount(); ++i) {
          CQSSailModel& sail = ship->GetSail(i);
          ASSERT_NE(sail.GetModelData(), nullptr) << i;
          EXPECT_TRUE(onAMast(origin(sail.GetFrames().frames[0].world))) << "sail " << i;
          D3DXVECTOR4 min, max;
          sail.GetModelData()->GetBoundingBox(&min, &max);
          // A set sail must be at least kDemoSailHeight tall.
          EXPECT_GE(max.y - min.y, datagen::kDemoSailHeight) << "sail " << i << " is set";
          const D3DXMATRIX& cloth = sail.GetFrames().frames[static_cast<DWORD>(sail.GetMoveFrame())].world;
          for (int c = 0; c < 8; ++c) {
            // Bits 0, 1 and 2 of c pick max or min for x, y and z; c = 5 gives (max.x, min.y,
            // max.z).
            const D3DXVECTOR4 corner(c & 1 ? max.x : min.x, c & 2 ? max.y : min.y, c & 4 ? max.z : min.z, 1);
            D3DXVECTOR4 world;
            D3DXVec4Transform(&world, &corner, &cloth);
            const D3DXVECTOR4 p = inShip(world);
            EXPECT_GT(p.y, deck) << "sail " << i << " corner " << c;
            EXPECT_LT(std::hypot(p.x, p.z), datagen::kDemoShipRadius) << "sail " << i << " corner " << c;
          }
        }
        ASSERT_EQ(ship->GetFlagCount(), 2);
        for (int i = 0; i < ship->GetFlagCount(); ++i) {
          const D3DXVECTOR4 p = origin(ship->GetFlag(i).GetFrames().frames[0].world);
          EXPECT_TRUE(onAMast(p)) << "flag " << i;
          // Flags must fly higher than a full sail above the deck.
          EXPECT_GT(p.y, deck + datagen::kDemoSailHeight) << "flag " << i;
        }
        ship->GetShipController().SetOwner(nullptr);
      }
    }
  }
}

}  // namespace

}  // namespace ship_model_tests
