// Rain and snow particles in a box around the player. A particle set keeps a
// fixed number of slots; the live share follows an intensity (0 to 1). Live
// particles fall with the set's own speed, drift with the wind (each between
// once and twice the wind, by its own phase), follow the box when the player
// moves, reappear on the opposite side when they leave the box, and die
// below the floor. Every frame the visible ones are written into a dynamic
// vertex buffer: rain as line streaks that fade out toward their tail, snow
// as textured quads stretched along their motion on the screen. Both fade
// out near the box's sides, top and floor.
#pragma once

#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/DXDeviceMemory.h"

class C3DResource;
class CDX3DDevice;
class IResourceCreator;

struct SFallParticleParams {
  int count;         // particle slots
  float size;        // rain streak length; snow flake size
  float halfExtent;  // half width of the box around the centre, in x and z
  float edgeFade;    // width of the fade band inside the box's sides
  float fallSpeed;   // downward speed per second
  float windFactor;  // horizontal speed per m/s of wind
  float top;         // top of the box above the centre
  float topFade;     // height above which particles fade out toward `top`
  float bottomFade;  // height below which particles fade out toward `floor`
  float floor;       // height at which particles die
};
static_assert(sizeof(SFallParticleParams) == 40);

// The values the manager gives its two sets.
SFallParticleParams RainParams();
SFallParticleParams SnowParams();

struct SFallParticle {
  float x, y, z, w;  // world position; w carried along
  int alive;         // 1 alive, 0 free
  float phase;       // 0..1, drawn once at creation
};

// Vertex layouts of the two sets.
struct SRainVertex {
  float x, y, z;
  DWORD colour;
};
struct SSnowVertex {
  float x, y, z;
  DWORD colour;
  float u, v;
};
inline constexpr DWORD kRainFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
inline constexpr DWORD kSnowFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class CFallParticle : public CDXDeviceMemory {
 public:
  CFallParticle() = default;
  ~CFallParticle() override;
  CFallParticle(const CFallParticle&) = delete;
  CFallParticle& operator=(const CFallParticle&) = delete;

  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;
  // Frees the particles and the vertex buffer.
  virtual void Release();
  // The set's vertex buffer; the base has none and succeeds.
  virtual BOOL CreateBuffer(CDX3DDevice* device);
  // Writes the visible particles into the buffer (drawCount); the base
  // writes nothing.
  virtual void Fill(CDX3DDevice* device, const D3DXVECTOR4& frameDisplacement);
  // Draws what the last fill wrote; the base draws nothing.
  virtual void Draw(CDX3DDevice* device);

  // Releases what exists, then takes the parameters and `count` free slots
  // (phase = rand / 32767 each) and makes the buffer. FALSE for a fall speed
  // of 0, a negative count or a failed buffer.
  BOOL Create(CDX3DDevice* device, const SFallParticleParams& params);
  // Refills the box around `centre` at once: trunc(intensity x count) slots
  // alive, spread through the box, the others free.
  void Reset(const D3DXVECTOR4& centre, float intensity);
  // One simulation step (see FallParticle.cpp).
  void Update(float dt, const D3DXVECTOR4& centre, const float* windDirection, float windSpeed, float intensity);
  // drawCount = 0, then the fill when anything lives.
  void Prepare(CDX3DDevice* device);
  // How long a particle lives: the fall time top / fallSpeed, or less when
  // the wind carries it across the box first.
  float GetLifetime(const float* windDirection, float windSpeed) const;
  // The most particles spawned in a frame of dt (1/30 when dt is 0) so that
  // `target` live over a lifetime; at least 1 while fewer live.
  UINT GetSpawnBudget(float dt, float lifetime, UINT target) const;
  // 0..1: the fade near the sides of the box around `reference` (the camera
  // target), under its top and over its floor.
  float GetFadeAlpha(const D3DXVECTOR4& position, const D3DXVECTOR4& reference) const;

  const SFallParticleParams& GetParams() const { return m_params; }
  const std::vector<SFallParticle>& GetParticles() const { return m_particles; }
  std::vector<SFallParticle>& GetParticles() { return m_particles; }
  UINT GetDrawCount() const { return m_drawCount; }
  UINT GetLiveCount() const { return m_liveCount; }
  const D3DXVECTOR4& GetFrameDisplacement() const { return m_frameDisplacement; }
  const D3DXVECTOR4& GetLastCentre() const { return m_lastCentre; }
  IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_vertexBuffer; }

 protected:
  void ReleaseBuffer();
  // Places slot `index` at a new point upwind and above (see the .cpp).
  void Spawn(SFallParticle& particle, const D3DXVECTOR4& centre, const D3DXVECTOR4& upwind,
             const D3DXVECTOR4& spread) const;

  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  SFallParticleParams m_params{};
  std::vector<SFallParticle> m_particles;
  UINT m_drawCount = 0;
  UINT m_liveCount = 0;
  D3DXVECTOR4 m_frameDisplacement{0, 0, 0, 0};
  D3DXVECTOR4 m_lastCentre{0, 0, 0, 0};
};

class CRain : public CFallParticle {
 public:
  ~CRain() override;
  BOOL CreateBuffer(CDX3DDevice* device) override;
  void Fill(CDX3DDevice* device, const D3DXVECTOR4& frameDisplacement) override;
  void Draw(CDX3DDevice* device) override;

  float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

class CSnow : public CFallParticle {
 public:
  ~CSnow() override;
  void Release() override;
  BOOL CreateBuffer(CDX3DDevice* device) override;
  void Fill(CDX3DDevice* device, const D3DXVECTOR4& frameDisplacement) override;
  void Draw(CDX3DDevice* device) override;

  // Create, then the flake texture of data file 35 through the creator.
  BOOL Create(CDX3DDevice* device, const SFallParticleParams& params, IResourceCreator* creator);
  C3DResource* GetTexture() const { return m_texture; }

  float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

 private:
  C3DResource* m_texture = nullptr;
};
