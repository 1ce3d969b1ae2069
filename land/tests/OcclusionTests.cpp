// Occluders (planes from either side, boxes peeking over the top or past a
// side, stacked occluders, degenerate views), guide areas (circle and bands,
// edges, the tree search) and their malformed sections.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/VectorOps.h"
#include "core/WinMemFile.h"
#include "land/GuideArea.h"
#include "land/Occlusion.h"
#include "render/Camera.h"
#include "render/ViewFrustum.h"
#include "tools/datagen/LandWriter.h"

using vecops::Dot4;

namespace {

// The point gets w = 1, so Dot4 of a plane with it includes the plane's constant term.
D3DXVECTOR4 P(float x, float y, float z) {
  return D3DXVECTOR4(x, y, z, 1.0f);
}

// A wall quad in the plane z = zPlane from x0..x1, y 0..top: A and C the
// upper corners, B below A.
COcclusion Quad(float x0, float x1, float top, float zPlane) {
  COcclusion o;
  o.SetPoints(P(x0, top, zPlane), P(x0, 0, zPlane), P(x1, top, zPlane));
  return o;
}

// A world-space axis-aligned box, given by its min and max corners, and whether the occluder is
// expected to hide it.
struct BoxCase {
  const char* what;
  D3DXVECTOR4 min, max;
  bool hidden;
};

TEST(Occlusion, BoxesBehindAQuadFromEitherSide) {
  // The eye stands 1000 in front of the quad on +z, then on -z, always looking back through the
  // origin, so planes must come out right whichever face is seen.
  for (const float side : {-1.0f, 1.0f}) {
    COcclusion o = Quad(-100, 100, 200, 0);
    const D3DXVECTOR4 eye = P(0, 100, 1000 * side);
    ASSERT_TRUE(o.BuildPlanes(eye, D3DXVECTOR4(0, 0, -side, 0)));
    // Boxes are centred 500 beyond the quad on the far side from the eye and are 20 deep.
    const float far = -500 * side;
    // A box reaching far below the quad's bottom edge still counts as hidden, so only the top and
    // the two sides bound what the quad hides.
    const BoxCase cases[] = {
        {"small box behind", P(-10, 0, far - 10), P(10, 50, far + 10), true},
        {"reaching far down", P(-10, -5000, far - 10), P(10, 50, far + 10), true},
        {"peeking over the top", P(-10, 0, far - 10), P(10, 300, far + 10), false},
        {"past a side", P(150, 0, far - 10), P(200, 50, far + 10), false},
        {"in front", P(-10, 0, 500 * side - 10), P(10, 50, 500 * side + 10), false},
    };
    for (const BoxCase& c : cases)
      EXPECT_EQ(IsWorldBoxHiddenByOccluder(o, c.min, c.max) != 0, c.hidden) << c.what << " side " << side;
    // The quad's own plane faces the eye.
    EXPECT_GT(Dot4(o.Plane(0), eye), 0.0f);
  }
}

// BuildPlanes refuses an eye looking away from the quad, a view direction lying in the quad's
// plane (here +x, inside z = 0), and three collinear points that span no plane.
TEST(Occlusion, ViewRayBehindOrParallelIsNotUsed) {
  COcclusion o = Quad(-100, 100, 200, 0);
  EXPECT_FALSE(o.BuildPlanes(P(0, 100, -1000), D3DXVECTOR4(0, 0, -1, 0)));  // looks away
  EXPECT_FALSE(o.BuildPlanes(P(0, 100, -1000), D3DXVECTOR4(1, 0, 0, 0)));   // parallel
  COcclusion flat;
  flat.SetPoints(P(0, 0, 0), P(1, 0, 0), P(2, 0, 0));  // collinear
  EXPECT_FALSE(flat.BuildPlanes(P(0, 100, -1000), D3DXVECTOR4(0, 0, 1, 0)));
}

TEST(Occlusion, DepthIsFiniteWithTheEyeAtTheCentre) {
  // The eye is put on the quad's centre (0, 100, 0), so the depth is 0 and must stay finite.
  COcclusion o = Quad(-100, 100, 200, 0);
  D3DXMATRIX view;
  D3DXMatrixIdentity(&view);
  o.ComputeDepth(P(0, 100, 0), view);
  EXPECT_TRUE(std::isfinite(o.GetDepth()));
  EXPECT_FLOAT_EQ(o.GetDepth(), 0.0f);
  // From z = 1000 the nearest point of the sphere (radius |(200,200,0)|/2).
  o.ComputeDepth(P(0, 100, 1000), view);
  EXPECT_NEAR(o.GetDepth(), std::sqrt(80000.0f) * 0.5f, 1e-2f);
}

// The frustum is updated last, from the camera, after both the projection and the eye and target
// are set.
struct SelectFixture {
  CCamera camera;
  CViewFrustum frustum;
  SelectFixture(const D3DXVECTOR4& eye, const D3DXVECTOR4& target) {
    camera.SetPerspective(1.0f, 1.0f, 10.0f, 100000.0f);
    camera.SetEyeTarget(eye, target);
    frustum.Update(camera, 1.0f);
  }
};

// The root's box spans ±1e6 and its last two values, 1 and 2, point at the two nodes after it; the
// leaves carry 0 and 1, the positions of a and b in the list handed to Set.
std::vector<SOcclusionNode> TwoLeaves(const COcclusion& a, const COcclusion& b) {
  std::vector<SOcclusionNode> nodes(3);
  nodes[0] = {-1e6f, -1e6f, -1e6f, 1e6f, 1e6f, 1e6f, 1, 2};
  D3DXVECTOR4 mn, mx;
  // GetBoundingBox is called on copies because a and b arrive as const references.
  COcclusion ca = a, cb = b;
  ca.GetBoundingBox(&mn, &mx);
  nodes[1] = {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z, 0, 0};
  cb.GetBoundingBox(&mn, &mx);
  nodes[2] = {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z, 1, 0};
  return nodes;
}

TEST(Occlusion, TheFartherOfTwoStackedOccludersIsDropped) {
  // Seen from z = -1000, the far quad (x ±50, top 150 at z = 300) lies wholly within the near one
  // (x ±100, top 200 at z = 0), so it hides nothing more.
  SelectFixture view(P(0, 100, -1000), P(0, 100, 0));
  // Far one first in the file: the choice goes by depth, not file order.
  COcclusion nearQuad = Quad(-100, 100, 200, 0), farQuad = Quad(-50, 50, 150, 300);
  COcclusionSet set;
  ASSERT_TRUE(set.Set({farQuad, nearQuad}, TwoLeaves(farQuad, nearQuad)));
  // The same vector is reused for three calls; the last call ending empty shows SelectOccluders
  // replaces its contents rather than adding to them.
  std::vector<COcclusion*> chosen;
  set.SelectOccluders(view.frustum, view.camera.GetEye(), view.camera.GetTarget(), view.camera.GetViewMatrix(), nullptr,
                      chosen);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], &set.GetOccluders()[1]);
  // A farther occluder that shows above the near one is kept, after it.
  COcclusion tallQuad = Quad(-50, 50, 900, 300);
  ASSERT_TRUE(set.Set({tallQuad, nearQuad}, TwoLeaves(tallQuad, nearQuad)));
  set.SelectOccluders(view.frustum, view.camera.GetEye(), view.camera.GetTarget(), view.camera.GetViewMatrix(), nullptr,
                      chosen);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0], &set.GetOccluders()[1]);
  // With two kept, the first has the greater or equal GetDepth.
  EXPECT_GE(chosen[0]->GetDepth(), chosen[1]->GetDepth());
  // Looking away: none is chosen.
  SelectFixture away(P(0, 100, -1000), P(0, 100, -2000));
  set.SelectOccluders(away.frustum, away.camera.GetEye(), away.camera.GetTarget(), away.camera.GetViewMatrix(), nullptr,
                      chosen);
  EXPECT_TRUE(chosen.empty());
}

