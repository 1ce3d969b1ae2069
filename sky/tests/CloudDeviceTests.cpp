// The clouds on the stand-in device: sheets from packs, the write limits,
// the draws' call sequences on the recording device, and pixels of the
// bump modes and the depth mask.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/WinFile.h"
#include "core/tests/TestFiles.h"
#include "platform/d3d9/Presenter.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/Camera.h"
#include "render/tests/ModelDeviceFixture.h"
#include "sky/CloudManager.h"
#include "sky/CloudPiecesOperator.h"
#include "sky/CloudPiecesRenderer.h"
#include "sky/CloudPlane.h"
#include "sky/CloudPlaneRenderer.h"
#include "sky/FarClouds.h"
#include "sky/LandSky.h"
#include "sky/ScatteringSkyDome.h"
#include "sky/SkyPack.h"
#include "sky/SkyWorld.h"
#include "sky/WeatherState.h"
#include "tools/datagen/CloudWriter.h"
#include "tools/datagen/LandWriter.h"
#include "tools/datagen/ResPackWriter.h"
#include "tools/datagen/SkyPackWriter.h"
#include "tools/datagen/TextureWriter.h"

namespace {

// A flat sheet: every texel faces the viewer (normal (0, 0, 1)), opaque.
datagen::Bytes FlatSheetTexture(DWORD alpha = 0xFF) {
  datagen::XftxFile file;
  file.images.push_back(
      datagen::MakeArgbImage(8, 8, 1, [alpha](DWORD, DWORD, DWORD) { return alpha << 24 | 0x8080FFu; }));
  return datagen::BuildXftx(file);
}

class CloudDeviceTest : public modeltest::ModelDeviceTest {
 protected:
  void SetUp() override {
    // Entry 0: a 2 x 2 sheet; entry 1: a 4 x 1 one.
    folder.Write("1000/wt000001.bin", datagen::BuildResPack({datagen::BuildCloudSheetChunk(FlatSheetTexture(), 2, 2),
                                                             datagen::BuildCloudSheetChunk(FlatSheetTexture(), 4, 1)}));
    folder.Write("1000/wt000002.bin", FlatSheetTexture());
    folder.Write("1000/wt000005.bin", datagen::BuildResPack({datagen::BuildCloudSheetChunk(FlatSheetTexture(), 1, 1)}));
    SetSkyDataFolder(folder.Dir());
  }
  void TearDown() override {
    // Clearing the folder keeps later tests from reading the temporary directory after it is
    // removed.
    SetSkyDataFolder("");
    modeltest::ModelDeviceTest::TearDown();
  }
  bool Open(const d3d9::AdapterProfile& profile = d3d9::MakeAdapterProfile("default")) {
    if (!OpenDevice(profile)) return false;
    // Texture loads go through the creator, so it needs the device before any Create or
    // LoadFromPack.
    textureCreator.SetDevice(&device);
    return true;
  }
  std::string Path(DataFileId id) {
    std::string path;
    // EXPECT rather than ASSERT: a failed lookup returns an empty path, and the load that uses it
    // then fails on its own.
    EXPECT_TRUE(GetSkyDataFilePath(id, path));
    return path;
  }
  // From `eye` toward `target`, far distance `far`, right-handed.
  void Look(const D3DXVECTOR4& eye, const D3DXVECTOR4& target, float far) {
    camera.SetPerspective(0.5f, 1.0f, 10.0f, far);
    camera.SetEyeTarget(eye, target);
    camera.UpdateView();
    device.SetCamera(&camera);
    D3DXMATRIX projection;
    // The projection is built from the camera's perspective after the view is updated; both
    // matrices are set on the device so the draws and frustum checks agree.
    device.BuildProjectionRH(&projection, &camera);
    device.SetViewMatrix(&camera.GetViewMatrix());
    device.SetProjectionMatrix(&projection);
  }
  template <typename Fn>
  std::vector<DWORD> DrawWith(Fn draw, DWORD clear = 0xFF000000) {
    // The default clear colour is opaque black, so "lit" pixel counts look only at the low 24
    // bits.
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    EXPECT_TRUE(device.BeginScene());
    draw();
    device.EndScene();
    return ReadPixels();
  }

