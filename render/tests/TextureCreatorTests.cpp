// Texture resources and their creators: the reader-thread conversion into a
// format for the device and the settings (pure, over the snapshot of the
// format table), and on the stand-in device the texture built from a file
// (first level, mip levels, palettes), slots, applying images to stages and
// the choice of a multi-format container's entry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/WinMemFile.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "platform/d3dx9/SurfaceConversion.h"
#include "render/TextureFormats.h"
#include "render/XFTX2File.h"
#include "render/tests/ModelDeviceFixture.h"

namespace {

using datagen::Bytes;

// Square P8 image whose pixels all use entry 1. Entry 1 has red 0xF0 in frame 0 and 0x20 in later
// frames, with G 0x80, B 0x10 and A 0xFF. A decoded frame 0 pixel is therefore 0xFFF08010, and
// frame 1 is 0xFF208010.
datagen::XftxImage Paletted(WORD size, BYTE frames) {
  datagen::XftxImage image;
  image.width = image.height = size;
  image.format = datagen::kFmtP8;
  image.levelCount = 1;
  image.frameCount = frames;
  image.levels.push_back(Bytes(size * size, 1));  // every pixel entry 1
  for (BYTE f = 0; f < frames; ++f) {
    Bytes palette(256 * 4, 0);
    palette[4] = static_cast<BYTE>(f ? 0x20 : 0xF0), palette[5] = 0x80, palette[6] = 0x10, palette[7] = 0xFF;
    image.palettes.push_back(palette);
  }
  return image;
}

datagen::XftxImage Plain(WORD size, BYTE levels, DWORD argb) {
  return datagen::MakeArgbImage(size, size, levels, [argb](DWORD, DWORD, DWORD) { return argb; });
}

CDataBlock FileOf(std::vector<datagen::XftxImage> images) {
  datagen::XftxFile file;
  file.images = std::move(images);
  return rendertest::ToBlock(datagen::BuildXftx(file));
}

// P8 is unsupported and the three uncompressed formats are supported; DXT3 is as asked. The
// texture size and memory feed the uncompressed choice.
STextureFormatRecord Formats(bool dxt3, DWORD textureSize = 0, DWORD memoryMB = 64) {
  STextureFormatRecord r;
  r.textureSize = textureSize;
  r.p8 = 0, r.a8r8g8b8 = r.a4r4g4b4 = r.a1r5g5b5 = 1, r.dxt3 = dxt3 ? 1 : 0;
  r.videoMemoryMB = memoryMB;
  return r;
}

// The ARGB value of pixel (0, 0) of level `level`, frame `frame`, image 0.
DWORD FirstPixel(const CDataBlock& block, DWORD level = 0, DWORD frame = 0) {
  // 0xDEADBEEF is returned when the file will not open or decoding fails; no expected pixel in
  // these tests uses that value.
  std::unique_ptr<CXFTX2File> file = CXFTX2File::Open(block);
  if (!file) return 0xDEADBEEF;
  surface::Image image;
  image.format = file->GetD3DFormat(0);
  image.bits = const_cast<BYTE*>(file->GetLevelData(0, level, frame));
  image.size = file->GetLevelSize(0, level);
  // The file gives DXT3 pitch per pixel row, and the decoder gets four times that, one row of 4 x
  // 4 blocks. For example, 16 wide gives pitch 16 and a block row of 64 bytes.
  image.pitch = file->GetLevelPitch(0, level) * (image.format == texfmt::kDXT3 ? 4 : 1);
  image.width = file->GetWidth(0, level);
  image.height = file->GetHeight(0, level);
  std::vector<uint32_t> argb;
  const surface::Rect whole{0, 0, static_cast<int32_t>(image.width), static_cast<int32_t>(image.height)};
  if (surface::Decode(image, whole, nullptr, &argb) != surface::Result::kOk || argb.empty()) return 0xDEADBEEF;
  return argb[0];
}

// All four bytes are compared, alpha included.
bool Near(DWORD a, DWORD b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

// The tolerances follow the target. DXT3 allows 12 for block rounding, and A4R4G4B4 allows 17, one
// 4-bit step of 255 / 15. The two A4R4G4B4 cases reach that format through textureSize 2, and
// through textureSize 1 with 32 MB, as in the UncompressedChoice table.
TEST(TextureConversionForDevice, TargetsBySettingsAndDevice) {
  struct Case {
    const char* name;
    std::vector<datagen::XftxImage> images;
    STextureFormatRecord formats;
    BOOL noCompression;
    DWORD format;  // of the result
    DWORD pixel;   // pixel (0, 0) of the first level, frame `frame`
    DWORD frame;
    int tolerance;
  } cases[] = {
      {"P8 becomes DXT3", {Paletted(8, 2)}, Formats(true), 0, texfmt::kDXT3, 0xFF208010, 1, 12},
      {"no compression, low size: A4R4G4B4",
       {Paletted(8, 2)},
       Formats(true, 2),
       1,
       texfmt::kA4R4G4B4,
       0xFFF08010,
       0,
       17},
      {"no DXT3: the uncompressed choice",
       {Plain(8, 1, 0xFF336699)},
       Formats(false),
       0,
       texfmt::kA8R8G8B8,
       0xFF336699,
       0,
       0},
      {"normal size, little memory: A4R4G4B4 first",
       {Plain(8, 1, 0xFF336699)},
       Formats(false, 1, 32),
       0,
       texfmt::kA4R4G4B4,
       0xFF336699,
       0,
       17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDataBlock block = FileOf(c.images);
    // The block is rewritten in place, then reopened to check its format and first pixel.
    ASSERT_TRUE(CQSTextureCreator::ConvertForDevice(block, c.formats, c.noCompression));
    std::unique_ptr<CXFTX2File> file = CXFTX2File::Open(block);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetD3DFormat(0), c.format);
    EXPECT_TRUE(Near(FirstPixel(block, 0, c.frame), c.pixel, c.tolerance))
        << std::hex << FirstPixel(block, 0, c.frame) << " for " << c.pixel;
  }
}

TEST(TextureConversionForDevice, DxtDataIsKeptOnlyWhenCompressionIsAllowedAndSupported) {
  CDataBlock dxt = FileOf({Plain(16, 3, 0xFF4080C0)});
  ASSERT_TRUE(CQSTextureCreator::ConvertForDevice(dxt, Formats(true), 0));
  std::unique_ptr<CXFTX2File> compressed = CXFTX2File::Open(dxt);
  ASSERT_NE(compressed, nullptr);
  ASSERT_EQ(compressed->GetD3DFormat(0), texfmt::kDXT3);
  // All three levels are kept because 16, 8 and 4 are each at least one block wide.
  EXPECT_EQ(compressed->GetLevelCount(0), 3u);  // 16, 8, 4

  // Compression allowed and supported: the very same data.
  CDataBlock same = dxt;
  ASSERT_TRUE(CQSTextureCreator::ConvertForDevice(same, Formats(true), 0));
  // The pointer comparison holds only if the block's data is still the buffer it was copied from.
  EXPECT_EQ(same.GetData(), dxt.GetData());

  // The user forbids compression, or the device has no DXT3: the blocks are
  // decoded into the uncompressed format, not left empty.
  for (auto [formats, noCompression] : {std::pair{Formats(true), 1}, std::pair{Formats(false), 0}}) {
    CDataBlock converted = dxt;
    ASSERT_TRUE(CQSTextureCreator::ConvertForDevice(converted, formats, noCompression));
    std::unique_ptr<CXFTX2File> file = CXFTX2File::Open(converted);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetD3DFormat(0), texfmt::kA8R8G8B8);
    // Each level is decoded and checked, with 12 allowed for DXT3 rounding.
    for (DWORD level = 0; level < file->GetLevelCount(0); ++level)
      EXPECT_TRUE(Near(FirstPixel(converted, level), 0xFF4080C0, 12)) << std::hex << FirstPixel(converted, level);
  }
}

// A top level that is not whole 4 x 4 blocks cannot be a DXT texture on a
// device: such images stay uncompressed (all their levels) even when
// compression is allowed, whatever their source format.
TEST(TextureConversionForDevice, TopLevelsThatAreNotWholeBlocksStayUncompressed) {
  // Both images have 2 levels; 8 x 2 is whole blocks across but not down.
  const struct {
    const char* name;
    datagen::XftxImage image;
  } cases[] = {
      {"2 x 2 A8R8G8B8", Plain(2, 2, 0xFFFF0000)},
      {"8 x 2 A8R8G8B8", datagen::MakeArgbImage(8, 2, 2, [](DWORD, DWORD, DWORD) { return 0xFFFF0000u; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDataBlock block = FileOf({c.image});
    ASSERT_TRUE(CQSTextureCreator::ConvertForDevice(block, Formats(true), 0));
    std::unique_ptr<CXFTX2File> file = CXFTX2File::Open(block);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetD3DFormat(0), texfmt::kA8R8G8B8);
    EXPECT_EQ(file->GetLevelCount(0), 2u);
    EXPECT_TRUE(Near(FirstPixel(block), 0xFFFF0000, 0));
  }
  // Whole blocks still compress.
  CDataBlock whole = FileOf({Plain(4, 1, 0xFFFF0000)});
  ASSERT_TRUE(CQSTextureCreator::ConvertForDevice(whole, Formats(true), 0));
  std::unique_ptr<CXFTX2File> compressed = CXFTX2File::Open(whole);
  ASSERT_NE(compressed, nullptr);
  EXPECT_EQ(compressed->GetD3DFormat(0), texfmt::kDXT3);
}

TEST(TextureConversionForDevice, NotAnImageFileFails) {
  CDataBlock block = rendertest::ToBlock(Bytes(64, 0x55));
  EXPECT_FALSE(CQSTextureCreator::ConvertForDevice(block, Formats(true), 0));
}

// With size 0, A8R8G8B8 is kept even at 16 MB. With size 1, memory decides: 64 keeps A8R8G8B8, 32
// gives A4R4G4B4. Size 2 takes A4R4G4B4 whenever it is supported, else A8R8G8B8. Without A8 and
// A4, A1R5G5B5 is next, and with nothing supported A8R8G8B8 is still returned.
TEST(TextureFormatTable, UncompressedChoice) {
  struct Case {
    DWORD size, memory, a8, a4, a1, expected;
  } cases[] = {
      {0, 16, 1, 1, 1, D3DFMT_A8R8G8B8},  {1, 64, 1, 1, 1, D3DFMT_A8R8G8B8},  {1, 32, 1, 1, 1, D3DFMT_A4R4G4B4},
      {2, 256, 1, 1, 1, D3DFMT_A4R4G4B4}, {2, 256, 1, 0, 1, D3DFMT_A8R8G8B8}, {0, 256, 0, 0, 1, D3DFMT_A1R5G5B5},
      {0, 256, 0, 0, 0, D3DFMT_A8R8G8B8},
  };
  for (const Case& c : cases) {
    STextureFormatRecord r;
    r.textureSize = c.size, r.videoMemoryMB = c.memory, r.a8r8g8b8 = c.a8, r.a4r4g4b4 = c.a4, r.a1r5g5b5 = c.a1;
    EXPECT_EQ(ChooseUncompressedFormat(r), c.expected) << c.size << " " << c.memory;
  }
}

class TextureOnDevice : public modeltest::ModelDeviceTest {
 protected:
  void SetUp() override {
    if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless OpenGL 4.5 here");
  }
};

TEST_F(TextureOnDevice, FirstLevelAndMipLevels) {
  // 32 x 32 with 4 levels, two levels skipped: 8 x 8 with 2 levels, or 1.
  for (BOOL mipMap : {1, 0}) {
    // Skip levels and mipmapping are set on the fixture's creator before each CreateResource, so
    // each pass builds a fresh texture under its own settings.
    textureCreator.SetSkipLevels(2);
    textureCreator.SetMipMap(mipMap);
    CDataBlock block = FileOf({Plain(32, 4, 0xFF102030), Plain(16, 1, 0xFF405060)});
    auto* texture = static_cast<CDXTexture*>(textureCreator.CreateResource(block));
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetImageCount(), 2u);
    IDirect3DTexture9* first = texture->GetD3DTexture(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLevelCount(), mipMap ? 2u : 1u);
    D3DSURFACE_DESC desc{};
    first->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 8u);
    // A one-level image keeps its only level.
    texture->GetD3DTexture(1)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 16u);
    D3DLOCKED_RECT locked;
    // This locks the first level of image 0. Its first texel is still the plain colour, because
    // skipping levels only drops larger levels of one colour.
    ASSERT_TRUE(texture->LockRect(&locked, 0, 0, 0));
    EXPECT_EQ(*static_cast<DWORD*>(locked.pBits), 0xFF102030u);
    texture->UnlockRect(0, 0, 0);
    EXPECT_EQ(texture->Release(), 0);  // its creator destroys it
  }
}

