// Every id the compiled-in tours and their tables name exists in the demo
// data set, kind by kind: the looks' body kinds, faces, hair and worn items
// in the character tables, the message lines, the behaviours and emotions,
// the hull colours, and the effects the ship actions start with their
// effect data, texture sets and sounds; the models, textures, motions and
// expression sets the looks resolve to, and the preload list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "app/tour/CompiledTours.h"
#include "app/tour/ScriptedActions.h"
#include "app/tour/TourTables.h"
#include "core/BuiltinTables.h"
#include "core/CharaOutline.h"
#include "core/FormatMessageMap.h"
#include "core/MemPack.h"
#include "core/ResourceManager.h"
#include "core/tests/ResourceTestSupport.h"
#include "core/tests/TestFiles.h"
#include "game/CharaEffects.h"
#include "game/QSMap.h"
#include "game/QSSeagull.h"
#include "game/QSShipModel.h"
#include "game/ShipDataTable.h"
#include "game/ShipEffectPosition.h"
#include "game/ShipEffects.h"
#include "game/tests/DevicelessModels.h"
#include "game/tests/GameTestSupport.h"
#include "land/GuideArea.h"
#include "platform/dsound/tests/DSoundTestSupport.h"
#include "render/MotionDataCreator.h"
#include "sound/SePlayer.h"
#include "tools/datagen/CharacterContent.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/DataTableWriter.h"
#include "tools/datagen/DemoEffects.h"
#include "tools/datagen/DemoSoundEffects.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/DemoTownObjects.h"
#include "tools/datagen/EffectCatalogue.h"
#include "tools/datagen/MapDataWriter.h"
#include "tools/datagen/MessageTableWriter.h"
#include "tools/datagen/RenderContent.h"
#include "tools/datagen/ShipModelWriter.h"
#include "tools/datagen/ShipTableWriter.h"
#include "tools/datagen/TourTablesGenerator.h"
#include "tools/datagen/TourWriter.h"

namespace {

// One named list: the tour, who runs it and its actions in order.
struct NamedList {
  int tour;
  int number;  // 0 the own character, -1 the camera
  std::vector<CScriptedActions*> actions;
};

// Every list of the three tours: own, camera and every NPC number.
class TourLists {
 public:
  TourLists() {
    const int npcs[3] = {kPart0NpcRecords, kPart1NpcRecords, kPart2NpcRecords};
    for (int tour = 0; tour < 3; ++tour) {
      Add(tour, 0, [tour](CNPC_Controller& c) { BuildOwnTour(tour, c); });
      m_camera.push_back(std::make_unique<CCameraController>());
      BuildCameraTour(tour, *m_camera.back());
      Collect(tour, -1, *m_camera.back());
      for (int n = 1; n <= npcs[tour]; ++n) Add(tour, n, [tour, n](CNPC_Controller& c) { BuildNpcTour(tour, n, c); });
    }
  }
  const std::vector<NamedList>& Lists() const { return m_lists; }

  template <typename Action, typename F>
  void ForEach(F f) const {
    for (const NamedList& list : m_lists)
      for (CScriptedActions* a : list.actions)
        if (auto* action = dynamic_cast<Action*>(a)) f(list, *action);
  }

 private:
  template <typename Build>
  void Add(int tour, int number, Build build) {
    m_controllers.push_back(std::make_unique<CNPC_Controller>(number));
    build(*m_controllers.back());
    Collect(tour, number, *m_controllers.back());
  }
  void Collect(int tour, int number, CNPC_Controller& c) {
    NamedList list{tour, number, {}};
    CScriptedActions* a = c.first;
    for (int i = 0; i < c.GetActionCount() && a; ++i, a = a->next) list.actions.push_back(a);
    m_lists.push_back(std::move(list));
  }

