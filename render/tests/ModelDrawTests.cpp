// Model drawing on the stand-in device, checked through the calls a
// recording device sees: the stages each draw of a draw list runs with in
// every multi-pass mode, the plain one-pass draw, the path taken for more
// blend matrices than the device has, and the guard for an instance without
// frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/d3d9/tests/RequireGl.h"
#include "render/ModelObject.h"
#include "render/tests/ModelDeviceFixture.h"

namespace {

using modeltest::ModelDeviceTest;

constexpr WORD kSelectArg1 = D3DTOP_SELECTARG1, kModulate = D3DTOP_MODULATE;

// A textured stage identified by its address mode (1..4 name materials
// m0..m3 in the summaries below).
datagen::XvmdMaterial Stage(BYTE address, WORD colorOp = kSelectArg1, WORD alphaOp = kSelectArg1) {
  datagen::XvmdMaterial m;
  m.flags = 0x1 | 0x2200;
  m.addressU = m.addressV = address;
  m.colorOp = colorOp, m.alphaOp = alphaOp;
  m.colorArg1 = m.alphaArg1 = D3DTA_TEXTURE;
  m.colorArg2 = m.alphaArg2 = D3DTA_CURRENT;
  return m;
}

// The last stage of a draw list lights: current x diffuse, untextured.
datagen::XvmdMaterial LightingStage() {
  datagen::XvmdMaterial m;
  m.flags = 0;
  m.colorOp = kModulate, m.alphaOp = kSelectArg1;
  m.colorArg1 = m.alphaArg1 = D3DTA_CURRENT;
  m.colorArg2 = m.alphaArg2 = D3DTA_DIFFUSE;
  return m;
}

// Replays the recorded calls and writes, for every draw, the enabled stages
// ("stage:material/colour op", "-" for a stage without texture) and whether
// alpha blending was on.
std::vector<std::string> DrawSummaries(const std::vector<std::string>& calls) {
  DWORD op[8], address[8];
  bool texture[8];
  for (int s = 0; s < 8; ++s) op[s] = D3DTOP_ADD, address[s] = D3DTADDRESS_MIRRORONCE, texture[s] = false;
  int blend = 1;
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    unsigned a = 0, b = 0, c = 0;
    char p[8] = {};
    if (std::sscanf(call.c_str(), "SetTextureStageState(%u, %u, %u)", &a, &b, &c) == 3 && a < 8 &&
        b == D3DTSS_COLOROP) {
      op[a] = c;
    } else if (std::sscanf(call.c_str(), "SetSamplerState(%u, %u, %u)", &a, &b, &c) == 3 && a < 8 &&
               b == D3DSAMP_ADDRESSU) {
      address[a] = c;
    } else if (std::sscanf(call.c_str(), "SetTexture(%u, %4s", &a, p) == 2 && a < 8) {
      texture[a] = std::string(p).rfind("ptr", 0) == 0;
    } else if (std::sscanf(call.c_str(), "SetRenderState(%u, %u)", &a, &b) == 2 && a == D3DRS_ALPHABLENDENABLE) {
      blend = b ? 1 : 0;
    } else if (call.rfind("DrawIndexedPrimitive(", 0) == 0) {
      std::ostringstream line;
      for (int s = 0; s < 8 && op[s] != D3DTOP_DISABLE; ++s) {
        line << s << ":";
        if (texture[s])
          line << "m" << (address[s] - 1);
        else
          line << "-";
        line << "/" << op[s] << " ";
      }
      line << "blend=" << blend;
      out.push_back(line.str());
    }
  }
  return out;
}

