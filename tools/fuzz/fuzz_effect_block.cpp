// The effect data "VSEF" with its elements (particle systems: expressions,
// envelopes, tracks, shapes, regions, texture sequences, pools), read and
// checked through the effect data creator.
#include <cstddef>
#include <cstdint>

#include "core/WinMemFile.h"
#include "effect/EffectData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  static CEffectDataCreator creator;
  CWinMemFile file(data, static_cast<DWORD>(size));
  if (C3DResource* effect = creator.LoadResource(&file)) creator.DestroyResource(effect);
  return 0;
}