  std::vector<std::unique_ptr<CNPC_Controller>> m_controllers;
  std::vector<std::unique_ptr<CCameraController>> m_camera;
  std::vector<NamedList> m_lists;
};

std::string Where(const NamedList& list) {
  return "tour " + std::to_string(list.tour) + " list " + std::to_string(list.number);
}

// The dense model index kind of a character kind, -1 outside the index.
int DenseKind(const datagen::ModelIndexDef& index, int kind) {
  int dense = -1;
  for (const auto& [first, base] : index.ranges)
    if (kind >= first) dense = base + kind - first;
  return dense < static_cast<int>(index.kinds.size()) ? dense : -1;
}

bool HasPart(const datagen::PartTableDef& table, int map, DWORD part) {
  if (map < 0 || map >= static_cast<int>(table.maps.size())) return false;
  for (const datagen::PartRecordDef& r : table.maps[map])
    if ((r.partId & 0xFFFF) == (part & 0xFFFF)) return true;
  return false;
}

TEST(TourCoherenceTest, LooksDecodeToCataloguedKindsPartsAndItems) {
  const datagen::PartTableDef parts = datagen::DemoPartTable();
  const datagen::ModelIndexDef index = datagen::DemoModelIndex();
  const std::vector<datagen::ItemDef> items = datagen::DemoItems();
  std::vector<const SCharaLookRecord*> looks = {&kPlayerLook};
  for (const SCharaLookRecord& l : kPart0Looks) looks.push_back(&l);
  for (const SCharaLookRecord& l : kPart2Looks) looks.push_back(&l);
  std::set<std::uint32_t> namedItems;
  std::set<std::size_t> dyed;
  for (std::size_t i = 0; i < looks.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "look " << i);
    const SCharaLookRecord& look = *looks[i];
    SCharaColour colours[kCharaColourRecords];
    ASSERT_TRUE(CharaOutlineFromBytes(colours, look.basic));
    // The body kind has a model of its own in the model index.
    const int dense = DenseKind(index, colours[0].value);
    ASSERT_GE(dense, 0) << colours[0].value;
    WORD code = 0;
    std::memcpy(&code, index.kinds[dense].data(), 2);
    EXPECT_EQ(code & 0x8000, 0) << colours[0].value;
    // The face dresses model slot 0, the hair model slot 1.
    EXPECT_TRUE(HasPart(parts, 0, colours[1].value)) << "face " << colours[1].value;
    EXPECT_TRUE(HasPart(parts, 1, colours[2].value)) << "hair " << colours[2].value;
    for (int slot = 0; slot < 6; ++slot) {
      const std::uint32_t id = look.partIds[slot];
      if (id == 0) continue;
      namedItems.insert(id);
      auto item = std::find_if(items.begin(), items.end(), [id](const datagen::ItemDef& d) { return d.id == id; });
      ASSERT_NE(item, items.end()) << "item " << id;
      EXPECT_TRUE(HasPart(parts, datagen::CatalogueItemSlot(slot), item->value1)) << "item " << id;
      // Bodies and lower gear that carry dyes.
      for (const datagen::PartRecordDef& r : parts.maps[static_cast<std::size_t>(datagen::CatalogueItemSlot(slot))])
        if ((r.partId & 0xFFFF) == item->value1 && (r.record[8] & 0xF) != 0) dyed.insert(i);
    }
  }
  // Many of the looks wear dyed clothes.
  EXPECT_GT(dyed.size(), looks.size() / 2);
  // The player wears the catalogue's first two items.
  EXPECT_TRUE(namedItems.count(0x89A) && namedItems.count(0x30E0A));
}

// Every facial expression set the built-in tables give the people's kinds
// (a face's group, its part id / 1000, names its set) has faces in the
// face map, and the tours' looks wear faces of more than a few groups.
TEST(TourCoherenceTest, EveryExpressionSetHasItsFaceGroup) {
  const datagen::PartTableDef parts = datagen::DemoPartTable();
  ASSERT_FALSE(parts.maps.empty());
  std::set<DWORD> groups;
  for (const datagen::PartRecordDef& r : parts.maps[0]) groups.insert((r.partId & 0xFFFF) / 1000);
  for (int kind : datagen::kCatalogueBodyKinds)
    for (int set = 0; set < kSubMotionsPerKind; ++set) {
      EXPECT_EQ(GetCharaSubMotionId(kind, set) & 0x8000, 0) << "kind " << kind << " set " << set;
      EXPECT_TRUE(groups.count(static_cast<DWORD>(set))) << "set " << set;
    }
  // No face of a group without a set.
  EXPECT_LE(*groups.rbegin(), static_cast<DWORD>(kSubMotionsPerKind - 1));
  std::set<int> worn;
  for (const SCharaLookRecord& l : kPart0Looks) worn.insert(l.basic[7]);
  for (const SCharaLookRecord& l : kPart2Looks) worn.insert(l.basic[7]);
  EXPECT_GT(worn.size(), 3u);
  EXPECT_LT(*worn.rbegin(), kSubMotionsPerKind);
}

