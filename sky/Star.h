// The night sky's stars as textured point sprites. The catalogue (the star
// block of data file 36) turns with the month through the earth rotation,
// stays centred on the camera and is drawn at the depth of the point 0.9 x
// far ahead. With vertex shaders (shader 502) every star twinkles from its
// own random phase and a built-in table; without them the fixed-function
// point sprites draw a size per star, or emulate it by the star's distance
// when the device has no per-vertex point size.
#pragma once

#include <vector>

#include "core/File.h"
#include "platform/d3d9/D3D9.h"
#include "render/DXDeviceMemory.h"
#include "sky/EarthRotation.h"

class C3DResource;
class CDX3DDevice;
class IResourceCreator;

inline constexpr DWORD kStarMagic = 0x20445653;  // "SVD "
inline constexpr int kStarShaderResource = 502;
inline constexpr int kTwinkleRegisters = 16;

struct SStarRecord {
  float x, y, z;  // direction (scaled at load)
  float size;
  DWORD colour;  // A8R8G8B8
};
static_assert(sizeof(SStarRecord) == 20);

// The 48 twinkle samples in 16 registers (each register three new samples
// and the first of the next, the last wrapping to sample 0).
void BuildTwinkleTable(float (*table)[4]);
// The projection that gives every point the depth of the point 0.9 x far
// ahead of `camera` under `view` and `projection`.
D3DXMATRIX StarDepthProjection(const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DXVECTOR4& eye,
                               const D3DXVECTOR4& target, float farZ);

class CStar : public CDXDeviceMemory, public CEarthRotation {
 public:
  CStar() = default;
  ~CStar() override;

  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  // Loads data file 36 and builds the buffer; the paths follow the render
  // settings and the device's caps.
  BOOL Create(CDX3DDevice* device, IResourceCreator* creator);
  // The same from an open pack with the paths given.
  BOOL CreateFromFile(CDX3DDevice* device, IResourceCreator* creator, IFile& pack, BOOL vertexShader,
                      BOOL perVertexSize);
  void Release(CDX3DDevice* device);
  void Update(float latitude, float month, float timeOfDay, float dt);
  void Render(CDX3DDevice* device, float alpha);
  BOOL CreateVertexBuffer(CDX3DDevice* device);

  DWORD GetCount() const { return static_cast<DWORD>(m_stars.size()); }
  const SStarRecord& GetStar(DWORD i) const { return m_stars[i]; }
  float GetPointScale() const { return m_pointScale; }
  float GetTwinklePhase() const { return m_twinklePhase; }
  BOOL HasShader() const { return m_shader != nullptr; }
  BOOL HasPerVertexSize() const { return m_perVertexSize; }
  const float (*GetTwinkleTable() const)[4] { return m_twinkle; }

 private:
  BOOL LoadShader(CDX3DDevice* device);
  void ReleaseBuffer();

  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  C3DResource* m_texture = nullptr;
  std::vector<SStarRecord> m_stars;
  float m_maxPointSize = 1.0f;
  BOOL m_perVertexSize = FALSE;
  float m_pointScale = 1.0f;
  IDirect3DVertexShader9* m_shader = nullptr;
  IDirect3DVertexDeclaration9* m_declaration = nullptr;
  float m_twinklePhase = 0.0f;
  float m_twinkle[kTwinkleRegisters][4] = {};
};
