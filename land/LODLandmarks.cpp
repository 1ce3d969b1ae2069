/*
 * Loads one cell's landmark objects from a part stream into an owning list, answers height and
 * segment queries against their bounding boxes, and keeps a draw list across cells that owns
 * nothing. Load needs Bind first, because model data, textures and model values all come from the
 * bound sets. The renderer holds raw pointers into the lists passed to Register, so each list has
 * to outlive its registration until Reset. Each frame, ApplySinking lowers objects by the
 * LandmarkSink of their distance, UpdateVisibility marks them against the frustum, and Render
 * draws the visible ones.
 */
#include "land/LODLandmarks.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "land/LODPartFile.h"
#include "render/DX3DDevice.h"
#include "render/DXModelDataXVM2.h"
#include "render/ViewFrustum.h"

// d is the fraction of the way from horizonStart to horizonEnd, clamped to 0..1, and the result is
// -d^4 times horizonDepth. With start 1000, end 3000, depth 50 and distance 2000, d is 0.5 and the
// sink is -0.0625 * 50 = -3.125.
float LandmarkSink(const SLODTerrainParams& params, float distance) {
  const float span = params.horizonEnd - params.horizonStart;
  float d = 0.0f;
  if (span > 0.0f) {
    d = std::clamp((distance - params.horizonStart) / span, 0.0f, 1.0f);
  } else {
    // An empty or inverted span turns the curve into a step: no sink before horizonEnd, and the
    // full depth from it on.
    d = distance >= params.horizonEnd ? 1.0f : 0.0f;
  }
  return -d * d * d * d * params.horizonDepth;
}

void CLODLandmarkList::Bind(CLODModelSet* models, CLODPartSet* textures) {
  m_models = models;
  m_textures = textures;
}

void CLODLandmarkList::Clear() {
  m_objects.clear();
}

BOOL CLODLandmarkList::Load(IFile* part, float originX, float originZ) {
  Clear();
  if (!part || !m_models || !m_textures) return FALSE;
  BYTE head[kLODLandmarkHeadSize];
  if (!ReadExactly(*part, head, sizeof head)) return FALSE;
  // The record count is the little-endian word at byte 8 of the 12-byte head.
  const DWORD count = LoadLeU32(head + 8);
  // The records must fit the part before anything is allocated for them.
  if (count > part->GetLength() / kLODLandmarkRecordSize) return FALSE;
  std::vector<BYTE> records(static_cast<size_t>(count) * kLODLandmarkRecordSize);
  // With a count of zero the read is skipped, so the data pointer of an empty vector is never
  // passed.
  if (count != 0 && !ReadExactly(*part, records.data(), static_cast<DWORD>(records.size()))) return FALSE;
  m_objects.reserve(count);
  for (DWORD k = 0; k < count; ++k) {
    // Each 32-byte record holds the model index at 0, the texture index at 4, the position x, y, z
    // at 8, 12 and 16, and the three angles for Matrix34FromEuler at 20, 24 and 28.
    const BYTE* r = records.data() + static_cast<size_t>(k) * kLODLandmarkRecordSize;
    const DWORD model = LoadLeU32(r), texture = LoadLeU32(r + 4);
    D3DXMATRIX world;
    Matrix34FromEuler(&world, LoadLeF32(r + 20), LoadLeF32(r + 24), LoadLeF32(r + 28));
    // Positions are scaled by 100, and only x and z are shifted by the cell origin: a record x of
    // 1.5 with originX 6400 lands at 6550.
    world.m[3][0] = LoadLeF32(r + 8) * 100.0f + originX;
    world.m[3][1] = LoadLeF32(r + 12) * 100.0f;
    world.m[3][2] = LoadLeF32(r + 16) * 100.0f + originZ;
    world.m[3][3] = 1.0f;
    auto object = std::make_unique<SLODLandmarkObject>();
    C3DResource* data = m_models->GetModel(model);
    // A model missing from the set gives null model data rather than failing the load.
    object->SetModelData(data ? static_cast<CDXModelDataXVM2*>(data->CastTo(CDXModelDataXVM2::ms_typeID)) : nullptr);
    object->SetTexture(m_textures->GetTexture(texture), 0);
    object->SetWorldMatrix(world);
    object->modelValue = m_models->GetModelValue(model);
    m_objects.push_back(std::move(object));
  }
  return TRUE;
}

// CQSLODMap::Move calls this with the cell's own shift, so the landmarks stay on their terrain.
void CLODLandmarkList::Move(float dx, float dz) {
  for (auto& object : m_objects) object->Move(D3DXVECTOR4(dx, 0.0f, dz, 0.0f));
}

BOOL CLODLandmarkList::GetHeight(float x, float z, float* height) {
  STerrainHit hit;
  // The vertical segment runs from +1e7 down to -1e7 through (x, z), so the height is that of the
  // box face hit nearest the top.
  const STerrainSegment down{{x, 10000000.0f, z}, {x, -10000000.0f, z}};
  if (!RayCast(&hit, down)) return FALSE;
  if (height) *height = hit.point.y;
  return TRUE;
}