TEST(TourCoherenceTest, EveryMessageLineHasItsText) {
  CFormatMessageMap map;
  const datagen::Bytes content = datagen::BuildMessageTableContent(datagen::DemoMessages());
  ASSERT_TRUE(map.LoadFromMemory(content.data(), static_cast<DWORD>(content.size())));
  CFormatMessageMap* before = CFormatMessageMap::GetApplicationMap();
  CFormatMessageMap::SetApplicationMap(&map);
  {
    // The lists take their texts when they are built.
    const TourLists lists;
    int lines = 0;
    lists.ForEach<NPC_MESSAGE>([&lines](const NamedList& list, const NPC_MESSAGE& m) {
      EXPECT_FALSE(m.text.empty()) << Where(list);
      ++lines;
    });
    lists.ForEach<NPC_TARGET_MESSAGE>([&lines](const NamedList& list, const NPC_TARGET_MESSAGE& m) {
      EXPECT_FALSE(m.text.empty()) << Where(list);
      ++lines;
    });
    EXPECT_EQ(lines, 18);
  }
  CFormatMessageMap::SetApplicationMap(before);
}

// The seat kinds: a character given one of these sits at a seat near it.
bool IsSeatBehaviour(int behaviour) {
  const int seats[] = {11, 17, 38, 43, 44, 45, 51};
  return std::find(std::begin(seats), std::end(seats), behaviour) != std::end(seats);
}

TEST(TourCoherenceTest, BehavioursAndEmotionsAreInTheirTables) {
  const TourLists lists;
  std::set<int> behaviours, emotions;
  lists.ForEach<NPC_BEHAVIOUR>([&](const NamedList& list, const NPC_BEHAVIOUR& b) {
    if (dynamic_cast<const NPC_EMOTION*>(&b))
      emotions.insert(b.id);
    else
      behaviours.insert(b.id);
    (void)list;
  });
  // No list sits a character down: the seated ones start seated, at a seat.
  for (int b : behaviours) EXPECT_FALSE(IsSeatBehaviour(b)) << b;
  // What the characters start with; the seated ones sit in a guide area of
  // the town's field.
  datagen::LandFieldContent field;
  datagen::AddDemoTownFieldObjects(field);
  for (const auto& [placements, count] :
       {std::pair{kPart0Placements, kPart0NpcRecords}, std::pair{kPart2Placements, kPart2NpcRecords}}) {
    for (int i = 0; i < count; ++i) {
      const SNpcPlacement& p = placements[i];
      behaviours.insert(p.action);
      if (!IsSeatBehaviour(p.action)) continue;
      const bool atSeat = std::any_of(field.guideAreas.begin(), field.guideAreas.end(),
                                      [&p](const SGuideArea& a) { return IsInsideGuideArea(a, p.x, p.z); });
      EXPECT_TRUE(atSeat) << "placement " << i;
    }
  }
  // A behaviour is a character kind of the built-in kind table (0..60).
  for (int b : behaviours) {
    EXPECT_GE(b, 0);
    EXPECT_LE(b, 60);
  }
  EXPECT_EQ(behaviours, (std::set<int>{0, 2, 11, 24, datagen::kCharaVendorKind, datagen::kCharaSailorKind}));
  // Emotions: each has its record in the data tables' emotion table.
  EXPECT_EQ(emotions, (std::set<int>{11, 16, 17, 19, 20, 21, 32, 33}));
  const datagen::DataTablesDef tables = datagen::DemoDataTables();
  for (int e : emotions) {
    const bool found = std::any_of(tables.emotions.begin(), tables.emotions.end(),
                                   [e](const datagen::EmotionDef& d) { return static_cast<int>(d.id) == e; });
    EXPECT_TRUE(found) << e;
  }
  // Every part-2 type that a number takes has its list.
  for (int n = 1; n < kPart2NpcTypeCount; ++n) {
    if (kPart2NpcTypes[n] < 0) continue;
    CNPC_Controller c(n);
    BuildNpcTour(2, n, c);
    EXPECT_GT(c.GetActionCount(), 0) << n;
  }
}

TEST(TourCoherenceTest, HullColoursAreInTheShipTable) {
  const datagen::ShipTableDef table = datagen::DemoShipTable();
  std::set<int> colours;
  colours.insert(kPlayerShip.words[0] >> 8 & 0xFF);
  for (const SShipLookRecord& s : kPart1Ships) colours.insert(s.words[0] >> 8 & 0xFF);
  EXPECT_EQ(*colours.rbegin(), 12);
  for (int c : colours) {
    EXPECT_GE(c, 1);
    EXPECT_LE(c, static_cast<int>(table.colours.size()));
  }
}

