// The localisation record ("QSOnline.id"): one enciphered line, read from a
// file and deciphered through the decoder library as at start-up, then
// used as the application uses it: the title (in the program's code page)
// becomes the profile's name, so the profile file of the program's
// registry key and that title is named and its settings read (below the
// scratch folder), and the code page chooses the UI font's character set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/LocalizeInfo.h"
#include "core/LocalizeKey.h"
#include "platform/win32/Kernel.h"
#include "tools/fuzz/FuzzSupport.h"
#include "ui/TextRasterizer.h"

namespace {

// The program's registry key and a few of the settings it reads.
constexpr const char* kRegistryKey = "VELK";
constexpr const char* kSettings[][2] = {{"Settings", "Width"}, {"Settings", "WindowMode"}, {"Sound", "Volume"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  static const bool configured = [] {
    setenv("XDG_CONFIG_HOME", qsbfuzz::ScratchFolder().c_str(), 1);
    return true;
  }();
  (void)configured;
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  CLocalizeInfo info;
  if (info.LoadEncodedFile(path.c_str(), qsb::kLocalizeKey) != CLocalizeInfo::kOk) return 0;
  CTextRasterizer::CodePageToCharset(static_cast<UINT>(info.GetCodePage()));
  const std::string& title = info.GetTitle();
  win32::ProfileFilePath(kRegistryKey, title);
  for (const auto& setting : kSettings) {
    DWORD type = 0;
    std::string bytes;
    win32::ProfileGetValue(kRegistryKey, title, setting[0], setting[1], &type, &bytes);
  }
  return 0;
}
