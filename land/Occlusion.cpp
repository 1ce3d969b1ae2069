/*
 * Loads a land field's occluder quads and their bounding-box tree from a file, and each frame
 * picks the occluders that can hide geometry. Load reads the occluder records and tree nodes, then
 * Set installs them only if the tree validates. SelectOccluders walks the tree against the frustum
 * through Collect, which computes each candidate's depth. It then sorts the candidates nearest
 * first and builds facing and side planes for each one not already hidden by an earlier choice.
 * The free test functions read those planes, so BuildPlanes must have run this frame for an
 * occluder before it is tested against.
 */
#include "land/Occlusion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "core/VectorOps.h"
#include "render/3DObjectRenderer.h"
#include "render/DX3DDevice.h"
#include "render/ViewFrustum.h"

using namespace vecops;

CTypeID COcclusion::ms_typeID;

namespace {

// Each occluder record holds three points, A, B and C, each three little-endian floats of 12
// bytes.
constexpr DWORD kOccluderRecordSize = 36;

}  // namespace

// Fails before allocating when count node records could not fit in the whole file; a count of 0
// yields an empty vector and reads nothing. Each record is six little-endian floats (box min, then
// max) followed by two little-endian 16-bit indices.
bool ReadGroundTreeNodes(IFile& file, DWORD count, std::vector<SGroundTreeNode>& out) {
  out.clear();
  if (std::uint64_t(count) * kGroundTreeNodeSize > file.GetLength()) return false;
  std::vector<BYTE> raw(std::size_t(count) * kGroundTreeNodeSize);
  if (count != 0 && !ReadExactly(file, raw.data(), DWORD(raw.size()))) return false;
  out.resize(count);
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* p = raw.data() + std::size_t(i) * kGroundTreeNodeSize;
    SGroundTreeNode& n = out[i];
    n.minX = LoadLeF32(p);
    n.minY = LoadLeF32(p + 4);
    n.minZ = LoadLeF32(p + 8);
    n.maxX = LoadLeF32(p + 12);
    n.maxY = LoadLeF32(p + 16);
    n.maxZ = LoadLeF32(p + 20);
    n.first = WORD(p[24] | p[25] << 8);
    n.second = WORD(p[26] | p[27] << 8);
  }
  return true;
}

bool PlaneThroughPoints(const D3DXVECTOR4& p1, const D3DXVECTOR4& p2, const D3DXVECTOR4& p3, D3DXVECTOR4& plane) {
  const D3DXVECTOR4 n = Cross3(Sub3(p2, p1), Sub3(p3, p1));
  const float length = Length3(n);
  // The negated comparison also rejects a NaN length, so collinear, coincident or non-finite
  // points all fail.
  if (!(length > 0.0f) || !std::isfinite(length)) {
    plane = D3DXVECTOR4(0, 0, 0, 0);
    return false;
  }
  plane = D3DXVECTOR4(n.x / length, n.y / length, n.z / length, 0.0f);
  // w makes p1 give zero, so Dot4 with a w = 1 point gives its signed distance from the plane.
  plane.w = -Dot3(plane, p1);
  return true;
}

float ViewDepth(const D3DXMATRIX& view, const D3DXVECTOR4& p) {
  // Row-vector convention: this is the z of p * view with p.w taken as 1; p.w itself is ignored.
  return p.x * view.m[0][2] + p.y * view.m[1][2] + p.z * view.m[2][2] + view.m[3][2];
}

BOOL IsPointBehindOccluder(const COcclusion& occluder, const D3DXVECTOR4& point) {
  // A point exactly on a plane (dot 0) still counts as behind; the point's w weights each plane's
  // d term, so callers pass w = 1.
  for (int i = 0; i < 4; ++i)
    if (Dot4(occluder.Plane(i), point) > 0.0f) return FALSE;
  return TRUE;
}