TEST_F(TextureOnDevice, ApplySetsExistingImagesAndFramePalettes) {
  CDataBlock block = FileOf({Plain(4, 1, 0xFF000000), Paletted(4, 2)});
  auto* texture = static_cast<CDXTexture*>(textureCreator.CreateResource(block));
  ASSERT_NE(texture, nullptr);
  d3d9::RecordingDevice* recording = device.StartRecording();
  texture->Apply(&device, 5, 0, 0);  // no such image
  texture->Apply(&device, 0, 1, 3);  // no such frame
  // Neither out-of-range call reaches SetTexture.
  EXPECT_TRUE(recording->CallsOf("SetTexture").empty());
  // Image 1, stage 2, frame 1. The recorder then shows one SetTexture on stage 2 and one palette
  // upload and selection.
  texture->Apply(&device, 1, 2, 1);  // paletted: its one texture, the frame's palette
  EXPECT_EQ(recording->CallsOf("SetTexture"), (std::vector<std::string>{"SetTexture(2, ptr)"}));
  EXPECT_EQ(recording->CallsOf("SetPaletteEntries").size(), 1u);
  EXPECT_EQ(recording->CallsOf("SetCurrentTexturePalette").size(), 1u);
  EXPECT_EQ(texture->PrepareFrame(&device, 1, 0), texture->GetD3DTexture(1));
  // A slot emptied and filled with a shared entry.
  SImageEntry* shared = texture->GetImage(0);
  // Slots share entries by reference count. Placing image 0's entry in slot 1 raises it to 2;
  // emptying slot 0 drops it back to 1 and leaves slot 0 without a texture.
  texture->SetImage(&device, 1, shared);
  EXPECT_EQ(shared->references, 2);
  texture->SetImage(&device, 0, nullptr);
  EXPECT_EQ(shared->references, 1);
  EXPECT_EQ(texture->GetD3DTexture(0), nullptr);
  device.SetTexture(2, nullptr);
  texture->Release();
}

