// Graphics settings against scripted adapter profiles of the Direct3D 9
// stand-in: recommendations, the highest values, the effective record, the
// profile sections and their clamping, and the video-memory estimate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/RenderSettings.h"
#include "core/FormatMessageMap.h"
#include "platform/d3d9/AdapterProfile.h"
#include "platform/ddraw/DDraw.h"
#include "platform/mfc/Mfc.h"
#include "render/DX3DDevice.h"
#include "tools/datagen/MessageTableWriter.h"

namespace {

using d3d9::AdapterProfile;

AdapterProfile Capable() {
  return d3d9::MakeAdapterProfile("default");
}

AdapterProfile LowMemory() {
  AdapterProfile p = Capable();
  p.videoMemoryBytes = 16u << 20;  // plus a 3 MB primary surface: 19 MB
  return p;
}

AdapterProfile SoftwareVertexProcessing() {
  return d3d9::MakeAdapterProfile("swvp");
}

// Software vertex processing, but the adapter whose shaders the program
// trusts whatever its caps say.
AdapterProfile QuirkAdapter() {
  AdapterProfile p = SoftwareVertexProcessing();
  p.identifier.VendorId = 0x8086;
  p.identifier.DeviceId = 0x2782;
  return p;
}

AdapterProfile Without(AdapterProfile p, std::vector<D3DFORMAT> AdapterProfile::*list,
                       std::initializer_list<D3DFORMAT> formats) {
  for (D3DFORMAT f : formats) std::erase((p.*list), f);
  return p;
}

AdapterProfile NoDxt3() {
  return Without(Capable(), &AdapterProfile::textureFormats, {D3DFMT_DXT3});
}

AdapterProfile NoRenderTargetFormat() {
  return Without(Capable(), &AdapterProfile::renderTargetFormats, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4});
}

AdapterProfile ListedGpu() {
  AdapterProfile p = Capable();
  p.identifier.VendorId = 0x10DE;
  p.identifier.DeviceId = 0x0301;
  return p;
}

// A device created on one scripted adapter, and an application whose
// profile lives in a folder of its own.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_home = ::testing::TempDir() + "app-settings-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" +
             info->name();
    std::filesystem::remove_all(m_home);
    setenv("XDG_CONFIG_HOME", m_home.c_str(), 1);
    m_app = std::make_unique<CWinApp>("Settings Test");
    m_app->SetRegistryKey("VELK");
  }
  void TearDown() override {
    if (m_device) m_device->Close();
    m_device.reset();
    m_profiles.reset();
    m_app.reset();
    std::filesystem::remove_all(m_home);
  }

  CDX3DDevice* Create(AdapterProfile profile) {
    if (m_device) m_device->Close();
    m_device.reset();
    m_profiles.reset();
    m_profiles = std::make_unique<d3d9::ScopedAdapterProfiles>(std::vector<AdapterProfile>{std::move(profile)});
    m_device = std::make_unique<C3DDevice>();
    DWORD error = 0;
    EXPECT_TRUE(m_device->Create(nullptr, nullptr, nullptr, &error)) << std::hex << error;
    return m_device.get();
  }

  // The recommendations for a profile, with the estimate made for it.
  SRenderSettings Defaults(AdapterProfile profile) {
    CDX3DDevice* device = Create(std::move(profile));
    settings.Load();
    SRenderSettings r{};
    settings.GetDefaultSettings(&r, device);
    return r;
  }

  void Write(LPCSTR section, LPCSTR key, int value) { ASSERT_TRUE(m_app->WriteProfileInt(section, key, value)); }
  int Read(LPCSTR section, LPCSTR key) { return static_cast<int>(m_app->GetProfileInt(section, key, -12345)); }

  CRenderSettings settings;
  std::unique_ptr<CWinApp> m_app;

 private:
  std::string m_home;
  std::unique_ptr<d3d9::ScopedAdapterProfiles> m_profiles;
  std::unique_ptr<C3DDevice> m_device;
};

// --- recommendations -------------------------------------------------------------------

