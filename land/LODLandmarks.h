// The landmarks standing on the LOD terrain's cells (buildings, towers,
// trees): a cell's list read from its part, with height and segment queries
// against the objects' bounding boxes, the sinking of distant landmarks
// towards the horizon in step with the terrain, and the draw order that
// groups them by model and texture.
#pragma once

#include <memory>
#include <vector>

#include "land/LODMap.h"
#include "land/LODTypes.h"
#include "render/ModelObject.h"

class CDX3DDevice;
class CViewFrustum;

inline constexpr DWORD kLODLandmarkHeadSize = 12;
inline constexpr DWORD kLODLandmarkRecordSize = 32;

// One landmark: the model object, the model value of its model (its kind),
// whether it passed this frame's frustum test, and the y offset it is sunk by.
struct alignas(16) SLODLandmarkObject : public CModelObject {
  DWORD modelValue = 0;
  BOOL visible = FALSE;
  float sinkOffset = 0.0f;
};

// The y offset of a landmark `distance` from the eye: 0 before the horizon
// start, the full horizon depth (downwards) from its end, d^4 in between.
float LandmarkSink(const SLODTerrainParams& params, float distance);

// The landmarks of one cell.
class CLODLandmarkList : public ILODLandmarkList {
 public:
  CLODLandmarkList() = default;
  ~CLODLandmarkList() override { Clear(); }

  void Bind(CLODModelSet* models, CLODPartSet* textures) override;
  // Reads the landmark block at the stream's position; fails unless bound,
  // for a count the part cannot hold, or a block that ends early (the list
  // is empty then).
  BOOL Load(IFile* part, float originX, float originZ) override;
  void Move(float dx, float dz) override;
  BOOL GetHeight(float x, float z, float* height) override;
  BOOL RayCast(STerrainHit* hit, const STerrainSegment& segment) override;
  void Clear();

  // Places one more landmark (the list owns it).
  void Add(std::unique_ptr<SLODLandmarkObject> object) { m_objects.push_back(std::move(object)); }
  DWORD GetCount() const { return static_cast<DWORD>(m_objects.size()); }
  SLODLandmarkObject* GetObject(DWORD i) const { return i < m_objects.size() ? m_objects[i].get() : nullptr; }

 private:
  std::vector<std::unique_ptr<SLODLandmarkObject>> m_objects;
  CLODModelSet* m_models = nullptr;
  CLODPartSet* m_textures = nullptr;
};

// The landmarks of all loaded cells in draw order.
class CLODLandmarkRenderer {
 public:
  // Inserts every object of the list: before the first listed object with
  // the same model data or whose texture orders below its own, else at the
  // end; objects of one model stay together, textures are grouped.
  void Register(const CLODLandmarkList& list);
  void Reset() { m_objects.clear(); }
  // Sinks every object by its distance from `eye` (moving it only when its
  // offset changes).
  void ApplySinking(const SLODTerrainParams& params, const float eye[3]);
  // Marks each object visible when its box under its world matrix meets
  // the frustum; without a frustum every object is visible.
  void UpdateVisibility(const CViewFrustum* frustum);
  // Culling off; the opaque parts unblended, then the translucent parts
  // blended by source alpha.
  void Render(CDX3DDevice* device);
  void RenderOpaque(CDX3DDevice* device);
  void RenderTranslucent(CDX3DDevice* device);
  const std::vector<SLODLandmarkObject*>& Objects() const { return m_objects; }

 private:
  std::vector<SLODLandmarkObject*> m_objects;
};