TEST_F(TextureOnDevice, MultiFormatEntryChoice) {
  datagen::XftxFile argb;
  argb.images.push_back(Plain(4, 1, 0xFF00FF00));
  const Bytes xftx = datagen::BuildXftx(argb);
  // Only DXT1 and A1R5G5B5: the application's creator finds nothing; the
  // general one takes the first format the device supports.
  const Bytes mftf = datagen::BuildMftf({{datagen::kFmtDXT1, xftx}, {datagen::kFmtA1R5G5B5, xftx}});
  CDataBlock block;
  CWinMemFile file(mftf.data(), static_cast<DWORD>(mftf.size()));
  EXPECT_FALSE(textureCreator.ReadData(&file, block));
  CTextureCreator general(&device);
  CWinMemFile again(mftf.data(), static_cast<DWORD>(mftf.size()));
  SMftfDirectory directory;
  ASSERT_TRUE(ReadMftfDirectory(again, directory));
  // Entry 0, DXT1, is the first format the device supports. Setting the directory's flags to 1
  // makes the general creator choose no entry (-1).
  EXPECT_EQ(general.ChooseEntry(directory), 0);
  directory.flags = 1;
  EXPECT_EQ(general.ChooseEntry(directory), -1);

  // P8 and A8R8G8B8: the application's creator reads the P8 entry and
  // converts it for the device.
  datagen::XftxFile paletted;
  paletted.images.push_back(Paletted(8, 1));
  const Bytes both =
      datagen::BuildMftf({{datagen::kFmtA8R8G8B8, xftx}, {datagen::kFmtP8, datagen::BuildXftx(paletted)}});
  // A snapshot with DXT3 supported is installed, so the P8 entry read is converted to DXT3. The
  // table is deleted at the end so later tests start without one.
  SetTextureFormatSnapshot(Formats(true));
  CWinMemFile bothFile(both.data(), static_cast<DWORD>(both.size()));
  ASSERT_TRUE(textureCreator.ReadData(&bothFile, block));
  std::unique_ptr<CXFTX2File> read = CXFTX2File::Open(block);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetD3DFormat(0), texfmt::kDXT3);
  EXPECT_EQ(read->GetWidth(0, 0), 8u);
  DeleteTextureFormatTable();
}