  coretest::TempDir folder;
  CCamera camera;
};

TEST_F(CloudDeviceTest, SheetsComeFromTheirPackEntry) {
  if (!Open()) QSB_MISSING("no headless GL");
  SCloudLighting lighting;
  struct Case {
    int entry;
    DWORD columns, rows;
  };
  // An index past the last entry (or negative, from a field file) is
  // clamped into the pack.
  for (const Case& c : {Case{0, 2, 2}, Case{1, 4, 1}, Case{7, 4, 1}, Case{-3, 2, 2}}) {
    CCloudPiecesRenderer renderer;
    ASSERT_TRUE(renderer.LoadFromPack(&device, &textureCreator, 8, &lighting, Path(33).c_str(), c.entry, TRUE));
    EXPECT_EQ(renderer.GetColumns(), c.columns) << c.entry;
    EXPECT_EQ(renderer.GetRows(), c.rows);
    EXPECT_EQ(renderer.GetCapacity(), 8u);
    EXPECT_TRUE(renderer.HasBuffer());
  }
  // A pack of no entries, a wrong chunk, a window past its entry, no file.
  datagen::Bytes wrongMagic = datagen::BuildCloudSheetChunk(FlatSheetTexture(), 2, 2);
  wrongMagic[0] = 'X';
  datagen::Bytes longWindow = datagen::BuildCloudSheetChunk(FlatSheetTexture(), 2, 2);
  // Byte 8 of the chunk is the data length, per the comment; growing it by one makes the window
  // longer than its entry even though a second entry follows.
  longWindow[8] += 1;  // the data length reaches past the entry
  const std::string empty = folder.Write("empty.bin", datagen::BuildResPack({}));
  const std::string wrong = folder.Write("wrong.bin", datagen::BuildResPack({wrongMagic}));
  const std::string past = folder.Write("past.bin", datagen::BuildResPack({longWindow, FlatSheetTexture()}));
  for (const std::string& path : {empty, wrong, past, folder.Path("missing.bin")}) {
    CCloudPiecesRenderer renderer;
    // Each failure leaves the renderer with no texture and a single column.
    EXPECT_FALSE(renderer.LoadFromPack(&device, &textureCreator, 8, &lighting, path.c_str(), 0, TRUE)) << path;
    EXPECT_FALSE(renderer.HasTexture());
    EXPECT_EQ(renderer.GetColumns(), 1u);
  }
}

TEST_F(CloudDeviceTest, WriteInterfaceRefusesWhatDoesNotFit) {
  if (!Open()) QSB_MISSING("no headless GL");
  SCloudLighting lighting;
  CCloudPiecesRenderer renderer;
  // A capacity of 4 triangles makes the limits below easy to reach.
  ASSERT_TRUE(renderer.LoadFromPack(&device, &textureCreator, 4, &lighting, Path(33).c_str(), 0, TRUE));
  EXPECT_EQ(renderer.GetWriteTriangles(1, FALSE), nullptr);  // not locked
  ASSERT_TRUE(renderer.Lock());
  // Asking for the bump layout on a plain renderer gives null even though it is locked.
  EXPECT_EQ(renderer.GetWriteTriangles(1, TRUE), nullptr);  // the plain mode's layout only
  BYTE* first = static_cast<BYTE*>(renderer.GetWriteTriangles(4, FALSE));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(renderer.GetWriteTriangles(5, FALSE), nullptr);
  renderer.Advance(3);
  BYTE* next = static_cast<BYTE*>(renderer.GetWriteTriangles(1, FALSE));
  // Three triangles written, each of three vertices 24 bytes wide: the next write starts 3 x 3 x
  // 24 = 216 bytes later.
  EXPECT_EQ(next - first, 3 * 3 * 24);
  EXPECT_EQ(renderer.GetWriteTriangles(2, FALSE), nullptr);
  // Only one triangle's room is left, so advancing by 2 is dropped and the count stays at 3.
  renderer.Advance(2);  // does not fit: not counted
  EXPECT_EQ(renderer.GetWrittenTriangles(), 3u);
  renderer.Unlock();
  // Once unlocked, writes are refused again.
  EXPECT_EQ(renderer.GetWriteTriangles(1, FALSE), nullptr);
}

TEST_F(CloudDeviceTest, BumpDrawsSwitchSpecularOffAndRestoreIt) {
  if (!Open()) QSB_MISSING("no headless GL");
  SCloudLighting lighting;
  lighting.bumpEnabled = 1;
  CFarClouds clouds;
  Look(D3DXVECTOR4(0, 100, 0, 1), D3DXVECTOR4(0, 100, 1000, 1), 50000.0f);
  std::srand(3);
  ASSERT_TRUE(clouds.Create(&device, &textureCreator, 10000.0f, SFarCloudParams{12, 0, 0.8f, 0.2f}, &lighting,
                            Path(37).c_str()));
  EXPECT_EQ(clouds.GetMode(), kCloudModeBump2);
  // 12 pieces give 24 triangles, two per piece.
  EXPECT_EQ(clouds.GetWrittenTriangles(), 24u);
  // Specular is turned on first so the test can see the draw switch it off and back on.
  device.SetSpecularEnable(TRUE);
  d3d9::RecordingDevice* recording = device.StartRecording();
  clouds.Render(&device);
  const std::vector<std::string> calls = recording->Calls();
  int off = -1, draw = -1, on = -1;
  for (int i = 0; i < int(calls.size()); ++i) {
    unsigned state = 0, value = 0;
    if (std::sscanf(calls[i].c_str(), "SetRenderState(%u, %u)", &state, &value) == 2 && state == D3DRS_SPECULARENABLE)
      (value ? on : off) = i;
    if (calls[i].rfind("DrawPrimitive(", 0) == 0) draw = i;
  }
  ASSERT_GE(draw, 0);
  EXPECT_GE(off, 0);
  EXPECT_LT(off, draw);
  EXPECT_GT(on, draw);
  // The whole ring goes out in one list draw of 24 triangles from vertex 0.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "DrawPrimitive(" + std::to_string(D3DPT_TRIANGLELIST) + ", 0, 24)"),
            calls.end());
}

