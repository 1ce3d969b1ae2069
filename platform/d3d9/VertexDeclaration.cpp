/*
 * Converts between Direct3D vertex declarations, flexible vertex format codes and GL attribute
 * locations. ReadVertexElements validates an application declaration into a list of elements.
 * ElementsFromFvf expands an FVF into the packed element list for it, and FvfFromElements goes
 * back by building a candidate FVF and accepting it only when ElementsFromFvf reproduces the list
 * byte for byte. DeclTypeSize both sets every offset and acts as the type check, and
 * VertexDeclaration hands its elements back with the end marker restored.
 */
#include "platform/d3d9/VertexDeclaration.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d9/DeviceState.h"

namespace d3d9 {

// Example: TEXCOORD with index 3 gives 7 + 3 = 10 and COLOR 1 gives 6; POSITIONT shares the
// position slot, and any usage or index without a slot gives -1.
int AttributeLocation(BYTE usage, BYTE usageIndex) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT:
      return usageIndex == 0 ? kAttribPosition : -1;
    case D3DDECLUSAGE_BLENDWEIGHT:
      return usageIndex == 0 ? kAttribBlendWeight : -1;
    case D3DDECLUSAGE_BLENDINDICES:
      return usageIndex == 0 ? kAttribBlendIndices : -1;
    case D3DDECLUSAGE_NORMAL:
      return usageIndex == 0 ? kAttribNormal : -1;
    case D3DDECLUSAGE_PSIZE:
      return usageIndex == 0 ? kAttribPointSize : -1;
    case D3DDECLUSAGE_COLOR:
      return usageIndex < 2 ? kAttribColor0 + usageIndex : -1;
    case D3DDECLUSAGE_TEXCOORD:
      return usageIndex < 8 ? kAttribTexCoord0 + usageIndex : -1;
    case D3DDECLUSAGE_TANGENT:
      return usageIndex == 0 ? kAttribTangent : -1;
    default:
      return -1;
  }
}

HRESULT ReadVertexElements(const D3DVERTEXELEMENT9* declaration, std::vector<D3DVERTEXELEMENT9>& elements) {
  elements.clear();
  if (!declaration) return D3DERR_INVALIDCALL;
  // The end marker is tested before the length limit, so up to MAXD3DDECLLENGTH elements plus the
  // marker pass. On any error `elements` keeps the entries read before the failing one.
  for (UINT i = 0;; ++i) {
    const D3DVERTEXELEMENT9& e = declaration[i];
    if (e.Stream == 0xFF) return D3D_OK;
    if (i >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;
    if (e.Stream >= kStreamCount || DeclTypeSize(e.Type) == 0 || e.Usage > D3DDECLUSAGE_SAMPLE ||
        e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED || e.UsageIndex >= 16)
      return D3DERR_INVALIDCALL;
    // A misaligned element is refused with E_FAIL, as Direct3D answers it.
    if (e.Offset % 4 != 0) return E_FAIL;
    for (const auto& other : elements)
      if (other.Usage == e.Usage && other.UsageIndex == e.UsageIndex) return D3DERR_INVALIDCALL;
    elements.push_back(e);
  }
}

UINT DeclTypeSize(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1:
      return 4;
    case D3DDECLTYPE_FLOAT2:
      return 8;
    case D3DDECLTYPE_FLOAT3:
      return 12;
    case D3DDECLTYPE_FLOAT4:
      return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2:
      return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4:
      return 8;
    default:
      return 0;
  }
}

