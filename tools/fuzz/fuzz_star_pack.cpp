// The star pack (data file 36, "PRES" of the star block "SVD " and the star
// texture), read with the star's buffer on the recording device.
#include <cstddef>
#include <cstdint>

#include "core/WinMemFile.h"
#include "render/QSTextureCreator.h"
#include "sky/Star.h"
#include "tools/fuzz/FuzzDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CQSTextureCreator creator(qsbfuzz::Device());
  for (BOOL perVertexSize : {FALSE, TRUE}) {
    CWinMemFile pack(data, static_cast<DWORD>(size));
    CStar stars;
    if (stars.CreateFromFile(qsbfuzz::Device(), &creator, pack, FALSE, perVertexSize))
      stars.Update(35.0f, 6.0f, 0.9f, 0.1f);
    stars.Release(qsbfuzz::Device());
  }
  return 0;
}