TEST_F(TextureOnDevice, OnlyVersion0200WithDirectFormatsIsATexture) {
  datagen::XftxFile file;
  file.images.push_back(Plain(4, 1, 0xFF00FF00));
  file.version = "0100";
  CDataBlock old = rendertest::ToBlock(datagen::BuildXftx(file));
  // A 0100 file, a 0200 file with own numbering, and below a good file without a device, all
  // create nothing.
  EXPECT_EQ(textureCreator.CreateResource(old), nullptr);
  file.version = "0200";
  file.numbering = 1;
  CDataBlock own = rendertest::ToBlock(datagen::BuildXftx(file));
  EXPECT_EQ(textureCreator.CreateResource(own), nullptr);
  textureCreator.SetDevice(nullptr);
  file.numbering = 0;
  CDataBlock good = rendertest::ToBlock(datagen::BuildXftx(file));
  EXPECT_EQ(textureCreator.CreateResource(good), nullptr);  // no device
}

TEST_F(TextureOnDevice, RunTimeTexturesAndEmptySlots) {
  CDXTexture* made = textureCreator.CreateTexture(16, 8, texfmt::LayoutFromD3DFormat(texfmt::kA8R8G8B8));
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->GetImageCount(), 1u);
  D3DSURFACE_DESC desc{};
  made->GetD3DTexture(0)->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(desc.Height, 8u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(made->GetD3DTexture(0)->GetLevelCount(), 1u);
  made->Release();
  EXPECT_EQ(textureCreator.CreateTexture(16, 8, 0), nullptr);  // a layout that stands for no format
  // A texture is made with three empty slots, while a count of zero is refused.
  CDXTexture* empty = textureCreator.NewTexture(3);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetD3DTexture(2), nullptr);
  EXPECT_EQ(textureCreator.NewTexture(0), nullptr);
  empty->Release();
}

