// A character of the demo data set, dressed in the player's look, drawn on
// the stand-in device: its parts leave their pixels, the scene's character
// light follows the ground's shade, and the translucent pass sets the
// states of a fading figure with and without the depth prepass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CharaOutline.h"
#include "core/CharacterPartTable.h"
#include "core/ResourceManager.h"
#include "core/tests/ResourceTestSupport.h"
#include "core/tests/TestFiles.h"
#include "game/QSCharacterModel.h"
#include "game/tests/GameTestSupport.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/Light.h"
#include "render/MotionDataCreator.h"
#include "render/tests/ModelDeviceFixture.h"
#include "tools/datagen/CharacterContent.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/TourTablesGenerator.h"

namespace character_device_tests {

namespace {

// A scene whose ground is lit (blend 1) or not, and whose character light
// scales light 0 by the shade as the land scene does.
class LightScene : public gametest::FakeScene {
 public:
  void QueryLandTerrain(float, float, SGroundInfo* info) override { info->blend = blend; }
  void ApplyCharacterLight(CDX3DDevice* device, const D3DXVECTOR4& position, float shade) override {
    shades.push_back(shade);
    positions.push_back(position);
    const CParallelLight light({0, -0.5f, -1}, {shade, shade, shade, 1}, {0, 0, 0, 0});
    device->SetLight(0, &light);
  }
  float blend = 1.0f;
  std::vector<float> shades;
  std::vector<D3DXVECTOR4> positions;
};

class CharacterDevice : public modeltest::ModelDeviceTest {
 protected:
  bool Prepare() {
    if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) return false;
    EXPECT_TRUE(gametest::RegisterCreators(
        *manager, &files, {{kResourceModelData, &creator}, {kResourceMotionData, &motions}}, &textureCreator));
    gametest::StoreCharacterResources(files);
    EXPECT_TRUE(gametest::LoadDemoPartTable(table, dir));
    return true;
  }

  // The player's look, every load delivered, at the origin facing +z.
  std::unique_ptr<CQSCharacterModel> Dress() {
    const datagen::LookRow& look = datagen::GenerateTourTables().playerLook;
    auto model = std::make_unique<CQSCharacterModel>(1);
    model->SetSources(manager.get(), &table);
    SCharaColour colours[kCharaColourRecords];
    EXPECT_TRUE(CharaOutlineFromBytes(colours, look.basic.data()));
    model->SetCharaKind(colours[0].value);
    model->SetPart(0, colours[1].value);
    model->SetPart(1, colours[2].value);
    for (int i = 0; i < 4; ++i) {
      int part = 0;
      for (const datagen::ItemDef& d : datagen::DemoItems())
        if (d.id == look.partIds[i]) part = d.value1;
      model->SetPart(2 + i, part);
    }
    files.CompleteAll();
    model->Update(0.0f);
    return model;
  }

  // Seen from ahead, a little above the head.
  void Begin() {
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye(0, 130, 330), at(0, 90, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1, 10, 2000);
    device.SetViewMatrix(&view);
    device.SetProjectionMatrix(&projection);
    device.SetDefaultRenderStates();
    device.SetAmbient(0xFF202020);
    device.LightEnable(0, TRUE);
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    EXPECT_TRUE(device.BeginScene());
  }

  std::vector<DWORD> Draw(CQSCharacterModel& model) {
    Begin();
    model.RenderOpaque(&device);
    model.RenderTranslucent(&device);
    device.EndScene();
    return ReadPixels();
  }

  static int Lit(const std::vector<DWORD>& pixels, int* brightness) {
    int n = 0;
    *brightness = 0;
    for (DWORD p : pixels) {
      const int sum = static_cast<int>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
      n += sum != 0;
      *brightness += sum;
    }
    return n;
  }

  void TearDown() override {
    manager.reset();
    modeltest::ModelDeviceTest::TearDown();
  }

