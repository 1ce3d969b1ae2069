// D3DXLoadSurfaceFromMemory on scratch surfaces of a headless device: the
// source's pitch and rectangle and the destination rectangle are honoured for
// every conversion pair, dither, DXT, palettes and colour keys work through
// the interface, and it runs off the rendering thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlContext.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/d3dx9/SurfaceConversion.h"

namespace {

// Gives each test its own Direct3D object and a 16 x 16 windowed device. TearDown expects the
// device's final Release to return zero, so a surface left unreleased fails the test.
class LoadSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
  }
  void TearDown() override {
    if (device) {
      EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d) d3d->Release();
  }

  // Returns a D3DPOOL_SCRATCH surface. On failure it records a failed expectation and returns
  // null.
  IDirect3DSurface9* Scratch(UINT w, UINT h, D3DFORMAT format) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SCRATCH, &s, nullptr), D3D_OK);
    return s;
  }

  // The surface's bytes, rows packed.
  static std::vector<uint8_t> Bytes(IDirect3DSurface9* s) {
    D3DSURFACE_DESC desc;
    s->GetDesc(&desc);
    uint32_t f = uint32_t(desc.Format);
    bool blocks = surface::IsBlockFormat(f);
    // Block formats are measured in 4 x 4 blocks with sizes rounded up. A surface 10 pixels wide
    // has (10 + 3) / 4 = 3 blocks a row.
    UINT rowBytes = blocks ? (desc.Width + 3) / 4 * surface::BytesPerUnit(f) : desc.Width * surface::BytesPerUnit(f);
    UINT rows = blocks ? (desc.Height + 3) / 4 : desc.Height;
    std::vector<uint8_t> out(size_t(rowBytes) * rows);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(s->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Copies row by row, so the lock's pitch padding is dropped and the rows come out packed.
    for (UINT y = 0; y < rows; ++y)
      std::memcpy(&out[size_t(y) * rowBytes], static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                  rowBytes);
    s->UnlockRect();
    return out;
  }

  // The surface decoded to ARGB.
  static std::vector<uint32_t> Pixels(IDirect3DSurface9* s) {
    D3DSURFACE_DESC desc;
    s->GetDesc(&desc);
    std::vector<uint8_t> bytes = Bytes(s);
    surface::Image image;
    image.format = uint32_t(desc.Format);
    image.bits = bytes.data();
    image.size = bytes.size();
    image.width = desc.Width;
    image.height = desc.Height;
    // The pitch is the packed row size from Bytes: the total byte count divided by the number of
    // pixel or block rows.
    image.pitch = uint32_t(bytes.size() / (surface::IsBlockFormat(image.format) ? (desc.Height + 3) / 4 : desc.Height));
    std::vector<uint32_t> argb;
    EXPECT_EQ(surface::Decode(image, {0, 0, int32_t(desc.Width), int32_t(desc.Height)}, nullptr, &argb),
              surface::Result::kOk);
    return argb;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

// Pseudo-random bytes, repeatable.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  // A linear congruential generator; each byte is the top byte of the next state.
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return v;
}

TEST_F(LoadSurface, EveryPairHonoursPitchAndRectangles) {
  const D3DFORMAT sources[] = {D3DFMT_L8,       D3DFMT_A8,       D3DFMT_A8L8,     D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,
                               D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_P8,
                               D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
  const D3DFORMAT dests[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                             D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_DXT1,   D3DFMT_DXT3};
  PALETTEENTRY palette[256];
  // PALETTEENTRY holds red, green, blue and flags. Each index gets a distinct entry, so a wrong
  // index shows up as a wrong colour.
  for (int i = 0; i < 256; ++i) palette[i] = {BYTE(i), BYTE(255 - i), BYTE(i * 7), BYTE(i ^ 0x5A)};
  // The source image is 24 x 16 with 8 bytes of padding a row; the part
  // loaded is (4, 4)-(20, 12), into (8, 4)-(24, 12) of a 32 x 16 surface.
  const UINT sw = 24, sh = 16;
  // Every rectangle edge is a multiple of 4, so block formats start and end on block boundaries.
  const RECT srcRect{4, 4, 20, 12}, dstRect{8, 4, 24, 12};
  int pairs = 0;
  for (D3DFORMAT sf : sources) {
    uint32_t f = uint32_t(sf);
    bool blocks = surface::IsBlockFormat(f);
    UINT rowBytes = blocks ? sw / 4 * surface::BytesPerUnit(f) : sw * surface::BytesPerUnit(f);
    // The 8 padding bytes make a loader that ignores the source pitch read the wrong bytes.
    UINT pitch = rowBytes + 8;
    UINT rows = blocks ? sh / 4 : sh;
    // The format code is the seed, so each source format gets its own bytes.
    std::vector<uint8_t> source = Noise(size_t(pitch) * rows, f);
    // The same pixels, tightly packed, as the reference conversion sees them.
    std::vector<uint8_t> packed;
    // For blocks, source rows 4 to 12 are block rows 1 and 2, and the 4-pixel left edge is one
    // block in.
    UINT firstRow = blocks ? srcRect.top / 4 : srcRect.top, lastRow = blocks ? srcRect.bottom / 4 : srcRect.bottom;
    UINT firstByte = blocks ? srcRect.left / 4 * surface::BytesPerUnit(f) : srcRect.left * surface::BytesPerUnit(f);
    UINT packedRow = blocks ? (srcRect.right - srcRect.left) / 4 * surface::BytesPerUnit(f)
                            : (srcRect.right - srcRect.left) * surface::BytesPerUnit(f);
    for (UINT y = firstRow; y < lastRow; ++y)
      packed.insert(packed.end(), source.begin() + y * pitch + firstByte,
                    source.begin() + y * pitch + firstByte + packedRow);
    surface::Image reference;
    reference.format = f;
    reference.bits = packed.data();
    reference.size = packed.size();
    reference.pitch = packedRow;
    reference.width = 16;
    reference.height = 8;
    for (D3DFORMAT df : dests) {
      SCOPED_TRACE("source " + std::to_string(f) + " destination " + std::to_string(df));
      IDirect3DSurface9* dst = Scratch(32, 16, df);
      ASSERT_NE(dst, nullptr);
      // A snapshot of the surface before the load, because every pixel outside dstRect must be
      // unchanged afterwards.
      std::vector<uint32_t> before = Pixels(dst);
      ASSERT_EQ(D3DXLoadSurfaceFromMemory(dst, nullptr, &dstRect, source.data(), sf, pitch, palette, &srcRect,
                                          D3DX_FILTER_NONE, 0),
                D3D_OK);
      std::vector<uint32_t> got = Pixels(dst);
      // What the conversion makes of the same pixels on their own.
      std::vector<uint32_t> argb;
      // The expected pixels are made in two steps. The reference source is decoded to ARGB, then
      // loaded alone into a 16 x 8 surface of the same destination format. Encoding is therefore
      // identical, and only the handling of pitch and rectangles is compared.
      ASSERT_EQ(
          surface::Decode(reference, {0, 0, 16, 8}, reinterpret_cast<const surface::PaletteEntry*>(palette), &argb),
          surface::Result::kOk);
      IDirect3DSurface9* alone = Scratch(16, 8, df);
      const RECT all{0, 0, 16, 8};
      ASSERT_EQ(D3DXLoadSurfaceFromMemory(alone, nullptr, nullptr, argb.data(), D3DFMT_A8R8G8B8, 16 * 4, nullptr, &all,
                                          D3DX_FILTER_NONE, 0),
                D3D_OK);
      std::vector<uint32_t> expect = Pixels(alone);
      alone->Release();
      // Destination pixel (x, y) inside (8, 4)-(24, 12) maps to expect[(y - 4) * 16 + (x - 8)].
      // For example, (8, 4) maps to expect[0].
      for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 32; ++x) {
          bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
          uint32_t want = inside ? expect[(y - 4) * 16 + (x - 8)] : before[y * 32 + x];
          ASSERT_EQ(got[y * 32 + x], want) << x << "," << y;
        }
      dst->Release();
      ++pairs;
    }
  }
  // 15 sources times 8 destinations gives 120 pairs.
  EXPECT_EQ(pairs, 15 * 8);
}

TEST_F(LoadSurface, DitherSpreadsTheRoundingOverATile) {
  // Grey 0x84 (132) into R5G6B5: green is 32.61 steps of 255 / 63.
  std::vector<uint32_t> grey(8 * 8, 0xFF848484u);
  IDirect3DSurface9* plain = Scratch(8, 8, D3DFMT_R5G6B5);
  IDirect3DSurface9* dithered = Scratch(8, 8, D3DFMT_R5G6B5);
  RECT r{0, 0, 8, 8};
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(plain, nullptr, nullptr, grey.data(), D3DFMT_A8R8G8B8, 32, nullptr, &r,
                                      D3DX_FILTER_NONE, 0),
            D3D_OK);
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(dithered, nullptr, nullptr, grey.data(), D3DFMT_A8R8G8B8, 32, nullptr, &r,
                                      D3DX_FILTER_NONE | D3DX_FILTER_DITHER, 0),
            D3D_OK);
  std::vector<uint32_t> p = Pixels(plain), d = Pixels(dithered);
  // Without dither, every one of the 64 pixels rounds to the same value.
  EXPECT_EQ(std::count(p.begin(), p.end(), p[0]), 64);
  // Dithered green: the pixels whose threshold m / 16 reaches the missing
  // 0.39 of a step (m >= 7: nine of each sixteen) go up a level; the tiles
  // average the grey.
  int up = 0;
  double sum = 0;
  for (uint32_t v : d) {
    // A decoded green above 0x82 is counted as the higher of the two 6-bit levels around 32.61.
    up += ((v >> 8) & 0xFF) > 0x82;
    sum += double((v >> 8) & 0xFF);
  }
  // Nine of every sixteen threshold cells over the four 4 x 4 tiles give 64 * 9 / 16 = 36.
  EXPECT_EQ(up, 36);
  EXPECT_NEAR(sum / 64, 132.0, 1.0);
  plain->Release();
  dithered->Release();
}

