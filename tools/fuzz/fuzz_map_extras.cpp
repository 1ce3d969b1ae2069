// The map extras (data file 6): seagull paths and life-sound points per
// field, read over the demo's two field records as at start-up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/MemPack.h"
#include "game/QSMap.h"
#include "tools/datagen/MapDataWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const datagen::Bytes fields = [] {
    datagen::Bytes out;
    datagen::BuildMapFieldContent(datagen::DemoMapData().fields, out);
    return out;
  }();
  datagen::Bytes fieldBytes = fields;
  CMemPack fieldStream(fieldBytes.data(), static_cast<DWORD>(fieldBytes.size()));
  CQSMap map;
  map.Load(fieldStream);
  std::vector<BYTE> bytes(data, data + size);
  CMemPack stream(bytes.data(), static_cast<DWORD>(bytes.size()));
  map.LoadSeagullPaths(stream);
  return 0;
}