class ModelDraw : public ModelDeviceTest {
 protected:
  // Opens a device with `textureUnits` simultaneous textures, draws one
  // instance of a quad model with the given stages, and answers the draw
  // summaries; the model's planned mode goes to `mode`.
  std::vector<std::string> Draw(DWORD textureUnits, const std::vector<datagen::XvmdMaterial>& stages,
                                int* mode = nullptr) {
    d3d9::AdapterProfile profile = d3d9::MakeAdapterProfile("default");
    profile.caps.MaxSimultaneousTextures = textureUnits;
    if (!OpenDevice(profile)) return {};
    CDXModelDataXVM2* model = MakeModel(modeltest::QuadModel(stages));
    CDXTexture* texture = MakeTexture(modeltest::PlainImages(4));
    EXPECT_NE(model, nullptr);
    EXPECT_NE(texture, nullptr);
    if (!model || !texture) return {};
    if (mode) *mode = model->GetTables().GetOpaqueLists()[0].passMode;
    CModelObject instance;
    instance.SetModelData(model);
    instance.SetTexture(texture, 0);
    model->Release();
    texture->Release();
    // A known state: every stage adds, mirrors once and has no texture;
    // blending on.
    for (DWORD s = 0; s < 8; ++s) {
      device.SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_ADD);
      device.SetSamplerAddress(s, D3DTADDRESS_MIRRORONCE, D3DTADDRESS_MIRRORONCE);
      device.SetTexture(s, nullptr);
    }
    device.SetAlphaBlendEnable(TRUE);
    d3d9::RecordingDevice* recording = device.StartRecording();
    device.SetAlphaBlendEnable(FALSE);
    EXPECT_TRUE(device.BeginScene());
    instance.RenderOpaque(&device);
    device.EndScene();
    std::vector<std::string> summaries = DrawSummaries(recording->Calls());
    // Drawing leaves blending as it found it and one default stage.
    EXPECT_EQ(device.GetFlags() & RS_ALPHABLEND, 0u);
    EXPECT_EQ(device.GetTextureStageCount(), 1u);
    return summaries;
  }
};

TEST_F(ModelDraw, EnoughTextureUnitsDrawEveryStageInOnePass) {
  const auto summaries = Draw(8, {Stage(1), Stage(2), Stage(3, kModulate), Stage(4), LightingStage()});
  if (!opened) QSB_MISSING("no headless OpenGL 4.5 here");
  EXPECT_EQ(summaries, (std::vector<std::string>{"0:m0/2 1:m1/2 2:m2/4 3:m3/2 4:-/4 blend=0"}));
}

// A bar along x on two frames: vertices blended between bone 0 (the root)
// and bone 1 (a child frame at x = 1) by their x, for `weights` blend
// weights (XYZB1 | ... | TEX1).
datagen::XvmdModel SkinnedBar(DWORD extraWeights) {
  datagen::XvmdModel model = modeltest::QuadModel({Stage(1, kModulate), LightingStage()});
  datagen::XvmdGroup& g = model.groups[0];
  const DWORD weights = 1 + extraWeights;
  g.fvf = (D3DFVF_XYZB1 + 2 * (weights - 1)) | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  g.stride = 12 + 4 * weights + 4 + 8;
  g.vertices.clear();
  const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (const auto& c : corners) {
    modeltest::AppendF(g.vertices, c[0]);
    modeltest::AppendF(g.vertices, c[1]);
    modeltest::AppendF(g.vertices, 0.0f);
    modeltest::AppendF(g.vertices, (1 - c[0]) / 2);
    for (DWORD k = 1; k < weights; ++k) modeltest::AppendF(g.vertices, 0.0f);
    datagen::AppendU32(g.vertices, 0xFFFFFFFF);
    modeltest::AppendF(g.vertices, (c[0] + 1) / 2);
    modeltest::AppendF(g.vertices, (1 - c[1]) / 2);
  }
  datagen::XvmdFrame child;
  child.parent = 0;
  child.translation[0] = 1;
  model.frames.push_back(child);
  datagen::XvmdBone bone;
  bone.frame = 1;
  model.bones.push_back(bone);
  auto& list = model.opaque[0];
  list.flags = (list.flags & ~3u) | weights;
  list.bones[1] = 1;
  for (DWORD k = 2; k <= weights; ++k) list.bones[k] = 1;
  return model;
}