bool ElementsFromFvf(DWORD fvf, std::vector<D3DVERTEXELEMENT9>& elements) {
  elements.clear();
  WORD offset = 0;
  // Appends one stream-0 element at the running offset, so elements are packed back to back in the
  // order added.
  auto add = [&](BYTE type, BYTE usage, BYTE index) {
    elements.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
    offset = WORD(offset + DeclTypeSize(type));
  };
  DWORD position = fvf & D3DFVF_POSITION_MASK;
  switch (position) {
    case 0:
      break;  // no position: only valid with a vertex shader reading other data
    case D3DFVF_XYZ:
      add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
      break;
    case D3DFVF_XYZRHW:
      add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
      break;
    case D3DFVF_XYZW:
      add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
      break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5: {
      add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
      UINT betas = (position - D3DFVF_XYZRHW) / 2;  // XYZB1 = 6, XYZB2 = 8, ..., XYZB5 = 14
      // The last beta is the blend indices when a LASTBETA flag says so,
      // and always for XYZB5 (a FLOAT1 after four weights). XYZB2 with
      // LASTBETA_D3DCOLOR is the odd one out: Direct3D makes its weight a
      // D3DCOLOR and its indices UBYTE4.
      bool colorIndices = (fvf & D3DFVF_LASTBETA_D3DCOLOR) != 0;
      bool lastIsIndices = position == D3DFVF_XYZB5 || colorIndices || (fvf & D3DFVF_LASTBETA_UBYTE4) != 0;
      UINT weights = lastIsIndices ? betas - 1 : betas;
      bool colorWeight = position == D3DFVF_XYZB2 && colorIndices;
      // Example: XYZB3 | LASTBETA_UBYTE4 gives betas 3 and weights 2: a FLOAT2 weight at offset 12
      // and UBYTE4 indices at 20. XYZB1 with a LASTBETA flag has no weight element at all.
      if (weights > 0)
        add(colorWeight ? BYTE(D3DDECLTYPE_D3DCOLOR) : BYTE(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT,
            0);
      if (lastIsIndices) {
        BYTE type = (fvf & D3DFVF_LASTBETA_UBYTE4) || colorWeight ? BYTE(D3DDECLTYPE_UBYTE4)
                    : colorIndices                                ? BYTE(D3DDECLTYPE_D3DCOLOR)
                                                                  : BYTE(D3DDECLTYPE_FLOAT1);
        add(type, D3DDECLUSAGE_BLENDINDICES, 0);
      }
      break;
    }
    default:
      return false;
  }
  if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
  if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
  UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field can hold up to 15; more than 8 coordinate sets is refused, leaving the
  // elements added so far in the list.
  if (texCount > 8) return false;
  for (UINT i = 0; i < texCount; ++i) {
    static const BYTE kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    // Two format bits per set from bit 16; code 0 is two floats, 1 three, 2 four, 3 one, so a set
    // with no size bits is FLOAT2.
    add(kTypes[(fvf >> (16 + i * 2)) & 3], D3DDECLUSAGE_TEXCOORD, BYTE(i));
  }
  return true;
}

DWORD FvfFromElements(const std::vector<D3DVERTEXELEMENT9>& elements) {
  // The FVF the elements' usages and types would be; it is theirs when its
  // own elements are exactly these (same order, offsets and stream).
  DWORD position = 0, rest = 0;
  UINT weights = 0, texCount = 0;
  DWORD lastBeta = 0;
  bool indices = false, colorWeight = false;
  DWORD texSizes = 0;
  for (const D3DVERTEXELEMENT9& e : elements) {
    switch (e.Usage) {
      case D3DDECLUSAGE_POSITION:
        position = e.Type == D3DDECLTYPE_FLOAT4 ? D3DFVF_XYZW : D3DFVF_XYZ;
        break;
      case D3DDECLUSAGE_POSITIONT:
        position = D3DFVF_XYZRHW;
        break;
      case D3DDECLUSAGE_BLENDWEIGHT:
        if (e.Type >= D3DDECLTYPE_FLOAT1 && e.Type <= D3DDECLTYPE_FLOAT4)
          weights = UINT(e.Type - D3DDECLTYPE_FLOAT1) + 1;
        if (e.Type == D3DDECLTYPE_D3DCOLOR) {  // XYZB2 | LASTBETA_D3DCOLOR
          weights = 1;
          colorWeight = true;
        }
        break;
      case D3DDECLUSAGE_BLENDINDICES:
        indices = true;
        if (e.Type == D3DDECLTYPE_UBYTE4) lastBeta = D3DFVF_LASTBETA_UBYTE4;
        if (e.Type == D3DDECLTYPE_D3DCOLOR) lastBeta = D3DFVF_LASTBETA_D3DCOLOR;
        break;
      case D3DDECLUSAGE_NORMAL:
        rest |= D3DFVF_NORMAL;
        break;
      case D3DDECLUSAGE_PSIZE:
        rest |= D3DFVF_PSIZE;
        break;
      case D3DDECLUSAGE_COLOR:
        rest |= e.UsageIndex == 0 ? D3DFVF_DIFFUSE : D3DFVF_SPECULAR;
        break;
      case D3DDECLUSAGE_TEXCOORD: {
        if (e.UsageIndex >= 8) return 0;
        static const DWORD kSizes[4] = {3, 0, 1, 2};  // FLOAT1-4 as D3DFVF_TEXCOORDSIZEn bits
        if (e.Type > D3DDECLTYPE_FLOAT4) return 0;
        // Type indexes kSizes directly, as FLOAT1 to FLOAT4 are 0 to 3. Sets skipped between used
        // ones keep size bits 0, which ElementsFromFvf reads as FLOAT2 and emits, so TEXCOORD0
        // with TEXCOORD2 alone regenerates three sets and no match.
        texSizes |= kSizes[e.Type] << (16 + e.UsageIndex * 2);
        texCount = std::max<UINT>(texCount, UINT(e.UsageIndex) + 1);
        break;
      }
      default:
        return 0;
    }
  }
  // A D3DCOLOR weight only comes from XYZB2 | LASTBETA_D3DCOLOR, whose indices are UBYTE4, so that
  // pair is mapped back to the D3DCOLOR flag.
  if (colorWeight && lastBeta == D3DFVF_LASTBETA_UBYTE4) lastBeta = D3DFVF_LASTBETA_D3DCOLOR;
  UINT betas = weights + (indices ? 1 : 0);
  if (betas) {
    // Blending needs a FLOAT3 position; two weights plus indices make betas 3 and position 4 + 6 =
    // 10, XYZB3.
    if (position != D3DFVF_XYZ || betas > 5) return 0;
    position = D3DFVF_XYZRHW + 2 * betas;  // D3DFVF_XYZB1 is 6, XYZB2 8, ...
  }
  DWORD fvf = position | rest | lastBeta | texSizes | (texCount << D3DFVF_TEXCOUNT_SHIFT);
  // A list without a position never gets an FVF.
  if (!position) return 0;
  std::vector<D3DVERTEXELEMENT9> own;
  if (!ElementsFromFvf(fvf, own) || own.size() != elements.size()) return 0;
  // The byte compare covers every field, stream and method included, so any difference in order,
  // offset or stream yields 0.
  return std::memcmp(own.data(), elements.data(), own.size() * sizeof own[0]) == 0 ? fvf : 0;
}

UINT FvfVertexSize(DWORD fvf) {
  std::vector<D3DVERTEXELEMENT9> elements;
  if (!ElementsFromFvf(fvf, elements)) return 0;
  UINT size = 0;
  // Elements are packed from offset 0, so the last one's end is the vertex size: XYZ | DIFFUSE |
  // TEX1 is 12 + 4 + 8 = 24. A rejected FVF gives 0.
  for (const auto& e : elements) size = e.Offset + DeclTypeSize(e.Type);
  return size;
}

HRESULT VertexDeclaration::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DVertexDeclaration9) {
    AddRef();
    *object = static_cast<IDirect3DVertexDeclaration9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  // The count includes the end marker; with a null array only the count is returned, so callers
  // can size their buffer first.
  UINT total = UINT(m_elements.size()) + 1;
  if (elements) {
    for (UINT i = 0; i < m_elements.size(); ++i) elements[i] = m_elements[i];
    elements[m_elements.size()] = D3DDECL_END();
  }
  *count = total;
  return D3D_OK;
}

}  // namespace d3d9