TEST_F(SettingsTest, CapableAdapterGetsTheRichestRecommendation) {
  const SRenderSettings r = Defaults(Capable());
  EXPECT_FALSE(settings.IsLowVideoMemory());
  EXPECT_EQ(r.softwareCursor, 0);
  EXPECT_EQ(r.multiStage, 1);
  EXPECT_EQ(r.tex2D, 1);
  EXPECT_EQ(r.tex3DSize, 1);
  EXPECT_EQ(r.dxt, 0);
  EXPECT_EQ(r.texModel, 25);
  EXPECT_EQ(r.visibleModel, 50);
  EXPECT_EQ(r.particles, INT_MAX);
  EXPECT_EQ(r.reflectFormat, D3DFMT_A8R8G8B8);
  EXPECT_EQ(r.oceanSet, 3);
  EXPECT_EQ(r.oceanType, 1);
  EXPECT_EQ(r.oceanShoal, 2);
  EXPECT_EQ(r.oceanWave, 2);
  EXPECT_EQ(r.oceanReflect, 2);
  EXPECT_EQ(r.oceanRefract, 2);
  EXPECT_EQ(r.oceanSun, 3);
  EXPECT_EQ(r.oceanTex, 0);
  EXPECT_EQ(r.detailedReflect, 1);
  EXPECT_EQ(r.farClip, 5);
  EXPECT_EQ(r.shadow, 1);
  EXPECT_EQ(r.sway, 1);
  EXPECT_EQ(r.maxLod, 3);
  EXPECT_EQ(r.vertexShader, 1);
  EXPECT_EQ(r.vertexShaderB, 1);
  EXPECT_EQ(r.multiTexture, 1);
  EXPECT_EQ(r.dot3Modulate, 1);
  EXPECT_EQ(r.seaFov, 1);
  EXPECT_STREQ(r.name, "QS Online Benchmark");
}

TEST_F(SettingsTest, LowMemoryLowersTexturesDistanceAndDetail) {
  const SRenderSettings r = Defaults(LowMemory());
  EXPECT_EQ(settings.GetVideoMemoryMB(), 19);
  EXPECT_TRUE(settings.IsLowVideoMemory());
  EXPECT_EQ(r.tex2D, 2);
  EXPECT_EQ(r.tex3DSize, 2);
  EXPECT_EQ(r.oceanTex, 1);
  EXPECT_EQ(r.reflectFormat, D3DFMT_A4R4G4B4);  // the 16-bit target first
  EXPECT_EQ(r.farClip, 0);
  EXPECT_EQ(r.shadow, 0);
  EXPECT_EQ(r.sway, 0);
  EXPECT_EQ(r.maxLod, 1);
}

TEST_F(SettingsTest, SoftwareVertexProcessingAndTheQuirkAdapter) {
  const SRenderSettings sw = Defaults(SoftwareVertexProcessing());
  EXPECT_EQ(sw.tex2D, 2);
  EXPECT_EQ(sw.tex3DSize, 2);
  EXPECT_EQ(sw.oceanType, 0);
  EXPECT_EQ(sw.oceanShoal, 0);
  EXPECT_EQ(sw.oceanWave, 2);
  EXPECT_EQ(sw.oceanReflect, 1);
  EXPECT_EQ(sw.oceanSun, 0);
  EXPECT_EQ(sw.farClip, 0);
  EXPECT_EQ(sw.maxLod, 1);
  EXPECT_EQ(sw.vertexShader, 0);

  // The same caps on the quirk adapter get the hardware recommendation.
  const SRenderSettings quirk = Defaults(QuirkAdapter());
  EXPECT_EQ(quirk.tex2D, 1);
  EXPECT_EQ(quirk.tex3DSize, 1);
  EXPECT_EQ(quirk.oceanType, 1);
  EXPECT_EQ(quirk.oceanShoal, 2);
  EXPECT_EQ(quirk.oceanReflect, 2);
  EXPECT_EQ(quirk.oceanSun, 3);
  EXPECT_EQ(quirk.farClip, 5);
  EXPECT_EQ(quirk.shadow, 1);
  EXPECT_EQ(quirk.maxLod, 3);
  EXPECT_EQ(quirk.vertexShader, 1);
}