TEST_F(LoadSurface, DxtRoundTripStaysWithinTolerance) {
  std::vector<uint32_t> image(16 * 16);
  for (UINT y = 0; y < 16; ++y)
    for (UINT x = 0; x < 16; ++x) image[y * 16 + x] = 0xFF000000u | (x * 16) << 16 | (y * 16) << 8 | 0x40;
  RECT r{0, 0, 16, 16};
  for (D3DFORMAT dxt : {D3DFMT_DXT1, D3DFMT_DXT3}) {
    IDirect3DSurface9* compressed = Scratch(16, 16, dxt);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(compressed, nullptr, nullptr, image.data(), D3DFMT_A8R8G8B8, 64, nullptr, &r,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    // Back from the compressed bytes to 32 bits, as a texture loader would.
    std::vector<uint8_t> blocks = Bytes(compressed);
    IDirect3DSurface9* back = Scratch(16, 16, D3DFMT_A8R8G8B8);
    // 16 pixels make 4 blocks a row, at 8 bytes a block for DXT1 and 16 for DXT3. This matches the
    // packed rows that Bytes returns.
    UINT blockPitch = 4 * (dxt == D3DFMT_DXT1 ? 8 : 16);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(back, nullptr, nullptr, blocks.data(), dxt, blockPitch, nullptr, &r,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    std::vector<uint32_t> got = Pixels(back);
    int worst = 0;
    // Takes the worst difference over all four bytes of every pixel, alpha included.
    for (size_t i = 0; i < got.size(); ++i)
      for (int s = 0; s < 32; s += 8)
        worst = std::max(worst, std::abs(int((got[i] >> s) & 0xFF) - int((image[i] >> s) & 0xFF)));
    EXPECT_LE(worst, 40) << "format " << dxt;  // the conversion tests' bound for block compression
    compressed->Release();
    back->Release();
  }
}

TEST_F(LoadSurface, PalettesAndColourKeys) {
  PALETTEENTRY palette[256] = {};
  // The fourth field, the flags, becomes the pixel's alpha, as the 0x80 green shows.
  palette[1] = {0xFF, 0x00, 0x00, 0xFF};  // opaque red
  palette[2] = {0x00, 0x00, 0x00, 0xFF};  // opaque black
  palette[3] = {0x00, 0xFF, 0x00, 0x80};  // half-transparent green
  const uint8_t indices[4] = {1, 2, 3, 1};
  RECT r{0, 0, 4, 1};
  IDirect3DSurface9* dst = Scratch(4, 1, D3DFMT_A8R8G8B8);
  // Colour key 0 is no key: opaque black stays.
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(dst, nullptr, nullptr, indices, D3DFMT_P8, 4, palette, &r, D3DX_FILTER_NONE, 0),
            D3D_OK);
  EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{0xFFFF0000u, 0xFF000000u, 0x8000FF00u, 0xFFFF0000u}));
  // A key turns exactly its colour (alpha included) into transparent black.
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(dst, nullptr, nullptr, indices, D3DFMT_P8, 4, palette, &r, D3DX_FILTER_NONE,
                                      0xFFFF0000u),
            D3D_OK);
  // Only the two opaque reds match the key 0xFFFF0000, and both become 0. The half-transparent
  // green and the black stay.
  EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{0u, 0xFF000000u, 0x8000FF00u, 0u}));
  // P8 needs its palette.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(dst, nullptr, nullptr, indices, D3DFMT_P8, 4, nullptr, &r, D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  dst->Release();
}

