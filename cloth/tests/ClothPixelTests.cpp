// Cloth drawn on the real stand-in device, headless: the single-stream and
// the multi-stream buffers, with fixed-function and emulated vertex
// processing, give one image; a device re-created under live cloth draws the
// same image again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloth/ClothDeviceData.h"
#include "cloth/ClothObject.h"
#include "cloth/tests/ClothTestUtil.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/Light.h"
#include "render/tests/ModelDeviceFixture.h"
#include "render/tests/RenderTestUtil.h"
#include "tools/datagen/CharacterClothContent.h"
#include "tools/datagen/ClothWriter.h"

namespace cloth_pixel_tests {

namespace {

class ClothPixels : public modeltest::ModelDeviceTest {
 protected:
  // Opens the device from the "default" adapter profile with MaxStreams overridden, so the caller
  // chooses how many vertex streams it reports. The creator is given the device only once it has
  // opened, and a false return lets the test skip.
  bool Open(DWORD streams) {
    d3d9::AdapterProfile profile = d3d9::MakeAdapterProfile("default");
    profile.caps.MaxStreams = streams;
    if (!OpenDevice(profile)) return false;
    creator.SetDevice(&device);
    return true;
  }
  // Tears down in order: the manager is dropped before the resources it was given are released,
  // then the device and window are closed. The flags are reset so a second call does nothing more.
  void Close() {
    objects.reset();
    for (C3DResource* r : made) C3DResource::Release(r);
    made.clear();
    if (opened) device.Close();
    opened = false;
    if (window != nullptr) DestroyWindow(window);
    window = nullptr;
  }
  // Close runs before the base teardown, so the fixture's objects and resources go before anything
  // the base class clears.
  void TearDown() override {
    Close();
    ModelDeviceTest::TearDown();
  }

  // A cape and a ponytail on a fixed anchor, stepped a little.
  void Dress() {
    datagen::ClothGridDesc cape;
    cape.columns = 5;
    cape.rows = 5;
    cape.spacing = 6.0f;
    cape.origin = {-12, 14, 0};
    cape.drawMesh = true;
    datagen::PonytailDesc hair;
    datagen::PonytailChainDesc chain;
    chain.root = {8, 16, -2};
    chain.direction = {0.3f, -1, 0};
    hair.chains = {chain};
    hair.ribbonHalfWidth = 2.5f;
    objects = std::make_unique<CClothManager>();
    // Each block becomes a resource that is pushed to `made` before AddObject, so Close releases
    // it even when adding fails.
    for (const datagen::Bytes& bytes : {datagen::BuildClothBlock(cape), datagen::BuildPonytailBlock(hair)}) {
      CDataBlock block = rendertest::ToBlock(bytes);
      C3DResource* r = creator.CreateResource(block);
      ASSERT_NE(r, nullptr);
      made.push_back(r);
      ASSERT_NE(objects->AddObject(r, 0), nullptr);
    }
    // Ten steps of 1/60 s, a sixth of a second, move the cloth off its rest shape before anything
    // is drawn.
    for (int i = 0; i < 10; ++i) objects->Update(1.0f / 60.0f);
  }

  // Draws every object with `draw`, or through its passes without one.
  std::vector<DWORD> Draw(const std::function<void(CClothSimObject*)>& draw = nullptr) {
    // Every image starts from the same state: cleared to opaque black at depth 1, no blending, and
    // no culling so both faces of the cloth show. The camera sits at z = -60 facing the origin,
    // with a 0.9 radian field of view, aspect 1 and clip planes at 1 and 200.
    EXPECT_TRUE(device.BeginFrame());
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device.SetDefaultRenderStates();
    device.SetAlphaBlendEnable(FALSE);
    device.SetCullMode(D3DCULL_NONE);
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye(0, 0, -60), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1, 1, 200);
    device.SetViewMatrix(&view);
    device.SetProjectionMatrix(&projection);
    float eye4[4] = {0, 0, -60, 1};
    device.SetEyePosition(eye4);
    device.SetLighting(TRUE);
    device.SetAmbient(0xFF303030);
    const CParallelLight light({0.3f, -0.4f, 1}, {1, 1, 1, 1}, {0, 0, 0, 0});
    device.SetLight(0, &light);
    device.LightEnable(0, TRUE);
    EXPECT_TRUE(device.BeginScene());
    // A callback is handed each object by index; otherwise the manager draws its opaque pass, then
    // its translucent pass.
    if (draw) {
      for (std::size_t i = 0; i < objects->GetObjectCount(); ++i) draw(objects->GetObject(i));
    } else {
      objects->RenderOpaque(&device);
      objects->RenderTranslucent(&device);
    }
    device.EndScene();
    return ReadPixels();
  }

