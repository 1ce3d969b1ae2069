// The input script (QSB_INPUT_SCRIPT, "Scripted input" in the README): its
// text parsed into the events the program would play, then dropped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/Sdl.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  win32::StartInputScriptText(std::string(reinterpret_cast<const char*>(data), size));
  win32::StopInputScript();
  return 0;
}
