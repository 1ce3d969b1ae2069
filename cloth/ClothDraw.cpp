/*
 * Reads the draw header of a prepared cloth block into tables, uploads each simulated frame into
 * Direct3D vertex buffers and draws the header's subsets. ReadClothDrawHeader checks every offset,
 * index and node map entry against the block, so the upload and draw code can index without
 * further bounds checks. CClothDrawState owns one vertex-buffer object per header buffer, either
 * single-stream (dynamic and static bytes interleaved) or multi-stream (dynamic on stream 0,
 * static on stream 1), chosen per device. CreateBuffers runs once, ReleaseBuffers runs on device
 * loss and RecreateBuffers runs on reset. Each render call goes through Begin, which uploads
 * vertices when the object changes and sets its world matrix, then draws a subset range while
 * caching stream, texture and material state.
 */
#include "cloth/ClothDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "cloth/ClothFormat.h"
#include "cloth/ClothObject.h"
#include "core/ByteReader.h"
#include "render/ChildModelObject.h"
#include "render/DX3DDevice.h"
#include "render/DXModelDataXVM2.h"
#include "render/DXTexture.h"
#include "render/VertexShader.h"

using namespace clothfmt;

namespace {

// The dynamic part of each vertex is position and normal as three floats each, 24 bytes in all,
// matching kDynamicStride; it is ORed into each buffer's static FVF.
constexpr DWORD kDynamicFvf = D3DFVF_XYZ | D3DFVF_NORMAL;
constexpr DWORD kDynamicStride = 24;  // position and normal

// Stores the reason in *why when given and returns false, so callers can return it directly.
bool ClothDrawFail(const char** why, const char* text) {
  if (why) *why = text;
  return false;
}

// True when [at, at + bytes) lies inside size; bytes is compared with size - at only after at is
// checked, so no sum can wrap.
bool ClothDrawFits(std::size_t size, unsigned long long at, unsigned long long bytes) {
  return at <= size && bytes <= size - at;
}

}  // namespace

// Gives the byte size of the static part of a vertex, or 0 when fvf has bits other than diffuse,
// specular, the texture count and the size codes of counted sets. Example: diffuse plus one set
// with code 1 gives 4 + 12 = 16. An fvf of 0 also gives 0, which the header reader accepts as no
// static part.
DWORD ClothStaticFvfSize(DWORD fvf) {
  const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (sets > 8) return 0;
  DWORD allowed = D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
  // Set i owns the two size bits at 16 + 2i, so only counted sets may use them.
  for (DWORD i = 0; i < sets; ++i) allowed |= 3u << (16 + 2 * i);
  if (fvf & ~allowed) return 0;
  DWORD size = 0;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  // Indexed by the two-bit size code: 0 means two floats, 1 three, 2 four and 3 one.
  static constexpr DWORD kSetSize[4] = {8, 12, 16, 4};
  for (DWORD i = 0; i < sets; ++i) size += kSetSize[(fvf >> (16 + 2 * i)) & 3];
  return size;
}

// Builds the declaration elements of the static part on stream 1, in the order and at the offsets
// ClothStaticFvfSize counts, so they match the bytes copied from the block.
std::vector<D3DVERTEXELEMENT9> ClothStaticElements(DWORD fvf) {
  std::vector<D3DVERTEXELEMENT9> out;
  WORD offset = 0;
  auto add = [&](BYTE type, BYTE usage, BYTE index, WORD bytes) {
    D3DVERTEXELEMENT9 e{};
    e.Stream = 1;
    e.Offset = offset;
    e.Type = type;
    e.Method = D3DDECLMETHOD_DEFAULT;
    e.Usage = usage;
    e.UsageIndex = index;
    out.push_back(e);
    offset = static_cast<WORD>(offset + bytes);
  };
  if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
  if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
  // The clamp keeps the loop within eight usage indices even for an fvf that was not checked
  // first.
  const DWORD sets = std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  static constexpr BYTE kType[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
  static constexpr WORD kBytes[4] = {8, 12, 16, 4};
  for (DWORD i = 0; i < sets; ++i) {
    const DWORD code = (fvf >> (16 + 2 * i)) & 3;
    add(kType[code], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), kBytes[code]);
  }
  return out;
}