void ExpectEffectsInTheDataSet(const std::set<int>& effects);

bool IsDemoSound(WORD id) {
  for (const datagen::DemoSoundRow& row : datagen::DemoSoundRows())
    if (id >= row.firstId && id <= row.lastId && !row.banks.empty()) return true;
  return false;
}

TEST(TourCoherenceTest, ShipActionEffectsHaveDataTexturesAndSounds) {
  const TourLists lists;
  std::set<int> effects;
  lists.ForEach<SHIP_SET_EFFECT>([&](const NamedList&, const SHIP_SET_EFFECT& e) {
    // 0 stops and 1 switches the ship's effects off: no effect of their own.
    if (e.effect > 1) effects.insert(e.effect);
  });
  lists.ForEach<SHIP_SET_SHOT_EFFECT>([&](const NamedList&, const SHIP_SET_SHOT_EFFECT& s) {
    effects.insert(s.a);
    effects.insert(s.b);
  });
  lists.ForEach<SHIP_SET_HIT_EFFECT>([&](const NamedList&, const SHIP_SET_HIT_EFFECT& h) {
    for (int i = 1; i <= 3; ++i) effects.insert(h.values[i]);  // the hit's three effects
  });
  EXPECT_EQ(effects, (std::set<int>{56, 59, 85, 86, 87, 89, 206}));
  ExpectEffectsInTheDataSet(effects);
}

// The effects the ship and character models start by themselves: wakes, bow
// splashes and foam, and every state effect.
TEST(TourCoherenceTest, ModelEffectsHaveDataTexturesAndSounds) {
  std::set<int> effects;
  for (int id = 9; id <= 17; ++id) effects.insert(id);
  for (int id = 43; id <= 51; ++id) effects.insert(id);
  for (int id = 26; id <= 29; ++id) effects.insert(id);
  for (int n = 0; n < kShipStateEffectCount; ++n) effects.insert(GetShipStateEffectId(n));
  for (int n = 0; n < kCharaStateEffectCount; ++n)
    if (GetCharaStateEffectId(n) < kEffectTableSize) effects.insert(GetCharaStateEffectId(n));
  EXPECT_EQ(effects.size(), 49u);
  ExpectEffectsInTheDataSet(effects);
  // Wakes and foam hang at the ship's origin.
  for (int id : effects) {
    SEffectTableEntry entry{};
    GetEffectTableEntry(id, &entry);
    if (id < 52) {
      EXPECT_EQ(entry.attachment, 2) << id;
    }
  }
}

void ExpectEffectsInTheDataSet(const std::set<int>& effects) {
  for (int id : effects) {
    SCOPED_TRACE(testing::Message() << "effect " << id);
    ASSERT_LT(id, datagen::kEffectCatalogueSize);
    // The program's built-in effect table and the data set's catalogue agree.
    SEffectTableEntry entry{};
    ASSERT_TRUE(GetEffectTableEntry(id, &entry));
    const datagen::EffectCatalogueRow& row = datagen::EffectCatalogue()[id];
    EXPECT_EQ(entry.resourceIds & 0xFFFF, row.dataNumber);
    EXPECT_EQ(entry.resourceIds >> 16, row.textureSet);
    EXPECT_NE(row.dataNumber, datagen::kNoEffectData);
    EXPECT_FALSE(datagen::DemoEffectData(id).empty());
    EXPECT_LT(row.textureSet, datagen::kEffectTextureSetCount);
    EXPECT_FALSE(datagen::EffectTextureSet(row.textureSet).images.empty());
    for (const auto& sound : row.sounds) {
      if (sound.id == datagen::kNoEffectSound) continue;
      EXPECT_TRUE(IsDemoSound(sound.id)) << sound.id;
    }
  }
}

// The compiled-in looks as the data set's writers take them.
std::vector<datagen::LookRow> CompiledLooks() {
  std::vector<const SCharaLookRecord*> records = {&kPlayerLook};
  for (const SCharaLookRecord& l : kPart0Looks) records.push_back(&l);
  for (const SCharaLookRecord& l : kPart2Looks) records.push_back(&l);
  std::vector<datagen::LookRow> rows;
  for (const SCharaLookRecord* r : records) {
    datagen::LookRow row;
    std::copy(std::begin(r->basic), std::end(r->basic), row.basic.begin());
    std::copy(std::begin(r->partIds), std::end(r->partIds), row.partIds.begin());
    std::copy(std::begin(r->colors), std::end(r->colors), row.colors.begin());
    rows.push_back(row);
  }
  return rows;
}

