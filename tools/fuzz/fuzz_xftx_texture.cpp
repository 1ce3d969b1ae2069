// The image file "XFTX" (images, mip levels, frames, palettes): opened over a
// block, every level and palette looked up, then converted for devices of
// three abilities as the texture reader thread does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/QSTextureCreator.h"
#include "render/TextureFormatTable.h"
#include "render/XFTX2File.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  CDataBlock block = qsbfuzz::ToBlock(data, size);
  // Open returns null when the block is refused, which ends the run before any lookup.
  std::unique_ptr<CXFTX2File> file = CXFTX2File::Open(block);
  if (!file) return 0;
  std::vector<BYTE> palette;
  for (DWORD image = 0; image < file->GetImageCount(); ++image) {
    file->GetImageName(image);
    file->HasAlpha(image);
    file->GetD3DFormat(image);
    // Every frame of every level is fetched, so the frame count of the image is checked against
    // the data of each level, not only the first.
    for (DWORD level = 0; level < file->GetLevelCount(image); ++level) {
      file->GetWidth(image, level);
      file->GetHeight(image, level);
      file->GetLevelPitch(image, level);
      for (DWORD frame = 0; frame < file->GetFrameCount(image); ++frame) file->GetLevelData(image, level, frame);
    }
    if (file->IsPaletted(image)) {
      // The buffer holds 256 four-byte entries, and its size is passed with each call, so the
      // reader is given the room it may fill.
      palette.resize(256 * 4);
      for (DWORD frame = 0; frame < file->GetFrameCount(image); ++frame)
        file->GetPalette(palette.data(), image, frame, static_cast<DWORD>(palette.size()));
    }
  }
  // The opened file is dropped before conversion; each conversion below starts again from the raw
  // input bytes.
  file.reset();
  STextureFormatRecord all;
  // Four device profiles are tried in turn: every format, every format with compression turned
  // off, only the two 16-bit formats, and the 16-bit profile with textureSize set to 2 and no
  // compression.
  all.p8 = all.a8r8g8b8 = all.a4r4g4b4 = all.a1r5g5b5 = all.dxt3 = 1;
  STextureFormatRecord sixteen;
  sixteen.a4r4g4b4 = sixteen.a1r5g5b5 = 1;
  STextureFormatRecord low = sixteen;
  low.textureSize = 2;
  for (const auto& [formats, noCompression] :
       {std::pair{all, FALSE}, std::pair{all, TRUE}, std::pair{sixteen, FALSE}, std::pair{low, TRUE}}) {
    // Each profile gets its own block made from the original input, so no conversion starts from a
    // previous one's block.
    CDataBlock copy = qsbfuzz::ToBlock(data, size);
    CQSTextureCreator::ConvertForDevice(copy, formats, noCompression);
  }
  return 0;
}