TEST_F(TextureOnDevice, FormatTableReadsTheDevice) {
  SetTextureSizeSetting(1);
  InitTextureFormatTable(&device);
  ASSERT_TRUE(IsTextureFormatTableReady());
  const STextureFormatRecord r = GetTextureFormatSnapshot();
  EXPECT_EQ(r.textureSize, 1u);
  EXPECT_EQ(r.a8r8g8b8, 1u);
  EXPECT_EQ(r.dxt3, 1u);
  EXPECT_GT(r.videoMemoryMB, 0u);
  DeleteTextureFormatTable();
  EXPECT_FALSE(IsTextureFormatTableReady());
  UpdateTextureFormatTable(&device);  // outside its life: nothing
  EXPECT_FALSE(IsTextureFormatTableReady());
  // Restores the texture size setting so later tests start from 0.
  SetTextureSizeSetting(0);
}

class TextureConvertedLoad : public modeltest::ModelDeviceTest {};

TEST_F(TextureConvertedLoad, FormatsTheDeviceLacksAreConvertedThroughD3dx) {
  // No paletted textures on this card: a direct load of a P8 file becomes
  // A8R8G8B8 with the frame's palette colours.
  d3d9::AdapterProfile profile = d3d9::MakeAdapterProfile("default");
  std::erase(profile.textureFormats, D3DFMT_P8);
  if (!OpenDevice(profile)) QSB_MISSING("no headless OpenGL 4.5 here");
  datagen::XftxFile paletted;
  paletted.images.push_back(Paletted(8, 2));
  const Bytes bytes = datagen::BuildXftx(paletted);
  CTextureCreator creator(&device);
  CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
  CDXTexture* texture = creator.LoadTexture(&file, TRUE);
  ASSERT_NE(texture, nullptr);
  D3DSURFACE_DESC desc{};
  texture->GetD3DTexture(0)->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Width, 8u);
  D3DLOCKED_RECT locked;
  ASSERT_TRUE(texture->LockRect(&locked, 0, 0, 0));
  EXPECT_EQ(*static_cast<DWORD*>(locked.pBits), 0xFFF08010u);  // entry 1 of the first palette
  texture->UnlockRect(0, 0, 0);
  texture->Release();
}

}  // namespace