std::set<DWORD> CharacterResourceIds() {
  std::set<DWORD> ids;
  for (const datagen::RenderResource& r : datagen::CharacterResources()) ids.insert(r.id);
  return ids;
}

bool IsMotion(int number) {
  return number >= 0 && (number & 0x8000) == 0;
}

// The characters: every model, part texture, motion and expression set a
// look resolves to is in the data set, and every kind the looks wear has
// the motions of the behaviours (standing, walking, running, the
// placements' stances and seats), the emotions and the turns in place.
TEST(TourCoherenceTest, LooksResolveToCharacterResourcesOfTheDemoSet) {
  const std::set<DWORD> ids = CharacterResourceIds();
  const std::vector<datagen::LookRow> looks = CompiledLooks();
  const std::vector<datagen::PreloadItem> items = datagen::LookPreloadItems(looks);
  int models = 0, textures = 0, motions = 0, cloth = 0;
  for (const datagen::PreloadItem& item : items) {
    EXPECT_TRUE(ids.count(item.id)) << std::hex << item.id;
    models += item.type == kResourceModelData;
    textures += item.type == kResourceCharacterPartTexture;
    motions += item.type == kResourceMotionData;
    cloth += item.type == kResourceClothData;
  }
  EXPECT_GT(cloth, 0);  // capes, shawls, skirts and ponytails
  EXPECT_GT(models, 10);
  EXPECT_GT(textures, 5);
  EXPECT_GT(motions, 15);
  std::set<int> behaviours = {0, 1, 2, 58};
  for (int i = 0; i < kPart0NpcRecords; ++i) behaviours.insert(kPart0Placements[i].action);
  for (int i = 0; i < kPart2NpcRecords; ++i) behaviours.insert(kPart2Placements[i].action);
  std::set<int> kinds;
  for (const datagen::LookRow& look : looks) kinds.insert(look.basic[0]);
  for (int kind : kinds) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    std::vector<int> played = {117, 118};
    for (int b : behaviours) played.push_back(GetCharaKindInfo(b).motion);
    for (int e : {11, 16, 17, 19, 20, 21, 32, 33}) played.push_back(GetCharaActionInfo(e).motion);
    for (std::size_t i = 0; i < played.size(); ++i) {
      const int motion = played[i];
      const int number = GetCharaMotionId(kind, motion, 0);
      ASSERT_TRUE(IsMotion(number)) << "motion " << motion;
      EXPECT_TRUE(ids.count(datagen::kCharaMotionResourceBase + static_cast<DWORD>(number))) << "motion " << motion;
      // What follows it is a motion of the kind too.
      const int next = static_cast<int>(GetMotionLink(motion).word0 & 0xFFFF);
      if (next != 0xFFFF && std::find(played.begin(), played.end(), next) == played.end()) played.push_back(next);
    }
    // The land scene's preloaded motions.
    for (int slot : {0, 1, 2, 3, 4, 5, 43, 44, 45, 31, 32, 33}) EXPECT_TRUE(IsMotion(GetCharaMotionId(kind, slot, 0)));
    // The eight expression sets.
    for (int set = 0; set < kSubMotionsPerKind; ++set)
      EXPECT_TRUE(ids.count(datagen::kCharaExpressionResourceBase + static_cast<DWORD>(GetCharaSubMotionId(kind, set))))
          << "set " << set;
  }
}