TEST_F(LoadSurface, BadArgumentsFailWithoutTouchingMemory) {
  std::vector<uint32_t> pixels(4 * 4, 0xFF123456u);
  IDirect3DSurface9* dst = Scratch(4, 4, D3DFMT_A8R8G8B8);
  RECT whole{0, 0, 4, 4};
  // A null source rectangle is refused.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(dst, nullptr, nullptr, pixels.data(), D3DFMT_A8R8G8B8, 16, nullptr, nullptr,
                                      D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  // A null destination surface is refused.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(nullptr, nullptr, nullptr, pixels.data(), D3DFMT_A8R8G8B8, 16, nullptr, &whole,
                                      D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  RECT outside{0, 0, 8, 8};
  // A destination rectangle larger than the 4 x 4 surface is refused.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(dst, nullptr, &outside, pixels.data(), D3DFMT_A8R8G8B8, 16, nullptr, &whole,
                                      D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  RECT inverted{3, 0, 1, 4};
  // A source rectangle with left > right is refused.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(dst, nullptr, nullptr, pixels.data(), D3DFMT_A8R8G8B8, 16, nullptr, &inverted,
                                      D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  // Formats and filters the stand-in does not convert are refused, not faked.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(dst, nullptr, nullptr, pixels.data(), D3DFMT_A16B16G16R16, 32, nullptr, &whole,
                                      D3DX_FILTER_NONE, 0),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(dst, nullptr, nullptr, pixels.data(), D3DFMT_A8R8G8B8, 16, nullptr, &whole,
                                      D3DX_FILTER_TRIANGLE, 0),
            D3DERR_NOTAVAILABLE);
  // The surface is unlocked after every failure.
  D3DLOCKED_RECT locked;
  // This lock succeeds only if none of the failed calls left the surface locked.
  EXPECT_EQ(dst->LockRect(&locked, nullptr, 0), D3D_OK);
  dst->UnlockRect();
  dst->Release();
}