// The far ring's pieces by hand: each spans 10 degrees of the circle of
// the radius and stands a quarter of its chord high, its corners A (at
// azimuth 0, x = r sin, z = r cos) and B (at -10 degrees) turned by
// -(angle - 5 degrees) about the vertical, tops first.
TEST_F(CloudDeviceTest, FarPiecesStandOnTheRingAtTheirAngles) {
  if (!Open()) QSB_MISSING("no headless GL");
  SCloudLighting lighting;
  CFarClouds clouds;
  Look(D3DXVECTOR4(0, 100, 0, 1), D3DXVECTOR4(0, 100, 1000, 1), 50000.0f);
  std::srand(3);
  const float r = 10000.0f;
  ASSERT_TRUE(
      clouds.Create(&device, &textureCreator, r, SFarCloudParams{6, 0, 0.8f, 0.2f}, &lighting, Path(37).c_str()));
  ASSERT_EQ(clouds.GetPieceCount(), 6u);
  const float arc = 10.0f * 3.14159265f / 180.0f;
  // With r = 10000 the chord is 20000 x sin 5 degrees, about 1743, so the pieces stand about 436
  // high.
  const float h = 0.25f * 2.0f * r * std::sin(arc / 2.0f);
  for (DWORD i = 0; i < clouds.GetPieceCount(); ++i) {
    SCOPED_TRACE(i);
    const float turn = -(clouds.GetPieces()[i].angle - arc / 2.0f);
    D3DXVECTOR4 corners[4];
    clouds.GetPieceCorners(i, corners);
    // Tops first: A and B at height h, then A and B at the foot of the ring.
    const struct { float azimuth, y; } expected[4] = {{turn, h}, {turn - arc, h}, {turn, 0.0f}, {turn - arc, 0.0f}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(corners[k].x, r * std::sin(expected[k].azimuth), 0.5f) << k;
      EXPECT_NEAR(corners[k].y, expected[k].y, 0.01f) << k;
      EXPECT_NEAR(corners[k].z, r * std::cos(expected[k].azimuth), 0.5f) << k;
    }
  }
}