// Fills *out only when every check passes; on failure *out is unchanged and *why names the first
// check that failed. simVertices bounds the node map entries, and textureBase is added to each
// texture's image number.
bool ReadClothDrawHeader(const BYTE* block, std::size_t size, std::size_t at, UINT simVertices, int textureBase,
                         SClothDrawHeader* out, const char** why) {
  if (!block || !out) return ClothDrawFail(why, "no block");
  if (!ClothDrawFits(size, at, kDrawHeaderSize)) return ClothDrawFail(why, "draw header past the end");
  const BYTE* h = block + at;
  SClothDrawHeader d;
  d.Block = block;
  d.BlockSize = size;
  const UINT materials = LoadLeU16(h + kDrawMaterialCountAt);
  d.OpaqueCount = LoadLeU16(h + kDrawOpaqueCountAt);
  d.TranslucentCount = LoadLeU16(h + kDrawTranslucentCountAt);
  const UINT buffers = LoadLeU16(h + kDrawBufferCountAt);
  const UINT textures = LoadLeU16(h + kDrawTextureCountAt);
  const UINT subsets = d.OpaqueCount + d.TranslucentCount;
  // Area offsets are stored in 16-byte units, so a stored 3 gives byte 48; the product is 64-bit
  // so a large value cannot wrap.
  auto area = [&](std::size_t field) { return 16ull * LoadLeU32(h + field); };
  const unsigned long long materialTable = area(kDrawMaterialsAreaAt), bufferArea = area(kDrawBuffersAreaAt),
                           textureArea = area(kDrawTexturesAreaAt), subsetArea = area(kDrawSubsetsAreaAt),
                           staticArea = area(kDrawStaticAreaAt), indexArea = area(kDrawIndexAreaAt),
                           mapArea = area(kDrawNodeMapAreaAt);
  // Only the table areas are bounded in full here; the static, index and node map areas are
  // entered per buffer at their own offsets, so only their starts are checked now.
  if (!ClothDrawFits(size, materialTable, 4ull * materials) ||
      !ClothDrawFits(size, bufferArea, 1ull * kDrawBufferSize * buffers) ||
      !ClothDrawFits(size, textureArea, 1ull * kDrawTextureSize * textures) ||
      !ClothDrawFits(size, subsetArea, 1ull * kDrawSubsetSize * subsets) || staticArea > size || indexArea > size ||
      mapArea > size)
    return ClothDrawFail(why, "draw area past the end");

  for (UINT i = 0; i < materials; ++i) {
    // Each table entry is an offset from the table's start to a record of kDrawMaterialSize bytes
    // holding a kind (0 to 3) at +2 and 11 floats from +4.
    const unsigned long long record = materialTable + LoadLeU32(block + materialTable + 4 * i);
    if (!ClothDrawFits(size, record, kDrawMaterialSize)) return ClothDrawFail(why, "material past the end");
    SColourRecord c;
    c.kind = LoadLeU16(block + record + 2);
    if (c.kind > 3) return ClothDrawFail(why, "unknown material kind");
    for (int f = 0; f < 11; ++f) {
      c.f[f] = LoadLeF32(block + record + 4 + 4 * f);
      if (!std::isfinite(c.f[f])) return ClothDrawFail(why, "material not finite");
    }
    d.Materials.push_back(c);
  }
  for (UINT i = 0; i < buffers; ++i) {
    const BYTE* r = block + bufferArea + kDrawBufferSize * i;
    SClothDrawBuffer b;
    b.Fvf = LoadLeU32(r + kBufferFvfAt);
    b.Stride = LoadLeU32(r + kBufferStrideAt);
    b.VertexCount = LoadLeU32(r + kBufferVertexCountAt);
    b.IndexCount = LoadLeU32(r + kBufferIndexCountAt);
    const unsigned long long staticAt = staticArea + LoadLeU32(r + kBufferStaticAt);
    const unsigned long long indexAt = indexArea + LoadLeU32(r + kBufferIndexAt);
    // Node map offsets count 16-bit entries, so they are doubled.
    const unsigned long long mapAt = mapArea + 2ull * LoadLeU32(r + kBufferNodeMapAt);
    const DWORD fvfSize = ClothStaticFvfSize(b.Fvf);
    // The stride must equal the static size its fvf declares, and a nonzero fvf must be valid; an
    // fvf of 0 requires a stride of 0.
    if ((b.Fvf != 0 && fvfSize == 0) || b.Stride != fvfSize) return ClothDrawFail(why, "static format");
    // 16-bit indices address at most 65536 vertices.
    if (b.VertexCount == 0 || b.VertexCount > 65536 || b.IndexCount == 0)
      return ClothDrawFail(why, "buffer without vertices or indices");
    if (!ClothDrawFits(size, staticAt, 1ull * b.Stride * b.VertexCount) ||
        !ClothDrawFits(size, indexAt, 2ull * b.IndexCount) || !ClothDrawFits(size, mapAt, 2ull * b.VertexCount))
      return ClothDrawFail(why, "buffer data past the end");
    b.StaticAt = static_cast<std::size_t>(staticAt);
    b.IndexAt = static_cast<std::size_t>(indexAt);
    b.NodeMapAt = static_cast<std::size_t>(mapAt);
    // Every index and every node map entry is checked here, so the upload and draw code use them
    // without further checks.
    for (DWORD k = 0; k < b.IndexCount; ++k)
      if (LoadLeU16(block + b.IndexAt + 2 * k) >= b.VertexCount) return ClothDrawFail(why, "index out of range");
    for (DWORD k = 0; k < b.VertexCount; ++k)
      if (LoadLeU16(block + b.NodeMapAt + 2 * k) >= simVertices) return ClothDrawFail(why, "node map out of range");
    d.Buffers.push_back(b);
  }
  for (UINT i = 0; i < textures; ++i) {
    // Summed in 64 bits: a base near the top of int saturates at 65535
    // instead of overflowing.
    const long long image =
        static_cast<long long>(LoadLeU16(block + textureArea + kDrawTextureSize * i + kTextureImageAt)) + textureBase;
    // For example, a stored 3 with base -5 clamps to 0, and with base 65600 clamps to 65535.
    d.Images.push_back(static_cast<WORD>(std::clamp(image, 0ll, 65535ll)));
  }
  for (UINT i = 0; i < subsets; ++i) {
    const BYTE* r = block + subsetArea + kDrawSubsetSize * i;
    SClothDrawSubset s;
    s.Flags = LoadLeU32(r + kSubsetFlagsAt);
    const WORD type = LoadLeU16(r + kSubsetTypeAt);
    s.Buffer = LoadLeU16(r + kSubsetBufferAt);
    s.Material = LoadLeU16(r + kSubsetMaterialAt);
    s.Texture = LoadLeU16(r + kSubsetTextureAt);
    s.MinIndex = LoadLeU16(r + kSubsetMinIndexAt);
    s.VertexCount = LoadLeU16(r + kSubsetVertexCountAt);
    s.FirstIndex = LoadLeU16(r + kSubsetFirstIndexAt);
    s.PrimitiveCount = LoadLeU16(r + kSubsetPrimitiveCountAt);
    // Values 1 to 6 are the D3DPRIMITIVETYPE values from point list to triangle fan.
    if (type < 1 || type > 6) return ClothDrawFail(why, "unknown primitive type");
    s.Type = static_cast<D3DPRIMITIVETYPE>(type);
    if (s.Buffer >= d.Buffers.size()) return ClothDrawFail(why, "subset buffer out of range");
    if ((s.Flags & kSubsetHeaderMaterial) && s.Material >= d.Materials.size())
      return ClothDrawFail(why, "subset material out of range");
    // With no texture entries any index passes; ClothApplyTexture then skips the texture because
    // it checks the index against Images.
    if (!(s.Flags & kSubsetNoTexture) && !d.Images.empty() && s.Texture >= d.Images.size())
      return ClothDrawFail(why, "subset texture out of range");
    const SClothDrawBuffer& b = d.Buffers[s.Buffer];
    SDrawCall call;
    call.type = type;
    call.primitiveCount = s.PrimitiveCount;
    const unsigned long long used = IndicesUsedByDraw(call);
    // used is checked first, so b.IndexCount - used cannot wrap. Example: a draw using 30 indices
    // in a buffer of 36 allows FirstIndex 0 to 6.
    if (used > b.IndexCount || s.FirstIndex > b.IndexCount - used) return ClothDrawFail(why, "subset index range");
    // MinIndex + VertexCount is summed in 64 bits.
    if (1ull * s.MinIndex + s.VertexCount > b.VertexCount) return ClothDrawFail(why, "subset vertex range");
    d.Subsets.push_back(s);
  }
  *out = std::move(d);
  return true;
}