// The preload list (data file 39): one group holding every resource the
// compiled-in looks resolve to and the ships' designs, each once, and
// nothing the data set does not hold.
TEST(TourCoherenceTest, ThePreloadListHoldsWhatTheToursResolveTo) {
  const std::vector<std::vector<datagen::PreloadItem>> list = datagen::DemoPreloadList();
  ASSERT_EQ(list.size(), 1u);
  std::set<std::pair<DWORD, DWORD>> listed;
  for (const datagen::PreloadItem& item : list[0]) EXPECT_TRUE(listed.insert({item.type, item.id}).second);
  std::set<DWORD> ids = CharacterResourceIds();
  std::set<DWORD> shipIds;
  for (const datagen::ShipResource& r : datagen::DemoShipResources()) ids.insert(r.id), shipIds.insert(r.id);
  for (const datagen::RenderResource& r : datagen::DemoRenderResources()) ids.insert(r.id);
  for (const datagen::PreloadItem& item : list[0]) EXPECT_TRUE(ids.count(item.id)) << std::hex << item.id;
  for (const datagen::PreloadItem& item : datagen::LookPreloadItems(CompiledLooks()))
    EXPECT_TRUE(listed.count({item.type, item.id})) << std::hex << item.id;
  // The items the town's trades hold.
  const datagen::TourTables& tour = datagen::GenerateTourTables();
  const std::vector<datagen::PreloadItem> held = datagen::HeldItemPreloadItems(tour.looks[0], tour.placements[0]);
  EXPECT_FALSE(held.empty());
  for (const datagen::PreloadItem& item : held) EXPECT_TRUE(listed.count({item.type, item.id})) << std::hex << item.id;
  // The ships' models, textures, motions and effect positions: what the
  // tours' ships resolve to (ShipLooksResolveToShipResourcesOfTheDemoSet),
  // not every design of the ship table.
  std::set<DWORD> listedShips;
  for (const auto& [type, id] : listed)
    if (shipIds.count(id)) listedShips.insert(id);
  EXPECT_FALSE(listedShips.empty());
  EXPECT_LT(listedShips.size(), shipIds.size());
  for (const auto& [type, id] : listed) {
    if (!shipIds.count(id)) continue;
    const DWORD kind = id >> 16 & 0xFF;
    const DWORD expected = kind == 0   ? kResourceModelData
                           : kind == 1 ? kResourceTexture
                           : kind == 2 ? kResourceMotionData
                                       : kResourceShipEffectPositions;
    EXPECT_EQ(type, expected) << std::hex << id;
  }
}

// The harbour's seagulls: kind 206 has its own skeleton, body part 20600
// dresses it, both its motions exist, all of it is preloaded, and its cries
// 517 to 519 are gull cries in both of the town's ambient banks.
TEST(TourCoherenceTest, TheSeagullsResolveToTheirModelsMotionsAndCries) {
  const std::set<DWORD> ids = CharacterResourceIds();
  const datagen::ModelIndexDef index = datagen::DemoModelIndex();
  const datagen::PartTableDef parts = datagen::DemoPartTable();
  const int dense = DenseKind(index, CQSChildSeagull::kSeagullKind);
  ASSERT_GE(dense, 0);
  const BYTE* kind = index.kinds[static_cast<std::size_t>(dense)].data();
  const WORD skeleton = static_cast<WORD>(kind[0] | kind[1] << 8);
  ASSERT_EQ(skeleton & 0x8000, 0);
  EXPECT_TRUE(ids.count(datagen::kCharaModelResourceBase + skeleton));
  ASSERT_TRUE(HasPart(parts, 2, CQSChildSeagull::kSeagullPart));
  for (const datagen::PartRecordDef& r : parts.maps[2]) {
    if (r.partId != CQSChildSeagull::kSeagullPart) continue;
    const WORD variant = static_cast<WORD>(r.record[0] | r.record[1] << 8);
    const auto& list = index.lists[static_cast<std::size_t>(dense) * index.listCount + 2];
    ASSERT_LT(variant, list.size());
    const WORD model = static_cast<WORD>(list[variant][0] | list[variant][1] << 8);
    const WORD texture = static_cast<WORD>(list[variant][2] | list[variant][3] << 8);
    EXPECT_TRUE(ids.count(datagen::kCharaModelResourceBase + model));
    EXPECT_TRUE(ids.count(datagen::kCharaTextureResourceBase + texture));
  }
  for (int motion : {0, 1}) {
    const int number = GetCharaMotionId(CQSChildSeagull::kSeagullKind, motion, 0);
    ASSERT_TRUE(IsMotion(number)) << "motion " << motion;
    EXPECT_TRUE(ids.count(datagen::kCharaMotionResourceBase + static_cast<DWORD>(number))) << "motion " << motion;
  }
  const std::vector<datagen::PreloadItem> gulls = datagen::SeagullPreloadItems();
  EXPECT_EQ(gulls.size(), 5u);
  std::set<DWORD> preloaded;
  const std::vector<std::vector<datagen::PreloadItem>> list = datagen::DemoPreloadList();
  ASSERT_EQ(list.size(), 1u);
  for (const datagen::PreloadItem& item : list[0]) preloaded.insert(item.id);
  for (const datagen::PreloadItem& item : gulls) EXPECT_TRUE(preloaded.count(item.id)) << std::hex << item.id;

  // The cries are gull sounds of the set (which banks hold them where the
  // gulls fly: TheSoundsOfEachFieldAreInTheBanksItLoads).
  for (int cry = 517; cry <= 519; ++cry) {
    bool found = false;
    for (const datagen::DemoSoundRow& row : datagen::DemoSoundRows()) {
      if (cry < row.firstId || cry > row.lastId) continue;
      found = true;
      EXPECT_EQ(row.kind, datagen::DemoSoundKind::Gull) << cry;
    }
    EXPECT_TRUE(found) << cry;
  }
}

