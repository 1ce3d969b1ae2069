/*
 * Drives the Direct3D 9 device wrapper against scripted Direct3D objects and recording devices.
 * The tests cover mode enumeration and selection, creation errors, and the loss, reset and
 * re-creation walks over registered device-memory objects. They also check frame clearing, colour
 * packing, gamma ramps, projection set-up and the generated vertex-shader emulation, then the
 * user's mode list, its profile string and the adjustment of present parameters. Journal objects
 * record the order in which the device notifies them, and expectations compare the call strings
 * that the recorders captured.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "render/Light.h"
#include "render/tests/TestDevice.h"

namespace {

using rtest::CapableAdapter;
using rtest::CapableCaps;
using rtest::Count;
using rtest::DeviceFixture;
using rtest::Filter;
using rtest::ScriptedAdapter;
using rtest::ScriptedDirect3D;
using rtest::TestDevice;

// A registered object that writes what it is told into a shared journal.
class Journal : public CDXDeviceMemory {
 public:
  // The journal vector is not owned and must outlive the object; DeviceLifecycle declares it
  // before both journals for that reason.
  Journal(std::string name, std::vector<std::string>* journal) : m_name(std::move(name)), m_journal(journal) {}
  void OnLostDevice(CDX3DDevice*) override { m_journal->push_back(m_name + ".lost"); }
  BOOL OnResetDevice(CDX3DDevice*) override {
    m_journal->push_back(m_name + ".reset");
    // Each reset while failResets is positive uses up one failure and reports 0, so failResets = 1
    // fails exactly the first reset.
    if (failResets > 0) {
      --failResets;
      return 0;
    }
    return 1;
  }
  void ReleaseDeviceObjects(CDX3DDevice*) override { m_journal->push_back(m_name + ".release"); }
  int failResets = 0;

 private:
  std::string m_name;
  std::vector<std::string>* m_journal;
};

// --- enumeration ---------------------------------------------------------------------------

TEST(Enumeration, RecordsFollowAdaptersFormatsAndDeviceTypes) {
  ScriptedDirect3D direct3D;
  ScriptedAdapter second = CapableAdapter();
  // The second adapter adds a reference device type, giving three adapter and device-type pairs in
  // all.
  second.deviceTypes[D3DDEVTYPE_REF] = CapableCaps();
  direct3D.adapters = {CapableAdapter(), second};
  TestDevice device(&direct3D);
  device.AttachDirect3D();
  std::vector<SDisplayMode> list;
  // The returned count must equal the number of records appended.
  int count = device.EnumerateModes(list, nullptr);
  ASSERT_EQ(count, static_cast<int>(list.size()));
  // Per adapter and device type: four X8R8G8B8 modes (the refresh rates of
  // 800 x 600 collapse into one) and one R5G6B5 mode.
  ASSERT_EQ(list.size(), 5u + 5u + 5u);
  const SDisplayMode& first = list[0];
  EXPECT_EQ(first.adapter, 0u);
  EXPECT_EQ(first.deviceType, D3DDEVTYPE_HAL);
  // 0x54 is hardware vertex processing 0x40, pure device 0x10 and multithreaded 0x04.
  EXPECT_EQ(first.behavior, 0x54u);  // pure hardware device, multithreaded
  EXPECT_EQ(first.depthFormat, D3DFMT_D24S8);
  EXPECT_EQ(first.valid, 1u);
  for (const SDisplayMode& record : list) {
    // Only the desktop format can be used in a window.
    EXPECT_EQ(record.windowedCapable != 0, record.format == D3DFMT_X8R8G8B8);
    EXPECT_EQ(record.fullScreenCapable, 2u);
  }
  // Five records per pair in order: adapter 0 HAL at 0 to 4, adapter 1 HAL at 5 to 9, adapter 1
  // REF at 10 to 14.
  EXPECT_EQ(list[5].adapter, 1u);
  EXPECT_EQ(list[5].deviceType, D3DDEVTYPE_HAL);
  EXPECT_EQ(list[10].adapter, 1u);
  EXPECT_EQ(list[10].deviceType, D3DDEVTYPE_REF);

  // The windowed record comes from adapter 0, HAL first.
  DWORD error = 0;
  ASSERT_TRUE(device.SelectModes(nullptr, &error));
  EXPECT_EQ(device.GetWindowedMode().adapter, 0u);
  EXPECT_EQ(device.GetWindowedMode().deviceType, D3DDEVTYPE_HAL);
}

TEST(Enumeration, NullReferenceDevicesAndMissingDepthContributeNothing) {
  ScriptedDirect3D direct3D;
  ScriptedAdapter adapter = CapableAdapter();
  // The null-reference flag removes the HAL type, and REF without hardware transform gets 0x24,
  // software processing 0x20 plus multithreaded 0x04.
  adapter.deviceTypes[D3DDEVTYPE_HAL].PrimitiveMiscCaps |= D3DPMISCCAPS_NULLREFERENCE;
  adapter.deviceTypes[D3DDEVTYPE_REF] = CapableCaps();
  adapter.deviceTypes[D3DDEVTYPE_REF].DevCaps = 0;  // no hardware transform
  direct3D.adapters = {adapter};
  TestDevice device(&direct3D);
  device.AttachDirect3D();
  std::vector<SDisplayMode> list;
  device.EnumerateModes(list, nullptr);
  ASSERT_FALSE(list.empty());
  for (const SDisplayMode& record : list) {
    EXPECT_EQ(record.deviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(record.behavior, 0x24u);  // software, multithreaded
  }
  direct3D.adapters[0].depthFormats.clear();
  // With no depth format no record qualifies, and the earlier records are gone, so enumeration
  // empties the list before filling it.
  device.EnumerateModes(list, nullptr);
  EXPECT_TRUE(list.empty());
}

TEST(Enumeration, CreationErrors) {
  struct Case {
    const char* name;
    void (*script)(ScriptedAdapter&);
    int windowedRequired;
    DWORD error;
  } cases[] = {
      {"no mode at all", [](ScriptedAdapter& a) { a.depthFormats.clear(); }, 0, kErrorNoMode},
      {"no windowed mode but required", [](ScriptedAdapter& a) { a.windowedFormats.clear(); }, 1, kErrorNoWindowedMode},
  };
  // Each case builds a fresh adapter, edits it with its script and expects Create to fail with
  // that case's error code.
  for (const Case& c : cases) {
    ScriptedDirect3D direct3D;
    ScriptedAdapter adapter = CapableAdapter();
    c.script(adapter);
    direct3D.adapters = {adapter};
    TestDevice device(&direct3D);
    CAppDX3DDeviceRequirement requirement;
    requirement.m_windowedRequired = c.windowedRequired;
    DWORD error = 0;
    EXPECT_FALSE(device.Create(nullptr, nullptr, &requirement, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // refs back at 1 shows that the failed Create released its own reference to Direct3D.
    EXPECT_EQ(direct3D.refs, 1u) << c.name;  // Direct3D released again
  }
  // Without the window requirement a full-screen-only adapter is accepted.
  ScriptedDirect3D direct3D;
  ScriptedAdapter adapter = CapableAdapter();
  adapter.windowedFormats.clear();
  direct3D.adapters = {adapter};
  TestDevice device(&direct3D);
  CAppDX3DDeviceRequirement requirement;
  DWORD error = 0;
  ASSERT_TRUE(device.Create(nullptr, nullptr, &requirement, &error));
  // With no windowed format, the created device starts full screen.
  EXPECT_FALSE(device.IsWindowed());
  // A failing CreateDevice reports its HRESULT.
  TestDevice failing(&direct3D);
  // The scripted result applies to the next CreateDevice, and the HRESULT itself is reported as
  // the error.
  direct3D.createResult = D3DERR_NOTAVAILABLE;
  EXPECT_FALSE(failing.Create(nullptr, nullptr, &requirement, &error));
  EXPECT_EQ(error, static_cast<DWORD>(D3DERR_NOTAVAILABLE));
  device.Close();
  failing.Close();
}

TEST(Enumeration, ApplicationRequirementNeedsShadersOrSoftwareProcessing) {
  ScriptedDirect3D direct3D;
  ScriptedAdapter adapter = CapableAdapter();
  // HAL without vertex shaders under the application requirement is accepted only with mixed
  // processing: 0x84 is 0x80 plus multithreaded 0x04.
  adapter.deviceTypes[D3DDEVTYPE_HAL].VertexShaderVersion = D3DVS_VERSION(0, 0);
  direct3D.adapters = {adapter};
  TestDevice device(&direct3D);
  device.AttachDirect3D();
  CAppDX3DDeviceRequirement requirement;
  std::vector<SDisplayMode> list;
  device.EnumerateModes(list, &requirement);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].behavior, 0x84u);  // mixed vertex processing
  // Modes below 800 x 600 are not listed; the order is by size.
  EXPECT_EQ(list[0].width, 800u);
  EXPECT_EQ(list.back().width, 1280u);
}

// --- loss, reset and release ----------------------------------------------------------------

class DeviceLifecycle : public DeviceFixture {
 protected:
  std::vector<std::string> journal;
  Journal a{"A", &journal};
  Journal b{"B", &journal};
};

TEST_F(DeviceLifecycle, WalksVisitObjectsInRegistrationOrder) {
  device.AddDeviceMemory(&a);
  device.AddDeviceMemory(&b);
  // A device that needs a reset makes BeginFrame tell every object it is lost, reset the device
  // once, then reset every object, in that order.
  d3d->ScriptResult("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
  EXPECT_TRUE(device.BeginFrame());
  EXPECT_EQ(journal, (std::vector<std::string>{"A.lost", "B.lost", "A.reset", "B.reset"}));
  EXPECT_EQ(d3d->CallsOf("Reset").size(), 1u);
  journal.clear();
  // Close releases each object in registration order and unlinks it from the device.
  device.Close();
  EXPECT_EQ(journal, (std::vector<std::string>{"A.release", "B.release"}));
  EXPECT_FALSE(a.IsLinked());
}

TEST_F(DeviceLifecycle, LostDeviceSkipsFrames) {
  // A device that is still lost skips the frame without calling Reset.
  d3d->ScriptResult("TestCooperativeLevel", D3DERR_DEVICELOST);
  EXPECT_FALSE(device.BeginFrame());
  EXPECT_TRUE(d3d->CallsOf("Reset").empty());
}

TEST_F(DeviceLifecycle, FailedObjectResetIsRetriedOnTheNextFrame) {
  device.AddDeviceMemory(&a);
  device.AddDeviceMemory(&b);
  // A fails once, so the walk stops at A and BeginFrame reports false. The next frame repeats the
  // whole loss and reset for both objects, and the third frame has nothing to redo.
  a.failResets = 1;
  d3d->ScriptResult("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
  EXPECT_FALSE(device.BeginFrame());
  EXPECT_EQ(journal, (std::vector<std::string>{"A.lost", "B.lost", "A.reset"}));  // B not told
  // The device itself is fine now, but B was never restored: the next frame
  // resets again until every object is back.
  journal.clear();
  EXPECT_TRUE(device.BeginFrame());
  EXPECT_EQ(journal, (std::vector<std::string>{"A.lost", "B.lost", "A.reset", "B.reset"}));
  journal.clear();
  EXPECT_TRUE(device.BeginFrame());
  EXPECT_TRUE(journal.empty());
}

TEST_F(DeviceLifecycle, FailedDeviceResetLeavesObjectsLost) {
  device.AddDeviceMemory(&a);
  d3d->ScriptResult("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
  // Reset itself fails, so the objects are only told they are lost; the next frame tells A again
  // before resetting it.
  d3d->ScriptResult("Reset", D3DERR_DEVICELOST);
  EXPECT_FALSE(device.BeginFrame());
  EXPECT_EQ(journal, (std::vector<std::string>{"A.lost"}));
  EXPECT_TRUE(device.BeginFrame());
  EXPECT_EQ(journal, (std::vector<std::string>{"A.lost", "A.lost", "A.reset"}));
}

TEST_F(DeviceLifecycle, RecreationRebuildsEveryObjectOnTheNewDevice) {
  device.AddDeviceMemory(&a);
  d3d9::RecordingDevice* old = d3d;
  // Restore(TRUE) builds a new device: each object is told lost, releases its objects, then resets
  // on the new device.
  ASSERT_TRUE(device.Restore(TRUE));
  EXPECT_EQ(journal, (std::vector<std::string>{"A.lost", "A.release", "A.reset"}));
  EXPECT_NE(direct3D.LastDevice(), old);
  EXPECT_EQ(old->RefCount(), 1u);  // nothing but the test holds the old device
  EXPECT_EQ(device.GetD3DDevice(), direct3D.LastDevice());
}

TEST_F(DeviceLifecycle, BeginFrameClearsAndResetsTheFrameState) {
  device.BeginFrame();
  // The stencil bit goes with a depth format that has stencil.
  EXPECT_EQ(Filter(d3d, {"Clear"}), (std::vector<std::string>{"Clear(0, null, 7, 0, 1, 0)"}));
  EXPECT_EQ(device.GetStencilBits(), 8u);
  EXPECT_EQ(device.GetTextureStageCount(), 1u);
}

TEST_F(DeviceLifecycle, ToggleBetweenWindowAndFullScreen) {
  ASSERT_TRUE(device.IsWindowed());
  // The toggle stays on the same adapter and device type, so both switches go through Reset and no
  // second device is created.
  ASSERT_TRUE(device.ToggleFullScreen());
  EXPECT_FALSE(device.IsWindowed());
  EXPECT_EQ(d3d->PresentParameters().Windowed, FALSE);
  EXPECT_EQ(d3d->PresentParameters().BackBufferWidth, device.GetFullScreenMode().width);
  ASSERT_TRUE(device.ToggleFullScreen());
  EXPECT_TRUE(device.IsWindowed());
  EXPECT_EQ(d3d->CallsOf("Reset").size(), 2u);  // same adapter and device type: reset, no new device
  EXPECT_EQ(direct3D.devices.size(), 1u);
  // A record that cannot be used in a window is refused.
  SDisplayMode record = device.GetFullScreenMode();
  // A record marked as unusable in a window is refused.
  record.windowedCapable = 0;
  EXPECT_FALSE(device.SetWindowMode(record));
  // A full-screen record is only stored while windowed.
  record.width = 640;
  // Changing the stored full-screen record while windowed causes no Reset: the count stays at 2.
  EXPECT_TRUE(device.SetFullScreenMode(record));
  EXPECT_EQ(device.GetFullScreenMode().width, 640u);
  EXPECT_EQ(d3d->CallsOf("Reset").size(), 2u);
}

// Windowed use on adapter 0 only, full screen on adapter 1 only.
class SplitRequirement : public CDX3DDeviceRequirement {
 public:
  // Returns 1 for the adapter whose identifier has VendorId 1 and 2 for any other, so the windowed
  // and full-screen choices fall on different adapters.
  DWORD ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT, const D3DADAPTER_IDENTIFIER9& identifier) override {
    return identifier.VendorId == 1 ? 1 : 2;
  }
};

TEST(DeviceRecreation, WindowedFlagFollowsTheRecordUsed) {
  ScriptedDirect3D direct3D;
  ScriptedAdapter first = CapableAdapter(), second = CapableAdapter();
  first.identifier.VendorId = 1;
  second.identifier.VendorId = 2;
  direct3D.adapters = {first, second};
  TestDevice device(&direct3D);
  SplitRequirement requirement;  // its windowed flag stays 1 throughout
  DWORD error = 0;
  ASSERT_TRUE(device.Create(nullptr, nullptr, &requirement, &error));
  // Creation starts windowed on adapter 0.
  EXPECT_EQ(direct3D.calls.back(), "CreateDevice(0,1,84)");
  direct3D.calls.clear();
  ASSERT_TRUE(device.ToggleFullScreen());  // another adapter: a new device
  EXPECT_EQ(direct3D.Filter({"CreateDevice"}), (std::vector<std::string>{"CreateDevice(1,1,84)"}));
  EXPECT_FALSE(device.IsWindowed());
  EXPECT_EQ(direct3D.LastDevice()->PresentParameters().Windowed, FALSE);
  // After switching adapters, the wrapper must hold no reference to the first device.
  EXPECT_EQ(direct3D.devices[0]->RefCount(), 1u);  // only the test's reference
  device.Close();
}

TEST(DeviceDepthFormats, BiasUnitAndStencil) {
  struct Case {
    D3DFORMAT format;
    float unit;
    DWORD stencil;
  } cases[] = {{D3DFMT_D24X4S4, 1.0f / 16777216, 4},
               {D3DFMT_D16, 1.0f / 65536, 0},
               {D3DFMT_D15S1, 1.0f / 32768, 1},
               {D3DFMT_X8R8G8B8, 1.0f, 0}};
  // The bias unit is one step of the depth range: 24 bits give 1/16777216 (2^-24), 16 bits
  // 1/65536, 15 bits 1/32768, and a non-depth format 1. The stencil bits are 4, 0, 1 and 0.
  for (const Case& c : cases) {
    C3DDevice device;
    device.SetDepthFormatInfo(c.format);
    EXPECT_EQ(device.GetDepthBiasUnit(), c.unit);
    EXPECT_EQ(device.GetStencilBits(), c.stencil);
  }
}

TEST_F(DeviceLifecycle, ClearDropsStencilWithoutStencilBits) {
  device.SetDepthFormatInfo(D3DFMT_D16);
  // D16 has no stencil, so the stencil bit 4 is dropped from flags 7, leaving 3.
  device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x11223344, 0.5f, 3);
  EXPECT_EQ(Filter(d3d, {"Clear"}),
            (std::vector<std::string>{"Clear(0, null, 3, " + std::to_string(0x11223344) + ", 0.5, 3)"}));
}

TEST_F(DeviceLifecycle, ColoursAreClampedBeforePacking) {
  // Each channel is clamped before scaling by 255: red 1.5 becomes 0xFF, green -0.25 becomes 0,
  // blue 0.5 gives 127.5, truncated to 0x7F, and alpha 2 becomes 0xFF, giving 0xFFFF007F.
  device.ClearColor(1.5f, -0.25f, 0.5f, 2.0f);
  EXPECT_EQ(Filter(d3d, {"Clear"}),
            (std::vector<std::string>{"Clear(0, null, 1, " + std::to_string(0xffff007fu) + ", 1, 0)"}));
  const float factor[4] = {-1.0f, 0.5f, 3.0f, 1.0f};
  // The array is read as red, green, blue, alpha: -1 becomes 0, 0.5 becomes 0x7F and 3 becomes
  // 0xFF, giving 0xFF007FFF.
  device.SetTextureFactorColor(factor);
  EXPECT_EQ(device.GetStateBlock().textureFactor, 0xFF007FFFu);
  // The plain packer keeps the low byte without clamping.
  EXPECT_EQ(PackColorARGB(1.0f, 0.5f, 0.0f, 1.0f), 0xFFFF7F00u);
  // 2 x 255 = 510 and 510 mod 256 = 254 = 0xFE, so the unclamped packer wraps.
  EXPECT_EQ(PackColorARGB(2.0f, 0, 0, 0), 0x00FE0000u);  // 510 modulo 256
  const float vector[4] = {0, 0, 1, 0.5f};
  // The vector is read as red, green, blue, alpha: blue 1 becomes 0xFF and alpha 0.5 becomes 0x7F.
  EXPECT_EQ(PackColorARGBFromVector(vector), 0x7F0000FFu);
}

TEST_F(DeviceLifecycle, GammaRampsInFullScreen) {
  // Each ramp entry is its index times the step: 255 x 256 = 65280 and 100 x 256 = 25600.
  device.SetGamma(256);
  ASSERT_EQ(d3d->CallsOf("SetGammaRamp").size(), 2u);
  D3DGAMMARAMP ramp{};
  d3d->GetGammaRamp(0, &ramp);
  EXPECT_EQ(ramp.red[0], 0);
  EXPECT_EQ(ramp.red[255], 65280);
  EXPECT_EQ(ramp.green[100], 25600);
  EXPECT_EQ(ramp.blue[255], 65280);
  d3d->ClearCalls();
  // With step 300, 255 x 300 = 76500 exceeds 65535 and is clamped; 10 x 300 = 3000 is kept.
  device.SetGamma(300);
  ASSERT_EQ(d3d->CallsOf("SetGammaRamp").size(), 2u);
  d3d->GetGammaRamp(0, &ramp);
  EXPECT_EQ(ramp.red[255], 0xFFFF);  // clamped
  EXPECT_EQ(ramp.red[10], 3000);
  // Windowed, the stored step is not applied.
  d3d->ClearCalls();
  device.ApplyGamma();
  EXPECT_TRUE(d3d->CallsOf("SetGammaRamp").empty());
}

TEST_F(DeviceLifecycle, AspectRatioFollowsTheViewport) {
  CCamera camera;
  // A 400 x 200 viewport gives aspect 400 / 200 = 2.
  device.CDXRenderState::SetViewport(0, 0, 400, 200);
  device.SetCamera(&camera);
  EXPECT_FLOAT_EQ(device.GetAspectRatio(), 2.0f);
  // The projection is the left-handed build of the camera: width = size x
  // near x aspect x 2.
  D3DMATRIX projection{};
  d3d->GetTransform(D3DTS_PROJECTION, &projection);
  // With height = size x near, _22 = 2n/h and _11 = 2n/(2h), so the projected width is twice the
  // height, matching the aspect of 2.
  float height = camera.m_size * camera.m_near;
  EXPECT_FLOAT_EQ(projection._11, 2 * camera.m_near / (height * 2));
  EXPECT_FLOAT_EQ(projection._22, 2 * camera.m_near / height);
  // Register 25's w is 1 because the eye is stored as a point.
  EXPECT_FLOAT_EQ(device.GetShaderConstants()[25 * 4 + 3], 1.0f);  // the eye
}

// --- generated shaders on the device ----------------------------------------------------------

class EmulationTest : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    manager = &device.GetVertexShaderEmulation();
    // The stub assembler records each source text and returns a fixed two-token program, so tests
    // count assemblies through texts without a real assembler.
    manager->SetAssembler([this](const std::string& text, std::vector<DWORD>& tokens) {
      texts.push_back(text);
      tokens = {D3DVS_VERSION(1, 1), 0x0000FFFF};
      return true;
    });
    device.SetVertexShaderManager(manager);
  }
  CDXVertexShader* manager = nullptr;
  std::vector<std::string> texts;
};

TEST_F(EmulationTest, LightRegistersFollowTheLightsInIndexOrder) {
  device.SetVertexFormat(D3DFVF_XYZ | D3DFVF_NORMAL);
  CParallelLight light0({0, -1, 0}, {1, 0, 0, 1}, {0, 0, 0, 0});
  CParallelLight light2({1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0});
  device.SetLight(0, &light0);
  device.SetLight(2, &light2);
  ASSERT_TRUE(device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  // Light 0 takes registers 38 and 39 and light 2 takes 40 and 41. The absent light 1 and lights 3
  // to 7 get the next free register as their base and take no space.
  const float expected[8] = {38, 40, 40, 42, 42, 42, 42, 42};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(manager->GetLightBase(i), expected[i]) << i;
  float constants[64][4] = {};
  d3d->GetVertexShaderConstantF(0, constants[0], 64);
  EXPECT_EQ(constants[38][0], 1.0f);   // light 0 colour
  EXPECT_EQ(constants[39][1], -1.0f);  // light 0 direction
  EXPECT_EQ(constants[40][2], 1.0f);   // light 2 colour
  EXPECT_EQ(constants[41][0], 1.0f);   // light 2 direction
  // The eight bases are packed four per register into registers 34 and 35, so [34][2] is light 2's
  // base, 40.
  EXPECT_EQ(constants[34][2], 40.0f);  // the base table in registers 34-35
  IDirect3DVertexShader9* current = nullptr;
  d3d->GetVertexShader(&current);
  EXPECT_EQ(current, manager->GetCurrentShader());
  if (current != nullptr) current->Release();
}

// The spot factor's ramp is 1 / (cos(theta / 2) - cos(phi / 2)): equal
// cones (or an inner cone wider than the outer one) must give a finite
// constant, never inf or NaN in the register file.
TEST_F(EmulationTest, SpotConeConstantsStayFinite) {
  device.SetVertexFormat(D3DFVF_XYZ | D3DFVF_NORMAL);
  struct Case {
    float theta, phi;
    bool ordinary;  // a proper cone: the ramp is exactly the reciprocal
  };
  // The cases are a proper cone, equal cones, zero cones and an inner cone wider than the outer
  // one; for the middle two the cosines are equal and the plain reciprocal would divide by zero.
  const Case cases[] = {{0.4f, 1.2f, true}, {0.8f, 0.8f, false}, {0.0f, 0.0f, false}, {1.2f, 0.4f, false}};
  for (const Case& c : cases) {
    CSpotLight spot;
    spot.SetPosition({0, 4, 0});
    spot.SetDirection({0, -1, 0});
    spot.SetCone(c.theta, c.phi);
    device.SetLight(0, &spot);
    ASSERT_TRUE(device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
    int base = static_cast<int>(manager->GetLightBase(0));
    float constants[64][4] = {};
    d3d->GetVertexShaderConstantF(0, constants[0], 64);
    // The cone constants sit four registers past the light's base: cos(theta/2), cos(phi/2), then
    // the ramp.
    const float* cone = constants[base + 4];
    SCOPED_TRACE(testing::Message() << "theta " << c.theta << " phi " << c.phi);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(cone[k])) << k;
    EXPECT_FLOAT_EQ(cone[0], std::cos(c.theta / 2));
    EXPECT_FLOAT_EQ(cone[1], std::cos(c.phi / 2));
    if (c.ordinary)
      EXPECT_FLOAT_EQ(cone[2], 1.0f / (cone[0] - cone[1]));
    else
      EXPECT_GT(cone[2], 0.0f);
  }
}

// Re-creation for another device: the generated shaders belong to the old
// device, so they are dropped and built again on the new one.
TEST_F(EmulationTest, RecreationBuildsTheShadersAgainOnTheNewDevice) {
  device.SetVertexFormat(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device.SetLighting(FALSE);
  ASSERT_TRUE(device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  // Unlit XYZ plus diffuse gives exactly one cached shader.
  ASSERT_EQ(manager->GetCachedShaderCount(), 1u);
  d3d9::RecordingDevice* old = d3d;
  ASSERT_TRUE(device.Restore(TRUE));
  d3d = direct3D.LastDevice();
  ASSERT_NE(d3d, old);
  // Re-creation empties the cache and clears the current shader, so the next draw assembles again
  // on the new device.
  EXPECT_EQ(manager->GetCachedShaderCount(), 0u);
  EXPECT_EQ(manager->GetCurrentShader(), nullptr);
  ASSERT_TRUE(device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  EXPECT_EQ(d3d->CallsOf("CreateVertexShader").size(), 1u);
  // The old device saw only the first draw.
  EXPECT_EQ(old->CallsOf("DrawPrimitive").size(), 1u);  // nothing more went to the old device
  IDirect3DVertexShader9* current = nullptr;
  d3d->GetVertexShader(&current);
  EXPECT_NE(current, nullptr);
  EXPECT_EQ(current, manager->GetCurrentShader());
  if (current != nullptr) current->Release();
  EXPECT_EQ(old->RefCount(), 1u);  // only the fixture's reference
}

TEST_F(EmulationTest, EachStateIsAssembledOnce) {
  device.SetVertexFormat(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device.SetLighting(FALSE);
  ASSERT_TRUE(device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  ASSERT_TRUE(device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  EXPECT_EQ(texts.size(), 1u);
  // Linear fog changes the key and assembles a second shader; turning fog off returns to the first
  // key, which is found in the cache.
  device.SetFog(D3DFOG_LINEAR, 0, 10, 0);
  ASSERT_TRUE(device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  device.SetFog(D3DFOG_NONE, 0, 10, 0);
  ASSERT_TRUE(device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  EXPECT_EQ(texts.size(), 2u);
  EXPECT_EQ(manager->GetCachedShaderCount(), 2u);
  // Around each draw the stages are switched to the shader's coordinates
  // and back.
  std::vector<std::string> blocks = Filter(d3d, {"StateBlock", "DrawPrimitive"});
  ASSERT_GE(blocks.size(), 4u);
  EXPECT_EQ(blocks[0], "StateBlock.Capture(1)");
  EXPECT_EQ(blocks[1], "StateBlock.Apply(0)");
  EXPECT_EQ(blocks[2].rfind("DrawPrimitive", 0), 0u);
  EXPECT_EQ(blocks[3], "StateBlock.Apply(1)");
}

TEST_F(EmulationTest, UnexpressibleKeysDrawWithThePreviousShader) {
  // Pretransformed positions with linear fog form a key that cannot be expressed: no shader is
  // set, no state block is switched, and the draw still goes ahead.
  device.SetVertexFormat(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device.SetFog(D3DFOG_LINEAR, 0, 10, 0);
  d3d->ClearCalls();
  EXPECT_TRUE(device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));  // the draw goes ahead
  EXPECT_TRUE(Filter(d3d, {"SetVertexShader("}).empty());
  EXPECT_TRUE(Filter(d3d, {"StateBlock"}).empty());
  EXPECT_TRUE(texts.empty());  // never assembled
  device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
  // The failed key is remembered, so the second draw makes no new build attempt.
  EXPECT_EQ(manager->GetBuildCount(), 1u);  // and not tried again
}

// --- requirements and the user's mode list -----------------------------------------------------

TEST(ModeList, SizesRatiosAndDesktopLimits) {
  ScriptedDirect3D direct3D;
  ScriptedAdapter adapter = CapableAdapter();
  // Of these modes, 1280 x 720 and 1600 x 1200 are absent from the expected list, and the latter
  // exceeds the 1280 x 1024 desktop size.
  adapter.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8},
                   {1024, 768, 60, D3DFMT_R5G6B5},
                   {1280, 1024, 60, D3DFMT_X8R8G8B8},
                   {1280, 720, 60, D3DFMT_X8R8G8B8},
                   {1600, 1200, 60, D3DFMT_X8R8G8B8}};
  adapter.windowedFormats = {D3DFMT_X8R8G8B8};
  direct3D.adapters = {adapter};
  TestDevice device(&direct3D);
  device.AttachDirect3D();
  CAppDX3DDeviceRequirement requirement;
  requirement.m_preferredWidth = 1280;
  requirement.m_preferredHeight = 1024;
  requirement.SetDesktopSize(1280, 1024);
  // The current display is windowed at 1024 x 768 in X8R8G8B8, and the one selected entry is the
  // windowed entry matching it.
  SCurrentDisplay current{1, 1024, 768, D3DFMT_X8R8G8B8};
  std::vector<CApp3DDeviceInfo> list;
  int count = requirement.EnumDisplayModes(&device, current, list);
  ASSERT_EQ(count, 4);
  struct Expected {
    UINT width, height;
    int windowed;
    D3DFORMAT format;
    int selected;
  } expected[] = {{1024, 768, 0, D3DFMT_X8R8G8B8, 0},
                  {1024, 768, 0, D3DFMT_R5G6B5, 0},
                  {1024, 768, 1, D3DFMT_X8R8G8B8, 1},
                  {1280, 1024, 0, D3DFMT_X8R8G8B8, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i].mode.width, expected[i].width) << i;
    EXPECT_EQ(list[i].mode.height, expected[i].height) << i;
    EXPECT_EQ(list[i].windowed, expected[i].windowed) << i;
    EXPECT_EQ(list[i].mode.format, expected[i].format) << i;
    EXPECT_EQ(list[i].selected, expected[i].selected) << i;
  }
  // Labels through the message texts.
  std::string text;
  MessageFormatter format = [](int id, const std::vector<unsigned>& n) {
    std::string s = std::to_string(id);
    for (unsigned v : n) s += " " + std::to_string(v);
    return s;
  };
  list[2].GetText(format, text);
  EXPECT_EQ(text, "66 1024 768");
  list[1].GetText(format, text);
  EXPECT_EQ(text, "65 1024 768 16");
  EXPECT_EQ(MultiSampleChoiceText(D3DMULTISAMPLE_4_SAMPLES, format), "25002");
  EXPECT_EQ(MultiSampleChoiceText(D3DMULTISAMPLE_3_SAMPLES, format), "");
}

TEST(ModeList, NothingSelectedPicksTheSameKindFirst) {
  ScriptedDirect3D direct3D;
  direct3D.adapters = {CapableAdapter()};
  TestDevice device(&direct3D);
  device.AttachDirect3D();
  CAppDX3DDeviceRequirement requirement;
  requirement.m_preferredWidth = 1280;
  requirement.m_preferredHeight = 1024;
  requirement.SetDesktopSize(1920, 1200);
  std::vector<CApp3DDeviceInfo> list;
  // The current display is not windowed and its 1152 x 864 size is not preferred, so exactly one
  // entry is still selected, the first full-screen one.
  requirement.EnumDisplayModes(&device, SCurrentDisplay{0, 1152, 864, D3DFMT_X8R8G8B8}, list);
  ASSERT_FALSE(list.empty());
  int selected = 0;
  for (const CApp3DDeviceInfo& entry : list) selected += entry.selected;
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(list[0].selected, 1);  // the first full-screen entry
  EXPECT_EQ(list[0].windowed, 0);
}

TEST(SelectDevice, ParsingAndFormatting) {
  SSelectDevice values;
  // The fields are left, top, width, height, format and windowed, in that order; 22 is the value
  // of D3DFMT_X8R8G8B8.
  ParseSelectDevice("10,20,1024,768,22,1", values);
  EXPECT_EQ(values.left, 10);
  EXPECT_EQ(values.top, 20);
  EXPECT_EQ(values.width, 1024);
  EXPECT_EQ(values.height, 768);
  EXPECT_EQ(values.format, 22);
  EXPECT_EQ(values.windowed, 1);
  EXPECT_EQ(FormatSelectDevice(values), "10,20,1024,768,22,1");
  // An empty string gives the defaults 0, 0, 800, 600, 22, 0.
  ParseSelectDevice("", values);
  EXPECT_EQ(FormatSelectDevice(values), "0,0,800,600,22,0");
  // Fewer numbers leave the rest as preset.
  SSelectDevice preset{1, 2, 3, 4, 5, 6};
  ParseSelectDevice("7,8,x", preset);
  EXPECT_EQ(FormatSelectDevice(preset), "7,8,3,4,5,6");
  // -5 is kept as it is, and 99999999999 is clamped to 2147483647, the largest int.
  ParseSelectDevice("-5,99999999999,640", preset);
  EXPECT_EQ(FormatSelectDevice(preset), "-5,2147483647,640,4,5,6");
}

TEST(SelectDevice, ProfileValueOfTheWindowSection) {
  std::map<std::string, std::string> profile;
  ProfileWriter write = [&](const char* section, const char* key, const std::string& value) {
    profile[std::string(section) + "/" + key] = value;
  };
  // Keys are section/key; a missing key reads as an empty string because map::operator[] inserts
  // an empty value.
  ProfileReader read = [&](const char* section, const char* key) { return profile[std::string(section) + "/" + key]; };
  SSelectDevice values;
  LoadSelectDevice(read, "window", values);  // missing: the defaults
  EXPECT_EQ(FormatSelectDevice(values), "0,0,800,600,22,0");
  CApp3DDeviceInfo entry;
  entry.windowed = 1;
  entry.mode.width = 1024;
  entry.mode.height = 768;
  entry.mode.format = D3DFMT_X8R8G8B8;
  // An entry saves left and top as 0 under the key select_device, with its windowed flag last.
  entry.SaveSelectDevice(write, "window");
  EXPECT_EQ(profile["window/select_device"], "0,0,1024,768,22,1");
  values.left = 10;
  values.top = 20;
  // Saving the edited values and loading them back must keep left and top.
  SaveSelectDevice(write, "window", values);
  SSelectDevice loaded;
  LoadSelectDevice(read, "window", loaded);
  EXPECT_EQ(loaded.left, 10);
  EXPECT_EQ(loaded.top, 20);
}

TEST(Requirement, UnsupportedMultisamplingFallsBackToNone) {
  ScriptedDirect3D direct3D;
  ScriptedAdapter adapter = CapableAdapter();
  adapter.multiSampleTypes = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_2_SAMPLES};
  direct3D.adapters = {adapter};
  CAppDX3DDeviceRequirement requirement;
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;  // left from an earlier mode
  D3DCAPS9 caps = CapableCaps();
  requirement.SetMultiSampleType(D3DMULTISAMPLE_2_SAMPLES);
  // Two samples are offered, so they are kept; the adjustment also sets immediate presentation and
  // two back buffers.
  requirement.AdjustPresentParameters(&direct3D, caps, pp);
  EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_2_SAMPLES);
  EXPECT_EQ(pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
  EXPECT_EQ(pp.BackBufferCount, 2u);
  requirement.SetMultiSampleType(D3DMULTISAMPLE_4_SAMPLES);
  // The adapter offers only none and two samples, so a request for four falls back to none.
  requirement.AdjustPresentParameters(&direct3D, caps, pp);
  EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_NONE);
  // With multisampling turned off, even a supported two-sample request gives none.
  requirement.m_multiSample = 0;
  requirement.SetMultiSampleType(D3DMULTISAMPLE_2_SAMPLES);
  requirement.AdjustPresentParameters(&direct3D, caps, pp);
  EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_NONE);
}

TEST(Requirement, CompareModes) {
  CDX3DDeviceRequirement base;
  base.m_preferredFormat = D3DFMT_R5G6B5;
  D3DDISPLAYMODE preferred{640, 480, 60, D3DFMT_X8R8G8B8}, other{320, 200, 60, D3DFMT_R5G6B5};
  // The base requirement puts the X8R8G8B8 mode first even though its preferred format is R5G6B5.
  EXPECT_TRUE(base.CompareModes(preferred, other));
  EXPECT_FALSE(base.CompareModes(other, preferred));
  CAppDX3DDeviceRequirement app;
  D3DDISPLAYMODE small{800, 600, 60, D3DFMT_R5G6B5}, large{1024, 768, 60, D3DFMT_X8R8G8B8},
      small32{800, 600, 60, D3DFMT_X8R8G8B8};
  // The application requirement orders by size first; at equal size R5G6B5 (23) comes before
  // X8R8G8B8 (22).
  EXPECT_TRUE(app.CompareModes(small, large));
  EXPECT_TRUE(app.CompareModes(small, small32));  // the larger format number first
  EXPECT_FALSE(app.CompareModes(small32, small));
}

}  // namespace

namespace {

// The fixture adds nothing to DeviceFixture and only gives these tests their own name.
class DepthSurfaceTest : public rtest::DeviceFixture {};

TEST_F(DepthSurfaceTest, SampleTypeIsCheckedAndQualityKeptBelowTheLevels) {
  // A sample type the adapter does not offer: no surface, nothing created.
  EXPECT_EQ(device.CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, 0, TRUE), nullptr);
  // The sample type is checked before any surface is asked for, so no creation call reaches the
  // device.
  EXPECT_TRUE(d3d->CallsOf("CreateDepthStencilSurface").empty());
  // One quality level: any asked quality becomes 0.
  device.CreateDepthStencilSurface(64, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 5, TRUE);
  const std::vector<std::string> calls = d3d->CallsOf("CreateDepthStencilSurface");
  ASSERT_EQ(calls.size(), 1u);
  // The prefix reads width 64, height 32, format 75 (the value of D3DFMT_D24S8), sample type 0,
  // quality 0 after clamping from 5, and discard 1.
  EXPECT_EQ(calls[0].rfind("CreateDepthStencilSurface(64, 32, 75, 0, 0, 1", 0), 0u) << calls[0];
}

}  // namespace
