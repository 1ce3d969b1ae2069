// The clouds' logic without a device: the colour rule, sheets and tiles,
// the mode choice, planes (strip, alpha profile, fades, ray hits), piece
// operators (scatter, fades, following) and the cloud manager's window and
// factors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/Light.h"
#include "sky/CloudLighting.h"
#include "sky/CloudManager.h"
#include "sky/CloudPiecesOperator.h"
#include "sky/CloudPiecesRenderer.h"
#include "sky/CloudPlane.h"
#include "sky/FarClouds.h"
#include "sky/LandSky.h"
#include "sky/SkyWorld.h"
#include "sky/WeatherState.h"
#include "tools/datagen/CloudWriter.h"
#include "tools/datagen/LandWriter.h"

namespace {

// --- lighting and sheets -----------------------------------------------------------------------

TEST(CloudLighting, SetLightingNormalisesAndKeepsTheAsymmetryAwayFromOne) {
  struct Case {
    float g, stored;
  };
  for (const Case& c : {Case{1.0f, 0.999f}, Case{-1.0f, -0.999f}, Case{2.5f, 0.999f}, Case{0.3f, 0.3f}}) {
    SCloudLighting l;
    l.bumpEnabled = 1;
    l.SetLighting(D3DXVECTOR4(0, -3, 4, 7), D3DXVECTOR4(0.2f, 0.3f, 0.4f, 1), D3DXVECTOR4(0.1f, 0.1f, 0.1f, 1), 0.5f,
                  0.25f, c.g);
    EXPECT_FLOAT_EQ(l.asymmetry, c.stored) << c.g;
    EXPECT_FLOAT_EQ(l.lightDirection.y, -0.6f);
    EXPECT_FLOAT_EQ(l.lightDirection.z, 0.8f);
    EXPECT_EQ(l.lightDirection.w, 0.0f);
    EXPECT_EQ(l.bumpEnabled, 1);  // left alone
    EXPECT_EQ(l.scatterStrength, 0.5f);
    EXPECT_EQ(l.bumpScale, 0.25f);
  }
  SCloudLighting zero;
  zero.SetLighting(D3DXVECTOR4(0, 0, 0, 0), D3DXVECTOR4(), D3DXVECTOR4(), 1, 1, 0);
  EXPECT_EQ(zero.lightDirection.y, -1.0f);
}

TEST(CloudLighting, ColourRuleLimitsThePhaseAndClamps) {
  SCloudLighting l;
  l.SetLighting(D3DXVECTOR4(0, -1, 0, 0), D3DXVECTOR4(0.5f, 0.4f, 0.3f, 1.0f), D3DXVECTOR4(0.2f, 0.2f, 0.2f, 1.0f),
                1.0f, 1.0f, 1.0f);  // g stored as 0.999
  D3DXVECTOR4 c;
  // Looking along the light: the phase would be 1 / (1 - g) = 1000, limited
  // to 1: t = 1 - x.
  l.GetCloudColour(&c, D3DXVECTOR4(0, -1, 0, 0), 0.5f);
  EXPECT_NEAR(c.x, 0.2f + 0.5f * 0.5f, 1e-6);
  EXPECT_NEAR(c.z, 0.2f + 0.3f * 0.5f, 1e-6);
  EXPECT_EQ(c.w, 1.0f);  // 1 + 0.5 clamped
  // Against the light the phase is tiny: nearly no darkening.
  l.GetCloudColour(&c, D3DXVECTOR4(0, 1, 0, 0), 0.5f);
  EXPECT_NEAR(c.x, 0.7f, 1e-3);
  // g = 0: phase 1 everywhere.
  l.asymmetry = 0.0f;
  l.GetCloudColour(&c, D3DXVECTOR4(1, 0, 0, 0), 0.2f);
  EXPECT_NEAR(c.y, 0.2f + 0.4f * 0.8f, 1e-6);
  // A strong darkening clamps at 0.
  l.GetCloudColour(&c, D3DXVECTOR4(1, 0, 0, 0), 10.0f);
  EXPECT_EQ(c.x, 0.0f);
  EXPECT_EQ(l.GetPlaneColour().x, 0.7f);
}

TEST(CloudSheet, TileCoordinates) {
  struct Case {
    DWORD columns, rows, tile;
    SCloudTile expected;
  };
  const Case cases[] = {
      {1, 1, 0, {0.0f, 1.0f, 0.0f, 1.0f}},         {2, 2, 3, {0.5f, 1.0f, 0.5f, 1.0f}},
      {4, 2, 5, {0.25f, 0.5f, 0.5f, 1.0f}},        {4, 2, 2, {0.5f, 0.75f, 0.0f, 0.5f}},
      {0, 0, 0, {0.0f, 1.0f, 0.0f, 1.0f}},  // 0 reads as 1
      {3, 1, 1, {1.0f / 3, 2.0f / 3, 0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    const SCloudTile t = GetCloudTile(c.columns, c.rows, c.tile);
    EXPECT_FLOAT_EQ(t.uMin, c.expected.uMin) << c.columns << "x" << c.rows << " #" << c.tile;
    EXPECT_FLOAT_EQ(t.uMax, c.expected.uMax);
    EXPECT_FLOAT_EQ(t.vMin, c.expected.vMin);
    EXPECT_FLOAT_EQ(t.vMax, c.expected.vMax);
  }
  EXPECT_EQ(DrawCloudTile(4, 0), 0u);
  EXPECT_EQ(DrawCloudTile(4, 32767), 3u);  // at most the last
  EXPECT_EQ(DrawCloudTile(4, 16384), 2u);
}

TEST(CloudSheet, HeaderAndDataWindow) {
  const datagen::Bytes texture(100, 7);
  datagen::Bytes chunk = datagen::BuildCloudSheetChunk(texture, 0, 3);
  SCloudSheetHeader h;
  ASSERT_TRUE(ParseCloudSheetHeader(chunk.data(), DWORD(chunk.size()), &h));
  EXPECT_EQ(h.dataOffset, 24u);
  EXPECT_EQ(h.dataLength, 100u);
  EXPECT_EQ(h.columns, 1u);  // 0 reads as 1
  EXPECT_EQ(h.rows, 3u);
  EXPECT_FALSE(ParseCloudSheetHeader(chunk.data(), 23, &h));
  chunk[0] = 'X';
  EXPECT_FALSE(ParseCloudSheetHeader(chunk.data(), DWORD(chunk.size()), &h));

  // The data must lie inside the entry and the file.
  struct Case {
    DWORD offset, length, chunkAt, entryStart, entryLength, fileLength;
    bool ok;
  };
  const Case cases[] = {
      {24, 100, 12, 12, 124, 200, true},
      {24, 100, 12, 12, 123, 200, false},           // past the entry
      {24, 100, 12, 12, 124, 135, false},           // past the file
      {24, 0, 12, 12, 124, 200, false},             // empty
      {0xFFFFFFF0, 0x20, 12, 12, 124, 200, false},  // wraps in 32 bits
      {24, 0xFFFFFFFF, 12, 12, 124, 200, false},
  };
  for (const Case& c : cases) {
    SCloudSheetHeader header;
    header.dataOffset = c.offset;
    header.dataLength = c.length;
    DWORD start = 0;
    EXPECT_EQ(GetCloudSheetDataWindow(header, c.chunkAt, c.entryStart, c.entryLength, c.fileLength, &start) != 0, c.ok)
        << c.offset << " " << c.length << " " << c.entryLength << " " << c.fileLength;
    if (c.ok) {
      EXPECT_EQ(start, c.chunkAt + c.offset);
    }
  }
}

TEST(CloudPiecesRenderer, ModeFromTheDevice) {
  struct Case {
    DWORD opCaps, stages;
    BOOL bump;
    int mode;
  };
  const Case cases[] = {
      {D3DTEXOPCAPS_MULTIPLYADD, 2, 1, kCloudModeBump2},
      {D3DTEXOPCAPS_MULTIPLYADD, 8, 1, kCloudModeBump2},
      {0, 3, 1, kCloudModeBump3},
      {0, 8, 1, kCloudModeBump3},
      {0, 2, 1, kCloudModePlain},
      {D3DTEXOPCAPS_MULTIPLYADD, 8, 0, kCloudModePlain},
  };
  for (const Case& c : cases) {
    D3DCAPS9 caps{};
    caps.TextureOpCaps = c.opCaps;
    caps.MaxTextureBlendStages = c.stages;
    EXPECT_EQ(CCloudPiecesRenderer::ChooseMode(caps, c.bump), c.mode) << c.opCaps << " " << c.stages;
  }
}

TEST(CloudPiecesRenderer, WritesOnlyWhenLockedAndWhatFits) {
  CCloudPiecesRenderer renderer;
  // Not locked: nothing.
  EXPECT_EQ(renderer.GetWriteTriangles(1, FALSE), nullptr);
  renderer.Advance(4);
  EXPECT_EQ(renderer.GetWrittenTriangles(), 0u);
  EXPECT_EQ(ClampCloudPieceCount(-5), 0u);
  EXPECT_EQ(ClampCloudPieceCount(0), 0u);
  EXPECT_EQ(ClampCloudPieceCount(12), 12u);
  EXPECT_EQ(ClampCloudPieceCount(0x7FFFFFFF), DWORD(kMaxCloudPieces));
}

TEST(FarClouds, RecordAndZeroRecordsCreateNothing) {
  datagen::LandCloudData data;
  data.farPieceCount = 9;
  data.farSheetEntry = 2;
  data.farAlpha = 0.25f;
  data.farLightAmount = 0.75f;
  const datagen::Bytes bytes = datagen::BuildLandCloudRecord(data, 0.6f, 0.8f);
  ASSERT_EQ(bytes.size(), 128u);
  SFarCloudParams p;
  ASSERT_TRUE(ReadFarCloudParams(bytes.data() + 112, 16, &p));
  EXPECT_EQ(p.pieceCount, 9);
  EXPECT_EQ(p.entryIndex, 2);
  EXPECT_EQ(p.alpha, 0.25f);
  EXPECT_EQ(p.lightAmount, 0.75f);
  EXPECT_FALSE(ReadFarCloudParams(bytes.data() + 112, 15, &p));
  // No pieces, or no alpha: success with nothing to draw, no file needed.
  for (SFarCloudParams params :
       {SFarCloudParams{0, 0, 0.5f, 0.1f}, SFarCloudParams{8, 0, 0.0f, 0.1f}, SFarCloudParams{-3, 0, 0.5f, 0.1f}}) {
    CFarClouds clouds;
    EXPECT_TRUE(clouds.Create(nullptr, nullptr, 45000.0f, params, nullptr, "/nonexistent/wt000005.bin"));
    EXPECT_EQ(clouds.GetPieceCount(), 0u);
    EXPECT_FALSE(clouds.HasBuffer());
  }
  // With pieces the pack must load.
  CFarClouds missing;
  EXPECT_FALSE(missing.Create(nullptr, nullptr, 45000.0f, SFarCloudParams{4, 0, 0.5f, 0.1f}, nullptr,
                              "/nonexistent/wt000005.bin"));
}

TEST(LandCloudRecord, ReadsEveryField) {
  datagen::LandCloudData d;
  const float light[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::copy(light, light + 4, d.lightColor);
  d.baseColor[2] = 0.7f;
  d.lightDirection[0] = 0.5f;
  d.pieceCount = -7;
  d.planeWanted = 1;
  d.fogMode = 3;
  d.fogStart = 10;
  d.fogEnd = 20;
  d.fogColor[1] = 0.9f;
  d.windSpeed = 33;
  d.sheetEntry = 5;
  d.asymmetry = 0.6f;
  d.lightFactor = 0.3f;
  const datagen::Bytes b = datagen::BuildLandCloudRecord(d, 0.6f, 0.8f);
  SLandCloudRecord r;
  ASSERT_TRUE(ReadLandCloudRecord(b.data(), 112, &r));
  EXPECT_EQ(r.lightColour.w, 0.4f);
  EXPECT_EQ(r.baseColour.z, 0.7f);
  EXPECT_EQ(r.lightDirection.x, 0.5f);
  EXPECT_EQ(r.pieceCount, -7);
  EXPECT_EQ(r.planeWanted, 1);
  EXPECT_EQ(r.fogMode, 3);
  EXPECT_EQ(r.fogStart, 10.0f);
  EXPECT_EQ(r.fogEnd, 20.0f);
  EXPECT_EQ(r.fogColour.y, 0.9f);
  EXPECT_EQ(r.windZ, 0.6f);
  EXPECT_EQ(r.windX, 0.8f);
  EXPECT_EQ(r.windSpeed, 33);
  EXPECT_EQ(r.sheetEntry, 5);
  EXPECT_EQ(r.asymmetry, 0.6f);
  EXPECT_EQ(r.lightFactor, 0.3f);
  EXPECT_FALSE(ReadLandCloudRecord(b.data(), 111, &r));
}

// --- planes ---------------------------------------------------------------------------------

TEST(CloudPlane, StripSizes) {
  struct Case {
    unsigned n;
    DWORD vertices, triangles;
  };
  for (const Case& c : {Case{8, 81, 142}, Case{12, 169, 310}, Case{1, 4, 2}}) {
    EXPECT_EQ(CloudPlaneVertexCount(c.n), c.vertices);
    EXPECT_EQ(CloudPlaneTriangleCount(c.n), c.triangles);
    std::vector<WORD> indices(CloudPlaneIndexCount(c.n));
    BuildCloudPlaneIndices(c.n, indices.data());
    EXPECT_EQ(indices.size(), 2u * (c.n + 1) * c.n);
    // Row 0 runs forward, row 1 backward; every index addresses a vertex.
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], c.n + 1);
    if (c.n >= 2) {
      const std::size_t row1 = 2 * (c.n + 1);
      EXPECT_EQ(indices[row1], (c.n + 1) + c.n);
      EXPECT_EQ(indices[row1 + 1], 2 * (c.n + 1) + c.n);
    }
    for (WORD i : indices) EXPECT_LT(i, c.vertices);
  }
}

TEST(CloudPlane, VertexAlphaProfile) {
  const unsigned n = 12;
  EXPECT_EQ(CloudPlaneVertexAlpha(6, 6, n), 1.0f);  // centre
  EXPECT_EQ(CloudPlaneVertexAlpha(0, 6, n), 0.0f);  // edge midpoint
  EXPECT_EQ(CloudPlaneVertexAlpha(0, 0, n), 0.0f);  // corner
  EXPECT_EQ(CloudPlaneVertexAlpha(12, 6, n), 0.0f);
  // Radius sqrt(1/3) = 0.577: (i/n - 0.5) * 2 = 0.5 is inside, full.
  EXPECT_EQ(CloudPlaneVertexAlpha(9, 6, n), 1.0f);
  // Radius 2/3: 1.5 (1 - 4/9) = 0.833.
  EXPECT_NEAR(CloudPlaneVertexAlpha(10, 6, n), 1.5f * (1.0f - 4.0f / 9.0f), 1e-6);
}

TEST(CloudPlane, InitRefusesEmptyGrids) {
  CCloudPlane plane;
  SCloudPlaneParams p;
  p.size = 100.0f;
  p.cells = 0;
  EXPECT_FALSE(plane.Init(p));
  p.cells = 4;
  p.size = 0.0f;
  EXPECT_FALSE(plane.Init(p));
  p.size = -5.0f;
  EXPECT_FALSE(plane.Init(p));
  p.size = 100.0f;
  p.cells = kMaxCloudPlaneCells + 1;
  EXPECT_FALSE(plane.Init(p));
  p.cells = 4;
  ASSERT_TRUE(plane.Init(p));
  EXPECT_EQ(plane.GetCellSize(), 25.0f);
  EXPECT_TRUE(plane.IsHidden());
}

TEST(CloudPlane, FadesWithAndWithoutAllowHide) {
  CCloudPlane plane;
  SCloudPlaneParams p;
  p.size = 100.0f;
  p.cells = 4;
  ASSERT_TRUE(plane.Init(p));
  const D3DXVECTOR4 still(0, 0, 0, 0);
  plane.Show(FALSE);
  EXPECT_EQ(plane.GetState(), kCloudPlaneFadingIn);
  EXPECT_EQ(plane.GetAlpha(), 0.0f);
  plane.Update(nullptr, still, 2.5f, FALSE, 0.0f);
  EXPECT_NEAR(plane.GetAlpha(), 0.5f, 1e-6);
  plane.Update(nullptr, still, 3.0f, FALSE, 0.0f);
  EXPECT_TRUE(plane.IsShown());
  EXPECT_EQ(plane.GetAlpha(), 1.0f);
  // Fading out holds while hiding is not allowed.
  plane.Hide(FALSE);
  EXPECT_EQ(plane.GetState(), kCloudPlaneFadingOut);
  plane.Update(nullptr, still, 2.5f, TRUE, 0.0f);
  EXPECT_NEAR(plane.GetAlpha(), 0.5f, 1e-6);
  plane.Update(nullptr, still, 100.0f, FALSE, 0.0f);
  EXPECT_NEAR(plane.GetAlpha(), 0.5f, 1e-6);
  EXPECT_EQ(plane.GetState(), kCloudPlaneFadingOut);
  // The vertex alpha carries the fade.
  EXPECT_NEAR(plane.GetVertexAlpha(2, 2), 0.5f, 1e-6);
  // Scrolls move against the wind and wrap only below -1.
  plane.Update(nullptr, D3DXVECTOR4(0.7f, 0, -0.4f, 0), 0.0f, FALSE, 0.0f);
  plane.Update(nullptr, D3DXVECTOR4(0.7f, 0, -0.4f, 0), 0.0f, FALSE, 0.0f);
  EXPECT_NEAR(plane.GetScrollX(), -0.4f, 1e-6);  // -1.4 raised by 1
  EXPECT_NEAR(plane.GetScrollZ(), 0.8f, 1e-6);   // positive: not wrapped
  plane.Update(nullptr, still, 2.5f, TRUE, 0.0f);
  EXPECT_TRUE(plane.IsHidden());
  EXPECT_EQ(plane.GetScrollX(), 0.0f);
  EXPECT_EQ(plane.GetScrollZ(), 0.0f);
}

TEST(CloudPlane, FollowsTheCameraAndRescalesWithItsFarDistance) {
  CCloudPlane plane;
  SCloudPlaneParams p;
  p.follow = 1;
  p.size = 2500.0f;
  p.cells = 8;
  ASSERT_TRUE(plane.Init(p));
  plane.Show(TRUE);
  CCamera camera;
  camera.SetPerspective(0.5f, 1.0f, 1.0f, 1000.0f);
  camera.SetEyeTarget(D3DXVECTOR4(100, 5, 300, 1), D3DXVECTOR4(100, 5, 400, 1));
  plane.Update(&camera, D3DXVECTOR4(0, 0, 0, 0), 0.1f, TRUE, 7.0f);
  EXPECT_EQ(plane.GetLastFar(), 1000.0f);
  EXPECT_FLOAT_EQ(plane.GetOriginX(), 100.0f - 1250.0f);
  EXPECT_FLOAT_EQ(plane.GetOriginZ(), 300.0f - 1250.0f);
  EXPECT_EQ(plane.GetHeight(), 7.0f);
  camera.SetClipRange(1.0f, 2000.0f);
  plane.Update(&camera, D3DXVECTOR4(0, 0, 0, 0), 0.1f, TRUE, 0.0f);
  EXPECT_FLOAT_EQ(plane.GetCellSize(), 2500.0f / 8.0f * 2.0f);
  EXPECT_FLOAT_EQ(plane.GetOriginX(), 100.0f - 2500.0f);
  // The bend: h + e at the eye, 0 about 0.986 far away (h = 0).
  EXPECT_NEAR(plane.GetHeightAt(0, 0), 0.12f * 0.9f * 2000.0f, 1e-3);
  EXPECT_NEAR(plane.GetHeightAt(0.986f * 2000.0f, 0), 0.0f, 2.0f);
}

// The brute-force reference: every triangle of the grid, the nearest hit.
bool BruteRayHit(const CCloudPlane& plane, const D3DXVECTOR4& from, const D3DXVECTOR4& to, float* alpha) {
  if (plane.IsHidden()) return false;
  if (to.y < plane.GetHeightAt(to.x - from.x, to.z - from.z)) return false;
  const unsigned n = plane.GetCells();
  double best = std::numeric_limits<double>::infinity();
  float value = 0.0f;
  auto vertex = [&](unsigned i, unsigned r) { return plane.GetVertexPosition(i, r, from); };
  auto test = [&](unsigned ai, unsigned ar, unsigned bi, unsigned br, unsigned ci, unsigned cr) {
    const D3DXVECTOR4 a = vertex(ai, ar), b = vertex(bi, br), c = vertex(ci, cr);
    const double d[3] = {double(to.x) - from.x, double(to.y) - from.y, double(to.z) - from.z};
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    // Cramer's rule on from + t d = a + u e1 + v e2.
    auto det3 = [](const double* x, const double* y, const double* z) {
      return x[0] * (y[1] * z[2] - y[2] * z[1]) - x[1] * (y[0] * z[2] - y[2] * z[0]) +
             x[2] * (y[0] * z[1] - y[1] * z[0]);
    };
    const double md[3] = {-d[0], -d[1], -d[2]};
    const double s[3] = {double(from.x) - a.x, double(from.y) - a.y, double(from.z) - a.z};
    const double det = det3(e1, e2, md);
    if (std::fabs(det) < 1e-12) return;
    const double u = det3(s, e2, md) / det, v = det3(e1, s, md) / det, t = det3(e1, e2, s) / det;
    if (u < 0 || v < 0 || u + v > 1 || t < 0 || t > 1 || t >= best) return;
    best = t;
    value = float((1 - u - v) * plane.GetVertexAlpha(ai, ar) + u * plane.GetVertexAlpha(bi, br) +
                  v * plane.GetVertexAlpha(ci, cr));
  };
  for (unsigned r = 0; r < n; ++r)
    for (unsigned i = 0; i < n; ++i) {
      if (r % 2 == 0) {
        test(i, r, i + 1, r, i, r + 1);
        test(i + 1, r, i + 1, r + 1, i, r + 1);
      } else {
        test(i, r, i + 1, r, i + 1, r + 1);
        test(i, r, i + 1, r + 1, i, r + 1);
      }
    }
  if (best == std::numeric_limits<double>::infinity() || !(value > 0.0f)) return false;
  *alpha = value;
  return true;
}

// A shown plane of 12 × 12 cells, 3840 units across, centred on the origin.
bool InitShownPlane(CCloudPlane& plane) {
  SCloudPlaneParams p;
  p.cells = 12;
  p.size = 3840.0f;
  p.originX = -1920.0f;
  p.originZ = -1920.0f;
  if (!plane.Init(p)) return false;
  plane.Show(TRUE);
  plane.SetLastFar(2000.0f);
  return true;
}

TEST(CloudPlane, RayHitMatchesABruteForceWalk) {
  CCloudPlane plane;
  ASSERT_TRUE(InitShownPlane(plane));
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> spread(-2600.0f, 2600.0f), low(0.0f, 120.0f), high(-200.0f, 600.0f);
  int hits = 0, misses = 0;
  for (int k = 0; k < 3000; ++k) {
    const D3DXVECTOR4 from(spread(random), low(random), spread(random), 1.0f);
    const D3DXVECTOR4 to(spread(random), high(random), spread(random), 1.0f);
    float a = -1.0f, b = -1.0f;
    const bool walked = plane.RayHit(from, to, &a) != 0;
    const bool brute = BruteRayHit(plane, from, to, &b);
    ASSERT_EQ(walked, brute) << k;
    if (walked) {
      EXPECT_NEAR(a, b, 1e-4) << k;
      ++hits;
    } else {
      ++misses;
    }
  }
  // Both outcomes are well represented.
  EXPECT_GT(hits, 300);
  EXPECT_GT(misses, 300);
  // A degenerate segment never hits; a hidden plane never does.
  float a = 0.0f;
  EXPECT_FALSE(plane.RayHit(D3DXVECTOR4(0, 100, 0, 1), D3DXVECTOR4(0, 100, 0, 1), &a));
  plane.Hide(TRUE);
  EXPECT_FALSE(plane.RayHit(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(100, 2000, 100, 1), &a));
}

// The sea's cloud cover casts rays from the camera's eye. A tour script's
// camera reference point of "nan" or "inf" (read as such) puts the eye
// there; such a segment crosses nothing instead of turning its start into
// cell numbers.
TEST(CloudPlane, RayHitRefusesASegmentWithAnEndThatIsNotFinite) {
  CCloudPlane plane;
  ASSERT_TRUE(InitShownPlane(plane));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const D3DXVECTOR4 eye(0, 100, 0, 1), end(100, 2000, 100, 1);
  // The same segment from a finite eye hits the plane.
  float a = 0.0f;
  ASSERT_TRUE(plane.RayHit(eye, end, &a));
  const struct {
    D3DXVECTOR4 from, to;
  } cases[] = {
      {D3DXVECTOR4(nan, 100, 0, 1), end},     // the eye's x NaN
      {D3DXVECTOR4(0, 100, nan, 1), end},     // its z
      {D3DXVECTOR4(inf, 100, 0, 1), end},     // its x infinite
      {D3DXVECTOR4(0, 100, -inf, 1), end},    // its z, the other way
      {eye, D3DXVECTOR4(nan, 2000, 100, 1)},  // the far end's x NaN
  };
  for (const auto& c : cases) {
    a = -1.0f;
    EXPECT_FALSE(plane.RayHit(c.from, c.to, &a)) << c.from.x << " " << c.from.z << " " << c.to.x;
    EXPECT_EQ(a, -1.0f);
  }
}

// --- operators --------------------------------------------------------------------------------

class CloudOperatorTest : public ::testing::Test {
 protected:
  void SetUp() override { std::srand(77); }
  CCloudPiecesOperatorRenderer renderer;
};

TEST_F(CloudOperatorTest, InitRefusesWithoutARendererOrScale) {
  CCloudPiecesOperator op;
  SCloudOperatorParams params;
  EXPECT_FALSE(op.Init(10, 0.3f, params, nullptr, 1));
  EXPECT_FALSE(op.Init(10, 0.0f, params, &renderer, 1));
  ASSERT_TRUE(op.Init(10, 0.3f, params, &renderer, 1));
  ASSERT_EQ(op.GetPieceCount(), 10u);
  for (const SCloudPiece& piece : op.GetPieces()) {
    EXPECT_EQ(piece.state, kCloudPieceHidden);
    EXPECT_EQ(piece.halfSize, 50.0f);
    EXPECT_EQ(piece.weight, 0.2f);
  }
  ASSERT_TRUE(op.Init(100000, 0.3f, params, &renderer, 1));
  EXPECT_EQ(op.GetPieceCount(), DWORD(kMaxCloudPieces));
  op.SetActiveShare(0.55f);
  EXPECT_EQ(op.GetTargetCount(), DWORD(0.55 * kMaxCloudPieces));
  op.SetActiveShare(7.0f);
  EXPECT_EQ(op.GetTargetCount(), DWORD(kMaxCloudPieces));
}

TEST_F(CloudOperatorTest, ScatterPlacesPiecesInTheHalfFacingTheDirection) {
  CCloudPiecesOperator op;
  SCloudOperatorParams params;
  params.fadeStart = 800.0f;
  params.fadeEnd = 1000.0f;
  params.radius = 1000.0f;
  params.centreX = 5000.0f;
  params.centreZ = -3000.0f;
  ASSERT_TRUE(op.Init(200, 0.3f, params, &renderer, 0));
  op.SetActiveShare(0.25f);
  const SCloudVector2 direction{1.0f, 2.0f};
  op.Scatter(nullptr, &direction);
  EXPECT_EQ(op.GetVisibleCount(), 50u);
  float lastWeight = 2.0f;
  for (DWORD i = 0; i < op.GetPieceCount(); ++i) {
    const SCloudPiece& piece = op.GetPieces()[i];
    const float dx = piece.x - 5000.0f, dz = piece.z + 3000.0f;
    EXPECT_GE(dx * direction.x + dz * direction.z, -1e-2f) << i;
    EXPECT_LE(std::hypot(dx, dz), 1000.0f + 1e-2f);
    EXPECT_LE(piece.weight, lastWeight);  // largest first
    lastWeight = piece.weight;
    EXPECT_NEAR(piece.halfSize, 1000.0f * 0.3f * (piece.weight / 2 + 0.5f) / 2, 1e-3);
    EXPECT_EQ(piece.state, i < 50 ? kCloudPieceShown : kCloudPieceHidden);
  }
}

TEST_F(CloudOperatorTest, ZeroDirectionNeverFlips) {
  CCloudPiecesOperator op;
  SCloudOperatorParams params;
  params.fadeEnd = 1000.0f;
  ASSERT_TRUE(op.Init(1, 0.3f, params, &renderer, 0));
  // The same draws with and without the zero direction give the same spot.
  const SCloudVector2 zero{0.0f, 0.0f};
  for (int k = 0; k < 200; ++k) {
    const unsigned seed = 1000u + unsigned(k);
    float x0, z0, x1, z1;
    std::srand(seed);
    op.DrawPosition(nullptr, &x0, &z0);
    std::srand(seed);
    op.DrawPosition(&zero, &x1, &z1);
    EXPECT_EQ(x0, x1);
    EXPECT_EQ(z0, z1);
  }
}

TEST_F(CloudOperatorTest, TargetZeroFadesOnePiecePerUpdateAndRespawnsNone) {
  CCloudPiecesOperator op;
  SCloudOperatorParams params;
  params.fadeStart = params.fadeEnd = params.radius = 1000.0f;
  ASSERT_TRUE(op.Init(20, 0.3f, params, &renderer, 0));
  op.SetActiveShare(1.0f);
  op.Scatter(nullptr, nullptr);
  ASSERT_EQ(op.GetVisibleCount(), 20u);
  op.SetActiveShare(0.0f);
  DWORD previous = 20;
  for (int k = 0; k < 10; ++k) {
    op.Update(0.001f, nullptr, SCloudVector2{}, SCloudVector2{});
    // One piece starts to fade each update unless the random pick already
    // fades.
    EXPECT_LE(op.GetVisibleCount(), previous);
    EXPECT_GE(op.GetVisibleCount() + 1, previous);
    previous = op.GetVisibleCount();
  }
  EXPECT_LT(previous, 20u);
  // A fade from 1 to 0 takes about 33 s.
  for (int k = 0; k < 40; ++k) op.Update(1.0f, nullptr, SCloudVector2{}, SCloudVector2{});
  DWORD hidden = 0;
  for (const SCloudPiece& piece : op.GetPieces()) hidden += piece.state == kCloudPieceHidden;
  EXPECT_GT(hidden, 0u);
  for (const SCloudPiece& piece : op.GetPieces()) EXPECT_NE(piece.state, kCloudPieceFadingIn);
}

TEST_F(CloudOperatorTest, HiddenPiecesRespawnWhileFewerThanWantedAndDrift) {
  CCloudPiecesOperator op;
  SCloudOperatorParams params;
  params.fadeStart = params.radius = 1000.0f;
  params.fadeEnd = 1200.0f;
  ASSERT_TRUE(op.Init(10, 0.3f, params, &renderer, 0));
  op.SetActiveShare(0.5f);
  op.Scatter(nullptr, nullptr);
  const std::vector<SCloudPiece> before = op.GetPieces();
  op.SetActiveShare(1.0f);
  op.Update(1.0f, nullptr, SCloudVector2{10.0f, -20.0f}, SCloudVector2{0.0f, 1.0f});
  // Every piece is wanted: hidden ones start to fade in, shown ones drift
  // by the displacement times (0.6 + 0.4 weight).
  EXPECT_GE(op.GetVisibleCount(), 9u);
  for (DWORD i = 0; i < 5; ++i) {
    const SCloudPiece& piece = op.GetPieces()[i];
    if (piece.state != kCloudPieceShown) continue;
    EXPECT_NEAR(piece.x - before[i].x, 10.0f * (0.6f + 0.4f * piece.weight), 1e-3);
    EXPECT_NEAR(piece.z - before[i].z, -20.0f * (0.6f + 0.4f * piece.weight), 1e-3);
  }
  for (DWORD i = 5; i < 10; ++i) {
    const SCloudPiece& piece = op.GetPieces()[i];
    if (piece.state != kCloudPieceFadingIn) continue;
    EXPECT_NEAR(piece.alpha, 0.03f, 1e-6);
    EXPECT_GE(piece.z - (0.6f + 0.4f * piece.weight) * -20.0f, -1e-3f);  // respawned in the half z >= 0
  }
}

TEST_F(CloudOperatorTest, FollowingOperatorRescalesWhenTheFarDistanceDoubles) {
  CCloudPiecesOperator op;
  ASSERT_TRUE(op.InitAround(16, 0.3f, 1000.0f, &renderer));
  EXPECT_EQ(op.GetParams().fadeEnd, 1420.0f);
  op.SetActiveShare(1.0f);
  CCamera camera;
  camera.SetPerspective(0.5f, 1.0f, 1.0f, 1000.0f);
  camera.SetEyeTarget(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 10, 1));
  op.Scatter(nullptr, nullptr);
  op.Update(0.0f, &camera, SCloudVector2{}, SCloudVector2{});
  const std::vector<SCloudPiece> before = op.GetPieces();
  // The eye moves to (100, 50) and the far distance doubles.
  camera.SetEyeTarget(D3DXVECTOR4(100, 0, 50, 1), D3DXVECTOR4(100, 0, 60, 1));
  camera.SetClipRange(1.0f, 2000.0f);
  std::srand(5);
  op.Update(0.0f, &camera, SCloudVector2{}, SCloudVector2{});
  EXPECT_EQ(op.GetParams().radius, 2000.0f);
  EXPECT_EQ(op.GetParams().fadeStart, 2000.0f);
  EXPECT_NEAR(op.GetParams().fadeEnd, 2840.0f, 1e-2);
  for (DWORD i = 0; i < 16; ++i) {
    const SCloudPiece& a = before[i];
    const SCloudPiece& b = op.GetPieces()[i];
    // Doubled about the new eye, then moved with it once.
    EXPECT_NEAR(b.x, 100.0f + (a.x - 100.0f) * 2.0f + 100.0f, 1e-2) << i;
    EXPECT_NEAR(b.z, 50.0f + (a.z - 50.0f) * 2.0f + 50.0f, 1e-2) << i;
    EXPECT_NEAR(b.halfSize, a.halfSize * 2.0f, 1e-3);
  }
  EXPECT_EQ(op.GetParams().centreX, 100.0f);
  EXPECT_EQ(op.GetParams().centreZ, 50.0f);
}

TEST_F(CloudOperatorTest, FixedOperatorOnlyScalesSizes) {
  CCloudPiecesOperator op;
  SCloudOperatorParams params;
  params.fadeStart = 500.0f;
  params.fadeEnd = 700.0f;
  params.radius = 1000.0f;
  ASSERT_TRUE(op.Init(8, 0.3f, params, &renderer, 0));
  op.SetActiveShare(1.0f);
  op.Scatter(nullptr, nullptr);
  const std::vector<SCloudPiece> before = op.GetPieces();
  CCamera camera;
  camera.SetPerspective(0.5f, 1.0f, 1.0f, 500.0f);
  op.Update(0.0f, &camera, SCloudVector2{}, SCloudVector2{});
  for (DWORD i = 0; i < 8; ++i) {
    EXPECT_EQ(op.GetPieces()[i].x, before[i].x);
    EXPECT_NEAR(op.GetPieces()[i].halfSize, before[i].halfSize / 2, 1e-3);
  }
  EXPECT_EQ(op.GetParams().fadeEnd, 700.0f);
}

TEST(CloudPieceLight, CornerAlphaAndLightVector) {
  EXPECT_EQ(CloudCornerAlpha(0.8f, 100.0f, 1000.0f), 0.8f);
  EXPECT_EQ(CloudCornerAlpha(0.8f, 750.0f, 1000.0f), 0.8f);
  EXPECT_EQ(CloudCornerAlpha(0.8f, 900.0f, 1000.0f), 0.0f);
  EXPECT_NEAR(CloudCornerAlpha(0.8f, 825.0f, 1000.0f), 0.8f * 0.75f, 1e-5);
  SCloudLighting l;
  // Seen straight from below with the light falling straight down: only
  // the vertical part, (0, 0, 0) then (0.5, 0.5, 0.5).
  l.SetLighting(D3DXVECTOR4(0, -1, 0, 0), D3DXVECTOR4(), D3DXVECTOR4(), 1, 1, 0);
  EXPECT_EQ(EncodePieceLightVector(l, D3DXVECTOR4(0, -1, 0, 0), 1.0f), PackColorARGB(0.5f, 0.5f, 0.5f, 1.0f));
  // A light travelling along +x: the vector points back toward -x.
  l.SetLighting(D3DXVECTOR4(1, 0, 0, 0), D3DXVECTOR4(), D3DXVECTOR4(), 1, 1, 0);
  EXPECT_EQ(EncodePieceLightVector(l, D3DXVECTOR4(0, -1, 0, 0), 1.0f), PackColorARGB(0.0f, 0.5f, 0.75f, 1.0f));
  // Bump scale 0 gives the zero vector.
  l.bumpScale = 0.0f;
  EXPECT_EQ(EncodePieceLightVector(l, D3DXVECTOR4(0.6f, -0.8f, 0, 0), 0.5f), PackColorARGB(0.5f, 0.5f, 0.5f, 0.5f));
}

// --- the cloud manager -------------------------------------------------------------------------

class FakeWorld final : public ISkyWorld {
 public:
  BOOL HasPlayer() override { return player; }
  BOOL GetPlayerPosition(D3DXVECTOR4* p) override {
    if (!player) return FALSE;
    *p = position;
    return TRUE;
  }
  float GetMonthOfYear() override { return 5.0f; }
  float GetTimeOfDay() override { return 0.5f; }
  BOOL IsMoveBetweenSeaAreas() override { return FALSE; }
  BOOL player = TRUE;
  D3DXVECTOR4 position{0, 0, 0, 1};
};

// The manager's entries without device objects: nine cells over a renderer
// that has no sheet, laid out by Reset.
class CloudManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = GetSkyWorld();
    m_savedWeather = g_weatherState;
    SetSkyWorld(&world);
    std::srand(99);
    SetWeather(1, WEATHER_CLOUDY, 20);
  }
  void TearDown() override {
    SetSkyWorld(m_saved);
    g_weatherState = m_savedWeather;
  }
  // A manager whose nine entries are initialised (Create would also load
  // the files).
  void Prepare(CCloudManager& manager) {
    ASSERT_FALSE(manager.Create(nullptr, nullptr));  // no device, no files: the entries exist
    ASSERT_NE(manager.GetCell(0), nullptr);
  }
  // Places the player in the middle of world cell (x, z).
  void MoveTo(int x, int z) {
    world.position = D3DXVECTOR4((float(x) + 0.5f) * kCloudCellSize, 0, (float(z) + 0.5f) * kCloudCellSize, 1);
  }

  FakeWorld world;

 private:
  ISkyWorld* m_saved = nullptr;
  WeatherState m_savedWeather;
};

