// Occluders: large invisible quads standing for solid parts of a land field.
// Each frame the set chooses the occluders that matter for the view; those
// cull ground object tree nodes and, queued in the renderer, character
// models behind them. A, B and C come from the file (A and C the upper
// corners, B below A); D = (C.x, B.y, C.z). The planes close the quad's sides
// and top; the hidden region is open downward, and only upper points of a box
// are tested.
#pragma once

#include <vector>

#include "core/File.h"
#include "land/GroundTree.h"
#include "land/LandFieldHeader.h"
#include "render/3DObject.h"

class CDX3DDevice;
class CViewFrustum;
class I3DObjectRenderer;

class COcclusion : public C3DObject {
 public:
  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || C3DObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  void Update(float) override {}
  // Writes the depth computed this frame; always visible (never drawn).
  BOOL CheckVisible(CDX3DDevice* device, float* depth) override;
  void RenderOpaque(CDX3DDevice*) override {}
  void RenderTranslucent(CDX3DDevice*) override {}
  void GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) override;
  void GetNodeMatrix(D3DXMATRIX* out, int node) override;
  void GetNodeLocalMatrix(D3DXMATRIX* out, int node) override;

  void SetPoints(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c);
  // 0 when the view ray meets the quad's plane behind the eye or runs
  // parallel to it (or the quad or a side plane is degenerate).
  BOOL BuildPlanes(const D3DXVECTOR4& eye, const D3DXVECTOR4& direction);
  // The view depth (view-space z; greater is nearer) of the point of the
  // box's bounding sphere nearest the eye; the centre when the eye is there.
  void ComputeDepth(const D3DXVECTOR4& eye, const D3DXMATRIX& view);
  void ComputeDepth(CDX3DDevice* device);

  const D3DXVECTOR4& A() const { return m_a; }
  const D3DXVECTOR4& B() const { return m_b; }
  const D3DXVECTOR4& C() const { return m_c; }
  const D3DXVECTOR4& D() const { return m_d; }
  const D3DXVECTOR4& Plane(int i) const { return m_planes[i]; }
  float GetDepth() const { return m_depth; }

 private:
  D3DXVECTOR4 m_a{0, 0, 0, 1}, m_b{0, 0, 0, 1}, m_c{0, 0, 0, 1}, m_d{0, 0, 0, 1};
  D3DXVECTOR4 m_boxMin{0, 0, 0, 1}, m_boxMax{0, 0, 0, 1};
  D3DXVECTOR4 m_planes[4] = {};
  float m_depth = 0.0f;
};

// The plane (a, b, c, d) through three points, normal (p2 - p1) x (p3 - p1)
// normalised; false (and a zero plane) when the points are collinear.
bool PlaneThroughPoints(const D3DXVECTOR4& p1, const D3DXVECTOR4& p2, const D3DXVECTOR4& p3, D3DXVECTOR4& plane);
// The point (w used) is behind all four planes of the occluder.
BOOL IsPointBehindOccluder(const COcclusion& occluder, const D3DXVECTOR4& point);
// The four upper corners of the box are all behind the occluder.
BOOL IsWorldBoxHiddenByOccluder(const COcclusion& occluder, const D3DXVECTOR4& boxMin, const D3DXVECTOR4& boxMax);
// View depth of a point: dot with the view matrix's third column plus its
// translation.
float ViewDepth(const D3DXMATRIX& view, const D3DXVECTOR4& p);

class COcclusionSet {
 public:
  // Reads header 72 occluders of 36 bytes at header offset 68, then header 76
  // tree nodes. Counts, sizes and the tree are checked against the file and
  // the occluder count; FALSE and an empty set on any fault. A count of 0
  // gives an empty set.
  BOOL Load(const SLandFieldHeader& header, IFile& file);
  // Replaces the set (checked as Load does).
  BOOL Set(std::vector<COcclusion> occluders, std::vector<SOcclusionNode> nodes);
  void Clear();

  // The occluders that matter for this view, nearest first (greater depth
  // first; equal depths keep tree order), each queued in `renderer` when
  // given. A candidate whose A and C lie behind an already chosen occluder
  // is dropped.
  void SelectOccluders(const CViewFrustum& frustum, const D3DXVECTOR4& eye, const D3DXVECTOR4& target,
                       const D3DXMATRIX& view, I3DObjectRenderer* renderer, std::vector<COcclusion*>& chosen);
  void SelectOccluders(CDX3DDevice* device, I3DObjectRenderer* renderer, std::vector<COcclusion*>& chosen);

  const std::vector<COcclusion>& GetOccluders() const { return m_occluders; }
  const std::vector<SOcclusionNode>& GetNodes() const { return m_nodes; }

 private:
  void Collect(const CViewFrustum& frustum, DWORD node, bool testFrustum, const D3DXVECTOR4& eye,
               const D3DXMATRIX& view, std::vector<COcclusion*>& out);

  std::vector<COcclusion> m_occluders;
  std::vector<SOcclusionNode> m_nodes;
};