// The demo wave banks in a folder of their own, for the effect player.
const std::string& DemoBankFolder() {
  static const std::string folder = [] {
    static const coretest::TempDir temp;
    const std::vector<datagen::WaveBank> banks = datagen::DemoWaveBanks();
    const datagen::Bytes table = datagen::BuildBankTableFile(banks);
    const datagen::Bytes wave = datagen::BuildWaveDataFile(banks);
    const std::string dir = temp.Dir();
    std::ofstream(dir + "/s0000000.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    std::ofstream(dir + "/s0000001.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
    return dir;
  }();
  return folder;
}

// Whether the bank in `id`'s slot holds `id` in the demo set.
bool HeldBySlot(const CSePlayer& player, int id) {
  const int bank = player.GetSlotBank(id >> 8);
  if (bank < 0) return false;
  for (const datagen::DemoSoundRow& row : datagen::DemoSoundRows())
    if (id >= row.firstId && id <= row.lastId && std::find(row.banks.begin(), row.banks.end(), bank) != row.banks.end())
      return true;
  return false;
}

void AddEffectSounds(std::set<int>& ids, int effect) {
  if (effect < 0 || effect >= datagen::kEffectCatalogueSize) return;
  for (const auto& sound : datagen::EffectCatalogue()[effect].sounds)
    if (sound.id != datagen::kNoEffectSound) ids.insert(sound.id);
}

// Every sound a field plays is held by the banks that field loads, chosen
// as the game core chooses them when it enters the field (through the
// sound facade's mapping of the field record's bank numbers).
TEST(TourCoherenceTest, TheSoundsOfEachFieldAreInTheBanksItLoads) {
  dsound_test::Rig rig;
  CSePlayer player;
  player.SetDataFolder(DemoBankFolder());
  ASSERT_EQ(player.Open(rig.ds, DSBCAPS_GLOBALFOCUS), S_OK);
  ASSERT_TRUE(player.LoadSystemBanks());
  const datagen::MapDataDef map = datagen::DemoMapData();

  // The town: footsteps (every step index's three variants), life sounds,
  // gull cries, the scene's loops and one-shots, the UI's clicks, and the
  // characters' state effects.
  const datagen::MapFieldDef* town = nullptr;
  const datagen::MapFieldDef* sea = nullptr;
  for (const datagen::MapFieldDef& f : map.fields) {
    if (f.id == static_cast<DWORD>(datagen::kDemoTownFieldId)) town = &f;
    if (f.kind == 0) sea = &f;
  }
  ASSERT_NE(town, nullptr);
  ASSERT_EQ(town->kind, 1u);
  ASSERT_TRUE(player.LoadBanksForTown(static_cast<int>(town->seBankTown), static_cast<int>(town->seBankTownVariant), 0,
                                      FALSE, -1));
  std::set<int> townSounds;
  for (int kind = 0; kind < 27; ++kind)
    for (int variant = 0; variant < 3; ++variant) townSounds.insert(6 + 3 * kind + variant);
  for (int id : {CQSLifeSoundList::kSoundKind0, CQSLifeSoundList::kSoundKind1, 517, 518, 519, 1025, 1027, 1536, 1537})
    townSounds.insert(id);
  for (int id = 2307; id <= 2312; ++id) townSounds.insert(id);
  for (int n = 0; n < kCharaStateEffectCount; ++n) AddEffectSounds(townSounds, GetCharaStateEffectId(n));
  for (int id : townSounds) EXPECT_TRUE(HeldBySlot(player, id)) << "town sound " << id;

  // At sea: the ships' wave sounds, their broadside and hit cues and state
  // effects, and the UI's clicks.
  ASSERT_NE(sea, nullptr);
  ASSERT_TRUE(player.LoadBanksAtSea(FALSE));
  std::set<int> seaSounds = {1536, 1537};
  for (int id = 262; id <= 267; ++id) seaSounds.insert(id);
  for (int effect : {56, 59, 85, 86, 87, 89, 206}) AddEffectSounds(seaSounds, effect);
  for (int n = 0; n < kShipStateEffectCount; ++n) AddEffectSounds(seaSounds, GetShipStateEffectId(n));
  for (int id : seaSounds) EXPECT_TRUE(HeldBySlot(player, id)) << "sea sound " << id;
}

// The scripted files, remembering the ids asked for that the set lacks.
class CMissingFiles final : public coretest::CScriptedFileManager {
 public:
  IFile* OpenFile(DWORD id) override {
    IFile* file = CScriptedFileManager::OpenFile(id);
    (file == nullptr ? missing : opened).insert(id);
    return file;
  }
  std::set<DWORD> missing, opened;
};

// The ships: every ship the tours sail (the player's and part 1's) builds
// its hull, rig, sails, flags and textures from the data set's ship table
// and resources, asking for nothing the set or the preload list lacks.
TEST(TourCoherenceTest, ShipLooksResolveToShipResourcesOfTheDemoSet) {
  CMissingFiles files;
  for (const datagen::ShipResource& r : datagen::DemoShipResources())
    files.files[r.id] = std::string(r.content.begin(), r.content.end());
  gametest::CDevicelessModelCreator models;
  CMotionDataCreator motions;
  CShipEffectPositionCreator positions;
  coretest::CTextCreator textures;
  CResourceManager manager;
  ASSERT_TRUE(gametest::RegisterCreators(
      manager, &files,
      {{kResourceModelData, &models}, {kResourceMotionData, &motions}, {kResourceShipEffectPositions, &positions}},
      &textures));
  datagen::Bytes bytes = datagen::BuildShipTableFile(datagen::DemoShipTable());
  CMemPack pack(bytes.data(), static_cast<DWORD>(bytes.size()));
  CShipDataTable table;
  ASSERT_TRUE(table.Load(pack));
  std::vector<const SShipLookRecord*> ships = {&kPlayerShip};
  for (const SShipLookRecord& s : kPart1Ships) ships.push_back(&s);
  std::set<int> kinds;
  for (const SShipLookRecord* ship : ships) {
    const DWORD first = static_cast<DWORD>(ship->words[0]), second = static_cast<DWORD>(ship->words[1]);
    SCOPED_TRACE(testing::Message() << "ship kind " << (first & 0xFF));
    kinds.insert(first & 0xFF);
    // The outline as the character applies it to its ship model.
    CQSShipModel model;
    model.SetSources(&manager, &table);
    model.SetSailColour(first >> 24 & 0xFF, second & 0xFF);
    model.SetEmblem(ship->words[7], second >> 8 & 0xFF);
    model.SetThirdSail(0);
    model.SetShip(first & 0xFF, first >> 8 & 0xFF, first >> 16 & 0xFF);
    files.CompleteAll();
    model.UpdateParts(0.05f);
    EXPECT_TRUE(model.IsLoaded());
    // Far away, and in both sailing modes.
    model.SetSimplified(TRUE);
    model.SetSailState(0);
    model.SetSailState(3);
    files.CompleteAll();
    model.UpdateParts(0.05f);
  }
  EXPECT_EQ(files.missing, std::set<DWORD>{});
  EXPECT_FALSE(kinds.empty());
  // The preload list holds exactly these and what the sea scene fetches for
  // every ship (the sails', the flags' and the shared sail texture set).
  std::set<DWORD> expected = files.opened;
  const datagen::ShipTableDef& design = datagen::DemoShipTable();
  for (const datagen::SailDataDef& sail : design.sails)
    for (WORD m : sail.models) expected.insert(0x3000000u + m);
  for (const datagen::ShipFlagDef& flag : design.flags) {
    expected.insert(0x3000000u + flag.model);
    for (WORD m : flag.motions) expected.insert(0x3020000u + m);
  }
  expected.insert(0x3010000u + design.sailTextureSet);
  std::set<DWORD> shipIds;
  for (const datagen::ShipResource& r : datagen::DemoShipResources()) shipIds.insert(r.id);
  std::set<DWORD> listed;
  const std::vector<std::vector<datagen::PreloadItem>> list = datagen::DemoPreloadList();
  for (const datagen::PreloadItem& item : list.at(0))
    if (shipIds.count(item.id)) listed.insert(item.id);
  EXPECT_EQ(listed, expected);
}

}  // namespace
