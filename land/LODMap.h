// One world cell of the LOD terrain: a square power-of-two grid of patches
// with its corner vertices, a quadtree over the patches for visibility and
// segment queries, links to the patches of the neighbouring cells, a colour
// palette for procedural detail and a renderer that sorts the visible patches
// by texture for batched drawing.
#pragma once

#include <memory>
#include <vector>

#include "core/3DResource.h"
#include "core/File.h"
#include "land/LODCell.h"
#include "render/DXDeviceMemory.h"

class CDX3DDevice;
struct IDirect3DIndexBuffer9;
struct IDirect3DVertexBuffer9;
class CLODMap;
class CLODRenderBuffer;
class CLODModelSet;
class CLODPartSet;

// One detail layer of a patch to draw.
struct SLODRenderCover {
  const CLODCell* patch = nullptr;
  int layer = 0;
};

// Sorts a cell's visible patches by texture slot and writes them into the
// terrain's buffers.
class CLODMapRenderer {
 public:
  struct TextureEntry {
    C3DResource* texture = nullptr;  // borrowed from the terrain's texture list
    DWORD slot = 0;
    DWORD id = 0;
  };
  struct SlotEntry {
    std::vector<const CLODCell*> base;
    std::vector<SLODRenderCover> layers;
    DWORD baseVertices = 0, layerVertices = 0, baseIndices = 0, layerIndices = 0;
  };

  explicit CLODMapRenderer(const CLODMap* owner) : m_owner(owner) {}

  // `textureCount` texture entries and largestSlot + 1 empty slots.
  BOOL Create(DWORD textureCount, DWORD largestSlot);
  void Clear();
  // Queues a visible patch: its base in the slot of its texture, each layer
  // in the slot of the layer's texture. Texture numbers outside the table
  // are not drawn.
  void AddPatch(const CLODCell* patch);
  // Appends the base patches of every texture entry with this id while the
  // free room (updated) holds the slot's totals. Indices are based at the
  // running vertex count.
  void AppendBase(DWORD textureId, const STerrainVertexPool& pool, SLODOutputVertex* vertices, DWORD* vertexCount,
                  WORD* indices, DWORD* indexCount, DWORD* freeVertices, DWORD* freeIndices) const;
  // Appends the detail layers of texture entry `entry`'s slot; false when
  // they do not fit the free room. Counts start at 0 (one batch per entry).
  BOOL AppendLayers(DWORD entry, const STerrainVertexPool& pool, SLODOutputVertex* vertices, DWORD* vertexCount,
                    WORD* indices, DWORD* indexCount, DWORD freeVertices, DWORD freeIndices) const;
  // Draws the detail layers of every texture entry, the last first, one
  // batch each into `buffer`; fails without entries or device buffers, or
  // when a lock is refused (which ends the buffer's rebuild).
  BOOL DrawLayers(CDX3DDevice* device, const STerrainVertexPool& pool, CLODRenderBuffer* buffer) const;

  std::vector<TextureEntry>& Textures() { return m_textures; }
  const std::vector<TextureEntry>& Textures() const { return m_textures; }
  const std::vector<SlotEntry>& Slots() const { return m_slots; }

 private:
  const SlotEntry* SlotOf(BYTE textureNumber) const;
  SlotEntry* SlotOf(BYTE textureNumber);
  void AppendPatch(const CLODCell* patch, int layer, const STerrainVertexPool& pool, SLODOutputVertex* vertices,
                   DWORD* vertexCount, WORD* indices, DWORD* indexCount) const;

  const CLODMap* m_owner;
  std::vector<TextureEntry> m_textures;
  std::vector<SlotEntry> m_slots;
};

// Per-corner visibility state of the current frame.
struct SLODCornerState {
  BYTE flags = 0;  // bit 0: codes computed this frame
  BYTE lowCode = 0;
  BYTE highCode = 0;
};