// A render target cannot be locked: the rectangle goes through a
// system-memory surface, and the pixels around it stay.
TEST_F(LoadSurface, RenderTargetsAreLoadedThroughASystemMemorySurface) {
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
  // The fill colour marks the pixels the load must not touch.
  ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF102030), D3D_OK);
  std::vector<uint32_t> source(4 * 4, 0xFFC08040u);
  const RECT sourceRect{0, 0, 4, 4}, destRect{2, 2, 6, 6};
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(target, nullptr, &destRect, source.data(), D3DFMT_A8R8G8B8, 16, nullptr,
                                      &sourceRect, D3DX_FILTER_NONE, 0),
            D3D_OK);
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
  // The render target is read back through a system-memory copy, because a render target cannot be
  // locked.
  ASSERT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
  std::vector<uint8_t> bytes = Bytes(copy);
  // Reads pixel (x, y) from the packed bytes, 8 pixels of 4 bytes a row.
  auto at = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, &bytes[size_t(y * 8 + x) * 4], 4);
    return v;
  };
  // (3, 3) and (5, 5) lie inside (2, 2)-(6, 6). (1, 1) and (6, 6) lie just outside, which also
  // shows that the right and bottom edges are exclusive.
  EXPECT_EQ(at(3, 3), 0xFFC08040u);
  EXPECT_EQ(at(5, 5), 0xFFC08040u);
  EXPECT_EQ(at(1, 1), 0xFF102030u);
  EXPECT_EQ(at(6, 6), 0xFF102030u);
  copy->Release();
  target->Release();
}

TEST_F(LoadSurface, RunsOnAnotherThreadWithScratchSurfaces) {
  IDirect3DSurface9* surfaces[2] = {Scratch(8, 8, D3DFMT_R5G6B5), Scratch(8, 8, D3DFMT_DXT1)};
  std::vector<uint32_t> image(64, 0xFF00FF00u);
  HRESULT results[2] = {E_FAIL, E_FAIL};
  // The worker performs both loads with dither on. The surfaces come from the test thread.
  std::thread worker([&] {
    RECT r{0, 0, 8, 8};
    for (int i = 0; i < 2; ++i)
      results[i] = D3DXLoadSurfaceFromMemory(surfaces[i], nullptr, nullptr, image.data(), D3DFMT_A8R8G8B8, 32, nullptr,
                                             &r, D3DX_FILTER_NONE | D3DX_FILTER_DITHER, 0);
  });
  // Joining before reading results means results and the surfaces are never accessed from two
  // threads at once.
  worker.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(results[i], D3D_OK);
    std::vector<uint32_t> got = Pixels(surfaces[i]);
    // Even with dither on, every pixel is expected to decode back to exactly the source green, in
    // both R5G6B5 and DXT1.
    EXPECT_EQ(std::count(got.begin(), got.end(), 0xFF00FF00u), 64) << i;
    surfaces[i]->Release();
  }
}

}  // namespace
