// The localisation record ("QSOnline.id"): one enciphered line, read from a
// file and deciphered through the decoder library as at start-up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/LocalizeInfo.h"
#include "core/LocalizeKey.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  CLocalizeInfo info;
  info.LoadEncodedFile(path.c_str(), qsb::kLocalizeKey);
  return 0;
}