// Node states of the visibility quadtree.
inline constexpr BYTE kLODNodeOutside = 0x01;
inline constexpr BYTE kLODNodeInside = 0x02;
inline constexpr BYTE kLODNodeCrossing = 0x04;
inline constexpr BYTE kLODNodeFresh = 0x09;

class CLODMap {
 public:
  explicit CLODMap(const SLODTerrainParams* params);
  virtual ~CLODMap();
  CLODMap(const CLODMap&) = delete;
  CLODMap& operator=(const CLODMap&) = delete;

  const SLODTerrainParams* Params() const { return m_params; }

  // Empties the cell and gives it its shape; the patch grid must be square
  // with a power-of-two side (the quadtree's shape), else 0.
  BOOL Setup(float originX, float originZ, DWORD columns, DWORD rows, float patchSizeX, float patchSizeZ);
  // Drops everything (patches, corners, renderer, quadtree); no pool work.
  void Empty();

  // The cell's own height (patch grid and corner vertices).
  virtual BOOL GetHeight(float x, float z, float* height, const STerrainVertexPool& pool) const;
  // The first terrain hit in quadtree order (nearest quadrant first); kind 1.
  virtual BOOL IntersectSegment(STerrainHit* hit, const STerrainVertexPool& pool, const STerrainSegment& segment) const;
  // Moves the origin, corner vertices and patches.
  virtual void Move(float dx, float dz);

  BOOL Contains(float x, float z) const;
  void LinkPatch(int col, int row);
  // Links the border patches with those of the eight neighbouring cells
  // (north = previous row); any may be null or of another grid size.
  void LinkNeighbourCells(CLODMap* nw, CLODMap* n, CLODMap* ne, CLODMap* w, CLODMap* e, CLODMap* sw, CLODMap* s,
                          CLODMap* se);
  BOOL BuildQuadtree();
  void UpdateVisibility(const CCustomMatrix44& viewProjectionTransposed);
  BOOL UpdateLOD(const float eye[3], STerrainVertexPool& pool);
  void PrepareDraw(STerrainVertexPool& pool, const float eye[3]);
  void CollectPatchesNear(const D3DXVECTOR3& point, float radius, std::vector<CLODCell*>* list);
  // Coastline of every patch at the water level.
  int CollectCoastSegments(std::vector<SLODSegment>* list, float waterLevel, const STerrainVertexPool& pool) const;
  // Returns every patch to level 0 and its vertices to the pool, cuts the
  // links into other cells and frees the arrays.
  void Unload(STerrainVertexPool& pool);

  CLODCell* PatchAt(int col, int row);
  const CLODCell* PatchAt(int col, int row) const;
  BYTE NodeByte(int c0, int r0, int c1, int r1) const;

  // The record the cell loader fills.
  std::unique_ptr<CLODMapRenderer> renderer;
  std::vector<CLODCell> patches;
  std::vector<int> patchGrid;  // col + row x columns; -1 = no patch
  float originX = 0.0f, originZ = 0.0f;
  float patchSizeX = 0.0f, patchSizeZ = 0.0f;
  DWORD columns = 0, rows = 0;
  DWORD cornerColumns = 0, cornerRows = 0;
  CRandomPalette palette;
  std::vector<BYTE> quadtree;
  std::vector<SLODCornerState> cornerStates;
  float lowestHeight = 0.0f, highestHeight = 0.0f;
  std::vector<STerrainVertex> cornerVertices;

 private:
  int NodeIndex(int c0, int r0, int c1, int r1) const;
  bool AnyPatch(int c0, int r0, int c1, int r1) const;
  void FillNode(int c0, int r0, int c1, int r1);
  const SLODCornerState& CornerCodes(int a, int b, const CCustomMatrix44& m);
  void VisitNode(int c0, int r0, int c1, int r1, BYTE f, const CCustomMatrix44& m);
  bool PatchHit(STerrainHit* hit, const STerrainVertexPool& pool, const STerrainSegment& segment, int col,
                int row) const;
  BOOL WalkNode(STerrainHit* hit, const STerrainVertexPool& pool, const STerrainSegment& segment, int c0, int r0,
                int c1, int r1) const;
  void CutLinksToOtherCells();