TEST_F(SettingsTest, MissingFormatsTurnTheirFeaturesOff) {
  EXPECT_EQ(Defaults(NoDxt3()).dxt, 1);

  const SRenderSettings r = Defaults(NoRenderTargetFormat());
  EXPECT_EQ(r.reflectFormat, 0);
  EXPECT_EQ(r.oceanWave, 0);
  EXPECT_EQ(r.oceanReflect, 0);
  EXPECT_EQ(r.oceanRefract, 0);
  EXPECT_EQ(r.oceanShoal, 0);
  EXPECT_EQ(r.oceanSun, 1);  // vertex shaders in hardware
}

TEST_F(SettingsTest, HighestSettingsFollowThePixelShader) {
  CDX3DDevice* device = Create(Capable());
  settings.Load();
  SRenderSettings r{};
  settings.GetHighestSettings(&r, device);
  EXPECT_EQ(r.oceanType, 2);
  EXPECT_EQ(r.antialias, 4);
  EXPECT_EQ(r.oceanSun, 4);
  EXPECT_EQ(r.texModel, 100);
  EXPECT_EQ(r.seaFar, 2);
  EXPECT_EQ(r.shootRange, 1);  // not raised

  // An adapter on the excluded list has no usable version 2 pixel shader.
  device = Create(ListedGpu());
  settings.GetHighestSettings(&r, device);
  EXPECT_EQ(r.oceanType, 1);
  EXPECT_TRUE(SupportsPixelShader20(device));
}

// --- the effective record -----------------------------------------------------------------

TEST_F(SettingsTest, ApplyToDeviceDowngradesWhatTheDeviceCannotDo) {
  // A custom statistical ocean and 4-sample antialiasing on a card with no
  // pixel shaders and only 2-sample multisampling.
  Write("render_d", "ocean_set", 3);
  Write("render_d", "ocean_type", 2);
  Write("render_d", "ocean_shoal", 1);
  Write("render_s", "antialias", 4);
  CDX3DDevice* device = Create(d3d9::MakeAdapterProfile("vs11"));
  settings.Load();
  settings.LoadAll(device);
  const SRenderSettings& p = settings.GetProfile();
  const SRenderSettings& e = settings.GetEffective();
  EXPECT_EQ(p.oceanType, 1);  // in the user's record as well
  EXPECT_EQ(e.oceanType, 1);
  EXPECT_EQ(p.antialias, 4);
  EXPECT_EQ(e.antialias, 0);  // the recommended value stays
  EXPECT_EQ(e.oceanShoal, 2);
  EXPECT_EQ(e.detailedReflect, 0);
  EXPECT_EQ(e.multiTexture, 0);  // no dot-3 blending
  // Supported values pass.
  settings.GetProfile().antialias = 2;
  settings.ApplyToDevice(device);
  EXPECT_EQ(settings.GetEffective().antialias, 2);
}

TEST_F(SettingsTest, ApplyToDeviceWithoutReflectionTarget) {
  CDX3DDevice* device = Create(NoRenderTargetFormat());
  settings.Load();
  SRenderSettings& p = settings.GetProfile();
  settings.GetHighestSettings(&p, device);
  p.reflectFormat = D3DFMT_A8R8G8B8;  // chosen on another card
  p.maxLod = 200;
  settings.ApplyToDevice(device);
  const SRenderSettings& e = settings.GetEffective();
  EXPECT_EQ(e.reflectFormat, 0);
  EXPECT_EQ(e.oceanWave, 0);
  EXPECT_EQ(e.oceanReflect, 0);
  EXPECT_EQ(e.oceanShoal, 0);
  EXPECT_EQ(e.oceanSun, 1);
  EXPECT_EQ(e.landReflect, 0);
  EXPECT_EQ(e.landRefract, 0);
  EXPECT_EQ(e.maxLod, 3);
  EXPECT_EQ(e.oceanType, 2);
}

