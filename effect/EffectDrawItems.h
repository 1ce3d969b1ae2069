// The draw items that elements queue, one layout per kind after the common
// header (SEffectDrawItem): what the effect device turns into draw calls.
// Items hold no addresses of other objects: a callback item names its
// callback by slot, a copy wrapper names its item and copy matrix by index
// and offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effect/EffectDrawList.h"
#include "platform/d3dx9/D3DX9.h"

enum EEffectDrawKind : std::uint32_t {
  kEffectBillboard = 0,         // faces the camera
  kEffectRotatedBillboard = 1,  // faces the camera, turned by an angle in the view plane
  kEffectOrientedQuad = 2,      // placed by its local matrix
  kEffectAxialQuad = 3,         // turns about its local y axis to face the camera
  kEffectTriangleStrip = 4,
  kEffectLineList = 5,
  kEffectCallback = 6,
  kEffectCopyWrapper = 7,
  kEffectDrawKindCount = 8,
};

// Kinds 0 and 1.
struct SEffectBillboardItem : SEffectDrawItem {
  std::uint32_t colour = 0xFFFFFFFF;  // ARGB
  float width = 1, height = 1;
  float angle = 0;  // radians, kind 1 only
  float uLeft = 0, vTop = 0, uRight = 1, vBottom = 1;
  alignas(16) D3DXVECTOR4 position{0, 0, 0, 1};
};

// Kinds 2 and 3.
struct SEffectQuadItem : SEffectDrawItem {
  std::uint32_t colour = 0xFFFFFFFF;
  float width = 1, height = 1;
  float unused = 0;
  float uLeft = 0, vTop = 0, uRight = 1, vBottom = 1;
  alignas(16) D3DXMATRIX local;
  SEffectQuadItem() { D3DXMatrixIdentity(&local); }
};

// One vertex of a vertex-list item: 32 bytes, of which the device copies the
// first 24.
struct SEffectListVertex {
  float x, y, z;
  std::uint32_t colour;
  float u, v;
  std::uint32_t spare[2];
};
static_assert(sizeof(SEffectListVertex) == 32);

// Kinds 4 (triangle strip) and 5 (line list): the header, then vertexCount
// vertices from the next 16-byte boundary. Make one in a block of
// SizeFor(n) bytes aligned to 16.
struct alignas(16) SEffectVertexListItem : SEffectDrawItem {
  D3DXMATRIX world;
  std::uint32_t vertexCount = 0;

  // The vertices start right after the header (its size is a multiple of 16).
  static constexpr std::size_t SizeFor(std::size_t n) {
    return sizeof(SEffectVertexListItem) + n * sizeof(SEffectListVertex);
  }
  SEffectListVertex* Vertices() {
    return reinterpret_cast<SEffectListVertex*>(reinterpret_cast<std::uint8_t*>(this) + sizeof(*this));
  }
  const SEffectListVertex* Vertices() const {
    return reinterpret_cast<const SEffectListVertex*>(reinterpret_cast<const std::uint8_t*>(this) + sizeof(*this));
  }
};
static_assert(sizeof(SEffectVertexListItem) % 16 == 0);

class CEffectDevice;

// Kind 6: the callback in slot `callback` draws the item itself.
struct SEffectCallbackItem : SEffectDrawItem {
  std::uint32_t callback = 0;
  std::uint32_t userData = 0;
};

// Called with the item, the device between its begin and end, the item's
// user value and the copy matrix (null when not drawn as a copy).
using EffectDrawCallback = void (*)(const SEffectCallbackItem& item, CEffectDevice& device, std::uint32_t userData,
                                    const D3DXMATRIX* copy);
inline constexpr std::uint32_t kEffectDrawCallbackSlots = 16;
// Installs a callback in a slot (null empties it); other slots are ignored.
// An item naming an empty or unknown slot draws nothing.
void SetEffectDrawCallback(std::uint32_t slot, EffectDrawCallback callback);
EffectDrawCallback GetEffectDrawCallback(std::uint32_t slot);

// Kind 7, made by the copy duplicator: 20 bytes of 32-bit values. The header
// carries the wrapped item's blend mode and texture index (the bucket sort
// keys) and the flags given to the queue; `item` indexes the duplicator's
// table of wrapped items and `matrix` is the copy matrix's offset in the
// copy pool.
struct SEffectCopyItem : SEffectDrawItem {
  std::uint32_t item = 0;
  std::uint32_t matrix = 0;
};
static_assert(sizeof(SEffectDrawItem) == 12);
static_assert(sizeof(SEffectCopyItem) == 20);