TEST_F(ModelDraw, MoreBlendMatricesThanTheDeviceHasTakeTheShaderOrSoftwarePath) {
  // Two blend matrices on a device with one: without software processing
  // the generated shaders draw (matrices go to constants 9 + 4k); with
  // mixed processing the group is processed in software.
  struct Case {
    const char* name;
    bool mixed;
  } cases[] = {{"shaders", false}, {"software", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d3d9::AdapterProfile profile = d3d9::MakeAdapterProfile("default");
    profile.caps.MaxVertexBlendMatrices = 1;
    if (c.mixed) profile.caps.DevCaps &= ~D3DDEVCAPS_PUREDEVICE;
    if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
    modeltest::MixedProcessingRequirement mixed;
    if (!OpenDevice(profile, c.mixed ? &mixed : nullptr)) return;
    CDXModelDataXVM2* model = MakeModel(SkinnedBar(0));
    ASSERT_NE(model, nullptr);
    const bool software = (model->GetTables().GetGroups()[0].usage & D3DUSAGE_SOFTWAREPROCESSING) != 0;
    EXPECT_EQ(software, c.mixed);
    CModelObject instance;
    instance.SetModelData(model);
    model->Release();
    d3d9::RecordingDevice* recording = device.StartRecording();
    EXPECT_TRUE(device.BeginScene());
    instance.RenderOpaque(&device);
    device.EndScene();
    const auto shaders = recording->CallsOf("SetVertexShader");
    const auto constants = recording->CallsOf("SetVertexShaderConstantF");
    const auto processing = recording->CallsOf("SetSoftwareVertexProcessing");
    const auto draws = recording->CallsOf("DrawIndexedPrimitive");
    EXPECT_EQ(draws.size(), 1u);
    if (c.mixed) {
      EXPECT_EQ(processing,
                (std::vector<std::string>{"SetSoftwareVertexProcessing(1)", "SetSoftwareVertexProcessing(0)"}));
      EXPECT_TRUE(shaders.empty() || shaders.back() == "SetVertexShader(null)");
    } else {
      ASSERT_FALSE(shaders.empty());
      EXPECT_NE(std::find(shaders.begin(), shaders.end(), "SetVertexShader(ptr)"), shaders.end())
          << ::testing::PrintToString(shaders);
      // The second matrix reaches its four registers.
      bool second = false;
      for (const std::string& call : constants) second |= call.rfind("SetVertexShaderConstantF(13, ptr, 4)", 0) == 0;
      EXPECT_TRUE(second);
      EXPECT_EQ(device.GetShaderMode(), 0);  // the device's own mode again
    }
    TearDown();
    opened = false;
    device.~HeadlessDevice();
    new (&device) modeltest::HeadlessDevice();
  }
}

TEST_F(ModelDraw, InstanceWithoutFramesDrawsNothing) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless OpenGL 4.5 here");
  CDXModelDataXVM2* model = MakeModel(SkinnedBar(0));
  ASSERT_NE(model, nullptr);
  CModelObject instance;
  instance.SetModelData(model);
  model->Release();
  instance.GetFrames().Free();  // as after a failed frame allocation
  d3d9::RecordingDevice* recording = device.StartRecording();
  EXPECT_TRUE(device.BeginScene());
  instance.RenderOpaque(&device);
  instance.RenderTranslucentNoMaterial(&device);
  device.EndScene();
  EXPECT_TRUE(recording->CallsOf("DrawIndexedPrimitive").empty());
  D3DXMATRIX m;
  instance.GetNodeMatrix(&m, 5);  // beyond every frame: the world matrix
  EXPECT_EQ(m, instance.GetWorldMatrix());
}