TEST_F(SettingsTest, StatisticalOceanFallsBackOnAListedAdapter) {
  Write("render_d", "ocean_set", 3);
  Write("render_d", "ocean_type", 2);
  CDX3DDevice* device = Create(ListedGpu());
  settings.Load();
  settings.LoadAll(device);
  EXPECT_EQ(settings.GetProfile().oceanType, 1);
  EXPECT_EQ(settings.GetEffective().oceanType, 1);
}

// --- profile sections -----------------------------------------------------------------------

TEST_F(SettingsTest, ValuesReadFromTheProfileAreClamped) {
  struct Case {
    LPCSTR section;
    LPCSTR key;
    int stored;
    int SRenderSettings::*field;
    int expected;
  };
  const Case cases[] = {
      {"render_d", "tex_model", 5, &SRenderSettings::texModel, 10},
      {"render_d", "visible_model", 500, &SRenderSettings::visibleModel, 100},
      {"render_d", "farclip", -3, &SRenderSettings::farClip, 0},
      {"render_d", "seafov", 7, &SRenderSettings::seaFov, 2},
      {"render_d", "shadow", 5, &SRenderSettings::shadow, 1},
      {"render_d", "pixelfog", -1, &SRenderSettings::pixelFog, 0},
      {"render_s", "3dtexsize", 7, &SRenderSettings::tex3DSize, 2},
      {"render_s", "2dtex", -4, &SRenderSettings::tex2D, 0},
      {"render_s", "particles", -1, &SRenderSettings::particles, 0},
      {"render_s", "ocean_tex", 9, &SRenderSettings::oceanTex, 1},
      {"render_s", "antialias", 99, &SRenderSettings::antialias, 16},
  };
  for (const Case& c : cases) Write(c.section, c.key, c.stored);
  Write("render_s", "maxlod", 256);  // would wrap to 0 in the byte field
  settings.LoadTextureOptions("render_s");
  settings.LoadAntialias("render_s");
  settings.LoadDetailOptions("render_d");
  for (const Case& c : cases) EXPECT_EQ(settings.GetProfile().*c.field, c.expected) << c.key << " " << c.stored;
  EXPECT_EQ(settings.GetProfile().maxLod, 3);

  // The model counts are read as unsigned numbers; 3dtexsize as signed.
  Write("render_d", "tex_model", -1);
  Write("render_s", "3dtexsize", -1);
  Write("render_d", "farclip", 9);
  settings.LoadTextureOptions("render_s");
  settings.LoadDetailOptions("render_d");
  EXPECT_EQ(settings.GetProfile().texModel, 100);
  EXPECT_EQ(settings.GetProfile().tex3DSize, 0);
  EXPECT_EQ(settings.GetProfile().farClip, 5);
}

TEST_F(SettingsTest, OceanPresetOverridesTheSixKeys) {
  const std::pair<LPCSTR, int> keys[] = {{"ocean_type", 2},    {"ocean_shoal", 1},   {"ocean_wave", 3},
                                         {"ocean_reflect", 3}, {"ocean_refract", 3}, {"ocean_sun", 9}};
  for (auto& [key, value] : keys) Write("render_d", key, value);
  Write("render_d", "ocean_set", 1);
  settings.LoadDetailOptions("render_d");
  SOceanDetail d{};
  settings.GetOceanDetail(&d);
  EXPECT_EQ(d.type, 0);
  EXPECT_EQ(d.shoal, 2);
  EXPECT_EQ(d.wave, 2);
  EXPECT_EQ(d.sun, 2);

  Write("render_d", "ocean_set", 3);
  settings.LoadDetailOptions("render_d");
  settings.GetOceanDetail(&d);
  EXPECT_EQ(d.type, 2);
  EXPECT_EQ(d.shoal, 1);
  EXPECT_EQ(d.wave, 3);
  EXPECT_EQ(d.sun, 4);  // clamped

  // Out-of-range presets count as custom.
  Write("render_d", "ocean_set", 77);
  settings.LoadDetailOptions("render_d");
  EXPECT_EQ(settings.GetProfile().oceanSet, 3);

  SOceanDetail untouched{9, 9, 9, 9, 9, 9};
  CRenderSettings::GetOceanPreset(&untouched, 3);
  EXPECT_EQ(untouched.type, 9);
  CRenderSettings::GetOceanPreset(&untouched, 2);
  EXPECT_EQ(untouched.sun, 4);
}

