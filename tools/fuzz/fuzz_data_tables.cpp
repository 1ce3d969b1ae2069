// The data tables (data file 3): directory and five record tables, as the
// container holds them, read into the game core's tables, then used as the
// characters use them: each ship kind (of the kinds a ship outline can
// name) sizes the player's ship (length, beam and the other measures);
// each emotion's action finds its emotion again; and each equipped weapon
// is held, given to the other hand and carried on the back by a character
// of the data set (tools/fuzz/FuzzWardrobe.h), its carry kind and its part
// choosing what it wears.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CharacterPartTable.h"
#include "core/DataTables.h"
#include "core/MemPack.h"
#include "game/GameCore.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "tools/fuzz/FuzzSupport.h"
#include "tools/fuzz/FuzzWardrobe.h"

namespace {

// The first records of a long table (each use is a character's).
constexpr std::size_t kUsedRecords = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CCharacterPartTable* parts = [] {
    auto* table = new CCharacterPartTable;
    table->Load(qsbfuzz::Wardrobe().partTablePath.c_str(), qsbfuzz::Wardrobe().modelIndexPath.c_str());
    return table;
  }();
  CGameCore* core = GetGameCore();
  SDataTables& tables = core->GetDataTables();
  tables.DeleteAll();
  std::vector<BYTE> bytes(data, data + size);
  CMemPack stream(bytes.data(), static_cast<DWORD>(bytes.size()));
  tables.Load(stream);

  CQSCharacter* player = core->GetMyCharacter();
  for (const auto& [id, record] : tables.shipKinds) {
    if (id > 0xFF) break;
    player->GetShipOutline().run[0] = static_cast<BYTE>(id);
    player->GetShipLength();
    player->GetShipBeam();
    player->GetShipValue40();
    player->GetShipValue28();
    player->GetShipValue32();
  }
  player->ClearShipOutline();

  std::size_t used = 0;
  for (const auto& [id, record] : tables.emotions) {
    if (used++ == kUsedRecords) break;
    core->FindEmotionRecordByAction(static_cast<const CDataEmotion*>(record.get())->GetAction());
  }

  used = 0;
  if (!tables.equipWeapons.GetCount()) return 0;
  CQSCharacterModel model(0);
  qsbfuzz::Wardrobe().Dress(model, *parts, qsbfuzz::Wardrobe().looks.front());
  for (const auto& [id, record] : tables.equipWeapons) {
    if (used++ == kUsedRecords) break;
    const int weapon = static_cast<int>(id);
    const bool firstHand = !static_cast<const CDataEquipWeapon*>(record.get())->IsNotInFirstHand();
    model.SetBackItem(0, FALSE);
    model.SetHandItem(firstHand ? weapon : 0, 0);
    model.SetHandItem(weapon, 1);
    model.SetHandItem(-1, 1);
    model.SetBackItem(weapon, FALSE);
    model.SetBackItem(weapon, TRUE);
    model.Update(1.0f / 60.0f);
  }
  tables.DeleteAll();
  return 0;
}