  // Counts pixels with any non-zero RGB and ignores alpha, because the clear colour 0xFF000000 has
  // only alpha set; 0xFF000001 counts as covered.
  static int Covered(const std::vector<DWORD>& pixels) {
    int n = 0;
    for (DWORD p : pixels) n += (p & 0xFFFFFF) != 0;
    return n;
  }
  // Gives the fraction of pixels where blue, green or red differs by more than 8, and the break
  // counts each pixel once. For example, blue 0x30 against 0x2A differs by 6 and passes, while
  // 0x39 against 0x30 differs by 9 and fails.
  static double Mismatch(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
    int bad = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)) > 8) {
          ++bad;
          break;
        }
    return static_cast<double>(bad) / static_cast<double>(a.size());
  }

  CClothSimDataCreator creator;
  // Resources from the creator, released one by one in Close.
  std::vector<C3DResource*> made;
  std::unique_ptr<CClothManager> objects;
};

}  // namespace

TEST_F(ClothPixels, BothLayoutsAndBothVertexPathsGiveOneImage) {
  if (!Open(16)) QSB_MISSING("no headless OpenGL here");
  Dress();
  // made[0] is the cape; with 16 streams its draw state is not single-stream, so the reference
  // image comes from the multi-stream layout.
  ASSERT_FALSE(AsClothDrawable(made[0])->GetDrawState().IsSingleStream());
  const std::vector<DWORD> multi = Draw();
  EXPECT_GT(Covered(multi), 200);
  // The device's emulation manager sends the same draw through emulated vertex processing; nullptr
  // later returns to fixed function.
  device.SetVertexShaderManager(&device.GetVertexShaderEmulation());
  const std::vector<DWORD> emulated = Draw();
  EXPECT_LT(Mismatch(multi, emulated), 0.02);
  // The same vertices through buffers of each class made by hand.
  for (const bool single : {true, false}) {
    for (const bool emulation : {false, true}) {
      SCOPED_TRACE(std::string(single ? "single" : "multi") + (emulation ? " emulated" : ""));
      device.SetVertexShaderManager(emulation ? &device.GetVertexShaderEmulation() : nullptr);
      // Bypasses the object's own buffers: builds a buffer of the chosen class from the first
      // buffer description and fills it from the object's current vertices. It draws only the
      // first subset with the first material and no texture, then releases the buffer within the
      // same call.
      const std::vector<DWORD> pixels = Draw([&](CClothSimObject* object) {
        CDXClothDrawableData* data = object->GetDrawable();
        const SClothDrawHeader& h = data->GetDrawHeader();
        std::unique_ptr<CDXClothVertexBuffer> vb;
        if (single)
          vb = std::make_unique<CDXClothSingleStreamVertexBuffer>();
        else
          vb = std::make_unique<CDXClothMultiStreamVertexBuffer>();
        ASSERT_TRUE(vb->Create(&device, h.Buffers[0], h));
        ASSERT_TRUE(vb->Update(object->GetVertexSource()));
        device.SetWorldMatrix(&object->GetAnchorMatrix(), 0);
        device.SetTexture(0, nullptr);
        ApplyColourRecord(&device, h.Materials[0]);
        vb->SetStreams(&device);
        const SClothDrawSubset& s = h.Subsets[0];
        EXPECT_TRUE(device.DrawIndexedPrimitive(s.Type, 0, s.MinIndex, s.VertexCount, s.FirstIndex, s.PrimitiveCount));
        // Material sources are reset so the next object does not inherit this one's colour
        // sources.
        device.ResetMaterialSources();
        vb->Release(&device);
      });
      EXPECT_LT(Mismatch(multi, pixels), 0.02);
    }
  }
  // Leaves fixed-function processing selected after the emulated passes.
  device.SetVertexShaderManager(nullptr);
}