TEST_F(SettingsTest, SavedSectionsReadBack) {
  SRenderSettings& p = settings.GetProfile();
  SOceanDetail custom{2, 1, 3, 2, 1, 4};
  settings.SetOceanPreset(3, &custom);
  p.farClip = 4;
  p.texModel = 60;
  p.tex3DSize = 2;
  p.maxLod = 2;
  p.antialias = 2;
  ASSERT_TRUE(settings.SaveDetailOptions("render_d"));
  ASSERT_TRUE(settings.SaveTextureOptions("render_s"));
  EXPECT_EQ(Read("render_d", "ocean_sun"), 4);
  EXPECT_EQ(Read("render_s", "maxlod"), 2);

  CRenderSettings other;
  other.LoadAntialias("render_s");
  other.LoadTextureOptions("render_s");
  other.LoadDetailOptions("render_d");
  SOceanDetail d{};
  other.GetOceanDetail(&d);
  EXPECT_EQ(d.type, 2);
  EXPECT_EQ(d.refract, 1);
  EXPECT_EQ(other.GetProfile().farClip, 4);
  EXPECT_EQ(other.GetProfile().texModel, 60);
  EXPECT_EQ(other.GetProfile().tex3DSize, 2);
  EXPECT_EQ(other.GetProfile().antialias, 2);

  // A preset does not write the six ocean keys.
  settings.SetOceanPreset(0, nullptr);
  m_app->WriteProfileString("render_d", nullptr, nullptr);
  ASSERT_TRUE(settings.SaveDetailOptions("render_d"));
  EXPECT_EQ(Read("render_d", "ocean_type"), -12345);
  EXPECT_EQ(Read("render_d", "ocean_set"), 0);
}

TEST_F(SettingsTest, SavingWithoutAProfileFails) {
  m_app.reset();
  CWinApp bare("No Key");
  EXPECT_FALSE(settings.SaveDetailOptions("render_d"));
}

// --- video memory -------------------------------------------------------------------------

TEST_F(SettingsTest, VideoMemoryEstimateSumsWithoutWrapping) {
  AdapterProfile big = Capable();
  big.videoMemoryBytes = 0xFFFFFFFFu;  // DirectDraw's largest answer
  Create(big);
  const int desktop = GetSystemMetrics(SM_CXSCREEN) * GetSystemMetrics(SM_CYSCREEN) * 4;
  EXPECT_EQ(CRenderSettings::EstimateVideoMemoryMB(), static_cast<int>((0xFFFFFFFFull + desktop) >> 20));
  settings.Load();
  EXPECT_FALSE(settings.IsLowVideoMemory());

  Create(Capable());
  EXPECT_EQ(CRenderSettings::EstimateVideoMemoryMB(), static_cast<int>(((256ull << 20) + desktop) >> 20));
}

TEST_F(SettingsTest, FailedEstimateCountsAs64MB) {
  Create(LowMemory());
  ddraw::ScopedCreationFailure failure(DDERR_NODIRECTDRAWHW);
  EXPECT_EQ(CRenderSettings::EstimateVideoMemoryMB(), -1);
  settings.Load();
  EXPECT_EQ(settings.GetVideoMemoryMB(), 64);
  EXPECT_FALSE(settings.IsLowVideoMemory());
}

// --- free functions -----------------------------------------------------------------------