TEST_F(ModelDraw, StateKeyColourRecordAndTextureAnimation) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless OpenGL 4.5 here");
  datagen::XvmdMaterial scrolled = Stage(1, kModulate);
  scrolled.flags |= 0x2;  // image animated by record 0
  datagen::XvmdModel description = modeltest::QuadModel({scrolled});
  datagen::XvmdAnimation scroll;
  scroll.kind = 0, scroll.uSpeed = 0.25f, scroll.vSpeed = -0.75f;
  description.animations.push_back(scroll);
  description.colours[0].kind = 2;
  description.colours[0].f[6] = 0.5f;  // alpha of the ambient and diffuse colours
  // Alpha test against 0.8, no z writes, no lighting, depth-bias step 3.
  description.opaque[0].flags = 0x8 | 0x1000 | 0x800 | 0x2000 | (3u << 16);
  CDXModelDataXVM2* model = MakeModel(description);
  CDXTexture* texture = MakeTexture(modeltest::PlainImages(1));
  ASSERT_NE(model, nullptr);
  ASSERT_NE(texture, nullptr);
  CModelObject instance;
  instance.SetModelData(model);
  instance.SetTexture(texture, 0);
  model->Release();
  texture->Release();
  instance.Update(2.0f);
  ASSERT_NE(instance.GetTextureParameter(), nullptr);
  d3d9::RecordingDevice* recording = device.StartRecording();
  EXPECT_TRUE(device.BeginScene());
  instance.RenderOpaque(&device);
  device.EndScene();
  const auto states = recording->CallsOf("SetRenderState");
  auto has = [&](const std::string& call) { return std::find(states.begin(), states.end(), call) != states.end(); };
  EXPECT_TRUE(has("SetRenderState(15, 1)"));    // alpha test on
  EXPECT_TRUE(has("SetRenderState(25, 5)"));    // greater
  EXPECT_TRUE(has("SetRenderState(24, 102)"));  // 0.8 x the material's ambient alpha 0.5
  EXPECT_TRUE(has("SetRenderState(14, 0)"));    // no z writes
  EXPECT_TRUE(has("SetRenderState(137, 0)"));   // lighting off
  EXPECT_TRUE(has("SetRenderState(147, 0)"));   // ambient from the material of the record
  // The scroll after 2 s: (0.5, 0.5) in row 2, two coordinates; switched
  // off again after the draw.
  const auto stages = recording->CallsOf("SetTextureStageState");
  EXPECT_NE(std::find(stages.begin(), stages.end(), "SetTextureStageState(0, 24, 2)"), stages.end());
  EXPECT_FLOAT_EQ(device.GetTextureMatrix(0)._31, 0.5f);
  EXPECT_FLOAT_EQ(device.GetTextureMatrix(0)._32, 0.5f);
  EXPECT_EQ(device.GetStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_DISABLE));
  EXPECT_EQ(recording->CallsOf("DrawIndexedPrimitive").size(), 1u);
}

TEST_F(ModelDraw, BuffersFollowTheDeviceList) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless OpenGL 4.5 here");
  CDXModelDataXVM2* model = MakeModel(SkinnedBar(0));
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->IsLinked());
  EXPECT_NE(model->GetVertexBuffer(0), nullptr);
  EXPECT_NE(model->GetIndexBuffer(0), nullptr);
  // Managed buffers live through a reset; closing the device drops them.
  device.NotifyLostDevice();
  EXPECT_TRUE(device.NotifyResetDevice());
  EXPECT_TRUE(model->HasDeviceObjects());
  device.Close();
  opened = false;
  EXPECT_FALSE(model->HasDeviceObjects());
  EXPECT_EQ(model->Release(), 0);  // the last reference deletes it
}

