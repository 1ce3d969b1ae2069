// The map data (data file 2): count and field records with scrambled names,
// as the container holds them, read into the game core's map and followed
// by the data set's data file 6 (gull paths and life sounds) as at start-up.
// Then the field of each of the first 64 records is entered as the program
// enters a field: the record is selected by its id (with the sound banks of
// its kind), its class gives the movement values, its land number names the
// town's land field and ground object files, a sea field's id picks its
// block of the data set's sea-area file, and its life sounds are built and
// counted down around a listener.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/MemPack.h"
#include "game/GameCore.h"
#include "game/QSMap.h"
#include "land/GroundObjectManager.h"
#include "ocean/SeaAreaMap.h"
#include "tools/datagen/MapDataWriter.h"
#include "tools/datagen/SeaAreaWriter.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

// The data set's data file 6 content and sea-area file, made once.
struct WorldFiles {
  WorldFiles() {
    extras = datagen::BuildMapExtrasContent(datagen::DemoMapData().extras);
    const datagen::Bytes areas = datagen::BuildSeaAreaFile(datagen::DemoSeaAreas());
    seaAreaPath = qsbfuzz::WriteInputFile(areas.data(), areas.size(), "sea-areas.bin");
  }
  datagen::Bytes extras;
  std::string seaAreaPath;
};

constexpr std::size_t kEnteredFields = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static const WorldFiles world;
  CGameCore* core = GetGameCore();
  core->ResetGameState();
  CQSMap& map = core->GetMap();
  std::vector<BYTE> bytes(data, data + size);
  CMemPack stream(bytes.data(), static_cast<DWORD>(bytes.size()));
  map.Load(stream);
  std::vector<BYTE> extras = world.extras;
  CMemPack extrasStream(extras.data(), static_cast<DWORD>(extras.size()));
  map.LoadSeagullPaths(extrasStream);

  // The first records (a long file holds many thousands; each entered
  // field is a scene of its own).
  std::vector<int> ids;
  for (const auto& record : map.GetRecords()) {
    if (ids.size() == kEnteredFields) break;
    ids.push_back(static_cast<int>(record->id));
  }
  CQSLifeSoundList sounds;
  for (int id : ids) {
    core->SetCurrentFieldId(id);
    core->EnterField();
    for (int k = 0; k < 4; ++k) core->GetFieldMoveValue(k);
    map.IsMoveBetweenSeaAreas();
    const int land = map.GetCurrentLandNumber();
    GetLandFieldFilePath(land);
    GetGroundObjectFilePath(land);
    // The sea scene of a sea field reads its area's block.
    CSeaAreaMap area;
    if (map.GetFieldClass() == 0 && area.LoadFromPath(world.seaAreaPath, map.GetCurrentFieldId())) {
      int x = 0, z = 0;
      area.GetBaseCell(&x, &z);
    }
    sounds.Build(map);
    for (int step = 0; step < 3; ++step) sounds.Update(5.0f, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f));
  }
  core->ResetGameState();
  return 0;
}
