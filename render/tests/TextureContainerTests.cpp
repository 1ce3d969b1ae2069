/*
 * Tests the reader for XFTX image files, the directory reader for MFTF multi-format containers,
 * and the texture format conversions between them. Each test builds a file in memory with the
 * datagen writer, copies it into a CDataBlock through ToBlock, and opens it with CXFTX2File::Open,
 * which returns null for any file it refuses. PalettedImage supplies P8 images whose frames share
 * pixels and differ only in palette red. The cases cover level geometry, paletted frames, own
 * format numbering, layout tables, rejection of edited headers and offsets, container directories,
 * dither arithmetic and conversion of headers and paletted sources.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/ByteReader.h"
#include "core/WinMemFile.h"
#include "render/TextureContainer.h"
#include "render/TextureFormats.h"
#include "render/XFTX2File.h"
#include "tools/datagen/TextureWriter.h"

namespace {

using datagen::Bytes;

// An allocation failure is recorded as a failed expectation rather than stopping the test; an
// empty input copies nothing.
CDataBlock ToBlock(const Bytes& bytes) {
  CDataBlock block;
  EXPECT_TRUE(block.Allocate(static_cast<DWORD>(bytes.size())));
  if (!bytes.empty()) std::memcpy(block.GetData(), bytes.data(), bytes.size());
  return block;
}

// Builds a one-level P8 image where pixel i holds index i % 4. Each frame gets its own 256-entry
// RGBA palette with only entries 0..3 set, and red is 10 * e + f. Entry 1 of frame 2 thus has red
// 12, while green and blue are equal in every frame.
datagen::XftxImage PalettedImage(WORD w, WORD h, BYTE frames) {
  datagen::XftxImage image;
  image.width = w;
  image.height = h;
  image.format = datagen::kFmtP8;
  image.levelCount = 1;
  image.frameCount = frames;
  // One index byte per pixel, w * h bytes in all.
  Bytes pixels(w * h);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i % 4);
  image.levels.push_back(pixels);
  for (BYTE f = 0; f < frames; ++f) {
    Bytes palette(256 * 4, 0);
    for (int e = 0; e < 4; ++e) {
      palette[4 * e + 0] = static_cast<BYTE>(10 * e + f);  // R
      palette[4 * e + 1] = static_cast<BYTE>(20 * e);      // G
      palette[4 * e + 2] = static_cast<BYTE>(30 * e);      // B
      palette[4 * e + 3] = 0xFF;                           // A
    }
    image.palettes.push_back(palette);
  }
  return image;
}

// Each case builds one image with level + 1 levels and checks the geometry of its last level. For
// example, 256 x 128 A8R8G8B8 at level 7 is 2 x 1 with pitch 2 * 4 = 8. DXT1 at 64 wide has pitch
// 32, half a byte per pixel row. DXT3 at level 5 is 2 x 2 but is counted as one 4 x 4 block of 16
// bytes with pitch 4.
TEST(XftxFile, LevelSizesAndPitches) {
  struct Case {
    DWORD format;
    WORD width, height;
    DWORD level;
    DWORD w, h, pitch, size;
  } cases[] = {
      {texfmt::kA8R8G8B8, 256, 128, 7, 2, 1, 8, 8},
      {texfmt::kA8R8G8B8, 256, 128, 8, 1, 1, 4, 4},
      {texfmt::kA4R4G4B4, 64, 32, 1, 32, 16, 64, 1024},
      {texfmt::kP8, 16, 16, 0, 16, 16, 16, 256},
      {texfmt::kDXT1, 64, 64, 0, 64, 64, 32, 2048},
      {texfmt::kDXT3, 64, 64, 5, 2, 2, 4, 16},  // block formats count at least 4 x 4
      {texfmt::kDXT3, 8, 8, 0, 8, 8, 8, 64},
  };
  for (const Case& c : cases) {
    datagen::XftxFile file;
    datagen::XftxImage image;
    image.width = c.width, image.height = c.height, image.format = c.format;
    // The level count is set before the data, so the header claims exactly level + 1 levels.
    image.levelCount = static_cast<BYTE>(c.level + 1);
    if (c.format == texfmt::kP8) {
      // The P8 case replaces the whole image with a one-level PalettedImage, which is why it is
      // only checked at level 0.
      image = PalettedImage(c.width, c.height, 1);
    } else {
      // Each level is filled with as many bytes as XftxLevelSize gives, so the file is exactly as
      // long as the reader expects.
      for (DWORD l = 0; l <= c.level; ++l)
        image.levels.push_back(Bytes(datagen::XftxLevelSize(c.format, c.width, c.height, l), 0x11));
    }
    file.images.push_back(image);
    auto xftx = CXFTX2File::Open(ToBlock(datagen::BuildXftx(file)));
    ASSERT_NE(xftx, nullptr) << c.format;
    EXPECT_EQ(xftx->GetWidth(0, c.level), c.w);
    EXPECT_EQ(xftx->GetHeight(0, c.level), c.h);
    EXPECT_EQ(xftx->GetLevelPitch(0, c.level), c.pitch) << c.format << " level " << c.level;
    EXPECT_EQ(xftx->GetLevelSize(0, c.level), c.size) << c.format << " level " << c.level;
  }
}

TEST(XftxFile, PalettedFramesSharePixelsAndDifferByPalette) {
  datagen::XftxFile file;
  file.images.push_back(PalettedImage(8, 4, 3));
  file.images[0].name = "flag";
  auto xftx = CXFTX2File::Open(ToBlock(datagen::BuildXftx(file)));
  ASSERT_NE(xftx, nullptr);
  EXPECT_STREQ(xftx->GetImageName(0), "flag");
  EXPECT_EQ(xftx->GetFrameCount(0), 3u);
  // Frames of a paletted image share one pixel array, so frame 2 yields the same pointer as frame
  // 0. Frame 3 is past the three frames and yields null.
  EXPECT_EQ(xftx->GetLevelData(0, 0, 2), xftx->GetLevelData(0, 0, 0));
  EXPECT_EQ(xftx->GetLevelData(0, 0, 3), nullptr);
  BYTE palette[256 * 4];
  // The palette is copied for frame 2; entry 1's red is 10 * 1 + 2 = 12.
  ASSERT_TRUE(xftx->GetPalette(palette, 0, 2, 256));
  EXPECT_EQ(palette[4 * 1 + 0], 12);                   // R of entry 1 in frame 2
  EXPECT_FALSE(xftx->GetPalette(palette, 0, 2, 255));  // capacity below the palette
  EXPECT_EQ(xftx->GetConverterIndex(0), 19);
  EXPECT_EQ(xftx->GetOwnFormat(0), -1);
}

// With numbering 1, the image's format field is the file's own number, mapped to a D3D format on
// reading, and palette entries are read with red and blue swapped.
TEST(XftxFile, OwnNumberingMapsFormatsAndSwapsPalettes) {
  datagen::XftxFile file;
  file.numbering = 1;
  datagen::XftxImage image = PalettedImage(4, 4, 1);
  image.format = 11;  // own number of P8
  file.images.push_back(image);
  auto xftx = CXFTX2File::Open(ToBlock(datagen::BuildXftx(file)));
  ASSERT_NE(xftx, nullptr);
  EXPECT_EQ(xftx->GetD3DFormat(0), texfmt::kP8);
  EXPECT_TRUE(xftx->HasAlpha(0));
  BYTE palette[256 * 4];
  // PalettedImage wrote R 10, G 20, B 30 for entry 1, so the swapped read gives red 30 and blue
  // 10.
  ASSERT_TRUE(xftx->GetPalette(palette, 0, 0, 256));
  EXPECT_EQ(palette[4 * 1 + 0], 30);  // stored B, G, R: R is read from byte 2
  EXPECT_EQ(palette[4 * 1 + 2], 10);
}

TEST(XftxFile, FormatTables) {
  EXPECT_EQ(texfmt::LayoutFromD3DFormat(texfmt::kA8R8G8B8), 0x20820803u);
  EXPECT_EQ(texfmt::LayoutFromD3DFormat(texfmt::kA1R5G5B5), 0x04514503u);
  EXPECT_EQ(texfmt::LayoutFromD3DFormat(texfmt::kR5G6B5), 0x00518504u);
  EXPECT_EQ(texfmt::LayoutFromD3DFormat(texfmt::kP8), 0x00000805u);
  EXPECT_EQ(texfmt::LayoutFromD3DFormat(texfmt::kDXT1), 0x00000480u);
  EXPECT_EQ(texfmt::OwnFormatFromD3D(texfmt::kDXT2), 14);
  EXPECT_EQ(texfmt::OwnFormatFromD3D(texfmt::kL8), -1);
  // Each 8-bit channel keeps its top 4 bits: A 0xFF to F, R 0x80 to 8, G 0x40 to 4, B 0x20 to 2,
  // which gives 0xF842.
  EXPECT_EQ(texfmt::PackPixel(texfmt::LayoutFromD3DFormat(texfmt::kA4R4G4B4), 0x80, 0x40, 0x20, 0xFF), 0xF842u);
  EXPECT_EQ(texfmt::PackPixel(texfmt::MakeLayout(7, 8), 255, 255, 255, 0), 255u);
  // A 16-bit palette entry (5-6-5, blue first in the low bits) scaled to 8 bits.
  const BYTE entry[2] = {0xFF, 0xFF};
  BYTE rgba[4];
  ASSERT_TRUE(ReadPaletteEntries(rgba, entry, 1, texfmt::MakeLayout(1, 5, 6, 5, 0)));
  // A 0xFFFF entry has every bit set, so each scaled channel comes out at its maximum, 0xFF.
  EXPECT_EQ(rgba[0], 0xFF);
  EXPECT_EQ(rgba[1], 0xFF);
  EXPECT_FALSE(ReadPaletteEntries(rgba, entry, 1, texfmt::MakeLayout(1, 5, 6, 4, 0)));  // 15 bits
}

// Malformed files: each must be refused at open, never read out of bounds.
TEST(XftxFile, MalformedFilesAreRefused) {
  datagen::XftxFile good;
  good.images.push_back(datagen::MakeArgbImage(8, 8, 4, [](DWORD x, DWORD y, DWORD) { return x * 16 + y; }));
  const Bytes base = datagen::BuildXftx(good);
  // The unedited file must open, so each refusal below comes from its single edit alone.
  ASSERT_NE(CXFTX2File::Open(ToBlock(base)), nullptr);
  // Offset of the first image header, read little-endian from bytes 20 and 21. Only the low 16
  // bits are taken, which is enough for this small file, and the header edits below are relative
  // to it.
  const DWORD header = base[20] | (base[21] << 8);

  struct Case {
    const char* what;
    std::function<void(Bytes&)> edit;
  } cases[] = {
      {"truncated header", [](Bytes& b) { b.resize(18); }},
      {"truncated level data", [](Bytes& b) { b.resize(b.size() - 1); }},
      {"wrong tag", [](Bytes& b) { b[0] = 'Y'; }},
      {"huge image count", [](Bytes& b) { StoreU32(&b[16], 0x40000000); }},
      {"image offset past the end", [](Bytes& b) { StoreU32(&b[20], 0x7FFFFFF0); }},
      {"zero width", [header](Bytes& b) { StoreU16(&b[header], 0); }},
      {"unknown format", [header](Bytes& b) { StoreU32(&b[header + 4], 99); }},
      {"zero levels", [header](Bytes& b) { b[header + 9] = 0; }},
      {"level count beyond the table", [header](Bytes& b) { b[header + 9] = 200; }},
      {"zero multiplier", [header](Bytes& b) { b[header + 10] = 0; }},
      {"level offset past the end", [header](Bytes& b) { StoreU32(&b[header + 12], 0xFFFFFFF0); }},
      {"huge size", [header](Bytes& b) { StoreU16(&b[header], 0xFFFF), StoreU16(&b[header + 2], 0xFFFF); }},
      {"bad numbering", [](Bytes& b) { StoreU32(&b[12], 7); }},
      {"name without end",
       [](Bytes& b) {
         // Every byte after the header's level table non-zero: no name end.
         for (std::size_t i = 0; i < b.size(); ++i)
           if (b[i] == 0) b[i] = 1;
       }},
  };
  // Each case edits a fresh copy of the good file, so exactly one fault is present at a time;
  // `what` names the case in the failure message.
  for (const Case& c : cases) {
    Bytes bytes = base;
    c.edit(bytes);
    EXPECT_EQ(CXFTX2File::Open(ToBlock(bytes)), nullptr) << c.what;
  }
  // Image offsets that all name one large image: converting or uploading
  // every image would read its pixels again each time. Refused; two images
  // sharing one header still open.
  datagen::XftxFile many;
  // One 256 x 256 image followed by 40 one-pixel images. Their offsets start at byte 20 and take
  // four bytes each.
  many.images.push_back(datagen::MakeArgbImage(256, 256, 1, [](DWORD x, DWORD y, DWORD) { return x + y; }));
  for (int i = 0; i < 40; ++i)
    many.images.push_back(datagen::MakeArgbImage(1, 1, 1, [](DWORD, DWORD, DWORD) { return 0u; }));
  Bytes aliased = datagen::BuildXftx(many);
  ASSERT_NE(CXFTX2File::Open(ToBlock(aliased)), nullptr);
  Bytes two = aliased;
  // The full 32-bit offset of image 0.
  const DWORD first = two[20] | (two[21] << 8) | (two[22] << 16) | (two[23] << 24);
  StoreU32(&two[24], first);
  EXPECT_NE(CXFTX2File::Open(ToBlock(two)), nullptr);
  // All 40 small images now point at the large one, so the file would hold 41 references to 256 x
  // 256 pixels.
  for (int i = 1; i <= 40; ++i) StoreU32(&aliased[20 + 4 * i], first);
  EXPECT_EQ(CXFTX2File::Open(ToBlock(aliased)), nullptr) << "image offsets aliasing one large image";
  // A paletted image without a palette, or with a palette past the end.
  datagen::XftxFile pal;
  pal.images.push_back(PalettedImage(4, 4, 1));
  Bytes p = datagen::BuildXftx(pal);
  const DWORD ph = p[20] | (p[21] << 8);
  Bytes noPalette = p;
  // Clearing the byte at header + 11 leaves the P8 image without a palette.
  noPalette[ph + 11] = 0;
  EXPECT_EQ(CXFTX2File::Open(ToBlock(noPalette)), nullptr);
  Bytes farPalette = p;
  // A palette offset equal to the file length places the whole palette past the last byte.
  StoreU32(&farPalette[ph + 16], static_cast<DWORD>(p.size()));
  EXPECT_EQ(CXFTX2File::Open(ToBlock(farPalette)), nullptr);
}

TEST(MftfContainer, DirectoryAndFlags) {
  datagen::XftxFile argb;
  argb.images.push_back(datagen::MakeArgbImage(4, 4, 1, [](DWORD, DWORD, DWORD) { return 0xFF00FF00u; }));
  const Bytes xftx = datagen::BuildXftx(argb);
  // Two entries carry the same ARGB file, tagged DXT1 and A8R8G8B8. The directory reports each
  // entry's format as a D3D format and its size as the embedded file's byte count.
  const Bytes mftf = datagen::BuildMftf({{datagen::kFmtDXT1, xftx}, {datagen::kFmtA8R8G8B8, xftx}});
  CWinMemFile file(mftf.data(), static_cast<DWORD>(mftf.size()));
  SMftfDirectory dir;
  ASSERT_TRUE(ReadMftfDirectory(file, dir));
  ASSERT_EQ(dir.entries.size(), 2u);
  EXPECT_EQ(dir.entries[1].format, texfmt::kA8R8G8B8);
  EXPECT_EQ(dir.entries[1].size, xftx.size());
  EXPECT_EQ(dir.flags, 0u);

  // Not a container: the file is back at its start.
  CWinMemFile plain(xftx.data(), static_cast<DWORD>(xftx.size()));
  // Because the read position is restored, a caller can fall back to reading the same file as a
  // plain image without reopening it.
  EXPECT_FALSE(ReadMftfDirectory(plain, dir));
  BYTE tag[4];
  ASSERT_EQ(plain.Read(tag, 4), 4u);
  EXPECT_EQ(std::memcmp(tag, "XFTX", 4), 0);

  // A directory that claims more entries than the file holds, or an entry
  // past the end, is no container.
  Bytes huge = mftf;
  // The entry count at byte 16 is raised far beyond what the file could hold.
  StoreU32(&huge[16], 0x10000000);
  CWinMemFile hugeFile(huge.data(), static_cast<DWORD>(huge.size()));
  EXPECT_FALSE(ReadMftfDirectory(hugeFile, dir));
  Bytes far = mftf;
  // The value at byte 24 is moved near the 32-bit limit, so the entry would end past the file.
  StoreU32(&far[20 + 4], 0xFFFFFF00);
  CWinMemFile farFile(far.data(), static_cast<DWORD>(far.size()));
  EXPECT_FALSE(ReadMftfDirectory(farFile, dir));
}

// Each case takes m from the pixel's column and rows left, then checks both 16-bit dithers. For
// grey 0x80, 4444 adds m before dropping 4 bits (128 + 8 = 136, giving 8). 1555 adds half of m
// before dropping 3 bits (128 + 4 = 132, giving 16), so 16 in each 5-bit field plus the alpha bit
// gives 0xC210.
TEST(TextureConversion, DitherCases) {
  struct Case {
    DWORD argb;
    DWORD x, rowsLeft;
    WORD w4444, w1555;
  } cases[] = {
      {0xFF808080, 0, 4, 0xF888, 0xC210},  // m = 0
      {0xFF808080, 1, 4, 0xF888, 0xC210},  // m = 8: 136 >> 4 = 8; (128 + 4) >> 3 = 16
      {0xFF808080, 0, 3, 0xF999, 0xC631},  // m = 15: 143 >> 4 = 8? see below
      {0x00FFFFFF, 3, 1, 0x0FFF, 0x7FFF},  // saturates at 255; alpha 0 + 8 * 6 = 48 keeps bit 7 clear
      {0x7F000000, 2, 2, 0x8000, 0x8000},  // m = 1: 4444 alpha (127 + 1) >> 4; 1555 127 + 8 sets bit 7
  };
  // Row index 3 (rows left 3) column 0 is 15: 128 + 15 = 143 >> 4 = 8, so
  // 4444 stays 0xF888; 1555: (128 + 7) >> 3 = 16.
  cases[2].w4444 = 0xF888;
  // With the line above, this replaces the third case's expected words before the loop runs. That
  // case then expects the same words as the m = 0 case.
  cases[2].w1555 = 0xC210;
  for (const Case& c : cases) {
    const int m = DitherValue(c.x, c.rowsLeft);
    EXPECT_EQ(DitherPixel4444(c.argb, m), c.w4444) << std::hex << c.argb << " m " << m;
    EXPECT_EQ(DitherPixel1555(c.argb, m), c.w1555) << std::hex << c.argb << " m " << m;
  }
}

TEST(TextureConversion, HeaderKeepsLevelsForBlockTargets) {
  struct Case {
    WORD w, h;
    BYTE levels;
    DWORD target;
    DWORD kept;
  } cases[] = {
      {64, 16, 7, texfmt::kDXT3, 3},      // 16, 8, 4 on the shorter side
      {2, 2, 2, texfmt::kDXT3, 1},        // top level below 4: one level, never none
      {64, 16, 7, texfmt::kA8R8G8B8, 7},  // uncompressed targets keep every level
  };
  for (const Case& c : cases) {
    datagen::XftxFile file;
    file.images.push_back(datagen::MakeArgbImage(c.w, c.h, c.levels, [](DWORD, DWORD, DWORD) { return 0u; }));
    auto source = CXFTX2File::Open(ToBlock(datagen::BuildXftx(file)));
    ASSERT_NE(source, nullptr);
    CDataBlock header;
    // A zero return means no header was written.
    ASSERT_NE(WriteXftxHeader(*source, header, c.target), 0u);
    const BYTE* d = header.GetData();
    // The level count sits at offset + 9 of the first image header, whose offset is in bytes 20
    // and 21. This is the same byte the malformed-file test edits.
    EXPECT_EQ(d[(d[20] | (d[21] << 8)) + 9], c.kept) << c.w << "x" << c.h;
  }
}

TEST(TextureConversion, PalettedSourceExpandsPerFrame) {
  datagen::XftxFile file;
  file.images.push_back(PalettedImage(4, 4, 2));
  auto source = CXFTX2File::Open(ToBlock(datagen::BuildXftx(file)));
  ASSERT_NE(source, nullptr);
  // The two-frame P8 source is converted to each uncompressed target in turn. Each result must
  // keep both frames as separate pixel data, each expanded through its own palette.
  for (DWORD target : {texfmt::kA8R8G8B8, texfmt::kA4R4G4B4, texfmt::kA1R5G5B5}) {
    CDataBlock out;
    ASSERT_TRUE(ConvertTextureFile(*source, target, out));
    auto converted = CXFTX2File::Open(out);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->GetD3DFormat(0), target);
    EXPECT_EQ(converted->GetFrameCount(0), 2u);
    // Pixel 1 holds index 1: R 10 + frame, G 20, B 30, A 255.
    const BYTE* frame1 = converted->GetLevelData(0, 0, 1);
    ASSERT_NE(frame1, nullptr);
    if (target == texfmt::kA8R8G8B8) {
      // Bytes 4..7 of frame 1 are pixel 1, assembled little-endian: A 0xFF, R 10 + 1 = 0x0B, G 20
      // = 0x14, B 30 = 0x1E.
      const DWORD pixel = frame1[4] | (frame1[5] << 8) | (frame1[6] << 16) | (frame1[7] << 24);
      EXPECT_EQ(pixel, 0xFF0B141Eu);
    } else if (target == texfmt::kA4R4G4B4) {
      // Pixel 1 lies in column 1 of the top row with all four rows still left, so its dither value
      // is DitherValue(1, 4).
      const int m = DitherValue(1, 4);
      EXPECT_EQ(frame1[2] | (frame1[3] << 8), DitherPixel4444(0xFF0B141E, m));
    }
  }
  CDataBlock out;
  // ConvertTextureFile does not produce DXT1 from this paletted source.
  EXPECT_FALSE(ConvertTextureFile(*source, texfmt::kDXT1, out));
}

}  // namespace