// ---- vertex buffers -----------------------------------------------------------

namespace {

// Releases the object and sets the pointer to null, so a second call does nothing; Create calls
// Release first and the destructors call it again.
template <typename T>
void ClothReleaseCom(T** object) {
  if (*object) (*object)->Release();
  *object = nullptr;
}

// Makes a default-pool 16-bit index buffer filled once from the block's indices; it returns null,
// holding nothing, when creation or the lock fails.
IDirect3DIndexBuffer9* ClothMakeIndices(CDX3DDevice* device, const SClothDrawBuffer& r, const SClothDrawHeader& h) {
  IDirect3DIndexBuffer9* ib =
      device->CreateIndexBuffer(2 * r.IndexCount, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT);
  if (!ib) return nullptr;
  void* p = nullptr;
  if (FAILED(ib->Lock(0, 2 * r.IndexCount, &p, 0)) || !p) {
    ib->Release();
    return nullptr;
  }
  std::memcpy(p, h.Indices(r), 2 * r.IndexCount);
  ib->Unlock();
  return ib;
}

// Writes position and normal of every vertex at `stride` bytes apart.
void ClothWriteDynamic(BYTE* out, DWORD stride, const BYTE* nodeMap, DWORD count, const SClothVertexSource& s) {
  // For vertex i the node map gives node n; position and normal are read at n * s.Stride in the
  // source arrays, and a node at or beyond s.Count writes zeros.
  for (DWORD i = 0; i < count; ++i) {
    const UINT n = LoadLeU16(nodeMap + 2 * i);
    float v[6] = {0, 0, 0, 0, 0, 0};
    if (n < s.Count) {
      const D3DXVECTOR4& p = s.Position[static_cast<std::size_t>(n) * s.Stride];
      const D3DXVECTOR4& q = s.Normal[static_cast<std::size_t>(n) * s.Stride];
      v[0] = p.x, v[1] = p.y, v[2] = p.z, v[3] = q.x, v[4] = q.y, v[5] = q.z;
    }
    // Only 24 bytes are written per vertex; the rest of each stride is left to the caller.
    std::memcpy(out + static_cast<std::size_t>(stride) * i, v, sizeof(v));
  }
}

}  // namespace

