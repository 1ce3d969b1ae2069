// CBeachWave: the white surf lines that run up the coast and back. It keeps
// one strip of waves per shore segment of the terrain near the camera,
// spawns waves on each strip every two seconds, ages every wave over five
// seconds, and writes one textured quad per wave into a dynamic vertex
// buffer, which the sea scene draws into the ocean's surface-effect texture
// (the ocean shows it as foam).
#pragma once

#include <memory>
#include <vector>

#include "land/LODCell.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/DXDeviceMemory.h"

class CDX3DDevice;
class CDXTexture;
class CQSLODTerrain;
class IFile;
struct IDirect3DVertexBuffer9;

// Where the shore lies: the terrain's visible cells, each cell's shore
// segments near a point, and a segment's shore spans at a water height.
// Cells and segments are identities that stay the same while they exist.
class IShoreSource {
 public:
  virtual ~IShoreSource() = default;
  virtual void GetCells(std::vector<const void*>* cells) = 0;
  virtual void GetSegments(const void* cell, const D3DXVECTOR4& point, float range,
                           std::vector<const void*>* segments) = 0;
  virtual void GetSpans(const void* cell, const void* segment, float waterHeight, std::vector<SLODSegment>* spans) = 0;
};

// The LOD terrain's shore: its loaded cells, their patches within range
// that cross the water, and a patch's coastline.
class CLODShoreSource final : public IShoreSource {
 public:
  explicit CLODShoreSource(CQSLODTerrain* terrain) : m_terrain(terrain) {}
  void GetCells(std::vector<const void*>* cells) override;
  void GetSegments(const void* cell, const D3DXVECTOR4& point, float range,
                   std::vector<const void*>* segments) override;
  void GetSpans(const void* cell, const void* segment, float waterHeight, std::vector<SLODSegment>* spans) override;

 private:
  CQSLODTerrain* m_terrain;
};

class CBeachWave : public CDXDeviceMemory {
 public:
  static constexpr int kCapacity = 1000;  // quads
  static constexpr float kGatherRange = 200000.0f;
  static constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  static constexpr UINT kStride = 24;
  static constexpr UINT kQuadBytes = 6 * kStride;
  static constexpr float kSpawnPeriod = 2.0f;  // seconds
  static constexpr float kAgeRate = 0.2f;      // phase per second: five seconds a wave

  // One wave: where its quad starts, its extent along the shore, its push
  // across it (length 1200), its age (0 to 1) and the half of the texture
  // it shows.
  struct SWave {
    float startZ = 0.0f, startX = 0.0f;
    float extentZ = 0.0f, extentX = 0.0f;
    float pushZ = 0.0f, pushX = 0.0f;
    float phase = 0.0f;
    int half = 0;
  };
  struct SStrip {
    const void* cell = nullptr;
    const void* segment = nullptr;
    float spawnTimer = 0.0f;
    std::vector<SWave> waves;
  };
  struct SVertex {
    float x, y, z;
    D3DCOLOR color;
    float u, v;
  };

  CBeachWave() = default;
  ~CBeachWave() override;
  CBeachWave(const CBeachWave&) = delete;
  CBeachWave& operator=(const CBeachWave&) = delete;

  // Loads the wave texture (data file 31) and makes the vertex buffer;
  // FALSE when the file, the texture or the buffer fails.
  BOOL Create(CDX3DDevice* device);
  // The same with the texture's file given (tests).
  BOOL Create(CDX3DDevice* device, IFile* textureFile);
  void Update(float dt) { m_time += dt; }
  // Ages the strips by the time since the last build, follows the shore
  // near `eye` and fills the vertex buffer. `enabled` is the beach-wave
  // setting; nothing is built without it, the shore or the buffer.
  void Build(const D3DXVECTOR4& eye, IShoreSource* shore, float waterHeight, BOOL enabled);
  void Render(CDX3DDevice* device);

  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  // The waves a span of this length gets: one per piece of about 2400,
  // one up to a count of two pieces, at most kCapacity.
  static int WaveCountForSpan(float length);
  // The near and far alphas of a wave at a phase (0 to 1).
  static void QuadAlphas(float phase, float* nearAlpha, float* farAlpha);
  // A wave on the span from p0 to p1; FALSE for a span without horizontal
  // length. `randomPhase` gives it a random age, else 0.
  static BOOL MakeWave(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, BOOL randomPhase, SWave* wave);
  // The six vertices of a wave's quad; FALSE (nothing written) when its
  // near alpha is 0.
  static BOOL MakeQuad(const SWave& wave, SVertex out[6]);

  int GetQuadCount() const { return m_quadCount; }
  const std::vector<SStrip>& GetStrips() const { return m_strips; }
  std::vector<SStrip>& Strips() { return m_strips; }
  float GetAccumulatedTime() const { return m_time; }
  BOOL HasBuffer() const { return m_buffer != nullptr; }
  BOOL HasTexture() const { return m_texture != nullptr; }

 private:
  BOOL CreateBuffer(CDX3DDevice* device);
  void ReleaseBuffer();
  void ReleaseAll();
  void Spawn(SStrip& strip, IShoreSource* shore, float waterHeight, BOOL randomPhase);
  void Advance(SStrip& strip, IShoreSource* shore, float waterHeight, float t);

  IDirect3DVertexBuffer9* m_buffer = nullptr;
  CDXTexture* m_texture = nullptr;
  CDX3DDevice* m_device = nullptr;
  std::vector<SStrip> m_strips;
  int m_quadCount = 0;
  float m_time = 0.0f;
};