TEST(RenderSettingsFunctions, FarClipDistances) {
  EXPECT_EQ(FarClipToDistance(-2), 25000.0f);
  EXPECT_EQ(FarClipToDistance(0), 25000.0f);
  EXPECT_EQ(FarClipToDistance(1), 30000.0f);
  EXPECT_EQ(FarClipToDistance(4), 45000.0f);
  EXPECT_EQ(FarClipToDistance(9), 50000.0f);
  EXPECT_EQ(FarClipToDisplayDistance(3), 400);
  SRenderSettings r{};
  r.farClip = 2;
  EXPECT_EQ(r.GetFarDistance(), 35000.0f);
}

TEST(RenderSettingsFunctions, ListedAdapters) {
  EXPECT_TRUE(IsListedGpu(0x10DE, 0x0301));
  EXPECT_TRUE(IsListedGpu(0x10DE, 0x032F));
  EXPECT_FALSE(IsListedGpu(0x10DE, 0x0330));
  EXPECT_FALSE(IsListedGpu(0x1002, 0x0301));
}

}  // namespace

namespace {

// Option tips are built from the message texts: a label, then the value's text.
TEST_F(SettingsTest, OptionTextsFollowTheRecommendation) {
  using datagen::MessageDef;
  using datagen::MessageSegment;
  std::vector<MessageDef> messages;
  for (DWORD id = 26000; id <= 26072; ++id) {
    const std::string text = "[" + std::to_string(id) + "]";
    messages.push_back({id, {MessageSegment::Literal(std::u16string(text.begin(), text.end()))}, {}});
  }
  const datagen::Bytes content = datagen::BuildMessageTableContent(messages);
  CFormatMessageMap map;
  ASSERT_TRUE(map.LoadFromMemory(content.data(), static_cast<DWORD>(content.size())));
  CFormatMessageMap::SetApplicationMap(&map);

  CDX3DDevice* device = Create(d3d9::MakeAdapterProfile("vs11"));
  settings.Load();
  std::u16string text = u"stale";
  settings.GetOptionText(device, text, 0);
  EXPECT_EQ(text, u"[26000][26002]");  // 2dtex 1
  settings.GetOptionText(device, text, 2);
  EXPECT_EQ(text, u"[26008][26010]");
  settings.GetOptionText(device, text, 9);  // ocean type 0, no pixel shader 2.0
  EXPECT_EQ(text, u"[26022][26023]\n[26071]");
  settings.GetOptionText(device, text, 14);  // sun 2 with vertex shader 1.1
  EXPECT_EQ(text, u"[26044][26047]");
  settings.GetOptionText(device, text, 5);
  EXPECT_EQ(text, u"[26014]");
  settings.GetOptionText(device, text, 18);
  EXPECT_EQ(text, u"");
  settings.GetOptionText(device, text, 26);
  EXPECT_EQ(text, u"");
  CFormatMessageMap::SetApplicationMap(nullptr);
}

}  // namespace

namespace {

TEST_F(SettingsTest, ImageCacheFormatsFollowTheDevice) {
  CDX3DDevice* device = Create(Capable());
  EXPECT_EQ(ChooseTextureFormat32First(device), D3DFMT_A8R8G8B8);
  EXPECT_EQ(ChooseTextureFormat16First(device), D3DFMT_A4R4G4B4);
  AdapterProfile no32 = Without(Capable(), &AdapterProfile::textureFormats, {D3DFMT_A8R8G8B8});
  no32 = Without(no32, &AdapterProfile::renderTargetFormats, {D3DFMT_A8R8G8B8});
  device = Create(no32);
  EXPECT_EQ(ChooseTextureFormat32First(device), D3DFMT_A4R4G4B4);
  AdapterProfile neither = Without(no32, &AdapterProfile::textureFormats, {D3DFMT_A4R4G4B4});
  neither = Without(neither, &AdapterProfile::renderTargetFormats, {D3DFMT_A4R4G4B4});
  device = Create(neither);
  EXPECT_EQ(ChooseTextureFormat32First(device), D3DFMT_A1R5G5B5);
  EXPECT_EQ(ChooseTextureFormat16First(device), D3DFMT_A1R5G5B5);
  EXPECT_EQ(ChooseTextureFormat32First(nullptr), D3DFMT_A1R5G5B5);
}

}  // namespace
