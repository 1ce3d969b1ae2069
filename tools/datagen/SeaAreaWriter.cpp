#include "tools/datagen/SeaAreaWriter.h"

#include <cstring>

#include "tools/datagen/DemoWorld.h"

namespace datagen {

namespace {

// Size of an attribute block as written: kind, the closed-sub-cell map, and
// the two further maps the program does not read (written empty).
constexpr std::size_t kAttributeBlockSize = 4 + 512 + 512 + 128;

}  // namespace

Bytes BuildSeaAreaBlock(const SeaArea& area) {
  Bytes out;
  AppendI32(out, area.baseCellX);
  AppendI32(out, area.baseCellZ);
  AppendF32(out, area.originX);
  AppendF32(out, area.originZ);
  AppendI32(out, area.columns);
  AppendI32(out, area.rows);
  const std::size_t cellsAt = out.size();
  const std::size_t cellCount = area.cells.size();
  out.resize(cellsAt + cellCount * 20, 0);
  for (std::size_t i = 0; i < cellCount; ++i) {
    const SeaAreaCell& cell = area.cells[i];
    const std::size_t record = cellsAt + i * 20;
    PutU32(out, record, cell.exists ? 0u : 0x80000000u);
    if (!cell.hasAttributes) continue;
    PutU32(out, record + 16, static_cast<DWORD>(out.size()));
    AppendI32(out, cell.kind);
    out.insert(out.end(), cell.closed.begin(), cell.closed.end());
    out.resize(out.size() + (kAttributeBlockSize - 4 - 512), 0);
  }
  return out;
}

Bytes BuildSeaAreaFile(const std::vector<SeaArea>& areas) {
  std::vector<Bytes> blocks;
  for (const SeaArea& area : areas) blocks.push_back(BuildSeaAreaBlock(area));
  Bytes out;
  AppendU32(out, static_cast<DWORD>(areas.size()));
  for (const SeaArea& area : areas) AppendU32(out, area.id);
  DWORD offset = static_cast<DWORD>(4 + 12 * areas.size());
  for (const Bytes& block : blocks) {
    AppendU32(out, offset);
    AppendU32(out, static_cast<DWORD>(block.size()));
    offset += static_cast<DWORD>(block.size());
  }
  for (const Bytes& block : blocks) out.insert(out.end(), block.begin(), block.end());
  return out;
}

std::vector<SeaArea> DemoSeaAreas() {
  // The voyage's field: a 3 x 3 grid of cells around the cell the ships
  // sail in (cell (1, 1) holds every voyage position), all open water.
  SeaArea voyage;
  voyage.id = kVoyageFieldId;
  voyage.baseCellX = kVoyageBaseCellX;
  voyage.baseCellZ = kVoyageBaseCellZ;
  voyage.originX = kVoyageOriginX;
  voyage.originZ = kVoyageOriginZ;
  voyage.columns = 3;
  voyage.rows = 3;
  voyage.cells.assign(9, SeaAreaCell{});
  return {voyage};
}

}  // namespace datagen