TEST_F(ModelDraw, VertexDeclarationClearsTheCachedFormat) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless OpenGL 4.5 here");
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
  device.SetVertexFormat(fvf);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = device.CreateVertexDeclaration(elements);
  ASSERT_NE(declaration, nullptr);
  d3d9::RecordingDevice* recording = device.StartRecording();
  device.SetVertexFormat(fvf);  // cached: nothing reaches the device
  device.SetVertexDeclaration(declaration);
  device.SetVertexFormat(fvf);  // the declaration replaced it: set again
  EXPECT_EQ(recording->CallsOf("SetFVF"), (std::vector<std::string>{"SetFVF(0)", "SetFVF(66)"}));
  declaration->Release();
  // The draw entry of the shader users is the cache's draw.
  EXPECT_TRUE(device.BeginScene());
  device.DrawPrimitiveVS(D3DPT_TRIANGLELIST, 0, 1);
  device.EndScene();
  EXPECT_EQ(recording->CallsOf("DrawPrimitive").size(), 1u);
}

struct PassCase {
  const char* name;
  DWORD textureUnits;
  std::vector<datagen::XvmdMaterial> stages;
  int mode;
  std::vector<std::string> draws;
};

void PrintTo(const PassCase& c, std::ostream* os) {
  *os << c.name;
}

class MultiPassModes : public ModelDraw, public ::testing::WithParamInterface<PassCase> {};

TEST_P(MultiPassModes, GoldenDrawSequence) {
  const PassCase& c = GetParam();
  int mode = -1;
  const auto summaries = Draw(c.textureUnits, c.stages, &mode);
  if (!opened) QSB_MISSING("no headless OpenGL 4.5 here");
  EXPECT_EQ(mode, c.mode);
  EXPECT_EQ(summaries, c.draws);
}

const PassCase kPassCases[] = {
    // Mode 0: three stages (two textures and lighting), then one pass each.
    {"Mode0",
     2,
     {Stage(1), Stage(2), Stage(3), Stage(4), LightingStage()},
     0,
     {"0:m0/2 1:m1/13 2:-/4 blend=0", "0:m2/4 blend=1", "0:m3/4 blend=1"}},
    // Mode 0 on one texture unit: every material is a pass of its own.
    {"Mode0OneUnit",
     1,
     {Stage(1), Stage(2), Stage(3), Stage(4), LightingStage()},
     0,
     {"0:m0/4 blend=1", "0:m1/4 blend=1", "0:m2/4 blend=1", "0:m3/4 blend=1"}},
    // Mode 1: the colour-modulate stage 2 kept on stage 1 while the stages
    // before it pass; the stages after it pass alone.
    {"Mode1",
     2,
     {Stage(1), Stage(2), Stage(3, kModulate), Stage(4), LightingStage()},
     1,
     {"0:m0/4 1:m2/4 blend=0", "0:m1/4 1:m2/4 blend=1", "0:m3/4 blend=1"}},
    // Mode 2: the alpha-modulate stage 1 kept on stage 1 for every pass.
    {"Mode2",
     2,
     {Stage(1), Stage(2, kSelectArg1, kModulate), Stage(3), Stage(4), LightingStage()},
     2,
     {"0:m0/4 1:m1/4 blend=0", "0:m2/4 1:m1/4 blend=1", "0:m3/4 1:m1/4 blend=1"}},
    // Mode 3: alpha stage 1 and colour stage 2 kept; after the colour stage
    // only the alpha stage stays.
    {"Mode3",
     2,
     {Stage(1), Stage(2, kSelectArg1, kModulate), Stage(3, kModulate), Stage(4), LightingStage()},
     3,
     {"0:m0/4 1:m1/4 2:m2/4 blend=0", "0:m3/4 1:m1/4 blend=1"}},
    // Mode 3 with one texture unit (too few stages to combine three) falls
    // back to mode 2.
    {"Mode3AsMode2",
     1,
     {Stage(1), Stage(2, kSelectArg1, kModulate), Stage(3, kModulate), Stage(4), LightingStage()},
     3,
     {"0:m0/4 1:m1/4 blend=0", "0:m2/4 1:m1/4 blend=1", "0:m3/4 1:m1/4 blend=1"}},
};

INSTANTIATE_TEST_SUITE_P(Modes, MultiPassModes, ::testing::ValuesIn(kPassCases),
                         [](const ::testing::TestParamInfo<PassCase>& info) { return info.param.name; });

}  // namespace
