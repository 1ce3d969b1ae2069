// The character model index (data file 17).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CharaModelIndex.h"
#include "core/MemPack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Copies the input into a buffer that stays alive for the whole load.
  std::vector<BYTE> bytes(data, data + size);
  CMemPack stream(bytes.data(), static_cast<DWORD>(bytes.size()));
  CCharaModelIndex index;
  if (index.Load(stream)) {
    // Remaps a fixed spread of ids only after a successful load.
    for (int id : {0, 1, 15, 100, 206, 300}) index.RemapId(id);
  }
  return 0;
}
