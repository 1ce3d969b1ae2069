// Drawing of cloth and ponytails: the draw header a block carries (checked
// and read into native records when the resource is built), the vertex
// buffers made from it in one of two layouts, and the draw state a drawable
// data resource keeps (its buffers and the object uploaded last).
//
// The single-stream layout interleaves the simulated position and normal
// with the static per-vertex data in one dynamic buffer; the multi-stream
// layout keeps position and normal in a dynamic stream 0 and the static data
// in a static stream 1 described by a vertex declaration. Adapters that
// report one stream, and two adapters whose drivers mishandle a second
// stream, get the single stream.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/ModelDataTables.h"

class CDX3DDevice;
class CClothSimObject;

struct SClothDrawBuffer {
  DWORD Fvf = 0;     // static data only
  DWORD Stride = 0;  // static bytes per vertex
  DWORD VertexCount = 0;
  DWORD IndexCount = 0;
  std::size_t StaticAt = 0;  // byte offsets in the block
  std::size_t IndexAt = 0;
  std::size_t NodeMapAt = 0;
};

struct SClothDrawSubset {
  DWORD Flags = 0;
  D3DPRIMITIVETYPE Type = D3DPT_TRIANGLELIST;
  WORD Buffer = 0, Material = 0, Texture = 0;
  WORD MinIndex = 0, VertexCount = 0, FirstIndex = 0, PrimitiveCount = 0;
};

// The draw header read out of a prepared block. Materials are copies the
// owner may recolour (the character's dye colours).
struct SClothDrawHeader {
  const BYTE* Block = nullptr;
  std::size_t BlockSize = 0;
  std::vector<SColourRecord> Materials;
  std::vector<SClothDrawBuffer> Buffers;
  std::vector<WORD> Images;  // texture entries' image numbers
  std::vector<SClothDrawSubset> Subsets;
  UINT OpaqueCount = 0;
  UINT TranslucentCount = 0;

  const BYTE* Static(const SClothDrawBuffer& b) const { return Block + b.StaticAt; }
  const BYTE* Indices(const SClothDrawBuffer& b) const { return Block + b.IndexAt; }
  const BYTE* NodeMap(const SClothDrawBuffer& b) const { return Block + b.NodeMapAt; }
};

// Reads and checks the draw header at byte `at` of the block: every area
// and record within the block, material records of the model data's kinds,
// static formats of colours and texture sets only with the stride of their
// format, indices below their buffer's vertex count, node map entries below
// `simVertices`, subsets on existing buffers, materials and texture entries
// with their index and vertex ranges inside their buffer. Texture numbers
// get `textureBase` added, kept within 0..65535. false (with a reason) for
// anything else.
bool ReadClothDrawHeader(const BYTE* block, std::size_t size, std::size_t at, UINT simVertices, int textureBase,
                         SClothDrawHeader* out, const char** why = nullptr);

// The byte size of the FVF's static data (diffuse, specular, texture sets),
// or 0 when it has bits outside them.
DWORD ClothStaticFvfSize(DWORD fvf);
// The stream 1 elements of the multi-stream declaration for the FVF (without
// the two stream 0 elements and the end marker).
std::vector<D3DVERTEXELEMENT9> ClothStaticElements(DWORD fvf);

// Where the drawn vertices take their positions and normals: element i at
// Position[i * Stride] and Normal[i * Stride].
struct SClothVertexSource {
  const D3DXVECTOR4* Position = nullptr;
  const D3DXVECTOR4* Normal = nullptr;
  UINT Stride = 1;
  UINT Count = 0;
};

class CDXClothVertexBuffer {
 public:
  virtual ~CDXClothVertexBuffer() = default;
  virtual BOOL Create(CDX3DDevice* device, const SClothDrawBuffer& record, const SClothDrawHeader& header) = 0;
  virtual void Release(CDX3DDevice* device) = 0;
  // Refills the dynamic data; a failed lock leaves the buffer as it was
  // and answers 0.
  virtual BOOL Update(const SClothVertexSource& source) = 0;
  virtual void SetStreams(CDX3DDevice* device) = 0;
  BOOL UpdateFromCloth(const SClothVertexSource& source) { return Update(source); }
  BOOL UpdateFromPonytail(const SClothVertexSource& source) { return Update(source); }
  const SClothDrawBuffer& GetRecord() const { return m_record; }