  coretest::TempDir dir;
  coretest::CScriptedFileManager files;
  CMotionDataCreator motions;
  std::unique_ptr<CResourceManager> manager = std::make_unique<CResourceManager>();
  CCharacterPartTable table;
  LightScene scene;
};

TEST_F(CharacterDevice, DressedFigureTakesTheSceneLightAndFadesWithItsStates) {
  if (!Prepare()) QSB_MISSING("no headless GL");
  auto model = Dress();
  ASSERT_FALSE(model->IsNotReady());
  EXPECT_FLOAT_EQ(model->GetShade(), 1.0f);

  // On lit ground: a figure taller than wide fills the middle of the picture.
  int bright = 0;
  const std::vector<DWORD> lit = Draw(*model);
  const int litCount = Lit(lit, &bright);
  EXPECT_GT(litCount, 300);
  int top = kSize, bottom = -1, left = kSize, right = -1;
  for (int y = 0; y < static_cast<int>(kSize); ++y)
    for (int x = 0; x < static_cast<int>(kSize); ++x)
      if (lit[y * kSize + x] & 0xFFFFFF)
        top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
  EXPECT_GT(bottom - top, right - left);
  ASSERT_FALSE(scene.shades.empty());
  EXPECT_FLOAT_EQ(scene.shades.back(), 1.0f);
  EXPECT_FLOAT_EQ(scene.positions.back().y, 0.0f);

  // In the shade the light goes out and only the ambient remains.
  scene.blend = 0.0f;
  model->SetTransform(D3DXVECTOR4(1.0f, 0.0f, 0.0f, 1.0f), D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f));
  for (int i = 0; i < 40; ++i) model->Update(0.05f);
  EXPECT_FLOAT_EQ(model->GetShade(), 0.0f);
  int dark = 0;
  Lit(Draw(*model), &dark);
  EXPECT_FLOAT_EQ(scene.shades.back(), 0.0f);
  EXPECT_LT(dark, bright / 2);