TEST_F(CloudManagerTest, OrderRemapKeepsTheCellsStillInTheWindow) {
  struct Case {
    int dx, dz, kept;
  };
  const Case cases[] = {{1, 0, 6},  {-1, 0, 6}, {0, 1, 6},   {0, -1, 6}, {1, 1, 4},
                        {-1, 1, 4}, {1, -1, 4}, {-1, -1, 4}, {2, 0, 0},  {0, -3, 0}};
  for (const Case& c : cases) {
    CCloudManager manager;
    Prepare(manager);
    MoveTo(10, 20);
    manager.Reset();
    ASSERT_TRUE(manager.IsCreated());
    int cellX[9], cellZ[9];
    for (int i = 0; i < 9; ++i) cellX[i] = manager.GetCell(i)->GetCellX(), cellZ[i] = manager.GetCell(i)->GetCellZ();
    MoveTo(10 + c.dx, 20 + c.dz);
    manager.Update(nullptr, 0.01f, 0.0f, D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_EQ(manager.GetCentreCellX(), 10 + c.dx);
    EXPECT_EQ(manager.GetCentreCellZ(), 20 + c.dz);
    int kept = 0;
    for (int i = 0; i < 9; ++i)
      kept += manager.GetCell(i)->GetCellX() == cellX[i] && manager.GetCell(i)->GetCellZ() == cellZ[i];
    EXPECT_EQ(kept, c.kept) << c.dx << "," << c.dz;
    // Every slot's entry covers the slot's cell; the centre is slot 4.
    for (int slot = 0; slot < 9; ++slot) {
      const CCloudCell* cell = manager.GetSlotCell(slot);
      EXPECT_EQ(cell->GetCellX(), 10 + c.dx + slot % 3 - 1);
      EXPECT_EQ(cell->GetCellZ(), 20 + c.dz + slot / 3 - 1);
      EXPECT_EQ(cell->IsCentre() != 0, slot == 4);
    }
    if (c.kept == 0) {
      for (int i = 0; i < 9; ++i) EXPECT_EQ(manager.GetOrder()[i], i);
    }
  }
}

TEST_F(CloudManagerTest, RemapTableForOneStepEast) {
  BYTE order[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  CCloudManager::RemapOrder(order, 1, 0);
  const BYTE east[9] = {1, 2, 0, 4, 5, 3, 7, 8, 6};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(order[i], east[i]);
  CCloudManager::RemapOrder(order, -1, -1);
  const BYTE back[9] = {6, 7, 8, 0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(order[i], back[i]);
}

TEST_F(CloudManagerTest, CentreStatusHalvesAndDoublesTheWantedPieces) {
  SetWeather(1, WEATHER_STORM, 20);  // share 1: 64 centre, 32 others
  CCloudManager manager;
  Prepare(manager);
  MoveTo(0, 0);
  manager.Reset();
  CCloudCell* centre = manager.GetSlotCell(4);
  CCloudCell* east = manager.GetSlotCell(5);
  EXPECT_EQ(centre->GetTargetCount(), 64u);
  EXPECT_EQ(east->GetTargetCount(), 32u);
  EXPECT_EQ(centre->GetPieceSpeed(), 1.0f);
  EXPECT_EQ(east->GetPieceSpeed(), 0.1f);
  MoveTo(1, 0);
  manager.Update(nullptr, 0.0f, 0.0f, D3DXVECTOR4(0, 0, 0, 0));
  EXPECT_EQ(manager.GetSlotCell(4), east);
  EXPECT_EQ(east->GetTargetCount(), 64u);
  EXPECT_EQ(centre->GetTargetCount(), 32u);
  EXPECT_TRUE(manager.IsCentrePlaneShown());
}

TEST_F(CloudManagerTest, WeatherSharesWithASeededRand) {
  // Kind 2: the centre gets 0.2 when the first draw is below 0.2, else a
  // second uniform draw in 0..0.5; the others half of theirs.
  SetWeather(1, WEATHER_RAIN, 20);
  int fixed = 0, below = 0, total = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    CCloudManager manager;
    Prepare(manager);
    MoveTo(3, 3);
    std::srand(seed);
    manager.Reset();
    const DWORD target = manager.GetSlotCell(4)->GetTargetCount();
    EXPECT_LE(target, 32u);
    fixed += target == DWORD(0.2f * 64);
    below += target < DWORD(0.2f * 64);
    ++total;
    for (int slot = 0; slot < 9; ++slot) {
      if (slot != 4) {
        EXPECT_LE(manager.GetSlotCell(slot)->GetTargetCount(), 16u);
      }
    }
  }
  // About 40 % of the layouts.
  EXPECT_GT(fixed, total / 5);
  EXPECT_LT(fixed, total * 3 / 4);
  // The second draw is a fresh one over 0..0.5, not the first kept: in
  // about 60 % x 40 % of the layouts it falls below 0.2.
  EXPECT_GT(below, total / 10);
  EXPECT_LT(below, total * 2 / 5);
  // The layout follows the rand: a seed replays its own and another seed
  // makes another.
  auto targets = [&](unsigned seed) {
    CCloudManager manager;
    Prepare(manager);
    std::srand(seed);
    manager.Reset();
    std::vector<DWORD> out;
    for (int i = 0; i < 9; ++i) out.push_back(manager.GetCell(i)->GetTargetCount());
    return out;
  };
  const std::vector<DWORD> seventeen = targets(17);
  EXPECT_EQ(targets(17), seventeen);
  EXPECT_NE(targets(18), seventeen);
}

TEST_F(CloudManagerTest, WindChangeMidBlendStartsFromTheBlendedWind) {
  CCloudManager manager;
  Prepare(manager);
  g_weatherState.windDirection[0] = 0.0f;  // x
  g_weatherState.windDirection[2] = 1.0f;  // z
  SetWeather(1, WEATHER_CLOUDY, 100);
  manager.Reset();
  EXPECT_EQ(manager.GetWindBlend(), 1.0f);
  // Turn to +x at speed 200: a blend of 25 s.
  g_weatherState.windDirection[0] = 1.0f;
  g_weatherState.windDirection[2] = 0.0f;
  SetWeather(1, WEATHER_CLOUDY, 200);
  manager.Update(nullptr, 5.0f, 0.0f, D3DXVECTOR4(0, 0, 0, 0));
  EXPECT_NEAR(manager.GetWindBlend(), 0.2f, 1e-6);
  EXPECT_EQ(manager.GetPreviousWind().z, 1.0f);
  EXPECT_EQ(manager.GetUsedWind().speed, 120u);
  const float length = std::hypot(0.8f, 0.2f);
  EXPECT_NEAR(manager.GetUsedWind().z, 0.8f / length, 1e-5);
  EXPECT_NEAR(manager.GetUsedWind().x, 0.2f / length, 1e-5);
  // Turning again now starts from the wind reached at 0.2.
  g_weatherState.windDirection[0] = -1.0f;
  SetWeather(1, WEATHER_CLOUDY, 50);
  manager.Update(nullptr, 0.0f, 0.0f, D3DXVECTOR4(0, 0, 0, 0));
  EXPECT_NEAR(manager.GetPreviousWind().z, 0.8f, 1e-6);
  EXPECT_NEAR(manager.GetPreviousWind().x, 0.2f, 1e-6);
  EXPECT_EQ(manager.GetPreviousWind().speed, 120u);
  EXPECT_EQ(manager.GetWindBlend(), 0.0f);
  EXPECT_EQ(manager.GetWind().speed, 50u);
}

TEST_F(CloudManagerTest, FactorsRampAndResetAtOnce) {
  CCloudManager manager;
  Prepare(manager);
  SetWeather(1, WEATHER_STORM, 20);
  manager.Reset();
  EXPECT_EQ(manager.GetOvercast(), 1.0f);
  EXPECT_EQ(manager.GetClearFactor(), 0.0f);
  EXPECT_EQ(manager.GetCalmFactor(), 0.0f);
  SetWeather(1, WEATHER_CLEAR, 20);
  manager.Update(nullptr, 1.0f, 0.0f, D3DXVECTOR4(0, 0, 0, 0));
  EXPECT_NEAR(manager.GetOvercast(), 0.8f, 1e-6);
  EXPECT_NEAR(manager.GetClearFactor(), 0.2f, 1e-6);
  EXPECT_NEAR(manager.GetCalmFactor(), 0.2f, 1e-6);
  for (int k = 0; k < 10; ++k) manager.Update(nullptr, 1.0f, 0.0f, D3DXVECTOR4(0, 0, 0, 0));
  EXPECT_EQ(manager.GetOvercast(), 0.0f);
  EXPECT_EQ(manager.GetClearFactor(), 1.0f);
  // Rain: the colours desaturate at once but the overcast rises only under
  // a dark sky.
  SetWeather(1, WEATHER_RAIN, 20);
  manager.Update(nullptr, 1.0f, 0.3f, D3DXVECTOR4(0, 0, 0, 0));
  EXPECT_EQ(manager.GetOvercast(), 0.0f);
  EXPECT_NEAR(manager.GetClearFactor(), 0.8f, 1e-6);
  EXPECT_EQ(manager.GetCalmFactor(), 1.0f);
  manager.Update(nullptr, 1.0f, 0.8f, D3DXVECTOR4(0, 0, 0, 0));
  EXPECT_NEAR(manager.GetOvercast(), 0.2f, 1e-6);
  // Without a player the manager is laid out nowhere and does nothing.
  world.player = FALSE;
  CCloudManager idle;
  Prepare(idle);
  idle.Reset();
  EXPECT_FALSE(idle.IsCreated());
  EXPECT_EQ(idle.GetOvercast(), 0.0f);
  EXPECT_EQ(idle.GetClearFactor(), 1.0f);
}

TEST_F(CloudManagerTest, ColourOperations) {
  CCloudManager manager;
  manager.SetFactors(0.0f, 0.5f, 0.0f);
  const D3DXVECTOR4 c = manager.Desaturate(D3DXVECTOR4(0.8f, 0.4f, 0.2f, 0.6f));
  EXPECT_NEAR(c.x, 0.5f, 1e-6);
  EXPECT_NEAR(c.y, 0.3f, 1e-6);
  EXPECT_NEAR(c.z, 0.2f, 1e-6);
  EXPECT_NEAR(c.w, 0.8f, 1e-6);
  const D3DXVECTOR4 a = manager.AdjustColour(D3DXVECTOR4(0.8f, 0.4f, 0.2f, 0.6f));
  EXPECT_NEAR(a.x, 0.35f, 1e-6);
  // The sun light: its colour lights, its ambient adjusted is the base.
  manager.SetFactors(0.0f, 1.0f, 1.0f);
  CParallelLight sun;
  sun.SetColor(D3DCOLORVALUE{0.9f, 0.8f, 0.7f, 1.0f});
  sun.SetAmbient(D3DCOLORVALUE{0.3f, 0.2f, 0.1f, 1.0f});
  sun.SetDirection(D3DVECTOR{0.0f, -2.0f, 0.0f});
  manager.SetLighting(sun);
  EXPECT_EQ(manager.GetLighting().lightColour.x, 0.9f);
  EXPECT_NEAR(manager.GetLighting().baseColour.y, 0.2f, 1e-6);
  EXPECT_FLOAT_EQ(manager.GetLighting().lightDirection.y, -1.0f);
  EXPECT_EQ(manager.GetLighting().bumpScale, 1.0f);
  EXPECT_NEAR(manager.GetPlaneColour().x, 1.0f, 1e-6);
  EXPECT_NEAR(manager.GetPlaneColour().z, 0.8f, 1e-6);
}

TEST_F(CloudManagerTest, RayCoverComposesThePlaneHits) {
  SetWeather(1, WEATHER_STORM, 20);  // every plane shown
  CCloudManager manager;
  Prepare(manager);
  MoveTo(0, 0);
  manager.Reset();
  CCamera camera;
  camera.SetPerspective(0.5f, 1.0f, 10.0f, 2000000.0f);
  // The planes are 1.5 cells wide on grids of 12 squares of C / 8, from a
  // quarter cell before their cell: their grids line up. The eye stands in
  // square (3, 3) of the centre plane (a quarter along x, half along z),
  // which is square (11, 3) of the plane west of it, (3, 11) of the one
  // south of it and (11, 11) of the one south-west.
  const float step = kCloudCellSize / 8.0f;
  const D3DXVECTOR4 eye(-0.25f * kCloudCellSize + 3.25f * step, 100.0f, -0.25f * kCloudCellSize + 3.5f * step, 1.0f);
  camera.SetEyeTarget(eye, D3DXVECTOR4(eye.x + 1000.0f, 100.0f, eye.z, 1.0f));
  for (int i = 0; i < 9; ++i) manager.GetCell(i)->GetPlane().SetLastFar(2000000.0f);
  // A vertex's alpha: 1.5 (1 - min(a^2 + b^2, 1)) up to 1, a and b running
  // -1..1 across the plane.
  auto vertex = [](int i, int r) {
    const float a = 2.0f * (float(i) / 12.0f - 0.5f), b = 2.0f * (float(r) / 12.0f - 0.5f);
    return std::min(1.5f * (1.0f - std::min(a * a + b * b, 1.0f)), 1.0f);
  };
  // Odd rows are split from (i, r) to (i + 1, r + 1); the point (0.25, 0.5)
  // of the square lies in the triangle (i, r), (i + 1, r + 1), (i, r + 1)
  // with the weights 0.5, 0.25 and 0.25.
  auto hit = [&](int i, int r) {
    return 0.5f * vertex(i, r) + 0.25f * vertex(i + 1, r + 1) + 0.25f * vertex(i, r + 1);
  };
  const float centre = hit(3, 3), west = hit(11, 3), south = hit(3, 11);
  EXPECT_NEAR(centre, 0.864583f, 1e-5);
  EXPECT_NEAR(west, 0.114583f, 1e-5);
  EXPECT_NEAR(south, 0.041667f, 1e-5);
  EXPECT_EQ(hit(11, 11), 0.0f) << "no cloud at the south-west plane's corner: no hit";
  const float expected = 1.0f - (1.0f - centre) * (1.0f - west) * (1.0f - south);
  const D3DXVECTOR4 span(0.0f, 1500000.0f, 0.0f, 0.0f);  // straight up
  EXPECT_NEAR(manager.RayCover(eye, span), expected, 1e-4);
  // Each plane alone gives its own hit.
  const D3DXVECTOR4 end = eye + span;
  int hits = 0;
  for (int i = 0; i < 9; ++i) {
    float h = 0.0f;
    if (!manager.GetCell(i)->GetPlane().RayHit(eye, end, &h)) continue;
    ++hits;
    EXPECT_TRUE(std::fabs(h - centre) < 1e-4 || std::fabs(h - west) < 1e-4 || std::fabs(h - south) < 1e-4) << h;
  }
  EXPECT_EQ(hits, 3);
  // The update measures the view (horizontal, far) and the light.
  manager.Update(&camera, 0.0f, 1.0f, D3DXVECTOR4(0.0f, -1.0f, 0.0f, 0.0f));
  EXPECT_NEAR(manager.GetLightCover(), manager.RayCover(eye, D3DXVECTOR4(0, 2000000.0f, 0, 0)), 1e-6);
  EXPECT_NEAR(manager.GetViewCover(), manager.RayCover(eye, D3DXVECTOR4(2000000.0f, 0, 0, 0)), 1e-6);
}

}  // namespace