BOOL IsWorldBoxHiddenByOccluder(const COcclusion& occluder, const D3DXVECTOR4& boxMin, const D3DXVECTOR4& boxMax) {
  // Only the four corners at boxMax.y are tested, since the hidden region is open downward.
  const D3DXVECTOR4 corners[4] = {
      D3DXVECTOR4(boxMin.x, boxMax.y, boxMin.z, 1.0f), D3DXVECTOR4(boxMax.x, boxMax.y, boxMin.z, 1.0f),
      D3DXVECTOR4(boxMin.x, boxMax.y, boxMax.z, 1.0f), D3DXVECTOR4(boxMax.x, boxMax.y, boxMax.z, 1.0f)};
  for (const D3DXVECTOR4& c : corners)
    if (!IsPointBehindOccluder(occluder, c)) return FALSE;
  return TRUE;
}

// ---- COcclusion -------------------------------------------------------------

BOOL COcclusion::CheckVisible(CDX3DDevice*, float* depth) {
  // Occluders are never rejected here; the depth only orders them.
  if (depth) *depth = m_depth;
  return TRUE;
}

void COcclusion::GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) {
  if (min) *min = m_boxMin;
  if (max) *max = m_boxMax;
}

void COcclusion::GetNodeMatrix(D3DXMATRIX* out, int) {
  D3DXMatrixIdentity(out);
}

void COcclusion::GetNodeLocalMatrix(D3DXMATRIX* out, int) {
  D3DXMatrixIdentity(out);
}

void COcclusion::SetPoints(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c) {
  m_a = D3DXVECTOR4(a.x, a.y, a.z, 1.0f);
  m_b = D3DXVECTOR4(b.x, b.y, b.z, 1.0f);
  m_c = D3DXVECTOR4(c.x, c.y, c.z, 1.0f);
  // D takes C's x and z and B's height, so it lies inside the box of A, B and C, which is why the
  // loop below leaves it out.
  m_d = D3DXVECTOR4(c.x, b.y, c.z, 1.0f);
  // Starting from the largest finite float lets the first point set every bound.
  m_boxMin = D3DXVECTOR4(3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 1.0f);
  m_boxMax = D3DXVECTOR4(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, 1.0f);
  for (const D3DXVECTOR4* p : {&m_a, &m_b, &m_c}) {
    m_boxMin.x = std::min(m_boxMin.x, p->x);
    m_boxMin.y = std::min(m_boxMin.y, p->y);
    m_boxMin.z = std::min(m_boxMin.z, p->z);
    m_boxMax.x = std::max(m_boxMax.x, p->x);
    m_boxMax.y = std::max(m_boxMax.y, p->y);
    m_boxMax.z = std::max(m_boxMax.z, p->z);
  }
}

BOOL COcclusion::BuildPlanes(const D3DXVECTOR4& eye, const D3DXVECTOR4& direction) {
  D3DXVECTOR4& p0 = m_planes[0];
  if (!PlaneThroughPoints(m_a, m_b, m_c, p0)) return FALSE;
  // The view ray is eye + t * direction; den is its rate across the quad's plane and -side / den
  // the t where it meets it. Example: side = 5, den = -1 gives t = 5 and is accepted; with den =
  // 1, t = -5 and the quad is rejected as behind the viewer.
  const float den = Dot3(p0, direction);
  if (std::fabs(den) < 1e-6f) return FALSE;
  const float side = Dot4(p0, eye);
  if (-side / den < 0.0f) return FALSE;
  bool ok;
  // When the eye is on the negative side, the facing plane is flipped and the side planes are
  // built with the opposite winding, so in both branches the eye is on the positive side of every
  // plane and hidden points give zero or less.
  if (side <= 0.0f) {
    p0 = D3DXVECTOR4(-p0.x, -p0.y, -p0.z, -p0.w);
    ok = PlaneThroughPoints(eye, m_c, m_d, m_planes[1]) && PlaneThroughPoints(eye, m_a, m_c, m_planes[2]) &&
         PlaneThroughPoints(eye, m_b, m_a, m_planes[3]);
  } else {
    ok = PlaneThroughPoints(eye, m_a, m_b, m_planes[1]) && PlaneThroughPoints(eye, m_c, m_a, m_planes[2]) &&
         PlaneThroughPoints(eye, m_d, m_c, m_planes[3]);
  }
  // A degenerate side plane would hide everything on its zero side.
  if (!ok) {
    // With (0, 0, 0, 1) every w = 1 point gives 1 on each plane, so no point counts as behind this
    // occluder.
    for (D3DXVECTOR4& p : m_planes) p = D3DXVECTOR4(0, 0, 0, 1);
    return FALSE;
  }
  return TRUE;
}