  const SLODTerrainParams* m_params;
};

// The cell's landmark list (the objects standing on the cell), read after the
// terrain record of the cell's part.
class ILODLandmarkList {
 public:
  virtual ~ILODLandmarkList() = default;
  virtual void Bind(CLODModelSet* models, CLODPartSet* textures) = 0;
  virtual BOOL Load(IFile* part, float originX, float originZ) = 0;
  virtual void Move(float dx, float dz) = 0;
  virtual BOOL GetHeight(float x, float z, float* height) = 0;
  // The landmark hit nearest the segment's start; kind 2.
  virtual BOOL RayCast(STerrainHit* hit, const STerrainSegment& segment) = 0;
};

// The corner grid mesh of a cell: one position per corner (12 bytes), drawn
// as one indexed triangle strip that snakes along the corner rows.
inline constexpr DWORD kLODGridVertexFVF = 0x002;  // position only
inline constexpr UINT kLODGridVertexStride = 12;

// The terrain's cell: the terrain of CLODMap with the cell's landmarks and
// its corner height grid, whose mesh lives in device buffers. The terrain
// hands device loss, reset and release on to its cells.
class CQSLODMap : public CLODMap, public CDXDeviceMemory {
 public:
  CQSLODMap(const SLODTerrainParams* params, std::unique_ptr<ILODLandmarkList> landmarks);
  ~CQSLODMap() override;

  BOOL GetHeight(float x, float z, float* height, const STerrainVertexPool& pool) const override;
  BOOL IntersectSegment(STerrainHit* hit, const STerrainVertexPool& pool,
                        const STerrainSegment& segment) const override;
  // Also moves the landmarks and the grid mesh's vertices.
  void Move(float dx, float dz) override;

  // Drops the grid mesh and the corner heights; with records, stores height
  // x 100 of every corner record (20 bytes each, corner order) and builds
  // the grid mesh on `device` (without a device the heights stay in memory
  // only). 0 when the count is not the cell's corner count or the mesh
  // cannot be built.
  BOOL SetCornerHeights(CDX3DDevice* device, const BYTE* cornerRecords, size_t count);
  // (Re)creates the grid buffers from the corner heights; 1 without
  // heights. 0 when the device refuses a buffer or its lock, or when the
  // corners exceed what 16-bit indices address.
  BOOL BuildGridMesh(CDX3DDevice* device);
  // Draws the grid mesh as one indexed triangle strip (position only); 0
  // without the mesh or when the draw fails. The caller sets the world
  // matrix and states.
  BOOL DrawGridMesh(CDX3DDevice* device) const;
  void ReleaseGridMesh();

  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  ILODLandmarkList* Landmarks() const { return m_landmarks.get(); }
  const std::vector<float>& CornerHeights() const { return m_cornerHeights; }
  BOOL HasGridMesh() const { return m_gridVertices != nullptr && m_gridIndices != nullptr; }
  IDirect3DVertexBuffer9* GridVertexBuffer() const { return m_gridVertices; }
  IDirect3DIndexBuffer9* GridIndexBuffer() const { return m_gridIndices; }
  // Sizes of the mesh of the current corner grid.
  DWORD GridVertexCount() const { return cornerColumns * cornerRows; }
  DWORD GridIndexCount() const { return rows * (2 * columns + 1) + 1; }
  DWORD GridTriangleCount() const { return GridIndexCount() - 2; }

 private:
  BOOL WriteGridVertices();

  std::unique_ptr<ILODLandmarkList> m_landmarks;
  std::vector<float> m_cornerHeights;
  IDirect3DVertexBuffer9* m_gridVertices = nullptr;
  IDirect3DIndexBuffer9* m_gridIndices = nullptr;
};