  // The translucent pass of a fading figure: the states it sets, with and
  // without the depth prepass; a figure in full draws none of them.
  d3d9::RecordingDevice* recording = device.StartRecording();
  auto states = [recording] {
    std::vector<std::string> out;
    for (const std::string& call : recording->CallsOf("SetRenderState")) {
      // Cull mode, colour writes, alpha test, its function and reference.
      for (const char* state : {"(22,", "(168,", "(15,", "(25,", "(24,"})
        if (call.find(state) != std::string::npos) out.push_back(call);
    }
    recording->ClearCalls();
    return out;
  };
  struct Case {
    float alpha;
    BOOL prepass;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {1.0f, FALSE, {}},
      {1.0f, TRUE, {}},
      // Clockwise culling, which reaches the device as 3: this view's
      // handedness swaps the winding.
      {0.5f, FALSE, {"SetRenderState(22, 3)", "SetRenderState(22, 1)"}},
      {0.5f,
       TRUE,
       {"SetRenderState(168, 0)", "SetRenderState(15, 1)", "SetRenderState(25, 5)", "SetRenderState(24, 242)",
        "SetRenderState(15, 0)", "SetRenderState(168, 15)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << " prepass " << c.prepass);
    Begin();
    device.SetCullMode(D3DCULL_NONE);
    device.SetAlphaTestEnable(FALSE);
    recording->ClearCalls();
    CQSCharacterModel::SetDepthPrepass(c.prepass);
    model->SetAlpha(c.alpha);
    model->RenderTranslucent(&device);
    device.EndScene();
    EXPECT_EQ(states(), c.expected);
  }
  CQSCharacterModel::SetDepthPrepass(FALSE);
  model->SetAlpha(1.0f);
}

// A fading figure's blended hair and body take no depth bias, whatever
// their lists ask for; in full the lists keep it, and the unit comes back.
// The data set's dyes: the long coat (body 1) and the jacket (body 2) that
// the tours' looks wear carry dye pair 4 in their part records. Drawn, each
// body takes its own dye over its texture: against the same figure with the
// pair reset to white, the body's pixels keep the dye's proportions.
TEST_F(CharacterDevice, DifferentlyDyedFiguresFromTheDataSet) {
  if (!Prepare()) QSB_MISSING("no headless GL");
  auto model = Dress();
  ASSERT_FALSE(model->IsNotReady());
  const D3DXVECTOR4 white(1, 1, 1, 1);
  for (WORD body : {WORD{1}, WORD{2}}) {
    SCOPED_TRACE(testing::Message() << "body " << body);
    ASSERT_TRUE(model->SetPart(2, body));
    files.CompleteAll();
    model->Update(0.0f);
    const std::vector<datagen::PartDyeDef> dyes = datagen::DemoBodyDyes(body);
    ASSERT_EQ(dyes.size(), 1u);
    ASSERT_EQ(dyes[0].pair, 4);
    const float dye[3] = {static_cast<float>(dyes[0].a >> 16 & 0xFF) / 255.0f,
                          static_cast<float>(dyes[0].a >> 8 & 0xFF) / 255.0f,
                          static_cast<float>(dyes[0].a & 0xFF) / 255.0f};
    EXPECT_FLOAT_EQ(model->GetDyeColor(4, 0).x, dye[0]);
    EXPECT_FLOAT_EQ(model->GetDyeColor(4, 0).z, dye[2]);
    const std::vector<DWORD> dyed = Draw(*model);
    model->SetDyeColorPair(4, white, white);
    const std::vector<DWORD> plain = Draw(*model);
    // The pixels the dye changed, summed per channel in both pictures.
    double sumDyed[3] = {0, 0, 0}, sumPlain[3] = {0, 0, 0};
    int changed = 0;
    for (std::size_t i = 0; i < dyed.size(); ++i) {
      if ((dyed[i] & 0xFFFFFF) == (plain[i] & 0xFFFFFF)) continue;
      ++changed;
      for (int c = 0; c < 3; ++c) {
        sumDyed[c] += static_cast<double>(dyed[i] >> (16 - 8 * c) & 0xFF);
        sumPlain[c] += static_cast<double>(plain[i] >> (16 - 8 * c) & 0xFF);
      }
    }
    EXPECT_GT(changed, 100);
    // Each channel darkens about as the dye says (the ambient part of the
    // light takes the dye's darker second colour).
    for (int c = 0; c < 3; ++c) {
      ASSERT_GT(sumPlain[c], 0.0);
      EXPECT_NEAR(sumDyed[c] / sumPlain[c], dye[c], 0.12) << "channel " << c;
    }
  }
}

TEST_F(CharacterDevice, FadingHairAndBodyBlendWithoutTheirDepthBias) {
  if (!Prepare()) QSB_MISSING("no headless GL");
  // Every hair and body drawn as blended lists with depth-bias step 2.
  auto replace = [this](WORD number, datagen::XvmdModel model) {
    for (datagen::XvmdDrawList& list : model.opaque) list.flags |= 0x8000u | (2u << 16);
    model.translucent = std::move(model.opaque);
    model.opaque.clear();
    const datagen::Bytes bytes = datagen::BuildXvmd(model);
    files.files[0x10000u + number] = std::string(bytes.begin(), bytes.end());
  };
  for (int v = 0; v < datagen::kCharaHairVariants; ++v)
    replace(static_cast<WORD>(datagen::kCharaHairModel + v), datagen::CharaHairPartModel(v));
  for (int v = 0; v < datagen::kCharaBodyVariants; ++v)
    replace(static_cast<WORD>(datagen::kCharaBodyModel + v), datagen::CharaBodyPartModel(v));
  auto model = Dress();
  ASSERT_FALSE(model->IsNotReady());

  const float unit = device.GetDepthBiasUnit();
  ASSERT_GT(unit, 0.0f);
  const float bias = unit * 2.0f * -8.0f;
  DWORD bits = 0;
  std::memcpy(&bits, &bias, sizeof(bits));
  const std::string biased = "SetRenderState(195, " + std::to_string(bits) + ")";
  d3d9::RecordingDevice* recording = device.StartRecording();
  for (const float alpha : {1.0f, 0.5f}) {
    SCOPED_TRACE(testing::Message() << "alpha " << alpha);
    Begin();
    recording->ClearCalls();
    model->SetAlpha(alpha);
    model->RenderTranslucent(&device);
    device.EndScene();
    const std::vector<std::string> calls = recording->CallsOf("SetRenderState");
    const bool sawBias = std::find(calls.begin(), calls.end(), biased) != calls.end();
    EXPECT_EQ(sawBias, alpha >= 1.0f);
    EXPECT_FLOAT_EQ(device.GetDepthBiasUnit(), unit);
  }
  model->SetAlpha(1.0f);
}

}  // namespace

}  // namespace character_device_tests