TEST(Occlusion, SectionLoadsAndMalformedSectionsFail) {
  COcclusion a = Quad(-100, 100, 200, 0), b = Quad(-50, 50, 150, 300);
  datagen::LandFieldContent content;
  content.occluders = {{a.A(), a.B(), a.C()}, {b.A(), b.B(), b.C()}};
  const datagen::Bytes good = datagen::BuildLandFieldFile(content);
  {
    CWinMemFile file(good.data(), DWORD(good.size()));
    SLandFieldHeader header;
    ASSERT_TRUE(ReadLandFieldHeader(file, header));
    COcclusionSet set;
    ASSERT_TRUE(set.Load(header, file));
    ASSERT_EQ(set.GetOccluders().size(), 2u);
    // The fourth corner D is not written to the file, only A, B and C; for Quad(-50, 50, 150, 300)
    // it comes out at (50, 0), the quad's lower corner under C.
    EXPECT_EQ(set.GetOccluders()[1].D().x, 50.0f);
    EXPECT_EQ(set.GetOccluders()[1].D().y, 0.0f);
    EXPECT_FALSE(set.GetNodes().empty());
  }
  struct Case {
    const char* what;
    std::function<void(SLandFieldHeader&)> mutate;
  };
  // Only the header is changed, the bytes stay good; the last case keeps a tree whose second leaf
  // names occluder 1 while the count allows only occluder 0.
  const Case cases[] = {
      {"count beyond the file", [](SLandFieldHeader& h) { h.occluderCount = 100000; }},
      {"negative count", [](SLandFieldHeader& h) { h.occluderCount = -1; }},
      {"node count beyond the file", [](SLandFieldHeader& h) { h.occluderNodeCount = 0x7FFFFFFF; }},
      {"offset past the end", [](SLandFieldHeader& h) { h.occluderOffset = 0x7FFFFFF0; }},
      {"leaf naming a missing occluder", [](SLandFieldHeader& h) { h.occluderCount = 1; }},
  };
  // Each case reads its own header from its own file, so no edit carries into the next case.
  for (const Case& c : cases) {
    datagen::Bytes bytes = good;
    CWinMemFile file(bytes.data(), DWORD(bytes.size()));
    SLandFieldHeader header;
    ASSERT_TRUE(ReadLandFieldHeader(file, header));
    c.mutate(header);
    COcclusionSet set;
    EXPECT_FALSE(set.Load(header, file)) << c.what;
    // A failed Load leaves no occluders at all, not the part read before the failure.
    EXPECT_TRUE(set.GetOccluders().empty()) << c.what;
  }
}

