/*
 * Checks how Direct3D 9 textures, surfaces and blending behave by drawing into real targets and
 * reading the pixels back. TextureTest adds a 64x64 A8R8G8B8 render target, and DrawTextured binds
 * that target, sets stage 0 to take colour and alpha straight from the texture, draws a quad over
 * the whole target and returns its pixels. Each test fills its textures through LockRect, draws,
 * and compares chosen pixels with ColorNear. Render and sampler state persists on the device
 * between draws, so each test sets the state it relies on. Every object a test makes is released,
 * so the base teardown's zero-reference checks hold.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/tests/TestDevice.h"

namespace {

using d3d9test::ColorNear;
using d3d9test::DeviceTest;

// Draws `texture` over the whole 64x64 target, colour and alpha straight
// from the texture, point sampled, and returns the target's pixels (A8R8G8B8).
class TextureTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The base SetUp may return without a device; in that case no target is created.
    if (!device) return;
    ASSERT_EQ(device->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
  }
  void TearDown() override {
    // Released before the base TearDown, which expects the device's own release to reach zero.
    if (target) target->Release();
    DeviceTest::TearDown();
  }
  std::vector<uint32_t> DrawTextured(IDirect3DTexture9* texture, D3DTEXTUREFILTERTYPE filter = D3DTEXF_POINT) {
    EXPECT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.f, 0), D3D_OK);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    // The point filter turns mipmapping off, so only level 0 is sampled. Any other filter also
    // blends between levels.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, filter == D3DTEXF_POINT ? D3DTEXF_NONE : D3DTEXF_LINEAR);
    EXPECT_EQ(device->SetTexture(0, texture), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    // The -0.5 offsets line pixel centres up with texel centres. Pixel x samples u = (x + 0.5) /
    // 64, so on a 4-wide texture pixels 0-15 hit texel 0, 16-31 texel 1, and so on.
    DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    // Unbinding drops the device's reference, so a caller's Release can reach zero.
    device->SetTexture(0, nullptr);
    return ReadSurface(target);
  }

  IDirect3DSurface9* target = nullptr;
};

struct FormatCase {
  D3DFORMAT format;
  std::vector<uint8_t> texel;  // one texel (or one 4x4 block) in Direct3D's memory layout
  uint32_t expected;           // what sampling gives, 0xAARRGGBB
  // Per-channel slack, wider for formats whose 3-, 5- or 6-bit channels are expanded to 8 bits.
  int tolerance;
};

TEST_F(TextureTest, EveryFormatSamplesWithDirect3DsChannelOrder) {
  // Bytes are in little-endian memory order. A8R8G8B8 stores B, G, R, A: 0x10, 0x40, 0xFF, 0x80
  // gives 0x80FF4010. R5G6B5 0xFA02 gives R 31, G 16, B 2, which expand to 0xFF, 0x41 (16 * 255 /
  // 63) and 0x10. A4R4G4B4 0x8F41 gives A 8, R F, G 4, B 1, which is 0x88FF4411.
  const FormatCase cases[] = {
      {D3DFMT_A8R8G8B8, {0x10, 0x40, 0xFF, 0x80}, 0x80FF4010, 1},
      {D3DFMT_X8R8G8B8, {0x10, 0x40, 0xFF, 0x00}, 0xFFFF4010, 1},
      {D3DFMT_A8B8G8R8, {0xFF, 0x40, 0x10, 0x80}, 0x80FF4010, 1},
      {D3DFMT_R5G6B5, {0x02, 0xFA}, 0xFFFF4110, 3},    // R 31, G 16, B 2
      {D3DFMT_X1R5G5B5, {0x02, 0x7D}, 0xFFFF4210, 3},  // R 31, G 8, B 2; no alpha
      {D3DFMT_A1R5G5B5, {0x02, 0x7D}, 0x00FF4210, 3},  // alpha bit clear
      {D3DFMT_A4R4G4B4, {0x41, 0x8F}, 0x88FF4411, 1},
      {D3DFMT_A8R3G3B2, {0xE9, 0x80}, 0x80FF4955, 3},  // R 7, G 2, B 1
      {D3DFMT_A8, {0x80}, 0x80000000, 1},
      {D3DFMT_L8, {0x40}, 0xFF404040, 1},
      {D3DFMT_A8L8, {0x40, 0x80}, 0x80404040, 1},
      // 4x4 blocks of one colour: R 31, G 16, B 2 as 565, all indices 0.
      {D3DFMT_DXT1, {0x02, 0xFA, 0x02, 0xFA, 0, 0, 0, 0}, 0xFFFF4110, 3},
      {D3DFMT_DXT3,
       {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x02, 0xFA, 0x02, 0xFA, 0, 0, 0, 0},
       0x88FF4110,
       3},
      {D3DFMT_DXT5, {0x80, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0xFA, 0x02, 0xFA, 0, 0, 0, 0}, 0x80FF4110, 3},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    // A 4x4 DXT texture is a single block, so it is copied once. Other formats repeat the texel 16
    // times, at byte x * texel size within row y * Pitch.
    bool block = c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT3 || c.format == D3DFMT_DXT5;
    if (block) {
      std::memcpy(bits, c.texel.data(), c.texel.size());
    } else {
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          std::memcpy(bits + y * locked.Pitch + x * c.texel.size(), c.texel.data(), c.texel.size());
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    auto pixels = DrawTextured(texture);
    // The centre and the bottom-left corner are checked, with alpha included.
    EXPECT_TRUE(ColorNear(At(pixels, 32, 32), c.expected, c.tolerance, true));
    EXPECT_TRUE(ColorNear(At(pixels, 0, 63), c.expected, c.tolerance, true));
    // A count of zero relies on DrawTextured having unbound the texture.
    EXPECT_EQ(texture->Release(), 0u);
  }
}

TEST_F(TextureTest, Dxt1BlockInterpolatesAndHasOneBitAlpha) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Four-colour block: red, blue, and the two thirds between; column x uses index x.
  const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
  std::memcpy(locked.pBits, block, 8);
  texture->UnlockRect(0);
  auto pixels = DrawTextured(texture);
  EXPECT_TRUE(ColorNear(At(pixels, 8, 8), 0xFFFF0000, 2, true));
  EXPECT_TRUE(ColorNear(At(pixels, 24, 8), 0xFF0000FF, 2, true));
  EXPECT_TRUE(ColorNear(At(pixels, 40, 8), 0xFFAA0055, 3, true));
  EXPECT_TRUE(ColorNear(At(pixels, 56, 8), 0xFF5500AA, 3, true));

  // Three-colour block (colour 0 not above colour 1): index 3 is transparent black.
  const uint8_t transparent[8] = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  std::memcpy(locked.pBits, transparent, 8);
  texture->UnlockRect(0);
  pixels = DrawTextured(texture);
  EXPECT_TRUE(ColorNear(At(pixels, 8, 8), 0x00000000, 2, true));
  texture->Release();
}

TEST_F(TextureTest, Dxt5AlphaBlockInterpolatesEightLevels) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Alpha 255 and 0; row 0 uses indices 0, 1, 2, 7 (3 bits each); colour white.
  const uint8_t block[16] = {0xFF, 0x00, 0x88, 0x0E, 0x00, 0x00, 0x00, 0x00,
                             0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  std::memcpy(locked.pBits, block, 16);
  texture->UnlockRect(0);
  auto pixels = DrawTextured(texture);
  // Alpha 0 (255) is above alpha 1 (0), which selects eight-level mode. The first 16 index bits
  // are 0x0E88; taken 3 at a time from the low end they give 0, 1, 2 and 7 for pixels 8, 24, 40
  // and 56.
  EXPECT_EQ(At(pixels, 8, 8) >> 24, 255u);
  EXPECT_EQ(At(pixels, 24, 8) >> 24, 0u);
  EXPECT_NEAR(double(At(pixels, 40, 8) >> 24), 219.0, 2.0);  // (6 * 255 + 0) / 7
  EXPECT_NEAR(double(At(pixels, 56, 8) >> 24), 36.0, 2.0);   // (1 * 255 + 6 * 0) / 7
  texture->Release();
}

TEST_F(TextureTest, PaletteInForceAtDrawTimeDecidesTheColours) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // P8 uses one byte per texel: each row gets 4 bytes of index 1.
  for (int y = 0; y < 4; ++y) std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 1, 4);
  texture->UnlockRect(0);
  // The two palettes differ only in entry 1, the only index the texture uses.
  PALETTEENTRY red[256] = {}, green[256] = {};
  red[1] = {0xFF, 0, 0, 0xFF};
  green[1] = {0, 0xFF, 0, 0xFF};
  ASSERT_EQ(device->SetPaletteEntries(0, red), D3D_OK);
  ASSERT_EQ(device->SetPaletteEntries(1, green), D3D_OK);

  ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTexture(0, texture);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // The palette is switched between draws inside one scene. Each draw must use the palette current
  // at that draw, not the one current at SetTexture.
  ASSERT_EQ(device->SetCurrentTexturePalette(0), D3D_OK);
  DrawRect(0, 0, 32, 64, 0xFFFFFFFF);
  ASSERT_EQ(device->SetCurrentTexturePalette(1), D3D_OK);
  DrawRect(32, 0, 64, 64, 0xFFFFFFFF);
  // Same palette number, new entries: the next draw sees them.
  green[1] = {0, 0, 0xFF, 0xFF};
  ASSERT_EQ(device->SetPaletteEntries(1, green), D3D_OK);
  // Redraws columns 48-63 after palette 1's entry 1 changes. Columns 32-47 keep the green drawn
  // before, hence pixel 40 green and pixel 56 blue.
  DrawRect(48, 0, 64, 64, 0xFFFFFFFF);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  device->SetTexture(0, nullptr);
  auto pixels = ReadSurface(target);
  EXPECT_TRUE(ColorNear(At(pixels, 10, 10), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 40, 10), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(At(pixels, 56, 10), 0xFF0000FF));
  UINT current = 0;
  EXPECT_EQ(device->GetCurrentTexturePalette(&current), D3D_OK);
  EXPECT_EQ(current, 1u);
  EXPECT_EQ(device->SetCurrentTexturePalette(7), D3DERR_INVALIDCALL);  // never set
  texture->Release();
}

TEST_F(TextureTest, LockRectUsesDirect3DPitchesAndMipSizes) {
  struct PitchCase {
    D3DFORMAT format;
    UINT width, height;
    INT pitch;
  };
  // Expected pitches: A8R8G8B8 5 wide is 20 bytes. L8 5 wide is 5 bytes rounded to 8, and R5G6B5 3
  // wide is 6 rounded to 8. DXT pitches count one row of blocks: 8 wide is 2 blocks of 8 bytes for
  // DXT1 or 16 bytes for DXT5, and DXT3 12 wide is 3 * 16 = 48.
  const PitchCase cases[] = {
      {D3DFMT_A8R8G8B8, 5, 4, 20}, {D3DFMT_L8, 5, 4, 8},    {D3DFMT_R5G6B5, 3, 4, 8},
      {D3DFMT_DXT1, 8, 8, 16},     {D3DFMT_DXT5, 8, 8, 32}, {D3DFMT_DXT3, 12, 4, 48},
  };
  for (const PitchCase& c : cases) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(c.width, c.height, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, c.pitch) << "format " << c.format;
    // A level cannot be locked twice, and unlocking an unlocked level also fails.
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    texture->Release();
  }

  IDirect3DTexture9* texture = nullptr;
  // Zero levels asks for the full chain. Width halves 64 to 1 in 7 levels while height stops at 1:
  // 16, 8, 4, 2, 1, 1, 1. Level 3 is 8x2 and level 6 is 1x1.
  ASSERT_EQ(device->CreateTexture(64, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  EXPECT_EQ(texture->GetLevelCount(), 7u);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(texture->GetLevelDesc(3, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(desc.Height, 2u);
  ASSERT_EQ(texture->GetLevelDesc(6, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 1u);
  EXPECT_EQ(desc.Height, 1u);
  EXPECT_EQ(texture->GetLevelDesc(7, &desc), D3DERR_INVALIDCALL);
  // A sub-rectangle lock points into the level at Direct3D's offsets.
  D3DLOCKED_RECT whole, part;
  RECT rect{2, 1, 4, 2};
  // The whole level is locked first only to learn its base address and pitch. It is unlocked
  // before the second lock, since a second lock would fail.
  ASSERT_EQ(texture->LockRect(1, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint8_t* base = static_cast<uint8_t*>(whole.pBits);
  texture->UnlockRect(1);
  ASSERT_EQ(texture->LockRect(1, &part, &rect, 0), D3D_OK);
  // RECT is left 2, top 1, so the lock starts one pitch down and 2 * 4 bytes in.
  EXPECT_EQ(static_cast<uint8_t*>(part.pBits), base + 1 * whole.Pitch + 2 * 4);
  texture->UnlockRect(1);
  texture->Release();

  // Default-pool textures are not lockable unless dynamic.
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
  EXPECT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3DERR_INVALIDCALL);
  texture->Release();
  ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
  EXPECT_EQ(texture->LockRect(0, &whole, nullptr, D3DLOCK_DISCARD), D3D_OK);
  texture->UnlockRect(0);
  texture->Release();
  // DXT textures come in whole blocks.
  EXPECT_EQ(device->CreateTexture(6, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
}

// The levels below level 0 are made from it, whether or not the program
// asks for them (GenerateMipSubLevels) before the texture's first use.
TEST_F(TextureTest, AutoGeneratedMipmapsFollowLevelZero) {
  for (bool requested : {false, true}) {
    SCOPED_TRACE(requested ? "GenerateMipSubLevels" : "no request");
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(64, 64, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    // With D3DUSAGE_AUTOGENMIPMAP the texture reports one level even though 0 (the full chain) was
    // asked for.
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Left half red, right half blue, so any level averaged over the whole image is half of each.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
            x < 32 ? 0xFFFF0000 : 0xFF0000FF;
    texture->UnlockRect(0);
    if (requested) texture->GenerateMipSubLevels();
    // Drawn into 2x2 pixels the smallest levels are sampled: red and blue averaged.
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetTexture(0, texture);
    device->BeginScene();
    DrawRect(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF);
    device->EndScene();
    device->SetTexture(0, nullptr);
    auto pixels = ReadSurface(target);
    // 0x80 per channel is half of 0xFF. The wider tolerance allows for filtering and rounding in
    // the smallest levels.
    EXPECT_TRUE(ColorNear(At(pixels, 0, 0), 0xFF800080, 8)) << std::hex << At(pixels, 0, 0);
    // Level 0 itself, drawn at its size.
    pixels = DrawTextured(texture);
    EXPECT_TRUE(ColorNear(At(pixels, 8, 8), 0xFFFF0000)) << std::hex << At(pixels, 8, 8);
    EXPECT_TRUE(ColorNear(At(pixels, 56, 8), 0xFF0000FF)) << std::hex << At(pixels, 56, 8);
    texture->Release();
  }
}

TEST_F(TextureTest, RenderTargetTextureIsSampledAfterRenderingIntoIt) {
  IDirect3DTexture9* rtTexture = nullptr;
  ASSERT_EQ(
      device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rtTexture, nullptr),
      D3D_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(rtTexture->GetSurfaceLevel(0, &level), D3D_OK);
  ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
  D3DVIEWPORT9 vp;
  device->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 16u);  // a new target resets the viewport to its size
  ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0), D3D_OK);
  D3DRECT corner{0, 0, 8, 8};
  ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0), D3D_OK);
  // DrawTextured rebinds the fixture's target, then samples the 16x16 level stretched over 64x64,
  // four pixels to a texel. The red 8x8 corner covers pixels 0-31, so pixel (10, 10) is red and
  // (50, 50) is green.
  auto pixels = DrawTextured(rtTexture);
  EXPECT_TRUE(ColorNear(At(pixels, 10, 10), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 50, 50), 0xFF00FF00));
  level->Release();
  rtTexture->Release();
}

TEST_F(TextureTest, StretchRectScalesAndResolvesMultisampledTargets) {
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // Blue back buffer with a yellow 16x16 top-left corner.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0);
  D3DRECT quarter{0, 0, 16, 16};
  device->Clear(1, &quarter, D3DCLEAR_TARGET, 0xFFFFFF00, 1.f, 0);
  // The top-left 16x16 of the back buffer, stretched over the whole target.
  RECT source{0, 0, 16, 16};
  // The 16x16 yellow source fills all 64x64 of the target, so even (63, 63) is yellow.
  ASSERT_EQ(device->StretchRect(back, &source, target, nullptr, D3DTEXF_POINT), D3D_OK);
  auto pixels = ReadSurface(target);
  EXPECT_TRUE(ColorNear(At(pixels, 63, 63), 0xFFFFFF00));
  // Part of the back buffer into part of the target, unscaled.
  RECT from{16, 16, 32, 32}, to{0, 0, 16, 16};
  // Copies a blue 16x16 area into the target's corner. Pixels outside `to` keep the yellow of the
  // previous stretch.
  ASSERT_EQ(device->StretchRect(back, &from, target, &to, D3DTEXF_NONE), D3D_OK);
  pixels = ReadSurface(target);
  EXPECT_TRUE(ColorNear(At(pixels, 5, 5), 0xFF0000FF));
  EXPECT_TRUE(ColorNear(At(pixels, 20, 20), 0xFFFFFF00));

  IDirect3DSurface9* multisampled = nullptr;
  ASSERT_EQ(
      device->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, FALSE, &multisampled, nullptr),
      D3D_OK);
  ASSERT_EQ(device->SetRenderTarget(0, multisampled), D3D_OK);
  device->SetDepthStencilSurface(nullptr);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FF, 1.f, 0), D3D_OK);
  // Null rectangles copy the whole surface, resolving the 4-sample target into the single-sample
  // one.
  ASSERT_EQ(device->StretchRect(multisampled, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
  pixels = ReadSurface(target);
  EXPECT_TRUE(ColorNear(At(pixels, 30, 30), 0xFFFF00FF));
  // A multisampled target cannot be read back directly.
  IDirect3DSurface9* sysmem = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sysmem, nullptr), D3D_OK);
  EXPECT_EQ(device->GetRenderTargetData(multisampled, sysmem), D3DERR_INVALIDCALL);
  // Nor is a system-memory surface a StretchRect destination.
  EXPECT_EQ(device->StretchRect(back, nullptr, sysmem, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  sysmem->Release();
  multisampled->Release();
  back->Release();
}

// An unscaled StretchRect between default-pool off-screen plain surfaces
// converts between A8R8G8B8, X8R8G8B8 and R5G6B5 in every pair (a target
// without alpha gives opaque alpha); a scaled one stays refused.
TEST_F(TextureTest, StretchRectConvertsBetweenOffscreenPlainFormats) {
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
  // Near values of 5 and 6 bits, with an alpha byte that no pair keeps.
  const D3DCOLOR color = 0x40FF8400;
  // Default-pool plain surfaces of the given square size; a creation failure is recorded and null
  // is returned.
  auto make = [&](D3DFORMAT format, UINT size) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(size, size, format, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
    return s;
  };
  auto read = [&](IDirect3DSurface9* s, D3DFORMAT format) {
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(s->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    D3DCOLOR c = 0;
    if (locked.pBits && format == D3DFMT_R5G6B5) {
      uint16_t v = *static_cast<const uint16_t*>(locked.pBits);
      // Each 5- or 6-bit channel is scaled to 8 bits with integer division. For example, green 33
      // gives 33 * 255 / 63 = 133 (0x85).
      c = 0xFF000000 | ((v >> 11) * 255 / 31) << 16 | (((v >> 5) & 63) * 255 / 63) << 8 | (v & 31) * 255 / 31;
    } else if (locked.pBits) {
      c = *static_cast<const D3DCOLOR*>(locked.pBits);
      // The top byte of X8R8G8B8 is not alpha, so it is forced to opaque before comparing.
      if (format == D3DFMT_X8R8G8B8) c |= 0xFF000000;
    }
    s->UnlockRect();
    return c;
  };
  for (D3DFORMAT from : formats)
    for (D3DFORMAT to : formats) {
      // Only pairs of different formats are checked.
      if (from == to) continue;
      SCOPED_TRACE(::testing::Message() << from << " to " << to);
      IDirect3DSurface9* source = make(from, 4);
      IDirect3DSurface9* dest = make(to, 4);
      IDirect3DSurface9* big = make(to, 8);
      ASSERT_TRUE(source && dest && big);
      D3DLOCKED_RECT locked{};
      ASSERT_EQ(source->LockRect(&locked, nullptr, 0), D3D_OK);
      for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x) {
          uint8_t* row = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch;
          // R5G6B5 source red 31 and green 33 (0x84 is 132, about 33 in 6 bits) is the nearest 565
          // form of `color`'s RGB.
          if (from == D3DFMT_R5G6B5)
            reinterpret_cast<uint16_t*>(row)[x] = uint16_t(0x1F << 11 | 0x21 << 5);
          else
            reinterpret_cast<D3DCOLOR*>(row)[x] = color;
        }
      ASSERT_EQ(source->UnlockRect(), D3D_OK);
      EXPECT_EQ(device->StretchRect(source, nullptr, dest, nullptr, D3DTEXF_NONE), D3D_OK);
      // The 8x8 destination would need scaling from 4x4, which is refused for these surfaces.
      EXPECT_EQ(device->StretchRect(source, nullptr, big, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
      // No pair carries the alpha byte of A8R8G8B8 into an alpha channel:
      // each comes out opaque (X8R8G8B8's byte is not alpha).
      EXPECT_TRUE(ColorNear(read(dest, to), 0xFF000000 | (color & 0xFFFFFF), 4, true)) << std::hex << read(dest, to);
      source->Release();
      dest->Release();
      big->Release();
    }
}

// D3DSAMP_MAXMIPLEVEL is the most detailed level a mipmapped draw may use;
// with D3DTEXF_NONE as the mip filter there is no mipmapping and level 0
// is sampled whatever it says.
TEST_F(TextureTest, MaxMipLevelLimitsMipmappedSamplingOnly) {
  IDirect3DTexture9* texture = nullptr;
  // Three levels, 64, 32 and 16 wide, filled red, green and blue in that order.
  ASSERT_EQ(device->CreateTexture(64, 64, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  for (UINT level = 0; level < 3; ++level) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    UINT size = 64u >> level;
    for (UINT y = 0; y < size; ++y)
      for (UINT x = 0; x < size; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = colours[level];
    texture->UnlockRect(level);
  }
  struct Case {
    DWORD mipFilter, maxLevel;
    uint32_t expected;
  };
  // A max level beyond the last one (7) samples level 2, the smallest. With the NONE mip filter,
  // level 0 is sampled whatever the max level.
  const Case cases[] = {{D3DTEXF_POINT, 0, colours[0]}, {D3DTEXF_POINT, 1, colours[1]},  {D3DTEXF_POINT, 2, colours[2]},
                        {D3DTEXF_POINT, 7, colours[2]}, {D3DTEXF_LINEAR, 1, colours[1]}, {D3DTEXF_NONE, 0, colours[0]},
                        {D3DTEXF_NONE, 2, colours[0]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mip filter " << c.mipFilter << ", max level " << c.maxLevel);
    EXPECT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0), D3D_OK);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.maxLevel);
    EXPECT_EQ(device->SetTexture(0, texture), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);  // one texel of level 0 a pixel
    EXPECT_EQ(device->EndScene(), D3D_OK);
    device->SetTexture(0, nullptr);
    auto pixels = ReadSurface(target);
    EXPECT_TRUE(ColorNear(At(pixels, 20, 20), c.expected)) << std::hex << At(pixels, 20, 20);
  }
  // Restored to 0 so later draws on this device are not held to a coarser level.
  device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
  texture->Release();
}

// Under the conditional non-power-of-two caps such a texture has one level.
TEST_F(TextureTest, NonPowerOfTwoTexturesHaveOneLevel) {
  D3DCAPS9 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  // The device must report both caps: power-of-two sizes in general, with non-power-of-two allowed
  // only under conditions.
  ASSERT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
  ASSERT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
  struct Case {
    UINT width, height, levels;
    HRESULT result;
  };
  // A non-power-of-two size is accepted only with exactly one level. A power-of-two size may ask
  // for the full chain, and for 1x1 that chain is a single level.
  const Case cases[] = {{48, 32, 1, D3D_OK},
                        {48, 32, 0, D3DERR_INVALIDCALL},
                        {48, 32, 2, D3DERR_INVALIDCALL},
                        {32, 24, 3, D3DERR_INVALIDCALL},
                        {64, 32, 0, D3D_OK},
                        {1, 1, 0, D3D_OK}};
  for (const Case& c : cases) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(
        device->CreateTexture(c.width, c.height, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        c.result)
        << c.width << "x" << c.height << ", " << c.levels << " levels";
    if (texture) {
      // A full chain of a power-of-two texture must have more than one level, except at 1x1.
      EXPECT_TRUE(c.levels != 0 || texture->GetLevelCount() > 1 || c.width == 1);
      texture->Release();
    } else {
      EXPECT_NE(c.result, D3D_OK);
    }
  }
  // A one-level non-power-of-two texture samples with clamped addressing.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(3, 5, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // A 3x5 texture, red except for green column 2.
  for (UINT y = 0; y < 5; ++y)
    for (UINT x = 0; x < 3; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
          x == 2 ? 0xFF00FF00u : 0xFFFF0000u;
  texture->UnlockRect(0);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  auto pixels = DrawTextured(texture);
  // Pixel 2 samples u = 2.5 / 64, which is in texel 0 (red). Pixel 60 samples 60.5 / 64 of 3
  // texels, which is texel 2 (green).
  EXPECT_TRUE(ColorNear(At(pixels, 2, 30), 0xFFFF0000u, 2, true));
  EXPECT_TRUE(ColorNear(At(pixels, 60, 30), 0xFF00FF00u, 2, true));
  texture->Release();
}

// D3DBLEND_DESTALPHA on a target without alpha reads the alpha as 1.
TEST_F(DeviceTest, DestinationAlphaOfATargetWithoutAlphaIsOne) {
  // The case table assumes the fixture's default target, which has no alpha channel.
  ASSERT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  struct Case {
    DWORD src, dst;
    uint32_t expected;  // the quad 0xFF808080 over the clear 0x00204060
  };
  // With destination alpha read as 1: DESTALPHA and ONE keep the quad, while INVDESTALPHA and ZERO
  // drop their term. SRCALPHASAT is min(source alpha, 1 - 1) = 0, so only the cleared colour
  // remains.
  const Case cases[] = {{D3DBLEND_DESTALPHA, D3DBLEND_ZERO, 0xFF808080u},
                        {D3DBLEND_INVDESTALPHA, D3DBLEND_ONE, 0xFF204060u},
                        {D3DBLEND_ZERO, D3DBLEND_DESTALPHA, 0xFF204060u},
                        {D3DBLEND_ONE, D3DBLEND_INVDESTALPHA, 0xFF808080u},
                        {D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, 0xFF204060u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "blend " << c.src << ", " << c.dst);
    device->SetRenderState(D3DRS_SRCBLEND, c.src);
    device->SetRenderState(D3DRS_DESTBLEND, c.dst);
    // The clear's alpha byte is 0. A blend that read this stored byte instead of 1 would give the
    // opposite result in every case.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00204060u, 1.f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFF808080u);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    auto pixels = ReadBackBuffer();
    // ColorNear ignores alpha by default, since the X8R8G8B8 back buffer's top byte is not
    // compared.
    EXPECT_TRUE(ColorNear(At(pixels, 20, 20), c.expected)) << std::hex << At(pixels, 20, 20);
  }
  // Blending is turned off again after the last case.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

}  // namespace