BOOL CLODLandmarkList::RayCast(STerrainHit* hit, const STerrainSegment& segment) {
  if (m_objects.empty()) return FALSE;
  const D3DXVECTOR3 along = segment.end - segment.start;
  // Of all the hits, the one nearest segment.start wins; the first hit is taken whatever its
  // distance.
  float best = std::sqrt(lodgeom::Dot(along, along));
  BOOL found = FALSE;
  for (const auto& object : m_objects) {
    const D3DXMATRIX& world = object->GetWorldMatrix();
    D3DXMATRIX inverse;
    // The rigid inverse carries the segment into the object's local frame, where its bounding box
    // is axis-aligned. The hit point and normal are carried back with the world matrix.
    MatrixInverseRigid(&inverse, world);
    auto toLocal = [&](const D3DXVECTOR3& p) {
      D3DXVECTOR3 out;
      D3DXVec3TransformCoord(&out, &p, &inverse);
      return out;
    };
    const STerrainSegment local{toLocal(segment.start), toLocal(segment.end)};
    D3DXVECTOR4 min, max;
    object->GetBoundingBox(&min, &max);
    const STerrainBox box = STerrainBox::FromMinMax(D3DXVECTOR3(min.x, min.y, min.z), D3DXVECTOR3(max.x, max.y, max.z));
    D3DXVECTOR3 point, normal;
    if (!box.IntersectSegmentFace(local, &point, &normal)) continue;
    D3DXVECTOR3 worldPoint, worldNormal;
    D3DXVec3TransformCoord(&worldPoint, &point, &world);
    D3DXVec3TransformNormal(&worldNormal, &normal, &world);
    const D3DXVECTOR3 d = worldPoint - segment.start;
    const float distance = std::sqrt(lodgeom::Dot(d, d));
    if (distance < best || !found) {
      best = distance;
      found = TRUE;
      if (hit) {
        hit->point = worldPoint;
        hit->normal = worldNormal;
        // Kind 2 marks a landmark hit; CLODMap::IntersectSegment sets 1 for terrain.
        hit->kind = 2;
      }
    }
  }
  return found;
}

// Each object is placed by a linear scan of the current list, and only pointers are stored.
void CLODLandmarkRenderer::Register(const CLODLandmarkList& list) {
  for (DWORD i = 0; i < list.GetCount(); ++i) {
    SLODLandmarkObject* object = list.GetObject(i);
    auto at = std::find_if(m_objects.begin(), m_objects.end(), [&](const SLODLandmarkObject* other) {
      return other->GetModelData() == object->GetModelData() ||
             std::less<const C3DResource*>()(other->GetTexture(), object->GetTexture());
    });
    m_objects.insert(at, object);
  }
}

void CLODLandmarkRenderer::ApplySinking(const SLODTerrainParams& params, const float eye[3]) {
  for (SLODLandmarkObject* object : m_objects) {
    const D3DXMATRIX& world = object->GetWorldMatrix();
    const float dx = world.m[3][0] - eye[0], dy = world.m[3][1] - eye[1], dz = world.m[3][2] - eye[2];
    const float sink = LandmarkSink(params, std::sqrt(dx * dx + dy * dy + dz * dz));
    if (sink == object->sinkOffset) continue;
    object->Move(D3DXVECTOR4(0.0f, sink - object->sinkOffset, 0.0f, 0.0f));
    object->sinkOffset = sink;
  }
}

void CLODLandmarkRenderer::UpdateVisibility(const CViewFrustum* frustum) {
  for (SLODLandmarkObject* object : m_objects) {
    if (!frustum) {
      object->visible = TRUE;
      continue;
    }
    D3DXVECTOR4 min, max;
    object->GetBoundingBox(&min, &max);
    object->visible = frustum->IsBoxVisible(object->GetWorldMatrix(), min, max) ? TRUE : FALSE;
  }
}

void CLODLandmarkRenderer::Render(CDX3DDevice* device) {
  if (!device) return;
  device->SetCullMode(D3DCULL_NONE);
  device->SetAlphaBlendEnable(FALSE);
  // Opaque parts of every visible object are drawn before any translucent part, so the blended
  // pass lies over the finished opaque one.
  RenderOpaque(device);
  device->SetAlphaBlendEnable(TRUE);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  RenderTranslucent(device);
}

void CLODLandmarkRenderer::RenderOpaque(CDX3DDevice* device) {
  if (!device) return;
  for (SLODLandmarkObject* object : m_objects) {
    if (object->visible) object->RenderOpaque(device);
  }
}

void CLODLandmarkRenderer::RenderTranslucent(CDX3DDevice* device) {
  if (!device) return;
  for (SLODLandmarkObject* object : m_objects) {
    if (object->visible) object->RenderTranslucent(device);
  }
}
