// The motions "TOD2" and "FCVD", through the motion creator.
#include <cstddef>
#include <cstdint>

#include "core/WinMemFile.h"
#include "render/MotionDataCreator.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  CMotionDataCreator creator;
  CWinMemFile file(data, static_cast<DWORD>(size));
  if (C3DResource* motion = creator.LoadResource(&file)) creator.DestroyResource(motion);
  return 0;
}