// The light vector of a far-cloud corner, in the frame whose forward axis is
// the corner's direction d and whose up is (0, 1, 0), right = up x forward:
// with the light seen at (x, y, z0) in that frame, (x, y) made unit and s
// the bump scale, red (s x + 1) / 2, green (1 - s y) / 2, blue ((z0 / 2 +
// 1/2) s + 1) / 2, all truncated to bytes.
TEST(FarClouds, TheLightVectorIsTheLightInTheCornersFrame) {
  struct Lit : CFarClouds {
    // The subclass only sets the protected lighting pointer so EncodeLightVector can be called
    // without creating any device objects.
    explicit Lit(SCloudLighting* l) { m_lighting = l; }
  };
  const struct {
    D3DXVECTOR4 light, d;
    float scale, alpha;
    DWORD packed;
  } cases[] = {
      // Toward the light (0.6, 0, 0.8): right 1, forward 0.8.
      {{-0.6f, 0.0f, -0.8f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, 0.5f, 0.5f, 0x7FBF7FB8u},
      // Toward the light (0, 0.8, 0.6): up 1, forward 0.6.
      {{0.0f, -0.8f, -0.6f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, 1.0f, 1.0f, 0xFF7F00E5u},
      // Facing +x the right axis is -z: the same light lies to the left.
      {{-0.6f, 0.0f, -0.8f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 1.0f, 0xFF007FE5u},
  };
  for (const auto& c : cases) {
    SCloudLighting lighting;
    lighting.lightDirection = c.light;
    lighting.bumpScale = c.scale;
    Lit clouds(&lighting);
    EXPECT_EQ(clouds.EncodeLightVector(c.d, c.alpha), c.packed) << std::hex << c.packed;
  }
}

TEST_F(CloudDeviceTest, BumpModesGiveTheSameColour) {
  if (!Open()) QSB_MISSING("no headless GL");
  // A forced mode over the same buffer layout.
  struct Forced : CFarClouds {
    // Only the mode changes; the buffer written by Create is reused, so both pictures come from
    // the same vertices.
    void Force(int mode) { m_mode = mode; }
  };
  SCloudLighting lighting;
  lighting.SetLighting(D3DXVECTOR4(0.3f, -0.2f, 1.0f, 0), D3DXVECTOR4(0.5f, 0.4f, 0.3f, 1),
                       D3DXVECTOR4(0.2f, 0.25f, 0.3f, 1), 1.0f, 1.0f, 0.3f);
  lighting.bumpEnabled = 1;
  Forced clouds;
  Look(D3DXVECTOR4(0, 200, 0, 1), D3DXVECTOR4(0, 200, 1000, 1), 50000.0f);
  std::srand(11);
  ASSERT_TRUE(clouds.Create(&device, &textureCreator, 10000.0f, SFarCloudParams{400, 0, 1.0f, 0.2f}, &lighting,
                            Path(37).c_str()));
  std::vector<std::vector<DWORD>> pictures;
  for (int mode : {kCloudModeBump3, kCloudModeBump2}) {
    clouds.Force(mode);
    pictures.push_back(DrawWith([&] { clouds.Render(&device); }));
  }
  int lit = 0, worst = 0;
  for (std::size_t i = 0; i < pictures[0].size(); ++i) {
    if ((pictures[0][i] & 0xFFFFFF) != 0) ++lit;
    // Compares blue, green and red separately; alpha is ignored.
    for (int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(int(pictures[0][i] >> shift & 0xFF) - int(pictures[1][i] >> shift & 0xFF)));
  }
  // Requires the ring to cover a twentieth of the picture so the comparison is not over an empty
  // image.
  EXPECT_GT(lit, int(kSize * kSize) / 20);  // the ring crosses the view
  EXPECT_LE(worst, 2);
}

TEST_F(CloudDeviceTest, DepthMaskChangesDepthOnly) {
  if (!Open()) QSB_MISSING("no headless GL");
  SCloudLighting lighting;
  CFarClouds clouds;
  Look(D3DXVECTOR4(0, 200, 0, 1), D3DXVECTOR4(0, 200, 1000, 1), 50000.0f);
  std::srand(11);
  ASSERT_TRUE(clouds.Create(&device, &textureCreator, 10000.0f, SFarCloudParams{400, 0, 1.0f, 0.2f}, &lighting,
                            Path(37).c_str()));
  // A wall far behind the ring, drawn after the mask with the depth test.
  struct V {
    float x, y, z;
    DWORD colour;
  };
  IDirect3DVertexBuffer9* wall =
      device.CreateVertexBuffer(4 * sizeof(V), D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT);
  ASSERT_NE(wall, nullptr);
  void* data = nullptr;
  ASSERT_EQ(wall->Lock(0, 0, &data, 0), D3D_OK);
  // The wall stands at z 30000, beyond the ring of radius 10000 seen from the origin, and is wider
  // than the view.
  const V corners[4] = {{-20000, -20000, 30000, 0xFF00FF00},
                        {-20000, 20000, 30000, 0xFF00FF00},
                        {20000, -20000, 30000, 0xFF00FF00},
                        {20000, 20000, 30000, 0xFF00FF00}};
  std::memcpy(data, corners, sizeof corners);
  wall->Unlock();
  auto drawWall = [&] {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device.SetWorldMatrix(&identity);
    // The wall sets all of its own state so that nothing left by the mask changes how it draws.
    device.SetZEnable(TRUE);
    device.SetZWriteEnable(TRUE);
    device.SetLighting(FALSE);
    device.SetAlphaBlendEnable(FALSE);
    device.SetCullMode(D3DCULL_NONE);
    device.SetTexture(0, nullptr);
    device.SetTextureStageOps(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
                              D3DTA_DIFFUSE);
    device.SetVertexFormat(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device.SetStreamSource(0, wall, sizeof(V));
    device.DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    device.SetTextureStageModulate(0);
  };
  device.SetZEnable(TRUE);
  device.SetZWriteEnable(TRUE);
  const std::vector<DWORD> maskOnly = DrawWith([&] { clouds.RenderDepthMask(&device, 0.0f); }, 0xFF102030);
  // The mask writes depth only: every pixel keeps the clear colour.
  for (DWORD p : maskOnly) ASSERT_EQ(p & 0xFFFFFF, 0x102030u);  // colour unchanged
  const std::vector<DWORD> wallOnly = DrawWith(drawWall, 0xFF102030);
  const std::vector<DWORD> masked = DrawWith(
      [&] {
        device.SetZEnable(TRUE);
        device.SetZWriteEnable(TRUE);
        clouds.RenderDepthMask(&device, 0.0f);
        drawWall();
      },
      0xFF102030);
  int wallPixels = 0, hidden = 0;
  for (std::size_t i = 0; i < masked.size(); ++i) {
    wallPixels += (wallOnly[i] & 0xFFFFFF) == 0x00FF00;
    // A pixel counts as hidden when the wall shows there alone but the clear colour shows after
    // the mask, meaning depth written by the mask blocked it.
    hidden += (wallOnly[i] & 0xFFFFFF) == 0x00FF00 && (masked[i] & 0xFFFFFF) == 0x102030;
  }
  EXPECT_GT(wallPixels, int(kSize * kSize) / 2);
  EXPECT_GT(hidden, int(kSize * kSize) / 20);  // behind the ring
  EXPECT_LT(hidden, wallPixels);               // the sky above it is not masked
  wall->Release();
}

TEST_F(CloudDeviceTest, PiecesBehindTheCameraAreNotWritten) {
  if (!Open()) QSB_MISSING("no headless GL");
  SCloudLighting lighting;
  CCloudPiecesOperatorRenderer renderer;
  CCloudPiecesOperator op;
  // Two pieces, so the renderer's capacity is 4 triangles, two per piece.
  ASSERT_TRUE(op.InitAround(2, 0.3f, 20000.0f, &renderer));
  ASSERT_TRUE(renderer.Create(&device, &textureCreator, {&op}, &lighting, Path(33).c_str(), 0, TRUE));
  EXPECT_EQ(renderer.GetCapacity(), 4u);
  // From the origin the camera looks forward and upward toward +z, so a piece at z -6000 lies
  // behind it.
  Look(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 300, 1000, 1), 20000.0f);
  op.SetActiveShare(1.0f);
  op.Scatter(nullptr, nullptr);
  std::vector<SCloudPiece>& pieces = op.GetPieces();
  // Set after Scatter so the test fixes positions that Scatter would otherwise choose.
  pieces[0].x = 0.0f, pieces[0].z = 6000.0f;   // ahead, above
  pieces[1].x = 0.0f, pieces[1].z = -6000.0f;  // behind
  for (SCloudPiece& p : pieces) p.halfSize = 500.0f;
  renderer.Fill(&device, 0.0f);
  EXPECT_EQ(op.GetDrawnCount(), 1u);
  // Only the piece ahead is written: one quad of two triangles.
  EXPECT_EQ(renderer.GetWrittenTriangles(), 2u);
  EXPECT_EQ(pieces[0].drawn, 1);
  EXPECT_EQ(pieces[1].drawn, 0);
  // The drawn piece shows in the picture.
  const std::vector<DWORD> picture = DrawWith([&] { renderer.Render(&device); });
  int lit = 0;
  for (DWORD p : picture) lit += (p & 0xFFFFFF) != 0;
  EXPECT_GT(lit, 0);
}

TEST_F(CloudDeviceTest, PlaneRendererDrawsOneStripPerVisiblePlane) {
  if (!Open()) QSB_MISSING("no headless GL");
  SCloudLighting lighting;
  CCloudPlane planes[2];
  SCloudPlaneParams p;
  p.cells = 12;
  p.size = 3840.0f;
  p.originX = p.originZ = -1920.0f;
  ASSERT_TRUE(planes[0].Init(p));
  // Plane 0 spans -1920 to 1920 around the eye; plane 1 starts 50000 units to the side, past the
  // 2000 far distance used below.
  p.originX = 50000.0f;  // far away to the side
  ASSERT_TRUE(planes[1].Init(p));
  CCloudPlaneRenderer renderer;
  ASSERT_TRUE(renderer.Create(&device, &textureCreator, &lighting, Path(34).c_str(), {&planes[0], &planes[1]}));
  Look(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 1000, 10, 1), 2000.0f);
  for (CCloudPlane& plane : planes) {
    plane.Show(TRUE);
    plane.Update(&camera, D3DXVECTOR4(0, 0, 0, 0), 0.0f, TRUE, 0.0f);
  }
  renderer.Fill(&device);
  EXPECT_EQ(renderer.GetDrawnPlanes(), 1u);
  d3d9::RecordingDevice* recording = device.StartRecording();
  renderer.Render(&device);
  const std::vector<std::string> draws = recording->CallsOf("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_NE(draws[0].find("310"), std::string::npos) << draws[0];
  // A missing texture file fails; an empty list succeeds with nothing.
  CCloudPlaneRenderer missing;
  EXPECT_FALSE(missing.Create(&device, &textureCreator, &lighting, folder.Path("none.bin").c_str(), {&planes[0]}));
  CCloudPlaneRenderer none;
  // An empty plane list still creates the renderer, with nothing to draw.
  EXPECT_TRUE(none.Create(&device, &textureCreator, &lighting, Path(34).c_str(), {}));
}

// The sea's cloud manager over the test's files.
class CloudManagerDeviceTest : public CloudDeviceTest {
 protected:
  class World final : public ISkyWorld {
   public:
    BOOL HasPlayer() override { return TRUE; }
    BOOL GetPlayerPosition(D3DXVECTOR4* p) override {
      *p = D3DXVECTOR4(1.5f * kCloudCellSize, 0.0f, 1.5f * kCloudCellSize, 1.0f);
      return TRUE;
    }
    float GetMonthOfYear() override { return 6.0f; }
    float GetTimeOfDay() override { return 0.5f; }
    BOOL IsMoveBetweenSeaAreas() override { return FALSE; }
  };
  void SetUp() override {
    CloudDeviceTest::SetUp();
    m_saved = GetSkyWorld();
    // The sky world and the weather are process-wide, so both are saved here and restored in
    // TearDown for the tests that follow.
    m_weather = g_weatherState;
    SetSkyWorld(&world);
  }
  void TearDown() override {
    SetSkyWorld(m_saved);
    g_weatherState = m_weather;
    CloudDeviceTest::TearDown();
  }
  World world;

 private:
  ISkyWorld* m_saved = nullptr;
  WeatherState m_weather;
};

TEST_F(CloudManagerDeviceTest, CreatesPreparesAndDrawsTheNineCells) {
  if (!Open()) QSB_MISSING("no headless GL");
  // Storm weather with wind speed 30, which Update reads when it builds the storm's clouds.
  SetWeather(1, WEATHER_STORM, 30);
  const D3DXVECTOR4 eye(1.5f * kCloudCellSize, 50.0f, 1.5f * kCloudCellSize, 1.0f);
  Look(eye, D3DXVECTOR4(eye.x, eye.y + 500.0f, eye.z + 1000.0f, 1.0f), 2000000.0f);
  CCloudManager manager;
  ASSERT_TRUE(manager.Create(&device, &textureCreator));
  // Before Reset the manager has nothing to write, so Prepare leaves the count at zero.
  manager.Prepare(&device);  // before Reset: nothing
  EXPECT_EQ(manager.GetPieceRenderer()->GetWrittenTriangles(), 0u);
  manager.Reset();
  ASSERT_TRUE(manager.IsCreated());
  // 2 x 9 x 64 = 1152 triangles.
  EXPECT_EQ(manager.GetPieceRenderer()->GetCapacity(), 2u * 9u * 64u);
  manager.Update(&camera, 0.1f, 1.0f, D3DXVECTOR4(0.0f, -1.0f, 0.2f, 0.0f));
  EXPECT_GT(manager.GetLightCover(), 0.0f);  // the storm's planes over the eye
  manager.Prepare(&device);
  EXPECT_GT(manager.GetPieceRenderer()->GetWrittenTriangles(), 0u);
  EXPECT_GT(manager.GetPlaneRenderer()->GetDrawnPlanes(), 0u);
  d3d9::RecordingDevice* recording = device.StartRecording();
  // Mask: pieces, then planes; draw: planes, then pieces.
  auto drawOrder = [&] {
    std::vector<std::string> order;
    for (const std::string& call : recording->Calls()) {
      // Each DrawPrimitive records "pieces", so a pass with more than one piece draw would fail
      // the comparison; runs of indexed draws collapse into one "planes".
      if (call.rfind("DrawPrimitive(", 0) == 0) order.push_back("pieces");
      if (call.rfind("DrawIndexedPrimitive(", 0) == 0 && (order.empty() || order.back() != "planes"))
        order.push_back("planes");
    }
    recording->ClearCalls();
    return order;
  };
  manager.RenderDepthMask(&device, 0.2f);
  EXPECT_EQ(drawOrder(), (std::vector<std::string>{"pieces", "planes"}));
  manager.Render(&device, D3DXVECTOR4(0.5f, 0.6f, 0.7f, 1.0f));
  EXPECT_EQ(drawOrder(), (std::vector<std::string>{"planes", "pieces"}));
  manager.Destroy();
  EXPECT_EQ(manager.GetPieceRenderer(), nullptr);
  // A missing plane texture fails the creation.
  std::remove(folder.Path("1000/wt000002.bin").c_str());
  CCloudManager broken;
  EXPECT_FALSE(broken.Create(&device, &textureCreator));
}

}  // namespace

// --- the land sky -------------------------------------------------------------------------------

namespace landsky {

class LandSkyTest : public CloudDeviceTest {
 protected:
  void SetUp() override {
    CloudDeviceTest::SetUp();
    // The sun and moon pack is written only for the land sky tests; without it CLandSky::Create
    // fails, as the first test shows.
    folder.Write("1000/wt000000.bin", datagen::BuildDemoSunMoonPack());
  }
  // The demo town's sky: the sun ahead and up to the right.
  static SkyParams Sky() {
    SSkyParamValues v;
    v.direction[0] = -0.3f, v.direction[1] = -0.4f, v.direction[2] = -1.0f;
    v.block.sun.r = v.block.sun.g = v.block.sun.b = 1.0f;
    v.block.sun.intensity = 0.8f;
    v.block.sky.r = 0.3f, v.block.sky.g = 0.5f, v.block.sky.b = 0.9f;
    v.block.sky.strength = 0.2f;
    v.block.sky.heightScale = 0.3f;
    v.block.ambient[0] = 0.1f, v.block.ambient[1] = 0.15f, v.block.ambient[2] = 0.3f;
    v.rings = 8;
    v.segments = 16;
    SkyParams p;
    WriteSkyParams(v, p);
    return p;
  }
  static datagen::LandCloudData Clouds(int pieces, int plane, int far) {
    datagen::LandCloudData c;
    const float light[4] = {0.5f, 0.5f, 0.5f, 1}, base[4] = {0.4f, 0.4f, 0.45f, 1}, dir[4] = {-0.3f, -0.4f, -1, 0};
    std::copy(light, light + 4, c.lightColor);
    std::copy(base, base + 4, c.baseColor);
    std::copy(dir, dir + 4, c.lightDirection);
    c.pieceCount = pieces;
    c.planeWanted = plane;
    c.fogMode = 3;
    c.fogStart = 20000.0f;
    c.fogEnd = 60000.0f;
    c.windSpeed = 40;
    // Entry 1 of the sheet pack is the 4 x 1 sheet, checked later through GetColumns.
    c.sheetEntry = 1;
    c.asymmetry = 0.5f;
    c.lightFactor = 0.3f;
    c.farPieceCount = far;
    c.farAlpha = 0.6f;
    return c;
  }
  // Toward the sun, which stands ahead and up.
  void Scene() { Look(D3DXVECTOR4(0, 100, 0, 1), D3DXVECTOR4(300, 500, 1000, 1), 30000.0f); }
};

TEST_F(LandSkyTest, AnEmptyCloudRecordGivesDomeAndSunOnly) {
  if (!Open()) QSB_MISSING("no headless GL");
  Scene();
  // An all-zero record, passed as two pointers into the same 128 bytes.
  const datagen::Bytes zero(128, 0);
  CLandSky sky;
  ASSERT_TRUE(sky.Create(&device, &textureCreator, Sky(), 50000.0f, zero.data(), zero.data() + 112));
  EXPECT_NE(sky.GetDome(), nullptr);
  EXPECT_NE(sky.GetSun(), nullptr);
  EXPECT_EQ(sky.GetOperator(), nullptr);
  EXPECT_EQ(sky.GetPieceRenderer(), nullptr);
  EXPECT_FALSE(sky.HasCloudPlane());
  EXPECT_EQ(sky.GetFarClouds(), nullptr);
  // Create switches cameras internally and must leave the scene camera current, including when it
  // fails.
  EXPECT_EQ(device.GetCamera(), &camera);  // the scene camera is current again
  // The sky camera: the scene's view and field of view, the sky's far.
  EXPECT_EQ(sky.GetSkyCamera().GetFar(), 50000.0f);
  EXPECT_EQ(sky.GetSkyCamera().GetViewPlaneSize(), camera.GetViewPlaneSize());
  // 45000 is nine tenths of the 50000 far passed to Create.
  EXPECT_EQ(sky.GetDome()->GetRadius(), 45000.0f);
  // Its sky term at full strength, whatever the record said.
  SkyParams used;
  sky.GetDome()->GetParameters(used);
  EXPECT_EQ(used.bytes[31], 100);
  // Without a sun pack the sky cannot be made.
  SetSkyDataFolder(folder.Path("nothing") + "/");
  CLandSky broken;
  EXPECT_FALSE(broken.Create(&device, &textureCreator, Sky(), 50000.0f, zero.data(), zero.data() + 112));
  EXPECT_EQ(device.GetCamera(), &camera);
}

TEST_F(LandSkyTest, MalformedCountsAreCappedOrIgnored) {
  if (!Open()) QSB_MISSING("no headless GL");
  Scene();
  struct Case {
    int pieces, far;
    DWORD expectedPieces, expectedFar;
  };
  // The largest int is capped to kMaxCloudPieces, negative counts give no clouds, and small counts
  // pass unchanged.
  for (const Case& c : {Case{0x7FFFFFFF, 0x7FFFFFFF, DWORD(kMaxCloudPieces), DWORD(kMaxCloudPieces)},
                        Case{-40, -1, 0, 0}, Case{12, 5, 12, 5}}) {
    const datagen::Bytes record = datagen::BuildLandCloudRecord(Clouds(c.pieces, 0, c.far), 0.6f, 0.8f);
    CLandSky sky;
    ASSERT_TRUE(sky.Create(&device, &textureCreator, Sky(), 50000.0f, record.data(), record.data() + 112));
    EXPECT_EQ(sky.GetOperator() ? sky.GetOperator()->GetPieceCount() : 0u, c.expectedPieces);
    EXPECT_EQ(sky.GetFarClouds() ? sky.GetFarClouds()->GetPieceCount() : 0u, c.expectedFar);
    if (sky.GetPieceRenderer()) {
      // Two triangles per piece.
      EXPECT_EQ(sky.GetPieceRenderer()->GetCapacity(), 2ull * c.expectedPieces);
      EXPECT_EQ(sky.GetPieceRenderer()->GetColumns(), 4u);  // entry 1 of the sheets
    }
    // The light factor 0.3 is checked only when pieces exist; otherwise the value is compared with
    // itself and any value passes.
    EXPECT_EQ(GetCloudLightFactor(), c.expectedPieces ? 0.3f : GetCloudLightFactor());
  }
  // A plane wanted: one following plane of 8 cells, 2.5 x the scene's far.
  const datagen::Bytes record = datagen::BuildLandCloudRecord(Clouds(0, 1, 0), 0.6f, 0.8f);
  CLandSky sky;
  ASSERT_TRUE(sky.Create(&device, &textureCreator, Sky(), 50000.0f, record.data(), record.data() + 112));
  ASSERT_TRUE(sky.HasCloudPlane());
  EXPECT_EQ(sky.GetPlane()->GetCells(), 8u);
  // 2.5 x 30000 / 8 = 9375 units per cell.
  EXPECT_FLOAT_EQ(sky.GetPlane()->GetCellSize(), 2.5f * 30000.0f / 8.0f);
  EXPECT_TRUE(sky.GetPlane()->IsShown());
}

TEST_F(LandSkyTest, UpdateDriftsPerUpdateAndRenderDrawsInOrder) {
  if (!Open()) QSB_MISSING("no headless GL");
  Scene();
  const datagen::Bytes record = datagen::BuildLandCloudRecord(Clouds(40, 1, 30), 0.6f, 0.8f);
  CLandSky sky;
  ASSERT_TRUE(sky.Create(&device, &textureCreator, Sky(), 50000.0f, record.data(), record.data() + 112));
  // The plane's texture moves by the same amount per update whatever dt.
  sky.Update(&device, 0.01f);
  const float scroll = sky.GetPlane()->GetScrollX();
  sky.Update(&device, 1.0f);
  // The step is tied to the record's wind speed 40: 0.8 x 40 x 0.005 / 255, about -0.000627, for
  // dt 1.0 just as for 0.01.
  EXPECT_NEAR(sky.GetPlane()->GetScrollX() - scroll, -0.8f * 40.0f * 0.005f / 255.0f, 1e-6);
  sky.PreRender(&device);
  EXPECT_GT(sky.GetPieceRenderer()->GetWrittenTriangles(), 0u);
  EXPECT_EQ(sky.GetPlaneRenderer()->GetDrawnPlanes(), 1u);
  EXPECT_EQ(device.GetCamera(), &camera);
  EXPECT_TRUE(sky.IsSunVisible());
  // Fog is turned on before the render so the test can see the sky switch it off.
  device.SetFog(D3DFOG_LINEAR, 100.0f, 200.0f, 0);
  device.SetFogEnable(TRUE);
  d3d9::RecordingDevice* recording = device.StartRecording();
  sky.Render(&device);
  EXPECT_EQ(device.GetCamera(), &camera);
  // Dome (indexed), sun (strip of 2), far clouds (list), plane (indexed
  // strip), pieces (list); fog off first and on last.
  std::vector<std::string> order;
  const std::vector<std::string> calls = recording->Calls();
  for (const std::string& call : calls) {
    unsigned type = 0;
    if (std::sscanf(call.c_str(), "DrawIndexedPrimitive(%u", &type) == 1) {
      // The first run of indexed draws is the dome; a later run is the plane.
      const std::string step = order.empty() || order.back() == "dome" ? "dome" : "plane";
      if (order.empty() || order.back() != step) order.push_back(step);
    } else if (std::sscanf(call.c_str(), "DrawPrimitive(%u", &type) == 1)
      order.push_back(type == D3DPT_TRIANGLESTRIP ? "sun" : (order.back() == "sun" ? "far" : "pieces"));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"dome", "sun", "far", "plane", "pieces"}));
  // Render state 28 is D3DRS_FOGENABLE: the sky turns fog off while it draws.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderState(28, 0)"), calls.end());
  recording->ClearCalls();
  sky.RenderFarClouds(&device);
  // The far clouds alone are one list draw.
  EXPECT_EQ(recording->CallsOf("DrawPrimitive").size(), 1u);
  EXPECT_EQ(device.GetCamera(), &camera);
  recording->ClearCalls();
  sky.RenderDome(&device);
  EXPECT_FALSE(recording->CallsOf("DrawIndexedPrimitive").empty());
  EXPECT_EQ(recording->CallsOf("DrawPrimitive").size(), 0u);
  sky.Destroy(&device);
  EXPECT_EQ(sky.GetDome(), nullptr);
  EXPECT_EQ(sky.GetFarClouds(), nullptr);
}

TEST_F(LandSkyTest, TheSkyFillsThePicture) {
  if (!Open()) QSB_MISSING("no headless GL");
  Scene();
  const datagen::Bytes record = datagen::BuildLandCloudRecord(Clouds(40, 0, 30), 0.6f, 0.8f);
  CLandSky sky;
  ASSERT_TRUE(sky.Create(&device, &textureCreator, Sky(), 50000.0f, record.data(), record.data() + 112));
  sky.PreRender(&device);
  // A magenta clear makes any uncovered pixel easy to count.
  const std::vector<DWORD> picture = DrawWith([&] { sky.Render(&device); }, 0xFFFF00FF);
  int cleared = 0, blue = 0;
  for (DWORD p : picture) {
    cleared += (p & 0xFFFFFF) == 0xFF00FF;
    // Counts pixels whose blue byte exceeds their red byte; most of the picture is expected to be
    // blue sky.
    blue += (p & 0xFF) > (p >> 16 & 0xFF);
  }
  EXPECT_EQ(cleared, 0);
  EXPECT_GT(blue, int(picture.size()) / 2);
}

}  // namespace landsky
