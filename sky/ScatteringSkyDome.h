// The scattering sky: a hemisphere of vertices around the camera whose
// colours come from a small analytic model (a sun term with a phase
// function, a height-dependent sky term, a coloured extinction, a haze toward
// the horizon and an ambient floor). CScatteringSkyDome builds the mesh,
// derives the model's constants (laid out as vertex shader constants c5 to
// c12) and either colours the vertices on the processor (modes 1 and 2) or
// hands the constants to vertex shader 501 (mode 0).
// CScatteringContinuousSky blends a day state with a night state (second sky
// and extinction terms, a moon term) by the sun's height and the time of day.
//
// Light directions point the way the light travels: a body above the
// horizon has a negative y.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/DXDeviceMemory.h"
#include "sky/SkyState.h"

class CCamera;
class CDX3DDevice;

inline constexpr int kSkyModeShader = 0;
inline constexpr int kSkyModeDynamic = 1;
inline constexpr int kSkyModeStatic = 2;
inline constexpr DWORD kSkyFlagDaylightSun = 1;
inline constexpr DWORD kSkyFlagHeightExtinction = 2;
inline constexpr DWORD kSkyFlagAmbientByIntensity = 4;
inline constexpr float kSkyHorizonSine = 0.34202f;  // sin 20 degrees
inline constexpr int kSkyShaderResource = 501;
// 16-bit indices: rings x segments + 1 vertices must be addressable.
inline constexpr unsigned long long kSkyMaxVertices = 65536;

// The daylight factor of a light direction: 1 while the body is on or above
// the horizon, falling to 0 at 20 degrees below it.
float SkyDaylightFactor(const float* direction);
// Vertex and index counts of a dome.
DWORD SkyVertexCount(DWORD rings, DWORD segments);
DWORD SkyIndexCount(DWORD rings, DWORD segments);
// Fills the mesh: positions (rings x segments + 1 of them, xyz each) and the
// 16-bit indices of the fan and the strip.
void BuildSkyPositions(DWORD rings, DWORD segments, float radius, D3DXVECTOR3* out);
void BuildSkyIndices(DWORD rings, DWORD segments, WORD* out);

class CScatteringSkyDome : public CDXDeviceMemory {
 public:
  CScatteringSkyDome();
  ~CScatteringSkyDome() override;

  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;
  virtual void UpdateConstants();

  BOOL Create(CDX3DDevice* device, const SkyParams& params, float radius, int mode);
  BOOL SetParameters(const SkyParams& params);
  BOOL SetSunDirection(const float* direction);
  BOOL SetRadius(CDX3DDevice* device, float radius);
  void Update();
  void Render(CDX3DDevice* device, const float* centre);
  D3DXVECTOR4 GetHorizonColor(const CCamera& camera);
  D3DXVECTOR4 GetSunColor();
  BOOL CreateBuffers(CDX3DDevice* device);
  BOOL LoadShader(CDX3DDevice* device);
  void GetParameters(SkyParams& params) const;
  BOOL SetParameterBlock(const SScatterParams& block);
  BOOL ChangeParameters(const SkyParams& params);
  BOOL SetMode(CDX3DDevice* device, int mode);

  // The colour of a viewing direction with cosine `gamma` toward the light
  // and the height terms b = 2^(kA h), c = 2^(kB h), d = min(C.s 2^(kC h), 1).
  D3DXVECTOR4 ComputeColor(float gamma, float b, float c, float d) const;
  // The colour of a dome vertex at `position` (radius R around the origin).
  D3DXVECTOR4 ComputeVertexColor(const D3DXVECTOR3& position) const;

  const float* GetLightDirection() const { return m_constants[0]; }
  // The stored (normalised) sun direction; at night the light comes from the
  // moon instead.
  const float* GetSunDirection() const { return m_direction; }
  const float* GetSunColorAfterExtinction() const { return m_constants[1]; }  // Dx and t
  float GetSunIntensity() const { return m_constants[1][3]; }
  const float* GetExtinctionColor() const { return m_constants[3]; }  // Bx
  const float (*GetConstants() const)[4] { return m_constants; }
  const SScatterParams& GetParameterBlock() const { return m_params; }
  int GetMode() const { return m_mode; }
  float GetRadius() const { return m_radius; }
  DWORD GetRings() const { return m_rings; }
  DWORD GetSegments() const { return m_segments; }
  DWORD GetFlags() const { return m_flags; }
  bool IsDirty() const { return m_dirty; }
  bool HasBuffers() const { return m_vertexBuffer != nullptr && m_indexBuffer != nullptr; }
  IDirect3DVertexShader9* GetShader() const { return m_shader; }
  void ReleaseAll();

 protected:
  // The derivation shared by both skies: fills c5 to c12.
  void Derive(const float* direction, const SScatterSunTerm& sun, const SScatterTerm& sky,
              const SScatterTerm& extinction, const SScatterTerm& haze, const float* ambient, float x,
              float exponentMultiplier);
  BOOL FillVertexBuffer();
  void ReleaseBuffers();
  D3DXVECTOR4 ColorAtHeight(float gamma, float h) const;

  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
  IDirect3DVertexShader9* m_shader = nullptr;
  IDirect3DVertexDeclaration9* m_declaration = nullptr;
  int m_mode = kSkyModeDynamic;
  float m_radius = 10000.0f;
  bool m_dirty = true;
  SScatterParams m_params;
  float m_direction[4] = {0.0f, -1.0f, 0.0f, 0.0f};
  DWORD m_segments = 0;
  DWORD m_rings = 0;
  DWORD m_flags = 0;
  float m_constants[8][4] = {};  // c5 to c12
};

class CScatteringContinuousSky : public CScatteringSkyDome {
 public:
  CScatteringContinuousSky();

  BOOL SetSkyState(const SkyState& state);
  void SetTimeBlend(float f);
  void SetDirections(const float* sun, const float* moon);
  void UpdateConstants() override;
  D3DXVECTOR4 GetMoonColor() const;

  float GetTimeBlend() const { return m_timeBlend; }
  float GetDaylight() const { return m_daylight; }
  float GetMoonLight() const { return m_moonLight; }
  const float* GetMoonDirection() const { return m_moonDirection; }
  const SScatterSunTerm& GetMoonTerm() const { return m_moon; }

 private:
  float m_timeBlend = 0.0f;
  float m_daylight = 0.0f;
  float m_moonLight = 0.0f;
  float m_moonDirection[4] = {0.0f, -1.0f, 0.0f, 0.0f};
  SScatterSunTerm m_moon;
  SScatterTerm m_sky2;
  SScatterTerm m_extinction2;
};
