// The ground object manager of a land field: loads the field's ground object
// file (objects, their tree, their texture pack, the shared vertex and index
// buffers), receives the ground sections of the land field file (floor,
// walls, navigation mesh, occluders, guide areas, ground info, sway), keeps
// the sway clock, queues the visible objects for the renderers and answers
// the ground queries of the scene.
//
// The ground object file (data file 13 numbered 131072 + the land number),
// little-endian: a 52-byte header (version 1, field number, offsets and
// counts of the object table, object tree, texture pack, vertex and index
// buffer tables), 8-byte object table entries (offset, length), 28-byte tree
// nodes, the pack, 16-byte vertex buffer entries (offset, size, FVF, stride)
// and 8-byte index buffer entries (offset, size). Every offset, size and index
// is checked against the file and the arrays.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "land/FloorCollision.h"
#include "land/GroundObject.h"
#include "land/GroundTree.h"
#include "land/GuideArea.h"
#include "land/NavMesh.h"
#include "land/Occlusion.h"
#include "land/QSGroundInfo.h"
#include "land/WallCollision.h"
#include "render/DXDeviceMemory.h"

class CDX3DDevice;
class CViewFrustum;
class I3DObjectRenderer;

inline constexpr DWORD kGroundObjectFileVersion = 1;
inline constexpr DWORD kGroundObjectFileHeaderSize = 52;
inline constexpr int kGroundObjectFileBase = 131072;

struct SGroundObjectFileHeader {
  DWORD reserved0 = 0;
  DWORD version = 0;
  DWORD fieldNumber = 0;
  DWORD objectTableOffset = 0, objectCount = 0;
  DWORD treeOffset = 0, treeNodeCount = 0;
  DWORD packOffset = 0, packLength = 0;
  DWORD vertexTableOffset = 0, vertexBufferCount = 0;
  DWORD indexTableOffset = 0, indexBufferCount = 0;
};
BOOL ReadGroundObjectFileHeader(IFile& file, SGroundObjectFileHeader& out);

struct SGroundVertexBuffer {
  IDirect3DVertexBuffer9* buffer = nullptr;
  DWORD fvf = 0;
  DWORD stride = 0;
  DWORD size = 0;
};
struct SGroundIndexBuffer {
  IDirect3DIndexBuffer9* buffer = nullptr;
  DWORD size = 0;
};

class CGroundDeviceResource : public CDXDeviceMemory, public IGroundObjectResources {
 public:
  CGroundDeviceResource() = default;
  ~CGroundDeviceResource() override;

  // Releases the buffers (default pool).
  void OnLostDevice(CDX3DDevice* device) override;
  // Re-reads the buffers from the kept path. A file that cannot be read
  // leaves the buffers empty (their records are skipped) and the reset
  // succeeds; a buffer that cannot be created or filled fails it.
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  BOOL LoadResources(CDX3DDevice* device, const SGroundObjectFileHeader& header, DWORD textureOptions, int textureSize,
                     IFile& file, const std::string& path);
  // Reads both buffer tables and creates and fills the buffers.
  BOOL CreateBuffers(CDX3DDevice* device, const SGroundObjectFileHeader& header, IFile& file);

  // IGroundObjectResources
  DWORD GetTextureCount() const override { return DWORD(m_textures.size()); }
  DWORD GetVertexBufferCount() const override { return DWORD(m_vertexBuffers.size()); }
  DWORD GetIndexBufferCount() const override { return DWORD(m_indexBuffers.size()); }
  DWORD GetVertexBufferSize(DWORD index) const override;
  DWORD GetVertexBufferStride(DWORD index) const override;
  DWORD GetIndexBufferSize(DWORD index) const override;
  bool SetVertexBuffer(CDX3DDevice* device, DWORD index) override;
  bool SetIndexBuffer(CDX3DDevice* device, DWORD index) override;
  void SetStageTexture(CDX3DDevice* device, DWORD stage, DWORD index) override;
  int GetTextureSize() const override { return m_textureSize; }
  bool IsSwayEnabled() const override { return m_sway; }

  void SetSwayEnabled(bool on) { m_sway = on; }
  void SetTextureSize(int size) { m_textureSize = size; }
  const std::vector<IDirect3DTexture9*>& GetTextures() const { return m_textures; }
  const std::vector<SGroundVertexBuffer>& GetVertexBuffers() const { return m_vertexBuffers; }
  const std::vector<SGroundIndexBuffer>& GetIndexBuffers() const { return m_indexBuffers; }

 private:
  void ReleaseBuffers();