 protected:
  SClothDrawBuffer m_record;
  const BYTE* m_nodeMap = nullptr;
  const BYTE* m_static = nullptr;
};

class CDXClothSingleStreamVertexBuffer : public CDXClothVertexBuffer {
 public:
  ~CDXClothSingleStreamVertexBuffer() override;
  BOOL Create(CDX3DDevice* device, const SClothDrawBuffer& record, const SClothDrawHeader& header) override;
  void Release(CDX3DDevice* device) override;
  BOOL Update(const SClothVertexSource& source) override;
  void SetStreams(CDX3DDevice* device) override;

 private:
  IDirect3DVertexBuffer9* m_vertices = nullptr;
  IDirect3DIndexBuffer9* m_indices = nullptr;
};

class CDXClothMultiStreamVertexBuffer : public CDXClothVertexBuffer {
 public:
  ~CDXClothMultiStreamVertexBuffer() override;
  BOOL Create(CDX3DDevice* device, const SClothDrawBuffer& record, const SClothDrawHeader& header) override;
  void Release(CDX3DDevice* device) override;
  BOOL Update(const SClothVertexSource& source) override;
  void SetStreams(CDX3DDevice* device) override;

 private:
  IDirect3DVertexBuffer9* m_dynamic = nullptr;
  IDirect3DVertexBuffer9* m_static = nullptr;
  IDirect3DIndexBuffer9* m_indices = nullptr;
  IDirect3DVertexDeclaration9* m_declaration = nullptr;
};

// 1 when the device gets single-stream buffers.
BOOL ClothUsesSingleStream(CDX3DDevice* device);

// The draw state of a cloth or ponytail data resource.
class CClothDrawState {
 public:
  ~CClothDrawState();
  // Keeps the header, makes one buffer object per record of the class the
  // device calls for and creates each; 1 only when all succeed.
  BOOL CreateBuffers(CDX3DDevice* device, SClothDrawHeader* header);
  void ReleaseBuffers(CDX3DDevice* device);
  BOOL RecreateBuffers(CDX3DDevice* device);
  // Refills every buffer from the object unless it was uploaded last. The
  // object counts as uploaded only when every buffer was refilled; a pass
  // draws nothing until then, and the next pass tries again.
  void Upload(CClothSimObject* object);
  void ForgetUpload() { m_lastUploaded = nullptr; }
  const CClothSimObject* GetLastUploaded() const { return m_lastUploaded; }
  // The four passes.
  void RenderOpaque(CDX3DDevice* device, CClothSimObject* object);
  void RenderTranslucent(CDX3DDevice* device, CClothSimObject* object);
  void RenderOpaqueNoMaterial(CDX3DDevice* device, CClothSimObject* object);
  void RenderTranslucentNoMaterial(CDX3DDevice* device, CClothSimObject* object);
  SClothDrawHeader* GetHeader() const { return m_header; }
  std::size_t GetBufferCount() const { return m_buffers.size(); }
  bool IsSingleStream() const { return m_singleStream; }
  bool HasBuffers() const { return m_created; }

 private:
  bool Begin(CDX3DDevice* device, CClothSimObject* object, UINT count);
  void DrawSubsets(CDX3DDevice* device, CClothSimObject* object, UINT first, UINT count);
  void DrawSubsetsGeometryOnly(CDX3DDevice* device, UINT first, UINT count);
  void DrawSubsetsTexturedOnly(CDX3DDevice* device, CClothSimObject* object, UINT first, UINT count);
  void Draw(CDX3DDevice* device, const SClothDrawSubset& s);
  bool SetStreamsFor(CDX3DDevice* device, const SClothDrawSubset& s, int* lastBuffer);

  SClothDrawHeader* m_header = nullptr;
  std::vector<std::unique_ptr<CDXClothVertexBuffer>> m_buffers;
  CClothSimObject* m_lastUploaded = nullptr;
  bool m_singleStream = false;
  bool m_created = false;
};
