// Vertex declarations and flexible vertex formats. Both come down to a list
// of elements (stream, offset, type, usage, usage index); the draw path
// binds each element to a fixed GL attribute location chosen by its usage,
// so generated fixed-function programs and translated shaders agree:
//
//   POSITION/POSITIONT 0   BLENDWEIGHT 1   BLENDINDICES 2   NORMAL 3   PSIZE 4
//   COLOR0 5   COLOR1 6   TEXCOORD0-7 7-14   TANGENT 15
#pragma once

#include <vector>

#include "platform/d3d9/DeviceChild.h"

namespace d3d9 {

constexpr int kAttribPosition = 0;
constexpr int kAttribBlendWeight = 1;
constexpr int kAttribBlendIndices = 2;
constexpr int kAttribNormal = 3;
constexpr int kAttribPointSize = 4;
constexpr int kAttribColor0 = 5;
constexpr int kAttribColor1 = 6;
constexpr int kAttribTexCoord0 = 7;
constexpr int kAttribTangent = 15;

// GL attribute location of an element, or -1 when it has none.
int AttributeLocation(BYTE usage, BYTE usageIndex);
// Bytes taken by one element of a D3DDECLTYPE; 0 for an unknown type.
UINT DeclTypeSize(BYTE type);
// Checks a declaration (up to its end marker) as Direct3D does and copies
// its elements without the marker into `elements`: D3DERR_INVALIDCALL for a
// stream, type, usage or method out of range, a usage index of 16 or more,
// a usage and index given twice or more than MAXD3DDECLLENGTH elements;
// E_FAIL for an offset that is not a multiple of 4.
HRESULT ReadVertexElements(const D3DVERTEXELEMENT9* declaration, std::vector<D3DVERTEXELEMENT9>& elements);
// The elements an FVF describes (all in stream 0, no end marker); false for
// an FVF that Direct3D rejects (no position, XYZRHW with blending, ...).
bool ElementsFromFvf(DWORD fvf, std::vector<D3DVERTEXELEMENT9>& elements);
// The FVF whose elements are exactly `elements` (no end marker), or 0 when
// no FVF describes them.
DWORD FvfFromElements(const std::vector<D3DVERTEXELEMENT9>& elements);
// Size in bytes of one vertex of an FVF.
UINT FvfVertexSize(DWORD fvf);

class VertexDeclaration final : public IDirect3DVertexDeclaration9, public DeviceChild {
 public:
  VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
      : DeviceChild(device), m_elements(std::move(elements)), m_fvf(FvfFromElements(m_elements)) {}
  // Elements without the end marker.
  const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_elements; }
  // The FVF these elements are, or 0.
  DWORD Fvf() const { return m_fvf; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return AddRefChild(); }
  ULONG Release() override { return ReleaseChild(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceInterface(device); }
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

 private:
  std::vector<D3DVERTEXELEMENT9> m_elements;
  DWORD m_fvf;
};

}  // namespace d3d9
