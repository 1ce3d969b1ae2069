// The music container ("VOVS" header, Ogg Vorbis payload with its first 256
// bytes scrambled), opened from a file by the stream library's source and
// decoded for a while, with a seek to the loop start as the loop does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sndstr/SndStrSource.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  sndstr::SndStrSource source;
  if (FAILED(source.OpenPath(path.c_str(), 0))) return 0;
  std::vector<BYTE> pcm(16384);
  for (int i = 0; i < 8; ++i) {
    DWORD bytes = static_cast<DWORD>(pcm.size());
    if (FAILED(source.ReadPcm(pcm.data(), bytes)) || bytes == 0) break;
  }
  source.Seek(source.LoopStartFrame());
  DWORD bytes = static_cast<DWORD>(pcm.size());
  source.ReadPcm(pcm.data(), bytes);
  return 0;
}