void COcclusion::ComputeDepth(const D3DXVECTOR4& eye, const D3DXMATRIX& view) {
  const D3DXVECTOR4 c((m_boxMin.x + m_boxMax.x) * 0.5f, (m_boxMin.y + m_boxMax.y) * 0.5f,
                      (m_boxMin.z + m_boxMax.z) * 0.5f, 1.0f);
  const D3DXVECTOR4 diagonal = Sub3(m_boxMax, m_boxMin);
  // r is the radius of the box's bounding sphere, half its diagonal.
  const float r = Length3(diagonal) * 0.5f;
  const D3DXVECTOR4 toEye = Sub3(eye, c);
  const float dist = Length3(toEye);
  D3DXVECTOR4 p = c;
  // Steps from the centre toward the eye by r. Example: box (0,0,0) to (2,0,0) gives c = (1,0,0)
  // and r = 1; an eye at (5,0,0) gives dist 4 and p = (2,0,0).
  if (dist > 0.0f) p = Add3(c, Scale3(toEye, r / dist), 1.0f);
  m_depth = ViewDepth(view, p);
}

void COcclusion::ComputeDepth(CDX3DDevice* device) {
  // Without a camera the previous depth is kept.
  if (device == nullptr || device->GetCamera() == nullptr) return;
  ComputeDepth(device->GetCamera()->GetEye(), device->GetCamera()->GetViewMatrix());
}

// ---- COcclusionSet ----------------------------------------------------------

void COcclusionSet::Clear() {
  m_occluders.clear();
  m_nodes.clear();
}

BOOL COcclusionSet::Set(std::vector<COcclusion> occluders, std::vector<SOcclusionNode> nodes) {
  Clear();
  // Clearing first means any rejection leaves the set empty; the 0xFFFF limit keeps every occluder
  // index within the 16-bit node fields, and ValidateGroundTree checks the nodes against the
  // occluder count.
  if (occluders.size() > 0xFFFF || !ValidateGroundTree(nodes, occluders.size())) return FALSE;
  m_occluders = std::move(occluders);
  m_nodes = std::move(nodes);
  return TRUE;
}

BOOL COcclusionSet::Load(const SLandFieldHeader& header, IFile& file) {
  Clear();
  // Both counts zero is a valid field without occluders; a negative count is rejected before it is
  // widened.
  if (header.occluderCount == 0 && header.occluderNodeCount == 0) return TRUE;
  if (header.occluderCount < 0 || header.occluderNodeCount < 0) return FALSE;
  if (!SeekLandSection(file, header.occluderOffset)) return FALSE;
  const std::uint64_t need = std::uint64_t(header.occluderCount) * kOccluderRecordSize +
                             std::uint64_t(header.occluderNodeCount) * kGroundTreeNodeSize;
  // The whole section, occluder records plus tree nodes, is checked against the file length before
  // anything sized by the counts is allocated.
  if (std::uint64_t(header.occluderOffset) + need > file.GetLength()) return FALSE;
  std::vector<BYTE> raw(std::size_t(header.occluderCount) * kOccluderRecordSize);
  if (!raw.empty() && !ReadExactly(file, raw.data(), DWORD(raw.size()))) return FALSE;
  std::vector<COcclusion> occluders(header.occluderCount);
  for (std::size_t i = 0; i < occluders.size(); ++i) {
    const BYTE* p = raw.data() + i * kOccluderRecordSize;
    D3DXVECTOR4 v[3];
    for (int k = 0; k < 3; ++k)
      v[k] = D3DXVECTOR4(LoadLeF32(p + 12 * k), LoadLeF32(p + 12 * k + 4), LoadLeF32(p + 12 * k + 8), 1.0f);
    occluders[i].SetPoints(v[0], v[1], v[2]);
  }
  std::vector<SOcclusionNode> nodes;
  // The nodes follow the occluder records directly, so no seek is needed.
  if (!ReadGroundTreeNodes(file, DWORD(header.occluderNodeCount), nodes)) return FALSE;
  return Set(std::move(occluders), std::move(nodes));
}