CDXClothSingleStreamVertexBuffer::~CDXClothSingleStreamVertexBuffer() {
  Release(nullptr);
}

// One interleaved buffer holds, per vertex, 24 dynamic bytes and then Stride static bytes, since
// position and normal come before colours and texture sets in FVF order. Example: stride 12 and
// 100 vertices give 3600 bytes.
BOOL CDXClothSingleStreamVertexBuffer::Create(CDX3DDevice* device, const SClothDrawBuffer& record,
                                              const SClothDrawHeader& header) {
  Release(device);
  m_record = record;
  // The static bytes and the node map are kept as pointers from the header and read again on every
  // Update.
  m_static = header.Static(record);
  m_nodeMap = header.NodeMap(record);
  m_vertices =
      device->CreateVertexBuffer((record.Stride + kDynamicStride) * record.VertexCount,
                                 D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, record.Fvf | kDynamicFvf, D3DPOOL_DEFAULT);
  if (m_vertices) m_indices = ClothMakeIndices(device, record, header);
  // If either object is missing both are released, so the pair is either whole or empty.
  if (!m_vertices || !m_indices) {
    Release(device);
    return 0;
  }
  return 1;
}

void CDXClothSingleStreamVertexBuffer::Release(CDX3DDevice*) {
  ClothReleaseCom(&m_vertices);
  ClothReleaseCom(&m_indices);
}