// ---- guide areas ------------------------------------------------------------

SGuideArea Area(int type, D3DXVECTOR4 a, D3DXVECTOR4 b) {
  SGuideArea area;
  area.type = type;
  area.a = a;
  area.b = b;
  return area;
}

TEST(GuideArea, CirclesAndBandsWithTheirEdges) {
  struct Case {
    SGuideArea area;
    float x, z;
    bool inside;
  };
  // Band along +z from (0, 0) to (0, 1000): N = (1, 0) on x, z.
  const SGuideArea band1 = Area(1, P(0, 0, 0), P(0, 0, 1000));
  const SGuideArea band2 = Area(2, P(0, 0, 0), P(0, 0, 1000));
  const SGuideArea circle = Area(0, P(1000, 0, 1000), P(0, 0, 0));
  // Each row pairs a point just inside with one on the edge: the circle's radius is 80 around a,
  // with 80 itself outside; a type 1 band reaches under 80 to each side and excludes both its
  // ends; type 2 reaches under 25 on the N side and under 80 on the other; type 3 and a band of
  // zero length contain nothing.
  const Case cases[] = {
      {circle, 1079.9f, 1000, true},
      {circle, 1080, 1000, false},
      {circle, 1000, 920.1f, true},
      {band1, 79.9f, 500, true},
      {band1, 80, 500, false},
      {band1, -79.9f, 500, true},
      {band1, -80, 500, false},
      {band1, 0, 0, false},
      {band1, 0, 0.1f, true},
      {band1, 0, 1000, false},
      {band1, 0, 1000.1f, false},
      {band2, 24.9f, 500, true},
      {band2, 25, 500, false},
      {band2, 30, 500, false},
      {band2, -79.9f, 500, true},
      {band2, -80, 500, false},
      {Area(3, P(0, 0, 0), P(0, 0, 1000)), 0, 500, false},
      {Area(1, P(5, 0, 5), P(5, 0, 5)), 5, 5, false},  // zero length
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsInsideGuideArea(c.area, c.x, c.z), c.inside) << c.area.type << " at " << c.x << ", " << c.z;
}