// The town's capes carry their own red-violet in their vertices: drawn lit
// and untextured, their pixels keep red and blue well above green, in the
// light and in the shade, whatever dye their wearer has.
TEST_F(ClothPixels, TheTownsCapesKeepTheirOwnColour) {
  if (!Open(16)) QSB_MISSING("no headless OpenGL here");
  objects = std::make_unique<CClothManager>();
  CDataBlock block = rendertest::ToBlock(datagen::CharaClothBlock(datagen::kClothShortCape));
  C3DResource* r = creator.CreateResource(block);
  ASSERT_NE(r, nullptr);
  made.push_back(r);
  ASSERT_NE(objects->AddObject(r, 0), nullptr);
  for (int i = 0; i < 5; ++i) objects->Update(1.0f / 60.0f);
  const std::vector<DWORD> pixels = Draw();
  int violet = 0;
  for (DWORD p : pixels) {
    // Splits the channels from ARGB. A pixel counts as violet when red ≥ 24, blue ≥ 20, green is
    // under half the smaller of the two, and blue is at least a third of red. Red 96, green 20,
    // blue 50 passes: 40 < 50 and 150 ≥ 96.
    const int red = static_cast<int>((p >> 16) & 0xFF), green = static_cast<int>((p >> 8) & 0xFF),
              blue = static_cast<int>(p & 0xFF);
    violet += red >= 24 && blue >= 20 && 2 * green < std::min(red, blue) && 3 * blue >= red ? 1 : 0;
  }
  EXPECT_GT(Covered(pixels), 200);
  // Integer division: 250 covered pixels need more than 225 violet ones.
  EXPECT_GT(violet, Covered(pixels) * 9 / 10);
}

TEST_F(ClothPixels, MultiStreamSetsTheFormatThenTheDeclaration) {
  if (!Open(16)) QSB_MISSING("no headless OpenGL here");
  Dress();
  // Only calls made during the opaque pass without materials are recorded.
  d3d9::RecordingDevice* recorder = device.StartRecording();
  objects->RenderOpaqueNoMaterial(&device);
  std::vector<std::string> order;
  for (const std::string& c : recorder->Calls())
    if (c.rfind("SetFVF(", 0) == 0 || c.rfind("SetVertexDeclaration(", 0) == 0 || c.rfind("SetStreamSource(", 0) == 0)
      order.push_back(c.substr(0, c.find('(')));
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(order[0], "SetFVF");
  // The declaration replaces the format: the format is cleared first.
  EXPECT_EQ(order[1], "SetFVF");
  EXPECT_EQ(order[2], "SetVertexDeclaration");
  EXPECT_EQ(order[3], "SetStreamSource");
}

// Restore(TRUE) re-creates the device; the cape's last uploaded source must be null, so the next
// draw uploads its vertices again.
TEST_F(ClothPixels, ARecreatedDeviceDrawsLiveClothAgain) {
  if (!Open(16)) QSB_MISSING("no headless OpenGL here");
  Dress();
  const std::vector<DWORD> before = Draw();
  ASSERT_GT(Covered(before), 200);
  ASSERT_TRUE(device.Restore(TRUE));
  EXPECT_EQ(AsClothDrawable(made[0])->GetDrawState().GetLastUploaded(), nullptr);
  const std::vector<DWORD> after = Draw();
  EXPECT_LT(Mismatch(before, after), 0.01);
  // Restoring with FALSE must also give the image back within 1%.
  ASSERT_TRUE(device.Restore(FALSE));
  EXPECT_LT(Mismatch(before, Draw()), 0.01);
}

}  // namespace cloth_pixel_tests
