#include "render/QSTextureCreator.h"

#include <cstring>

#include "core/ByteReader.h"
#include "render/DX3DDevice.h"
#include "render/TextureFormats.h"
#include "render/XFTX2File.h"

int CQSTextureCreator::ChooseEntry(const SMftfDirectory& directory) {
  if (!m_device || directory.flags != 0) return -1;
  for (DWORD wanted : {texfmt::kP8, texfmt::kA8R8G8B8}) {
    for (std::size_t i = 0; i < directory.entries.size(); ++i)
      if (directory.entries[i].format == wanted) return static_cast<int>(i);
  }
  return -1;
}

BOOL CQSTextureCreator::ReadData(IFile* file, CDataBlock& block) {
  if (!CTextureCreator::ReadData(file, block)) return FALSE;
  return ConvertForDevice(block, GetTextureFormatSnapshot(), m_noCompression);
}

namespace {

// A new "XFTX" file of the source's images in DXT3: each level of each frame
// compressed through the surface conversion.
BOOL ConvertToDxt3(const CTextureFile& source, CDataBlock& out) {
  CDataBlock header;
  const DWORD headerSize = WriteXftxHeader(source, header, texfmt::kDXT3);
  if (headerSize == 0) return FALSE;
  const DWORD levelBytes = LayoutXftxLevels(header.GetData(), headerSize, headerSize);
  if (levelBytes == 0 || 0xFFFFFFFFull - headerSize < levelBytes) return FALSE;
  if (!out.Allocate(headerSize + levelBytes)) return FALSE;
  std::memset(out.GetData(), 0, headerSize + levelBytes);
  std::memcpy(out.GetData(), header.GetData(), headerSize);
  StoreU32(out.GetData() + 8, headerSize + levelBytes);
  std::unique_ptr<CXFTX2File> dest = CXFTX2File::Open(out);
  if (!dest) return FALSE;
  for (DWORD i = 0; i < dest->GetImageCount(); ++i) {
    const DWORD frames = std::max<DWORD>(dest->GetFrameCount(i), 1);
    for (DWORD f = 0; f < frames; ++f) {
      for (DWORD l = 0; l < dest->GetLevelCount(i); ++l) {
        BYTE* bits = const_cast<BYTE*>(dest->GetLevelData(i, l, f));
        if (!bits || !ConvertLevel(source, i, l, f, texfmt::kDXT3, bits, dest->GetLevelPitch(i, l) * 4,
                                   dest->GetLevelSize(i, l)))
          return FALSE;
      }
    }
  }
  return TRUE;
}

// Fills the levels of images that the 16- and 32-bit converters leave alone
// (sources other than P8 and A8R8G8B8, such as DXT data on a device without
// DXT) through the surface conversion.
BOOL FillOtherSources(const CTextureFile& source, DWORD target, CDataBlock& out) {
  std::unique_ptr<CXFTX2File> dest = CXFTX2File::Open(out);
  if (!dest) return FALSE;
  for (DWORD i = 0; i < source.GetImageCount(); ++i) {
    const DWORD format = source.GetD3DFormat(i);
    if (format == texfmt::kP8 || format == texfmt::kA8R8G8B8) continue;
    const DWORD frames = std::max<DWORD>(dest->GetFrameCount(i), 1);
    for (DWORD f = 0; f < frames; ++f) {
      for (DWORD l = 0; l < dest->GetLevelCount(i); ++l) {
        BYTE* bits = const_cast<BYTE*>(dest->GetLevelData(i, l, f));
        if (!bits || !ConvertLevel(source, i, l, f, target, bits, dest->GetLevelPitch(i, l), dest->GetLevelSize(i, l)))
          return FALSE;
      }
    }
  }
  return TRUE;
}

// Whether every image's top level is whole 4 x 4 blocks: a device takes a
// DXT texture only then.
bool TopLevelsAreWholeBlocks(const CTextureFile& source) {
  for (DWORD i = 0; i < source.GetImageCount(); ++i)
    if (source.GetWidth(i, 0) % 4 != 0 || source.GetHeight(i, 0) % 4 != 0) return false;
  return true;
}

}  // namespace

BOOL CQSTextureCreator::ConvertForDevice(CDataBlock& block, const STextureFormatRecord& formats, BOOL noCompression) {
  std::unique_ptr<CXFTX2File> source = CXFTX2File::Open(block);
  if (!source) return FALSE;
  // A top level that is not whole blocks stays uncompressed, rather than
  // making a texture the device refuses.
  const bool compress = !noCompression && formats.dxt3 && TopLevelsAreWholeBlocks(*source);
  if (compress && source->GetImageCount() > 0 && source->GetD3DFormat(0) == texfmt::kDXT3) return TRUE;
  const DWORD target = compress ? texfmt::kDXT3 : ChooseUncompressedFormat(formats);
  CDataBlock out;
  BOOL ok;
  if (target == texfmt::kDXT3)
    ok = ConvertToDxt3(*source, out);
  else
    ok = ConvertTextureFile(*source, target, out) && FillOtherSources(*source, target, out);
  if (!ok) return FALSE;
  block = out;
  return TRUE;
}