// Three areas are laid out apart: the circle round (1000, 1000), a band up the z axis, and a type
// 2 band along x from 2000 to 3000.
TEST(GuideArea, TreeSearchFindsTheFirstContainingArea) {
  datagen::LandFieldContent content;
  content.guideAreas = {Area(0, P(1000, 0, 1000), P(0, 0, 0)), Area(1, P(0, 0, 0), P(0, 0, 1000)),
                        Area(2, P(2000, 0, 0), P(3000, 0, 0))};
  const datagen::Bytes bytes = datagen::BuildLandFieldFile(content);
  CWinMemFile file(bytes.data(), DWORD(bytes.size()));
  SLandFieldHeader header;
  ASSERT_TRUE(ReadLandFieldHeader(file, header));
  CGuideAreaSet set;
  ASSERT_TRUE(set.Load(header, file));
  ASSERT_EQ(set.GetAreas().size(), 3u);
  // found is zero-initialised so a field left unwritten cannot pass as a match.
  SGuideArea found{};
  ASSERT_TRUE(set.FindArea(1050, 1000, found));
  EXPECT_EQ(found.type, 0);
  ASSERT_TRUE(set.FindArea(-50, 10, found));
  EXPECT_EQ(found.type, 1);
  // Type 2 along +x: N = (0, -1) on x, z: 25 towards -z, 80 towards +z.
  ASSERT_TRUE(set.FindArea(2500, 79, found));
  EXPECT_EQ(found.type, 2);
  EXPECT_FALSE(set.FindArea(2500, -26, found));
  EXPECT_TRUE(set.FindArea(2500, -24, found));
  EXPECT_FALSE(set.FindArea(5000, 5000, found));
  // A set that was never loaded finds nothing rather than reading an empty tree.
  CGuideAreaSet empty;
  EXPECT_FALSE(empty.FindArea(0, 0, found));

  // Malformed: counts beyond the file, a leaf naming a missing area.
  for (const auto& mutate :
       std::vector<std::function<void(SLandFieldHeader&)>>{[](SLandFieldHeader& h) { h.guideAreaCount = 0x10000000; },
                                                           [](SLandFieldHeader& h) { h.guideAreaNodeCount = -3; },
                                                           [](SLandFieldHeader& h) { h.guideAreaOffset = DWORD(-2); },
                                                           [](SLandFieldHeader& h) { h.guideAreaCount = 1; }}) {
    // Each mutation edits a copy of the good header and reuses the same file.
    SLandFieldHeader bad = header;
    mutate(bad);
    CGuideAreaSet set2;
    EXPECT_FALSE(set2.Load(bad, file));
    // After a failed Load even the point inside the circle, found by the good set, is not found.
    EXPECT_FALSE(set2.FindArea(1050, 1000, found));
  }
}

}  // namespace