// The lock uses DISCARD, so the whole buffer is rewritten: first the dynamic part from the source,
// then the static part copied again from the block.
BOOL CDXClothSingleStreamVertexBuffer::Update(const SClothVertexSource& source) {
  if (!m_vertices) return 0;
  const DWORD stride = m_record.Stride + kDynamicStride;
  void* p = nullptr;
  if (FAILED(m_vertices->Lock(0, stride * m_record.VertexCount, &p, D3DLOCK_DISCARD)) || !p) return 0;
  BYTE* out = static_cast<BYTE*>(p);
  ClothWriteDynamic(out, stride, m_nodeMap, m_record.VertexCount, source);
  if (m_record.Stride)
    for (DWORD i = 0; i < m_record.VertexCount; ++i)
      std::memcpy(out + static_cast<std::size_t>(stride) * i + kDynamicStride,
                  m_static + static_cast<std::size_t>(m_record.Stride) * i, m_record.Stride);
  m_vertices->Unlock();
  return 1;
}

void CDXClothSingleStreamVertexBuffer::SetStreams(CDX3DDevice* device) {
  device->SetVertexFormat(m_record.Fvf | kDynamicFvf);
  device->SetStreamSource(0, m_vertices, m_record.Stride + kDynamicStride);
  device->SetIndices(m_indices);
}

CDXClothMultiStreamVertexBuffer::~CDXClothMultiStreamVertexBuffer() {
  Release(nullptr);
}

// The dynamic stream 0 holds 24-byte vertices rewritten each frame; the static stream 1 is filled
// once from the block and is absent when the stride is 0.
BOOL CDXClothMultiStreamVertexBuffer::Create(CDX3DDevice* device, const SClothDrawBuffer& record,
                                             const SClothDrawHeader& header) {
  Release(device);
  m_record = record;
  m_nodeMap = header.NodeMap(record);
  bool ok = true;
  m_dynamic = device->CreateVertexBuffer(kDynamicStride * record.VertexCount, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                         kDynamicFvf, D3DPOOL_DEFAULT);
  ok = m_dynamic != nullptr;
  if (ok && record.Stride) {
    const UINT bytes = record.Stride * record.VertexCount;
    m_static = device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, record.Fvf, D3DPOOL_DEFAULT);
    void* p = nullptr;
    // A failed lock leaves ok false, and the Release below frees the static buffer too.
    ok = m_static && SUCCEEDED(m_static->Lock(0, bytes, &p, 0)) && p;
    if (ok) {
      std::memcpy(p, header.Static(record), bytes);
      m_static->Unlock();
    }
  }
  if (ok) {
    m_indices = ClothMakeIndices(device, record, header);
    ok = m_indices != nullptr;
  }
  if (ok) {
    std::vector<D3DVERTEXELEMENT9> elements;
    // Stream 0 elements sit at offsets 0 and 12; the static elements from ClothStaticElements
    // follow on stream 1, then the end marker.
    D3DVERTEXELEMENT9 position{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0};
    D3DVERTEXELEMENT9 normal{0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0};
    elements.push_back(position);
    elements.push_back(normal);
    for (const D3DVERTEXELEMENT9& e : ClothStaticElements(record.Fvf)) elements.push_back(e);
    elements.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
    m_declaration = device->CreateVertexDeclaration(elements.data());
    ok = m_declaration != nullptr;
  }
  if (!ok) {
    Release(device);
    return 0;
  }
  return 1;
}

void CDXClothMultiStreamVertexBuffer::Release(CDX3DDevice*) {
  ClothReleaseCom(&m_dynamic);
  ClothReleaseCom(&m_static);
  ClothReleaseCom(&m_indices);
  ClothReleaseCom(&m_declaration);
}

