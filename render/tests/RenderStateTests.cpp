/*
 * Tests for the device wrapper's render-state cache, run against a test device that records each
 * call it receives as text. Most tests clear that record, drive the wrapper through setters, fog,
 * lights, culling, state-block push and pop or reserved stages, then compare the filtered record
 * with strings built by RS or written out by hand. Expected strings print enum values as decimal
 * numbers. The comparisons therefore depend both on the order in which the wrapper issues calls
 * and on the exact text format the recorder uses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "render/Light.h"
#include "render/tests/TestDevice.h"

namespace {

using rtest::DeviceFixture;

// Reads the value argument of a recorded call as float bits. For "SetRenderState(5, 10)" the comma
// sits at index 16 and the string has 21 characters, so the substring is " 10". std::stoul skips
// the leading space and yields 10.
float AsFloat(const std::string& call, size_t argument) {
  // "SetRenderState(state, value)": the value as float bits.
  size_t comma = call.find(',');
  unsigned long bits = std::stoul(call.substr(comma + 1, call.size() - comma - 2));
  (void)argument;
  float value;
  uint32_t b = static_cast<uint32_t>(bits);
  // memcpy reinterprets the 32-bit pattern as a float without breaking aliasing rules, which a
  // pointer cast would.
  std::memcpy(&value, &b, 4);
  return value;
}

// Builds a SetRenderState call in the recorder's own text form, with both numbers in decimal and
// ", " between them.
std::string RS(D3DRENDERSTATETYPE state, DWORD value) {
  return "SetRenderState(" + std::to_string(state) + ", " + std::to_string(value) + ")";
}

// An empty subclass, so these tests share the fixture under their own suite name.
class RenderStateTest : public DeviceFixture {};

// Each setter, run twice with the same value, reaches the device once with
// exactly these calls.
TEST_F(RenderStateTest, SettersCallTheDeviceOnlyOnChange) {
  // One row per setter: a name for failure messages, the setter to run, and the calls its first
  // run must produce.
  struct Case {
    const char* name;
    std::function<void(CDX3DDevice&)> set;
    std::vector<std::string> calls;
  } cases[] = {
      {"lighting", [](CDX3DDevice& d) { d.SetLighting(FALSE); }, {RS(D3DRS_LIGHTING, 0)}},
      {"z", [](CDX3DDevice& d) { d.SetZEnable(FALSE); }, {RS(D3DRS_ZENABLE, 0)}},
      {"alpha test", [](CDX3DDevice& d) { d.SetAlphaTestEnable(TRUE); }, {RS(D3DRS_ALPHATESTENABLE, 1)}},
      {"blend factors",
       [](CDX3DDevice& d) { d.SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ZERO); },
       {RS(D3DRS_SRCBLEND, D3DBLEND_ONE), RS(D3DRS_DESTBLEND, D3DBLEND_ZERO)}},
      {"alpha function",
       [](CDX3DDevice& d) { d.SetAlphaFunc(D3DCMP_GREATER, 0.5f); },
       {RS(D3DRS_ALPHAFUNC, D3DCMP_GREATER), RS(D3DRS_ALPHAREF, 127)}},
      {"stencil op",
       [](CDX3DDevice& d) { d.SetStencilOp(D3DSTENCILOP_INCR, D3DSTENCILOP_ZERO, D3DSTENCILOP_KEEP); },
       {RS(D3DRS_STENCILPASS, D3DSTENCILOP_INCR), RS(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP),
        RS(D3DRS_STENCILZFAIL, D3DSTENCILOP_ZERO)}},
      {"colour write alpha", [](CDX3DDevice& d) { d.SetColorWriteAlpha(FALSE); }, {RS(D3DRS_COLORWRITEENABLE, 7)}},
      {"texture factor", [](CDX3DDevice& d) { d.SetTextureFactor(0x80402010); }, {RS(D3DRS_TEXTUREFACTOR, 0x80402010)}},
      {"stage state",
       [](CDX3DDevice& d) { d.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD); },
       {"SetTextureStageState(2, 1, 7)"}},
      {"sampler filter",
       [](CDX3DDevice& d) { d.SetSamplerFilter(1, D3DTEXF_POINT, D3DTEXF_POINT); },
       {"SetSamplerState(1, 6, 1)", "SetSamplerState(1, 5, 1)"}},
      {"fog enable without a mode", [](CDX3DDevice& d) { d.SetFogEnable(TRUE); }, {}},
  };
  // Each row clears the record and runs its setter twice. The second run must be absorbed by the
  // cache, so the record holds only the first run's writes. Some rows show a mapping:
  // SetAlphaFunc's 0.5 becomes reference 127 (0.5 × 255 = 127.5, truncated). SetStencilOp's second
  // argument lands in STENCILZFAIL and its third in STENCILFAIL. Colour write without alpha sends
  // 7, the red, green and blue bits. The sampler filter writes MINFILTER (6) before MAGFILTER (5).
  // SetFogEnable with no fog mode set writes nothing at all.
  for (const Case& c : cases) {
    d3d->ClearCalls();
    c.set(device);
    c.set(device);
    EXPECT_EQ(Calls({"SetRenderState", "SetTextureStageState", "SetSamplerState"}), c.calls) << c.name;
  }
}

// The first round of setters fills the cache, so every later call repeats a cached value.
TEST_F(RenderStateTest, WriteThroughSendsValuesEqualToTheCachedOnes) {
  device.SetAlphaBlendEnable(TRUE);
  device.SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ZERO);
  device.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  device.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device.SetColorWriteAlpha(FALSE);
  const std::vector<std::string> once = {RS(D3DRS_ALPHABLENDENABLE, 1),      RS(D3DRS_SRCBLEND, D3DBLEND_ONE),
                                         RS(D3DRS_DESTBLEND, D3DBLEND_ZERO), "SetTextureStageState(1, 1, 7)",
                                         "SetSamplerState(0, 1, 3)",         RS(D3DRS_COLORWRITEENABLE, 7)};
  // With write-through on, each repeat must still reach the device once, in the same order as the
  // first round. With it off, the repeats must send nothing.
  for (BOOL through : {TRUE, FALSE}) {
    d3d->ClearCalls();
    device.SetWriteThrough(through);
    device.SetAlphaBlendEnable(TRUE);
    device.SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ZERO);
    device.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    device.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device.SetColorWriteAlpha(FALSE);
    EXPECT_EQ(Calls({"SetRenderState", "SetTextureStageState", "SetSamplerState"}),
              through ? once : std::vector<std::string>{})
        << through;
  }
  // The loop ends with write-through off, and the flag must report that.
  EXPECT_FALSE(device.IsWriteThrough());
}

// Each of these indices falls outside the cache tables, so the wrapper cannot compare with a
// cached value. Even the identical second call must be sent.
TEST_F(RenderStateTest, IndicesOutsideTheCacheTablesGoStraightThrough) {
  // Stage state 32 lies past the cached range, so both calls reach the device.
  device.SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(32), 0x1234);  // D3DTSS_CONSTANT
  device.SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(32), 0x1234);
  // D3DDMAPSAMPLER is 256 and D3DVERTEXTEXTURESAMPLER0 + 3 is 260. Both are recorded with those
  // sampler numbers unchanged.
  device.SetSamplerState(D3DDMAPSAMPLER, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device.SetSamplerState(D3DVERTEXTEXTURESAMPLER0 + 3, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // Stage 9 is past the stage table and is likewise passed straight through.
  device.SetTextureStageState(9, D3DTSS_COLOROP, D3DTOP_ADD);
  EXPECT_EQ(Calls({"SetTextureStageState", "SetSamplerState"}),
            (std::vector<std::string>{"SetTextureStageState(0, 32, 4660)", "SetTextureStageState(0, 32, 4660)",
                                      "SetSamplerState(256, 6, 1)", "SetSamplerState(260, 5, 1)",
                                      "SetTextureStageState(9, 1, 7)"}));
  // The cached entries next to the tables are untouched.
  EXPECT_EQ(device.GetStageState(1, 0), kStageStateUnknown);
}

TEST_F(RenderStateTest, LocksBlockTheirSetters) {
  // LockFlags returns a reference, so this assignment sets the locks directly. The alpha-test lock
  // also covers the alpha function, and the alpha-blend lock also covers blend op and blend
  // factors.
  device.LockFlags() = LOCK_ALPHATEST | LOCK_ALPHABLEND | LOCK_ZENABLE | LOCK_ZWRITE;
  device.SetAlphaTestEnable(TRUE);
  device.SetAlphaFunc(D3DCMP_GREATER, 0.5f);
  device.SetAlphaBlendEnable(FALSE);
  device.SetBlendOp(D3DBLENDOP_SUBTRACT);
  device.SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ONE);
  device.SetZEnable(FALSE);
  device.SetZWriteEnable(FALSE);
  EXPECT_TRUE(Calls({"SetRenderState"}).empty());
  // Default states respect the locks as well.
  device.SetDefaultRenderStates();
  // rfind(prefix, 0) == 0 is a starts-with test. No default-state write may begin with a locked
  // state number.
  for (const std::string& call : Calls({"SetRenderState"})) {
    for (D3DRENDERSTATETYPE locked : {D3DRS_ALPHATESTENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_BLENDOP, D3DRS_SRCBLEND,
                                      D3DRS_DESTBLEND, D3DRS_ZENABLE, D3DRS_ZWRITEENABLE})
      EXPECT_NE(call.rfind("SetRenderState(" + std::to_string(locked) + ", ", 0), 0u) << call;
  }
  // Once the locks are cleared the setter goes through. The count is exactly 1, because neither
  // the locked setter nor the default states wrote this state earlier.
  device.LockFlags() = 0;
  device.SetAlphaTestEnable(TRUE);
  EXPECT_EQ(rtest::Count(d3d, RS(D3DRS_ALPHATESTENABLE, 1)), 1u);
}

TEST_F(RenderStateTest, CullModeIsSwappedForAPositiveViewDeterminant) {
  D3DXMATRIX view;
  // With the swap on, the cull mode sent is the reverse of the one requested. The second identical
  // request is cached.
  D3DXMatrixIdentity(&view);  // determinant +1: swapped
  device.SetViewMatrix(&view);
  EXPECT_TRUE(device.IsCullSwapped());
  d3d->ClearCalls();
  device.SetCullMode(D3DCULL_CW);
  device.SetCullMode(D3DCULL_CW);
  EXPECT_EQ(Calls({"SetRenderState"}), (std::vector<std::string>{RS(D3DRS_CULLMODE, D3DCULL_CCW)}));
  // A mirrored view turns the swap off and rewrites the mode at once.
  d3d->ClearCalls();
  // Negating _11 makes the determinant −1. SetViewMatrix then turns the swap off and resends the
  // cached CW without a SetCullMode call.
  view._11 = -1;
  device.SetViewMatrix(&view);
  EXPECT_FALSE(device.IsCullSwapped());
  EXPECT_EQ(Calls({"SetRenderState"}), (std::vector<std::string>{RS(D3DRS_CULLMODE, D3DCULL_CW)}));
  // A camera's right-handed view becomes a negative determinant: no swap.
  D3DXMatrixIdentity(&view);
  // SetCameraView negates the third axis (_33 becomes −1), which gives a negative determinant even
  // though an identity matrix was passed in.
  device.SetCameraView(&view);
  EXPECT_FALSE(device.IsCullSwapped());
  EXPECT_EQ(device.GetViewMatrix()._33, -1.0f);
  // No culling is never swapped.
  device.SetViewMatrix(&view);
  d3d->ClearCalls();
  device.SetCullMode(D3DCULL_NONE);
  EXPECT_EQ(Calls({"SetRenderState"}), (std::vector<std::string>{RS(D3DRS_CULLMODE, D3DCULL_NONE)}));
}

TEST_F(RenderStateTest, FogConstants) {
  // Dividing by ln 2 turns exp(−d·z) into 2^(−d·z/ln 2), the base-2 form the shader constant
  // expects.
  const float invLn2 = static_cast<float>(1.0 / std::log(2.0));
  // With end 100, EXP density is 3 / 100 = 0.03. The x component of register 26 (four floats per
  // register) holds −0.03 / ln 2.
  device.SetFog(D3DFOG_EXP, 0, 100, 0xFF808080);
  std::vector<std::string> calls = Calls({"SetRenderState(" + std::to_string(D3DRS_FOGDENSITY) + ", "});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FLOAT_EQ(AsFloat(calls[0], 1), 0.03f);
  EXPECT_FLOAT_EQ(device.GetShaderConstants()[26 * 4], -0.03f * invLn2);
  EXPECT_EQ(rtest::Count(d3d, RS(D3DRS_FOGENABLE, 1)), 1u);
  EXPECT_EQ(rtest::Count(d3d, RS(D3DRS_FOGCOLOR, 0xFF808080)), 1u);

  // EXP2 density is about √3 / 100 ≈ 0.0173, so that 0.0173² × 100² ≈ 3. The register holds
  // −density² / ln 2.
  device.SetFog(D3DFOG_EXP2, 0, 100, 0);
  EXPECT_FLOAT_EQ(device.GetShaderConstants()[26 * 4], -0.0173f * 0.0173f * invLn2);

  // Linear fog from 20 to 100 becomes factor = z × (−1/80) + 100/80. At z = 20 this is 1, and at z
  // = 100 it is 0.
  device.SetFog(D3DFOG_LINEAR, 20, 100, 0);
  EXPECT_FLOAT_EQ(device.GetShaderConstants()[26 * 4], -1.0f / 80);
  EXPECT_FLOAT_EQ(device.GetShaderConstants()[26 * 4 + 1], 100.0f / 80);

  // Degenerate ranges stay finite.
  for (auto [mode, start, end] : {std::tuple{D3DFOG_LINEAR, 50.0f, 50.0f}, std::tuple{D3DFOG_EXP, 0.0f, 0.0f},
                                  std::tuple{D3DFOG_EXP2, 0.0f, 0.0f}, std::tuple{D3DFOG_LINEAR, 0.0f, 0.0f}}) {
    // Ranges of zero length must not produce an infinity or NaN, either in the register or in a
    // density sent to the device.
    device.SetFog(mode, start, end, 0);
    EXPECT_TRUE(std::isfinite(device.GetShaderConstants()[26 * 4])) << mode;
    EXPECT_TRUE(std::isfinite(device.GetShaderConstants()[26 * 4 + 1])) << mode;
    for (const std::string& call : Calls({"SetRenderState(" + std::to_string(D3DRS_FOGDENSITY) + ", "}))
      EXPECT_TRUE(std::isfinite(AsFloat(call, 1)));
  }
  // Mode 0 switches fog off and writes no factors.
  d3d->ClearCalls();
  // D3DFOG_NONE sends FOGENABLE 0 once and writes neither density nor colour.
  device.SetFog(D3DFOG_NONE, 0, 100, 0);
  EXPECT_EQ(rtest::Count(d3d, RS(D3DRS_FOGENABLE, 0)), 1u);
  EXPECT_TRUE(Calls({"SetRenderState(" + std::to_string(D3DRS_FOGDENSITY) + ", ",
                     "SetRenderState(" + std::to_string(D3DRS_FOGCOLOR) + ","})
                  .empty());
}

// Changing between a vertex shader and the fixed-function path applies the
// fog mode again for the new path but leaves the fog switch alone: the sky
// draws its bodies after a shader-drawn dome with fog off.
TEST_F(RenderStateTest, ShaderModeChangesKeepTheFogSwitch) {
  device.SetFog(D3DFOG_LINEAR, 10, 100, 0xFF808080);
  ASSERT_TRUE(device.GetFlags() & RS_FOG);
  // A minimal vs.1.1 shader that only passes the position through. sizeof text − 1 leaves the
  // terminating NUL out of the assembled length.
  const char text[] = "vs.1.1\ndcl_position0 v0\nmov oPos,v0\n";
  LPD3DXBUFFER code = nullptr;
  ASSERT_TRUE(SUCCEEDED(D3DXAssembleShader(text, sizeof text - 1, nullptr, nullptr, 0, &code, nullptr)));
  IDirect3DVertexShader9* shader = nullptr;
  const HRESULT created = d3d->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
  code->Release();
  ASSERT_TRUE(SUCCEEDED(created));
  // Runs once with the fog switch off and once with it on. Switching between shader and
  // fixed-function paths must keep that switch unchanged and must not write FOGENABLE either way.
  for (BOOL on : {FALSE, TRUE}) {
    device.SetFogEnable(on);
    d3d->ClearCalls();
    device.SetVertexShader(shader);
    device.SetVertexFormat(D3DFVF_XYZ | D3DFVF_TEX1);
    EXPECT_EQ((device.GetFlags() & RS_FOG) != 0, on != 0) << on;
    EXPECT_EQ(rtest::Count(d3d, RS(D3DRS_FOGENABLE, 1)), 0u) << on;
    EXPECT_EQ(rtest::Count(d3d, RS(D3DRS_FOGENABLE, 0)), 0u) << on;
    // The mode itself is written again for the new path.
    EXPECT_GE(rtest::Count(d3d, RS(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR)), 1u) << on;
  }
  device.SetVertexFormat(D3DFVF_XYZ);
  shader->Release();
}

TEST_F(RenderStateTest, HemisphereLightIsTwoOppositeDirectionalLights) {
  // A hemisphere light with an upward direction, sky colour (0.5, 0.25, 1, 1) and ambient 0.1.
  CHemisphereLight light({0, 1, 0}, {0.5f, 0.25f, 1, 1}, {0.1f, 0.1f, 0.1f, 1});
  ASSERT_TRUE(device.SetLight(3, &light));
  D3DLIGHT9 first{}, second{};
  d3d->GetLight(3, &first);
  // The partner light sits at the next index, 4, and is read back from the device itself.
  d3d->GetLight(4, &second);
  EXPECT_EQ(first.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(first.Direction.y, -1.0f);  // the record holds the negated direction
  EXPECT_EQ(first.Diffuse.r, 0.5f);
  EXPECT_EQ(first.Ambient.r, 0.1f);
  EXPECT_EQ(second.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(second.Direction.y, 1.0f);
  // The partner shines the opposite way with negated diffuse and no ambient, so both halves are
  // plain directional lights.
  EXPECT_EQ(second.Diffuse.r, -0.5f);
  EXPECT_EQ(second.Diffuse.g, -0.25f);
  EXPECT_EQ(second.Ambient.r, 0.0f);
  EXPECT_EQ(device.GetLightRecord(3).TypeValue(), kLightHemisphere);
  // 0x18 = 8 + 16, the enable bits of indices 3 and 4.
  EXPECT_EQ(device.GetLightEnableMask(), 0x18u);
  EXPECT_EQ(rtest::Count(d3d, "LightEnable(3, 1)"), 1u);
  EXPECT_EQ(rtest::Count(d3d, "LightEnable(4, 1)"), 1u);
  // Index 7 has no room for the second light.
  EXPECT_FALSE(device.SetLight(7, &light));
  // Switching it off switches both off.
  d3d->ClearCalls();
  // Passing nullptr removes the light. Both halves are disabled in index order, and the record's
  // type is reset to 0.
  device.SetLight(3, nullptr);
  EXPECT_EQ(Calls({"LightEnable"}), (std::vector<std::string>{"LightEnable(3, 0)", "LightEnable(4, 0)"}));
  EXPECT_EQ(device.GetLightRecord(3).TypeValue(), 0u);
}

TEST_F(RenderStateTest, AmbientRegisterSumsEnabledLights) {
  CDXVertexShader& manager = device.GetVertexShaderEmulation();
  device.SetVertexShaderManager(&manager);
  device.SetAmbient(0xFF336699);
  CParallelLight sun({0, -1, 0}, {1, 1, 1, 1}, {0.25f, 0.5f, 0.125f, 0});
  device.SetLight(0, &sun);
  // Register 27 holds the global ambient plus the ambient of each enabled light. With 0x33 / 255 =
  // 0.2, component x is 0.2 + 0.25 = 0.45.
  const float* ambient = device.GetShaderConstants() + 27 * 4;
  EXPECT_FLOAT_EQ(ambient[0], 0x33 / 255.0f + 0.25f);
  EXPECT_FLOAT_EQ(ambient[1], 0x66 / 255.0f + 0.5f);
  EXPECT_FLOAT_EQ(ambient[2], 0x99 / 255.0f + 0.125f);
  // Disabling the light drops its share at once, leaving 0.2.
  device.LightEnable(0, FALSE);
  EXPECT_FLOAT_EQ(ambient[0], 0x33 / 255.0f);
  // Unsets the emulation manager before the test ends.
  device.SetVertexShaderManager(nullptr);
}

TEST_F(RenderStateTest, PopRestoresTheCacheToMatchTheDevice) {
  CParallelLight sun({0, -1, 0}, {1, 1, 1, 1}, {0, 0, 0, 0});
  device.SetLight(0, &sun);
  device.SetAlphaBlendEnable(FALSE);
  device.SetViewport(0, 0, 320, 240);
  D3DXMATRIX pushedView, mirroredView;
  D3DXVECTOR3 eye(0, 2, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&pushedView, &eye, &at, &up);
  mirroredView = pushedView;
  // Negating the first column (_11, _21, _31, _41) flips the determinant's sign, so the mirrored
  // view must give the opposite cull swap. The assertion after it checks this.
  mirroredView._11 = -mirroredView._11;
  mirroredView._21 = -mirroredView._21;
  mirroredView._31 = -mirroredView._31;
  mirroredView._41 = -mirroredView._41;
  device.SetViewMatrix(&pushedView);
  const bool pushedSwap = device.IsCullSwapped();
  // Snapshot of the first 32 registers, four floats each, to compare after the pop.
  std::vector<float> pushedConstants(device.GetShaderConstants(), device.GetShaderConstants() + 32 * 4);
  ASSERT_TRUE(device.PushStateBlock());
  device.SetViewMatrix(&mirroredView);
  ASSERT_NE(device.IsCullSwapped(), pushedSwap);
  device.LightEnable(0, FALSE);
  device.SetAlphaBlendEnable(TRUE);
  device.SetViewport(10, 10, 100, 100);
  D3DMATERIAL9 material{};
  material.Diffuse = {0.5f, 0.5f, 0.5f, 1};
  material.Power = 8;
  device.SetMaterial(&material);
  // Every change between push and pop has to be undone in both the device and the wrapper's cached
  // copies.
  device.PopStateBlock();
  // The device block was applied ...
  EXPECT_EQ(rtest::Filter(d3d, {"StateBlock.Apply"}).size(), 1u);
  // ... and the copies are those of the push, so that setting the pushed
  // values again is skipped and setting the changed ones reaches the device.
  EXPECT_EQ(device.GetLightEnableMask(), 1u);
  EXPECT_EQ(device.GetViewport().Width, 320u);
  EXPECT_FALSE(device.GetFlags() & RS_ALPHABLEND);
  // Register 26's w component is back to the 0 it held at push time.
  EXPECT_EQ(device.GetShaderConstants()[26 * 4 + 3], 0.0f);
  // The view, the cull swap it decides and the whole fixed register file
  // (view, view x projection, material, fog) are the pushed ones again.
  EXPECT_EQ(std::memcmp(&device.GetViewMatrix(), &pushedView, sizeof pushedView), 0);
  EXPECT_EQ(device.IsCullSwapped(), pushedSwap);
  for (int i = 0; i < 32 * 4; ++i)
    EXPECT_EQ(device.GetShaderConstants()[i], pushedConstants[i]) << "register " << i / 4;
  // Values equal to the pushed ones are skipped, because the cache matches the device again.
  d3d->ClearCalls();
  device.LightEnable(0, TRUE);
  device.SetAlphaBlendEnable(FALSE);
  device.SetViewport(0, 0, 320, 240);
  EXPECT_TRUE(d3d->Calls().empty());
  // Values set after the push now differ from the cache, so they reach the device. The recorder
  // writes pointer arguments as "ptr".
  device.LightEnable(0, FALSE);
  device.SetViewport(10, 10, 100, 100);
  EXPECT_EQ(d3d->Calls(), (std::vector<std::string>{"LightEnable(0, 0)", "SetViewport(ptr)"}));
  D3DVIEWPORT9 viewport{};
  d3d->GetViewport(&viewport);
  EXPECT_EQ(viewport.X, 10u);
  EXPECT_EQ(viewport.Width, 100u);
  // An empty stack does nothing.
  d3d->ClearCalls();
  // A pop with nothing pushed issues no call.
  device.PopStateBlock();
  EXPECT_TRUE(d3d->Calls().empty());
}

TEST_F(RenderStateTest, PushesNestLastInFirstOut) {
  // The outer block is taken with the Z test still on. The inner block is taken after it is
  // switched off.
  ASSERT_TRUE(device.PushStateBlock());
  device.SetZEnable(FALSE);
  ASSERT_TRUE(device.PushStateBlock());
  device.SetZWriteEnable(FALSE);
  // Popping the inner block undoes only the Z-write change. The outer pop then restores the Z
  // test, so blocks are applied in reverse push order.
  device.PopStateBlock();
  EXPECT_TRUE(device.GetFlags() & RS_ZWRITE);
  EXPECT_FALSE(device.GetFlags() & RS_ZENABLE);
  device.PopStateBlock();
  EXPECT_TRUE(device.GetFlags() & RS_ZENABLE);
  EXPECT_EQ(rtest::Filter(d3d, {"StateBlock.Apply"}),
            (std::vector<std::string>{"StateBlock.Apply(3)", "StateBlock.Apply(2)"}));
}

TEST_F(RenderStateTest, ApplyAllWritesKnownStatesInOrder) {
  device.SetAlphaFunc(D3DCMP_GREATER, 1.0f);
  device.SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ZERO);
  device.SetFog(D3DFOG_LINEAR, 1, 2, 0xFF000000);
  device.SetFogEnable(FALSE);
  device.SetCullMode(D3DCULL_CW);
  device.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d3d->ClearCalls();
  device.ApplyAll();
  std::vector<std::string> states = Calls({"SetRenderState"});
  // Returns a call's index in the filtered render-state record, or −1 when it is absent.
  auto position = [&](const std::string& call) {
    auto it = std::find(states.begin(), states.end(), call);
    return it == states.end() ? -1 : static_cast<int>(it - states.begin());
  };
  std::vector<std::string> order = {RS(D3DRS_LIGHTING, 1),
                                    RS(D3DRS_ALPHABLENDENABLE, 0),
                                    RS(D3DRS_ALPHATESTENABLE, 0),
                                    RS(D3DRS_ALPHAFUNC, D3DCMP_GREATER),
                                    RS(D3DRS_ALPHAREF, 255),
                                    RS(D3DRS_ZENABLE, 1),
                                    RS(D3DRS_ZWRITEENABLE, 1),
                                    RS(D3DRS_STENCILENABLE, 0),
                                    RS(D3DRS_FOGENABLE, 0),
                                    RS(D3DRS_NORMALIZENORMALS, 0),
                                    RS(D3DRS_AMBIENT, 0),
                                    RS(D3DRS_SRCBLEND, D3DBLEND_ONE),
                                    RS(D3DRS_DESTBLEND, D3DBLEND_ZERO),
                                    RS(D3DRS_CULLMODE, D3DCULL_CW)};
  // last starts at −1, so each call must be present and must come after the one before it.
  int last = -1;
  for (const std::string& call : order) {
    int at = position(call);
    EXPECT_GT(at, last) << call;
    last = at;
  }
  // Never-set states stay unwritten; the fog stays off as the caller chose.
  EXPECT_EQ(position(RS(D3DRS_SHADEMODE, kStateUnknown)), -1);
  EXPECT_EQ(position(RS(D3DRS_FOGENABLE, 1)), -1);
  EXPECT_FALSE(device.GetFlags() & RS_FOG);
  // The depth bias is the last render state written, and the viewport is the final call of all.
  EXPECT_EQ(states.back(), RS(D3DRS_DEPTHBIAS, 0));
  EXPECT_EQ(d3d->Calls().back(), "SetViewport(ptr)");
  // The viewport is preset to non-zero values so that reading zeros proves ApplyAll sent the
  // never-set, zeroed viewport.
  D3DVIEWPORT9 viewport{1, 1, 1, 1, 0, 1};
  d3d->GetViewport(&viewport);
  EXPECT_EQ(viewport.X, 0u);
  EXPECT_EQ(viewport.Width, 0u);
  // Stage 1 ALPHAOP (4) set to DISABLE (1) is rewritten exactly once.
  EXPECT_EQ(rtest::Count(d3d, "SetTextureStageState(1, 4, 1)"), 1u);
}

TEST_F(RenderStateTest, VertexBlendNeedsTheMatrices) {
  // The rejected value writes nothing. The repeated 3 is cached, so only 3 and 0 are recorded.
  EXPECT_FALSE(device.SetVertexBlend(4));  // four matrices allow three weights
  EXPECT_TRUE(device.SetVertexBlend(3));
  EXPECT_TRUE(device.SetVertexBlend(3));
  EXPECT_TRUE(device.SetVertexBlend(0));
  EXPECT_EQ(Calls({"SetRenderState"}), (std::vector<std::string>{RS(D3DRS_VERTEXBLEND, 3), RS(D3DRS_VERTEXBLEND, 0)}));
}

TEST_F(RenderStateTest, DepthBiasWithoutTheCapShiftsTheProjectionEverywhere) {
  // A device without the depth-bias cap.
  direct3D.adapters[0].deviceTypes[D3DDEVTYPE_HAL].RasterCaps &= ~D3DPRASTERCAPS_DEPTHBIAS;
  ASSERT_TRUE(device.Restore(TRUE));
  D3DXMATRIX projection;
  // For this projection, _33 = 100 / 99 and _34 = 1. A bias of 2 therefore shifts _33 by 1 × unit
  // × 2 × 8.
  D3DXMatrixPerspectiveLH(&projection, 2, 2, 1, 100);
  device.SetProjectionMatrix(&projection);
  device.SetDepthBias(2);
  D3DMATRIX sent{};
  direct3D.LastDevice()->GetTransform(D3DTS_PROJECTION, &sent);
  float expected = projection._33 - projection._34 * device.GetDepthBiasUnit() * 2 * 8;
  EXPECT_FLOAT_EQ(sent._33, expected);
  // View x projection (the shader registers) sees the same bias.
  EXPECT_FLOAT_EQ(device.GetViewProjectionMatrix()._33, expected);
}

TEST_F(RenderStateTest, ReservedStagesStopAtADisabledRecord) {
  // One ordinary stage leaves the two reserved records to follow it.
  device.SetTextureStageCount(1);
  device.SetReservedStageCount(2);
  STextureStage& first = device.GetReservedStage(0);
  first.SetColorOp(D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
  device.GetReservedStage(1).SetColorOp(D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT);
  d3d->ClearCalls();
  // A disabled first reserved record stops the pass and makes it return false. Nothing is written
  // for the stage after it, stage 2.
  EXPECT_FALSE(device.ApplyReservedStages());
  EXPECT_EQ(Calls({"SetTextureStageState(2,"}), std::vector<std::string>{});
  // After Reset the first record is no longer disabled, so the whole pass goes through.
  first.Reset();
  EXPECT_TRUE(device.ApplyReservedStages());
  // The stage's texture coordinate index is written as its own stage number, 1.
  EXPECT_EQ(device.GetStageState(1, D3DTSS_TEXCOORDINDEX), 1u);  // 0xFFFE: the stage's own number
  EXPECT_EQ(device.GetFreeTextureStageCount(), 6u);
  EXPECT_EQ(device.GetUsedStageCount(), 3u);
}

TEST_F(RenderStateTest, ReservedTexturesAreReleasedOnce) {
  rtest::FakeTexture texture;
  // Setting the texture takes one reference, raising the count from 1 to 2.
  device.GetReservedStage(0).SetTexture(&texture);
  EXPECT_EQ(texture.refs, 2u);
  // Close drops the reserved stage's reference. Repeating it must not release again, either on the
  // texture or on the Direct3D object.
  device.Close();
  EXPECT_EQ(texture.refs, 1u);
  device.Close();  // a second close releases nothing again
  EXPECT_EQ(texture.refs, 1u);
  EXPECT_FALSE(texture.overReleased);
  EXPECT_FALSE(direct3D.overReleased);
  EXPECT_EQ(d3d->RefCount(), 1u);  // only the test's reference
  EXPECT_EQ(direct3D.refs, 1u);    // the test's own reference
}

}  // namespace
