// CDXBlurTexture: a separable box blur of 2T + 1 texels on a render-target
// texture, drawn as screen quads with shifted texture coordinates and added
// up by blending: horizontally into an intermediate target, then vertically
// back into the source. With LERP and three free stages the two taps of a
// quad are averaged in one draw, otherwise each tap is drawn on its own.
#pragma once

#include <vector>

#include "platform/d3d9/D3D9.h"
#include "render/DXDeviceMemory.h"

class CDXBlurTexture : public CDXDeviceMemory {
 public:
  // One quad of the blur: the shift of its two taps in texels and the byte of
  // its diffuse colour (all four channels).
  struct SQuad {
    float shift;
    BYTE weight;
  };

  CDXBlurTexture() = default;
  ~CDXBlurTexture() override;

  // Links the blur into the device's list and builds its objects.
  BOOL Create(CDX3DDevice* device, int width, int height, D3DFORMAT format, unsigned taps);
  BOOL RestoreDeviceObjects(CDX3DDevice* device);
  // Blurs the texture's level 0 in place.
  void Apply(CDX3DDevice* device, IDirect3DTexture9* texture);

  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override { return RestoreDeviceObjects(device); }
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  bool HasIntermediate() const { return m_intermediate != nullptr; }
  bool IsTwoStage() const { return m_twoStage; }
  unsigned GetTaps() const { return m_taps; }
  // The quads of one direction for T taps.
  static std::vector<SQuad> Quads(unsigned taps, bool twoStage);

 private:
  void ReleaseObjects();

  int m_width = 0;
  int m_height = 0;
  D3DFORMAT m_format = D3DFMT_UNKNOWN;
  unsigned m_taps = 0;
  bool m_twoStage = false;
  IDirect3DTexture9* m_intermediate = nullptr;
  IDirect3DVertexBuffer9* m_vertices = nullptr;
  IDirect3DIndexBuffer9* m_indices = nullptr;
};