// Only the dynamic stream is rewritten; the static data stays as Create wrote it.
BOOL CDXClothMultiStreamVertexBuffer::Update(const SClothVertexSource& source) {
  if (!m_dynamic) return 0;
  void* p = nullptr;
  if (FAILED(m_dynamic->Lock(0, kDynamicStride * m_record.VertexCount, &p, D3DLOCK_DISCARD)) || !p) return 0;
  ClothWriteDynamic(static_cast<BYTE*>(p), kDynamicStride, m_nodeMap, m_record.VertexCount, source);
  m_dynamic->Unlock();
  return 1;
}

void CDXClothMultiStreamVertexBuffer::SetStreams(CDX3DDevice* device) {
  // The format first (the shader emulation keys on it), then the
  // declaration that replaces it on the device.
  const DWORD fvf = m_record.Fvf | kDynamicFvf;
  device->SetVertexFormat(fvf);
  device->SetVertexDeclaration(m_declaration);
  if (device->IsShaderEmulation() && device->GetVertexShaderManager()) device->GetVertexShaderManager()->OnFVF(fvf);
  device->SetStreamSource(0, m_dynamic, kDynamicStride);
  // With a stride of 0, m_static is null and nothing is bound on stream 1.
  device->SetStreamSource(1, m_static, m_record.Stride);
  device->SetIndices(m_indices);
}

// Certain adapters, identified by vendor and device id, always get the single-stream layout;
// otherwise single stream is used when the device offers fewer than two streams.
BOOL ClothUsesSingleStream(CDX3DDevice* device) {
  D3DADAPTER_IDENTIFIER9 id{};
  if (device->GetAdapterIdentifier(&id) && id.VendorId == 0x1002 && (id.DeviceId == 0x5157 || id.DeviceId == 0x4C57))
    return 1;
  return device->GetCaps().MaxStreams < 2;
}

// ---- the draw state -------------------------------------------------------------

CClothDrawState::~CClothDrawState() {
  // Passes no device, as the buffers' Release ignores it.
  ReleaseBuffers(nullptr);
}

// Keeps the header pointer for later resets, so the header must outlive the state. The layout is
// chosen once here and kept for every later recreation. An allocation failure leaves m_buffers
// shorter than the header's list, which RecreateBuffers then refuses.
BOOL CClothDrawState::CreateBuffers(CDX3DDevice* device, SClothDrawHeader* header) {
  m_header = header;
  m_buffers.clear();
  m_created = false;
  if (!device || !header) return 0;
  m_singleStream = ClothUsesSingleStream(device) != 0;
  for (std::size_t i = 0; i < header->Buffers.size(); ++i) {
    std::unique_ptr<CDXClothVertexBuffer> b;
    if (m_singleStream)
      b.reset(new (std::nothrow) CDXClothSingleStreamVertexBuffer);
    else
      b.reset(new (std::nothrow) CDXClothMultiStreamVertexBuffer);
    if (!b) return 0;
    m_buffers.push_back(std::move(b));
  }
  return RecreateBuffers(device);
}

// On device loss, clearing m_created stops Begin from drawing, and clearing m_lastUploaded forces
// a full refill after recreation, since new default-pool buffers start empty.
void CClothDrawState::ReleaseBuffers(CDX3DDevice* device) {
  m_lastUploaded = nullptr;
  m_created = false;
  for (auto& b : m_buffers) b->Release(device);
}

// All or nothing: one failed Create releases every buffer and leaves m_created false.
BOOL CClothDrawState::RecreateBuffers(CDX3DDevice* device) {
  m_lastUploaded = nullptr;
  m_created = false;
  if (!device || !m_header || m_buffers.size() != m_header->Buffers.size()) return 0;
  for (std::size_t i = 0; i < m_buffers.size(); ++i)
    if (!m_buffers[i]->Create(device, m_header->Buffers[i], *m_header)) {
      for (auto& b : m_buffers) b->Release(device);
      return 0;
    }
  m_created = true;
  return 1;
}