void COcclusionSet::Collect(const CViewFrustum& frustum, DWORD node, bool testFrustum, const D3DXVECTOR4& eye,
                            const D3DXMATRIX& view, std::vector<COcclusion*>& out) {
  const SOcclusionNode& n = m_nodes[node];
  bool test = testFrustum;
  if (test) {
    BOOL crossing = TRUE;
    // ClassifyBox false means the node's box is outside the frustum and the subtree is skipped; a
    // box reported wholly inside (crossing false) lets its descendants skip the test.
    if (!frustum.ClassifyBox(n.GetMin(), n.GetMax(), &crossing)) return;
    test = crossing != 0;
  }
  if (n.IsLeaf()) {
    // In a leaf, first is the occluder index; depth is computed for every collected occluder
    // because SelectOccluders sorts on it.
    COcclusion* o = &m_occluders[n.first];
    o->ComputeDepth(eye, view);
    out.push_back(o);
    return;
  }
  Collect(frustum, n.first, test, eye, view, out);
  Collect(frustum, n.second, test, eye, view, out);
}

void COcclusionSet::SelectOccluders(const CViewFrustum& frustum, const D3DXVECTOR4& eye, const D3DXVECTOR4& target,
                                    const D3DXMATRIX& view, I3DObjectRenderer* renderer,
                                    std::vector<COcclusion*>& chosen) {
  chosen.clear();
  if (m_occluders.empty() || m_nodes.empty()) return;
  // w = 1 so Dot4 with a plane includes its d term.
  const D3DXVECTOR4 eye1(eye.x, eye.y, eye.z, 1.0f);
  const D3DXVECTOR4 direction = Sub3(target, eye);
  std::vector<COcclusion*> candidates;
  candidates.reserve(m_occluders.size());
  // Node 0 is the root of the tree.
  Collect(frustum, 0, true, eye1, view, candidates);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const COcclusion* a, const COcclusion* b) { return a->GetDepth() > b->GetDepth(); });
  chosen.reserve(candidates.size());
  for (COcclusion* candidate : candidates) {
    bool covered = false;
    for (const COcclusion* c : chosen) {
      // Only A and C, the upper corners, are tested; chosen occluders already carry this frame's
      // planes, while the candidate's own planes are built only once it survives.
      if (IsPointBehindOccluder(*c, candidate->A()) && IsPointBehindOccluder(*c, candidate->C())) {
        covered = true;
        break;
      }
    }
    // A candidate whose planes cannot be built is neither chosen nor queued.
    if (covered || !candidate->BuildPlanes(eye1, direction)) continue;
    chosen.push_back(candidate);
    if (renderer) renderer->Add(candidate);
  }
}

void COcclusionSet::SelectOccluders(CDX3DDevice* device, I3DObjectRenderer* renderer,
                                    std::vector<COcclusion*>& chosen) {
  // Cleared first so a missing camera yields an empty selection.
  chosen.clear();
  if (device == nullptr || device->GetCamera() == nullptr) return;
  const CCamera& camera = *device->GetCamera();
  SelectOccluders(device->GetViewFrustum(), camera.GetEye(), camera.GetTarget(), camera.GetViewMatrix(), renderer,
                  chosen);
}