  CDX3DDevice* m_device = nullptr;
  std::vector<IDirect3DTexture9*> m_textures;
  std::vector<SGroundVertexBuffer> m_vertexBuffers;
  std::vector<SGroundIndexBuffer> m_indexBuffers;
  std::string m_path;
  DWORD m_textureOptions = 0;
  int m_textureSize = 0;
  bool m_sway = true;
};

class CGroundObjectManager {
 public:
  CGroundObjectManager();
  ~CGroundObjectManager();
  CGroundObjectManager(const CGroundObjectManager&) = delete;
  CGroundObjectManager& operator=(const CGroundObjectManager&) = delete;

  // Loads the ground object file at `path` for land number n: FALSE on a
  // missing file, a wrong version or field number, any object that fails, a
  // bad tree, a failed texture pack or buffer.
  BOOL Load(CDX3DDevice* device, int n, DWORD textureOptions, int textureSize, const char* path);
  // The objects and the tree only (no device): what Load does before the
  // resources. The objects' resource numbers are checked by Load afterwards.
  BOOL LoadObjects(IFile& file, const SGroundObjectFileHeader& header);
  // How many table entries the last LoadObjects handed to an object's load
  // (the work a file can ask for).
  DWORD EntriesParsed() const { return m_entriesParsed; }
  // The ground sections of the land field file; FALSE when a present
  // section is malformed.
  BOOL LoadFieldSections(const SLandFieldHeader& header, IFile& file);

  void Update(float dt);
  void AddToRenderer(CDX3DDevice* device, I3DObjectRenderer* renderer);
  void AddRefractionToRenderer(CDX3DDevice* device, I3DObjectRenderer* renderer);
  // The tree walk on explicit view data: every object whose node survives
  // the frustum and the occluders goes to `visit`.
  void WalkTree(const CViewFrustum& frustum, const std::vector<COcclusion*>& occluders, bool refraction,
                const std::function<void(CQSGroundObject*)>& visit);
  void DrawShadowReceivers(CDX3DDevice* device, const D3DXVECTOR4& centre);
  // The objects whose tree boxes overlap centre +- 500.
  void CollectShadowReceivers(const D3DXVECTOR4& centre, std::vector<CQSGroundObject*>& out) const;

  float GetHeight(float x, float z) const;
  void GetGroundInfo(float x, float z, SGroundInfo& info) const;
  // ray[0], ray[1]: start and end; mode 1 floor and grid, 2 also walls, 3
  // also walls but a hit that is not of kind 0 counts as none.
  BOOL RayTest(const D3DXVECTOR4 ray[2], int mode, SGroundHit& hit) const;
  BOOL SweepHits(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c);
  BOOL FindArea(float x, float z, SGuideArea& out) const { return m_guideAreas.FindArea(x, z, out); }

  CGroundDeviceResource& GetDeviceResources() { return m_resources; }
  CNavMesh& GetNavMesh() { return m_navMesh; }
  CFloorCollisionWithInfo& GetFloor() { return m_floor; }
  CWallCollision& GetWalls() { return m_walls; }
  COcclusionSet& GetOccluders() { return m_occluders; }
  CGuideAreaSet& GetGuideAreas() { return m_guideAreas; }
  CQSGroundInfo* GetGroundInfo() const { return m_groundInfo.get(); }
  SSwayClock& GetSwayClock() { return *m_clock; }
  const std::vector<std::unique_ptr<CQSGroundObject>>& GetObjects() const { return m_objects; }
  const std::vector<SGroundTreeNode>& GetTree() const { return m_tree; }

 private:
  void Walk(const CViewFrustum& frustum, DWORD node, bool testFrustum, const std::vector<COcclusion*>& occluders,
            bool refraction, const std::function<void(CQSGroundObject*)>& visit);
  void ClearObjects();

  CGroundDeviceResource m_resources;
  std::vector<std::unique_ptr<CQSGroundObject>> m_objects;
  std::vector<SGroundTreeNode> m_tree;
  std::unique_ptr<CQSGroundInfo> m_groundInfo;
  CFloorCollisionWithInfo m_floor;
  CWallCollision m_walls;
  CNavMesh m_navMesh;
  COcclusionSet m_occluders;
  CGuideAreaSet m_guideAreas;
  std::unique_ptr<SSwayClock> m_clock;
  DWORD m_entriesParsed = 0;
};

// The number of town n's file in the family of data file 13 that starts at
// `base`: base + n. The land number comes from the map data; a sum past the
// top of int goes round (modulo 2^32) as it always has, naming a file that
// is not there.
int LandFileNumber(int base, int n);
// The path of data file 13 for the land field (65536 + n) and the ground
// objects (131072 + n).
std::string GetLandFieldFilePath(int n);
std::string GetGroundObjectFilePath(int n);