// Skips the upload when the same object was uploaded last; drawing another object through this
// state refills every buffer.
void CClothDrawState::Upload(CClothSimObject* object) {
  if (object == m_lastUploaded || !m_created) return;
  const SClothVertexSource source = object->GetVertexSource();
  bool all = true;
  // Update is called before the && test, so each buffer is tried even after one fails.
  for (auto& b : m_buffers) all = b->Update(source) && all;
  // Only a complete refill counts: after a failed lock the buffers may hold
  // a mix of this object's and the previous one's vertices, so neither
  // counts as uploaded, and the next pass refills them.
  m_lastUploaded = all ? object : nullptr;
}

// A count of 0 returns before uploading, so an empty pass costs no upload.
bool CClothDrawState::Begin(CDX3DDevice* device, CClothSimObject* object, UINT count) {
  if (!device || !object || !m_header || !m_created || count == 0) return false;
  Upload(object);
  // Until a refill of every buffer succeeds they hold another object's
  // vertices (or none yet): nothing is drawn from them meanwhile.
  if (m_lastUploaded != object) return false;
  device->SetWorldMatrix(&object->GetAnchorMatrix(), 0);
  return true;
}

// lastBuffer lasts for one subset loop and starts at -1, so the first subset always binds;
// consecutive subsets on the same buffer skip rebinding.
bool CClothDrawState::SetStreamsFor(CDX3DDevice* device, const SClothDrawSubset& s, int* lastBuffer) {
  if (s.Buffer >= m_buffers.size()) return false;
  if (s.Buffer != *lastBuffer) {
    m_buffers[s.Buffer]->SetStreams(device);
    *lastBuffer = s.Buffer;
  }
  return true;
}

void CClothDrawState::Draw(CDX3DDevice* device, const SClothDrawSubset& s) {
  // Base vertex 0 is used because the subset's indices already address its buffer's vertices
  // directly.
  device->DrawIndexedPrimitive(s.Type, 0, s.MinIndex, s.VertexCount, s.FirstIndex, s.PrimitiveCount);
}

// Opaque subsets are the first OpaqueCount entries; translucent ones follow them.
void CClothDrawState::RenderOpaque(CDX3DDevice* device, CClothSimObject* object) {
  if (!m_header || !Begin(device, object, m_header->OpaqueCount)) return;
  DrawSubsets(device, object, 0, m_header->OpaqueCount);
}

void CClothDrawState::RenderTranslucent(CDX3DDevice* device, CClothSimObject* object) {
  if (!m_header || !Begin(device, object, m_header->TranslucentCount)) return;
  DrawSubsets(device, object, m_header->OpaqueCount, m_header->TranslucentCount);
}

// Draws geometry only, with no texture or material changes.
void CClothDrawState::RenderOpaqueNoMaterial(CDX3DDevice* device, CClothSimObject* object) {
  if (!m_header || !Begin(device, object, m_header->OpaqueCount)) return;
  DrawSubsetsGeometryOnly(device, 0, m_header->OpaqueCount);
}

// Keeps each subset's texture but makes no material changes.
void CClothDrawState::RenderTranslucentNoMaterial(CDX3DDevice* device, CClothSimObject* object) {
  if (!m_header || !Begin(device, object, m_header->TranslucentCount)) return;
  DrawSubsetsTexturedOnly(device, object, m_header->OpaqueCount, m_header->TranslucentCount);
}

namespace {

// Stage 0 for a subset: untextured subsets clear it; others apply their
// entry's image when it changed.
void ClothApplyTexture(CDX3DDevice* device, CClothSimObject* object, const SClothDrawHeader& h,
                       const SClothDrawSubset& s, int* lastTexture) {
  // Without a texture object, stage 0 is left alone here; the callers clear it once before their
  // loops in that case.
  CDXTexture* texture = object->GetTexture();
  if (!texture) return;
  if (s.Flags & kSubsetNoTexture) {
    device->SetTexture(0, nullptr);
    *lastTexture = -1;
  } else if (s.Texture != *lastTexture && s.Texture < h.Images.size()) {
    // After an untextured subset lastTexture is -1, which forces the next textured subset to apply
    // its image again.
    texture->Apply(device, h.Images[s.Texture], 0, object->GetTextureFrame());
    *lastTexture = s.Texture;
  }
}

}  // namespace

