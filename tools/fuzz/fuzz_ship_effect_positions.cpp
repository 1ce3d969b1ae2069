// The ship effect positions block (resource type 5), through its creator.
#include <cstddef>
#include <cstdint>

#include "core/WinMemFile.h"
#include "game/ShipEffectPosition.h"

// Null from the creator means the input was refused, and no query runs; the cast is static, so the
// result is used as a CShipEffectPosition without a type check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CShipEffectPositionCreator creator;
  CWinMemFile file(data, static_cast<DWORD>(size));
  C3DResource* resource = creator.LoadResource(&file);
  if (auto* positions = static_cast<CShipEffectPosition*>(resource)) {
    D3DXMATRIX matrix;
    // Groups 0 through 15 inclusive are read, and within each at most 64 indices, even when
    // GetCount reports more.
    for (int group = 0; group <= 15; ++group)
      for (int i = 0; i < positions->GetCount(group) && i < 64; ++i) positions->GetMatrix(group, i, matrix);
    positions->GetMastTopHeight();
    creator.DestroyResource(resource);
  }
  return 0;
}
