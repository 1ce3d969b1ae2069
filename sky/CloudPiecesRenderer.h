// CCloudPiecesRenderer: the device object behind cloud pieces. It owns a
// cloud texture sheet and a vertex buffer of piece triangles (two per
// piece), picks a lighting mode from the device and draws the buffer
// normally or as a depth mask (only depth changes, where the sheet's alpha
// passes a reference; the sun and its flare are then hidden behind clouds).
//
// Modes: 0 plain (texture x vertex colour); 1 and 2 bump-lit: the sheet's
// RGB is a normal map, the vertex specular colour carries a light vector,
// and the colour becomes diffuse + lightColour x (normal . light) in three
// stages (1) or two with a multiply-add (2). Writers fill the buffer between
// Lock and Unlock through GetWriteTriangles and Advance, which refuse what
// does not fit.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "render/DXDeviceMemory.h"
#include "sky/CloudLighting.h"

class CDX3DDevice;
class CDXTexture;
class CTextureCreator;
class IFile;

inline constexpr int kCloudModePlain = 0;
inline constexpr int kCloudModeBump3 = 1;  // three stages
inline constexpr int kCloudModeBump2 = 2;  // two stages with multiply-add

// The largest piece count a data file may ask for; larger counts are cut.
inline constexpr int kMaxCloudPieces = 4096;
// A piece count read from a file: 0 when negative, at most kMaxCloudPieces.
DWORD ClampCloudPieceCount(int count);

struct SCloudVertex {
  float x, y, z;
  DWORD diffuse;
  float u, v;
};
struct SCloudBumpVertex {
  float x, y, z;
  DWORD diffuse;
  DWORD specular;  // the encoded light vector
  float u, v;
};
static_assert(sizeof(SCloudVertex) == 24 && sizeof(SCloudBumpVertex) == 28);
inline constexpr DWORD kCloudFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
inline constexpr DWORD kCloudBumpFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

class CCloudPiecesRenderer : public CDXDeviceMemory {
 public:
  CCloudPiecesRenderer() = default;
  ~CCloudPiecesRenderer() override;
  CCloudPiecesRenderer(const CCloudPiecesRenderer&) = delete;
  CCloudPiecesRenderer& operator=(const CCloudPiecesRenderer&) = delete;

  void OnLostDevice(CDX3DDevice* device) override;
  // Re-creates the buffer and refills it through Fill.
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;
  // Writes what a static buffer holds; nothing in the base.
  virtual void Fill(CDX3DDevice* device);

  // The mode for a device: 0 without bumpWanted; else 2 with the
  // multiply-add operation, 1 with at least three blend stages, 0 otherwise.
  static int ChooseMode(const D3DCAPS9& caps, BOOL bumpWanted);

  // Opens `path` as a "PRES" pack and initialises from entry entryIndex
  // (clamped to the pack's entries). FALSE when the file cannot be opened,
  // is not a well-formed pack, has no entries, or Init fails.
  BOOL LoadFromPack(CDX3DDevice* device, CTextureCreator* creator, DWORD capacity, SCloudLighting* lighting,
                    const char* path, int entryIndex, BOOL dynamic);
  // Stores the settings, picks the mode, creates the buffer and reads the
  // sheet from the "CDPT" chunk at chunkOffset of `file`, which must lie
  // inside the entry [chunkOffset, chunkOffset + chunkLength). TRUE when the
  // sheet's texture exists.
  BOOL Init(CDX3DDevice* device, CTextureCreator* creator, DWORD capacity, SCloudLighting* lighting, IFile& file,
            DWORD chunkOffset, DWORD chunkLength, BOOL dynamic);
  void SetMode(CDX3DDevice* device, BOOL bumpWanted);
  BOOL CreateBuffer(CDX3DDevice* device);
  // Drops the old texture (sheet back to 1 x 1) and reads the chunk; TRUE
  // when a texture exists.
  BOOL ReadSheet(IFile& file, DWORD chunkOffset, DWORD chunkLength, CTextureCreator* creator);

  // Writing: Lock empties the written count and locks the whole buffer
  // (with discard when dynamic).
  BOOL Lock();
  void Unlock();
  // The next free triangle's first vertex for `n` more triangles in the
  // given layout (bump: the bump vertex, else the plain one); null when not
  // locked, when the layout is not the mode's, or when they do not fit.
  void* GetWriteTriangles(DWORD n, BOOL bumpLayout);
  // Counts n more written triangles when they fit.
  void Advance(DWORD n);

  // Draws the written triangles with the current camera.
  void Render(CDX3DDevice* device);
  // The same triangles into the depth buffer only, where the sheet's alpha
  // times the vertex alpha is above alphaReference.
  void RenderDepthMask(CDX3DDevice* device, float alphaReference);

  int GetMode() const { return m_mode; }
  BOOL IsBumpMode() const { return m_mode != kCloudModePlain; }
  unsigned long long GetCapacity() const { return m_capacity; }
  DWORD GetWrittenTriangles() const { return m_writtenTriangles; }
  DWORD GetColumns() const { return m_columns; }
  DWORD GetRows() const { return m_rows; }
  DWORD GetTileCount() const { return m_columns * m_rows; }
  SCloudTile GetTile(DWORD tile) const { return GetCloudTile(m_columns, m_rows, tile); }
  BOOL HasTexture() const { return m_texture != nullptr; }
  BOOL HasBuffer() const { return m_vertexBuffer != nullptr; }
  BOOL IsDynamic() const { return m_dynamic; }
  BOOL IsLocked() const { return m_lockPointer != nullptr; }
  const SCloudLighting* GetLighting() const { return m_lighting; }
  DWORD GetVertexSize() const { return IsBumpMode() ? sizeof(SCloudBumpVertex) : sizeof(SCloudVertex); }

 protected:
  void ReleaseBuffer();
  void ReleaseTexture();
  // World matrix of the draw: identity for world-space (dynamic) vertices,
  // the eye's x and z for eye-relative (static) ones.
  void SetDrawWorld(CDX3DDevice* device) const;

  SCloudLighting* m_lighting = nullptr;
  CDXTexture* m_texture = nullptr;
  DWORD m_columns = 1;
  DWORD m_rows = 1;
  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  BOOL m_dynamic = 1;
  BYTE* m_lockPointer = nullptr;
  DWORD m_writtenTriangles = 0;
  unsigned long long m_capacity = 0;  // triangles
  int m_mode = kCloudModePlain;
  CDX3DDevice* m_device = nullptr;  // the device the buffer was made on
};