void CClothDrawState::DrawSubsets(CDX3DDevice* device, CClothSimObject* object, UINT first, UINT count) {
  const SClothDrawHeader& h = *m_header;
  D3DMATERIAL9 modifier{};
  const BOOL modified = object->GetMaterialModifier(&modifier);
  // With a modifier, all four colour sources take the material, so the modified material set below
  // is what lights the subset.
  if (modified) {
    device->SetDiffuseMaterialSource(D3DMCS_MATERIAL);
    device->SetSpecularMaterialSource(D3DMCS_MATERIAL);
    device->SetAmbientMaterialSource(D3DMCS_MATERIAL);
    device->SetEmissiveMaterialSource(D3DMCS_MATERIAL);
  }
  const CDXModelDataXVM2* modelData = nullptr;
  if (CChildModelObject* model = object->GetAnchorModel()) modelData = model->GetModelData();
  if (!object->GetTexture()) device->SetTexture(0, nullptr);
  // The caches start at -1, so the first subset sets all of its state.
  int lastBuffer = -1, lastTexture = -1, lastSelection = -1, lastMaterial = -1;
  for (UINT k = first; k < first + count && k < h.Subsets.size(); ++k) {
    const SClothDrawSubset& s = h.Subsets[k];
    if (!SetStreamsFor(device, s, &lastBuffer)) continue;
    ClothApplyTexture(device, object, h, s, &lastTexture);
    // Only the two material flags are kept, and when both are set the header table wins. Example:
    // header material 2, header material 2, then model material 2; the second subset reuses the
    // state, and the third applies again because the selection changed.
    const int selection = static_cast<int>(s.Flags & (kSubsetHeaderMaterial | kSubsetModelMaterial));
    if (selection != lastSelection || (selection != 0 && s.Material != lastMaterial)) {
      const SColourRecord* record = nullptr;
      if (selection & kSubsetHeaderMaterial) {
        if (s.Material < h.Materials.size()) record = &h.Materials[s.Material];
      } else if (selection & kSubsetModelMaterial) {
        if (modelData) record = modelData->GetColourRecord(s.Material);
      }
      // Without a modifier, a missing record resets the material sources instead of keeping the
      // previous subset's colours.
      if (!modified) {
        if (record)
          ApplyColourRecord(device, *record);
        else
          device->ResetMaterialSources();
      } else {
        D3DMATERIAL9 material{};
        if (record) {
          BuildColourMaterial(*record, &material);
        } else {
          // With a modifier and no record, white diffuse and ambient form the base that the
          // modifier changes.
          material.Diffuse = material.Ambient = {1, 1, 1, 1};
        }
        ApplyMaterialModifier(&material, modifier);
        device->SetMaterial(&material);
      }
      lastSelection = selection;
      lastMaterial = s.Material;
    }
    Draw(device, s);
  }
  // Resets afterwards so later draws do not inherit this object's material state.
  device->ResetMaterialSources();
}

// Leaves the texture and material state set by the caller in place.
void CClothDrawState::DrawSubsetsGeometryOnly(CDX3DDevice* device, UINT first, UINT count) {
  int lastBuffer = -1;
  for (UINT k = first; k < first + count && k < m_header->Subsets.size(); ++k) {
    const SClothDrawSubset& s = m_header->Subsets[k];
    if (!SetStreamsFor(device, s, &lastBuffer)) continue;
    Draw(device, s);
  }
}

void CClothDrawState::DrawSubsetsTexturedOnly(CDX3DDevice* device, CClothSimObject* object, UINT first, UINT count) {
  // Clears stage 0 once when the object has no texture, because ClothApplyTexture does nothing in
  // that case.
  if (!object->GetTexture()) device->SetTexture(0, nullptr);
  int lastBuffer = -1, lastTexture = -1;
  for (UINT k = first; k < first + count && k < m_header->Subsets.size(); ++k) {
    const SClothDrawSubset& s = m_header->Subsets[k];
    if (!SetStreamsFor(device, s, &lastBuffer)) continue;
    ClothApplyTexture(device, object, *m_header, s, &lastTexture);
    Draw(device, s);
  }
}
