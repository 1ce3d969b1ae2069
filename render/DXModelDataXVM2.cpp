/*
 * Turns a chain of three data blocks into a drawable skinned model. Create parses the tables and,
 * when a device is given, fills managed vertex and index buffers for each geometry group, then
 * adds the model to the device's resource list. Drawing goes through DrawLists. It walks the draw
 * lists in order and resolves each list's bone matrices from the instance's frames, or from its
 * attach parent's. It changes stream, blend, texture-stage, colour and state settings only when a
 * list's key differs from the previous list's, and sends lists whose stages do not fit the free
 * texture units to DrawMultiPass. The colour-record setters edit records in place, and later draws
 * read them through ApplyColour.
 */
#include "render/DXModelDataXVM2.h"

#include <algorithm>
#include <cstring>

#include "render/ChildModelObject.h"
#include "render/ColorMath.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"

CTypeID CDXModelDataBase::ms_typeID;
CTypeID CDXModelDataXVM2::ms_typeID;

// The three blocks must follow each other in the chain, and if any is empty nothing is allocated.
// With a null device only the tables are parsed, so the model has no buffers and DrawLists returns
// at once. A failed parse or buffer fill deletes the model, and its destructor releases any
// buffers already made.
CDXModelDataXVM2* CDXModelDataXVM2::Create(IResourceCreator* creator, const CDataBlock& chain, CDX3DDevice* device,
                                           DWORD usage, DWORD priority) {
  const CDataBlock index = chain.GetNext();
  const CDataBlock vertex = index.GetNext();
  if (chain.IsEmpty() || index.IsEmpty() || vertex.IsEmpty()) return nullptr;
  CDXModelDataXVM2* model = new CDXModelDataXVM2(creator);
  if (!model->m_tables.Parse(chain, index, vertex) ||
      (device && !model->CreateDeviceObjects(device, usage, priority))) {
    delete model;
    return nullptr;
  }
  return model;
}

// m_device is null when no device objects were made; ReleaseDeviceObjects ignores its argument and
// only releases the buffers the model holds.
CDXModelDataXVM2::~CDXModelDataXVM2() {
  ReleaseDeviceObjects(m_device);
}

void CDXModelDataXVM2::GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) const {
  if (min) *min = m_tables.GetBoxMin();
  if (max) *max = m_tables.GetBoxMax();
}

// Multiplies each frame's local scale-rotation-translation matrix on the left of its ancestors' in
// turn. For frame 5 whose parent 2 has parent 0xFFFF, the result is local(5) * local(2). A frame
// index past the table gives identity. The steps counter caps the walk at one more than the frame
// count even if parent links loop.
void CDXModelDataXVM2::GetBindPoseMatrix(D3DXMATRIX* out, DWORD frame) const {
  D3DXMatrixIdentity(out);
  const auto& rest = m_tables.GetRest();
  // Parents come before children, so the walk to the root ends within the
  // frame count.
  for (DWORD f = frame, steps = 0; f < rest.size() && steps <= rest.size(); f = rest[f].parent, ++steps) {
    SModelFrame local;
    local.Scale() = D3DXVECTOR4(rest[f].scale.x, rest[f].scale.y, rest[f].scale.z, 1.0f);
    local.Quaternion() = rest[f].rotation;
    local.Translation() = D3DXVECTOR4(rest[f].translation.x, rest[f].translation.y, rest[f].translation.z, 1.0f);
    local.flags = SModelFrame::kScale | SModelFrame::kQuaternion | SModelFrame::kTranslation;
    SModelFrames::BuildLocal(local);
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, out, &local.local);
    *out = product;
    // 0xFFFF marks a root frame, so the walk stops once the root's matrix is included.
    if (rest[f].parent == 0xFFFF) break;
  }
}

// Linear search by exact, case-sensitive name; the first matching frame wins, and a null, empty or
// unknown name gives -1.
int CDXModelDataXVM2::FindFrame(const char* name) const {
  if (!name || !*name) return -1;
  for (DWORD f = 0; f < GetFrameCount(); ++f)
    if (std::strcmp(GetFrameName(f), name) == 0) return static_cast<int>(f);
  return -1;
}

// Without a link table, a model with frames reports one link and a model without frames reports
// none; GetLink returns false for every index in that case.
DWORD CDXModelDataXVM2::GetLinkCount() const {
  if (m_tables.HasLinkTable()) return static_cast<DWORD>(m_tables.GetLinks().size());
  return m_tables.GetFrameCount() ? 1 : 0;
}

bool CDXModelDataXVM2::GetLink(DWORD k, WORD* own, WORD* parent) const {
  if (!m_tables.HasLinkTable() || k >= m_tables.GetLinks().size()) return false;
  if (own) *own = m_tables.GetLinks()[k].own;
  if (parent) *parent = m_tables.GetLinks()[k].parent;
  return true;
}

// Returns null when the model has no texture animations; otherwise the caller owns the new
// parameter object.
CXVM2TextueTransformParam* CDXModelDataXVM2::CreateTextureAnimationParameter() const {
  if (m_tables.GetTextureAnimations().empty()) return nullptr;
  return new CXVM2TextueTransformParam();
}

// Bounds-checked lookup: an index past the records gives null, which every colour setter treats as
// doing nothing.
SColourRecord* CDXModelDataXVM2::Record(DWORD record) {
  auto& records = m_tables.GetColourRecords();
  return record < records.size() ? &records[record] : nullptr;
}

// Layouts by kind, as BuildColourMaterial reads them: kind 0 holds no colour and kind 1 holds
// ambient RGBA in f[0..3]. Kinds 2 and 3 hold ambient RGB in f[0..2], diffuse RGB in f[3..5] and
// one shared alpha in f[6], and kind 3 adds specular RGB in f[7..9] and power in f[10]. This
// setter paints every colour the kind has with one value and leaves power alone.
void CDXModelDataXVM2::ColourRecordSetColour(DWORD record, float r, float g, float b, float a) {
  SColourRecord* c = Record(record);
  if (!c || c->kind == 0) return;
  if (c->kind == 1) {
    c->f[0] = r, c->f[1] = g, c->f[2] = b, c->f[3] = a;
    return;
  }
  c->f[0] = c->f[3] = r, c->f[1] = c->f[4] = g, c->f[2] = c->f[5] = b, c->f[6] = a;
  if (c->kind == 3) c->f[7] = r, c->f[8] = g, c->f[9] = b;
}

// Ambient RGB always sits in f[0..2]; the alpha goes to f[3] for kind 1 and to the shared f[6]
// otherwise, so on kinds 2 and 3 it changes the diffuse alpha too.
void CDXModelDataXVM2::ColourRecordSetAmbient(DWORD record, float r, float g, float b, float a) {
  SColourRecord* c = Record(record);
  if (!c || c->kind == 0) return;
  c->f[0] = r, c->f[1] = g, c->f[2] = b;
  if (c->kind == 1)
    c->f[3] = a;
  else
    c->f[6] = a;
}

// Only kinds 2 and 3 have a diffuse colour, and the alpha written to f[6] is shared with ambient.
void CDXModelDataXVM2::ColourRecordSetDiffuse(DWORD record, float r, float g, float b, float a) {
  SColourRecord* c = Record(record);
  if (!c || c->kind < 2) return;
  c->f[3] = r, c->f[4] = g, c->f[5] = b, c->f[6] = a;
}

// Only kind 3 stores a specular colour and power.
void CDXModelDataXVM2::ColourRecordSetSpecular(DWORD record, float r, float g, float b, float power) {
  SColourRecord* c = Record(record);
  if (!c || c->kind != 3) return;
  c->f[7] = r, c->f[8] = g, c->f[9] = b, c->f[10] = power;
}

// Writes the same alpha slot that ColourRecordSetAmbient uses for each kind.
void CDXModelDataXVM2::ColourRecordSetAlpha(DWORD record, float a) {
  SColourRecord* c = Record(record);
  if (!c || c->kind == 0) return;
  if (c->kind == 1)
    c->f[3] = a;
  else
    c->f[6] = a;
}

// Determinant of the upper-left 3x3 block by cofactor expansion along the first row; the fourth
// row and column are ignored. A pure scale by (2, 3, 4) gives 24, and a negative result means the
// basis is mirrored.
float Matrix3Determinant(const D3DXMATRIX& m) {
  return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
         m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
         m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

// ---- colour records --------------------------------------------------------

void BuildColourMaterial(const SColourRecord& record, D3DMATERIAL9* out) {
  *out = D3DMATERIAL9{};
  // The material starts zeroed, so emissive is always black, specular and power stay zero for
  // kinds 0 to 2, and a kind outside 0 to 3 leaves everything zero.
  const float* f = record.f;
  switch (record.kind) {
    case 0:
      out->Diffuse = {1, 1, 1, 1};
      out->Ambient = {1, 1, 1, 1};
      break;
    case 1:
      out->Ambient = {f[0], f[1], f[2], f[3]};
      break;
    case 2:
    case 3:
      out->Ambient = {f[0], f[1], f[2], f[6]};
      out->Diffuse = {f[3], f[4], f[5], f[6]};
      if (record.kind == 3) {
        out->Specular = {f[7], f[8], f[9], f[6]};
        out->Power = f[10];
      }
      break;
  }
}

// Kind 0 takes ambient and diffuse from the vertex's first colour, and every other kind takes them
// from the material. Specular and emissive always come from the material, which is black for kind
// 0.
void ApplyColourRecord(CDX3DDevice* device, const SColourRecord& record) {
  if (record.kind == 0) {
    device->SetAmbientMaterialSource(D3DMCS_COLOR1);
    device->SetDiffuseMaterialSource(D3DMCS_COLOR1);
  } else {
    device->SetAmbientMaterialSource(D3DMCS_MATERIAL);
    device->SetDiffuseMaterialSource(D3DMCS_MATERIAL);
  }
  device->SetSpecularMaterialSource(D3DMCS_MATERIAL);
  device->SetEmissiveMaterialSource(D3DMCS_MATERIAL);
  D3DMATERIAL9 material;
  BuildColourMaterial(record, &material);
  device->SetMaterial(&material);
}

// Diffuse and ambient go through ColorModulate, and emissive goes through ColorAdd and then
// ColorSaturate. Specular and power are only combined when the modifier's power is positive, and
// then power adds to the base power.
void ApplyMaterialModifier(D3DMATERIAL9* material, const D3DMATERIAL9& modifier) {
  ColorModulate(&material->Diffuse, modifier.Diffuse);
  ColorModulate(&material->Ambient, modifier.Ambient);
  // A modifier without power leaves the highlight alone.
  if (modifier.Power > 0.0f) {
    ColorAdd(&material->Specular, modifier.Specular);
    material->Power += modifier.Power;
  }
  ColorAdd(&material->Emissive, modifier.Emissive);
  ColorSaturate(&material->Emissive);
}

// Const twin of Record, used for draw-time lookups, including lookups into an attach parent's
// model.
const SColourRecord* CDXModelDataXVM2::GetColourRecord(DWORD record) const {
  const auto& records = m_tables.GetColourRecords();
  return record < records.size() ? &records[record] : nullptr;
}

// ---- device objects ----------------------------------------------------------

namespace {

// Blend weights of a vertex format: XYZB1..XYZB5 give 1..5.
DWORD BlendWeightCount(DWORD fvf) {
  // D3DFVF_XYZB1 to D3DFVF_XYZB5 are spaced two apart, so D3DFVF_XYZB3 gives (0x0A - 0x06) / 2 + 1
  // = 3; any other position format, plain XYZ included, gives 0.
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  return position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5 ? (position - D3DFVF_XYZB1) / 2 + 1 : 0;
}

// Copies the whole buffer from source under one lock at offset 0. Returns false when the lock
// fails, yields no pointer, or the unlock fails.
template <typename Buffer>
bool Fill(Buffer* buffer, const BYTE* source, DWORD bytes) {
  void* data = nullptr;
  if (FAILED(buffer->Lock(0, bytes, &data, 0)) || data == nullptr) return false;
  std::memcpy(data, source, bytes);
  return SUCCEEDED(buffer->Unlock());
}

// The draw-list flags this code reads.
constexpr DWORD kListParentFrames = 0x4;
// kListOwnColour and kListParentColour choose whose colour records list.colour indexes; both bits,
// shifted, also enter the colour key in DrawLists.
constexpr DWORD kListOwnColour = 0x8;
constexpr DWORD kListParentColour = 0x10;
constexpr DWORD kListNoZWrite = 0x800;
constexpr DWORD kListAlphaTest = 0x1000;
constexpr DWORD kListNoLighting = 0x2000;
constexpr DWORD kListNoTexture = 0x4000;
constexpr DWORD kListBlend = 0x8000;

}  // namespace

BOOL CDXModelDataXVM2::CreateDeviceObjects(CDX3DDevice* device, DWORD usage, DWORD priority) {
  if (!device->GetD3DDevice()) return FALSE;
  m_device = device;
  const D3DCAPS9& caps = device->GetCaps();
  std::vector<SGeometryGroup>& groups = m_tables.GetGroups();
  m_vertexBuffers.assign(groups.size(), nullptr);
  m_indexBuffers.assign(groups.size(), nullptr);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    SGeometryGroup& group = groups[g];
    group.usage = usage;
    const DWORD weights = BlendWeightCount(group.fvf);
    // A group with w blend weights needs w + 1 matrices. When the caps offer fewer, such as 3
    // weights against 2 matrices, the group is marked for software processing if the device allows
    // it, and DrawLists switches the processing mode to match that mark.
    if (caps.MaxVertexBlendMatrices < weights + 1 && device->CanSoftwareVertexProcessing())
      group.usage |= D3DUSAGE_SOFTWAREPROCESSING;
    const DWORD vertexBytes = group.stride * group.vertexCount;  // checked against the block at parse
    if (vertexBytes) {
      m_vertexBuffers[g] = device->CreateVertexBuffer(vertexBytes, group.usage, group.fvf, D3DPOOL_MANAGED);
      if (!m_vertexBuffers[g] || !Fill(m_vertexBuffers[g], m_tables.GetVertices(group), vertexBytes)) return FALSE;
    }
    const DWORD indexBytes = group.IndexBytes();
    if (indexBytes) {
      // A stored format of 101 selects 16-bit indices; any other value selects 32-bit.
      const D3DFORMAT format = group.indexFormat == 101 ? D3DFMT_INDEX16 : D3DFMT_INDEX32;
      m_indexBuffers[g] = device->CreateIndexBuffer(indexBytes, group.usage, format, D3DPOOL_MANAGED);
      if (!m_indexBuffers[g] || !Fill(m_indexBuffers[g], m_tables.GetIndices(group), indexBytes)) return FALSE;
    }
  }
  // Address modes the device can use.
  for (SModelMaterial& material : m_tables.GetMaterials()) {
    if (!material.IsTextured()) continue;
    ResolveAddressModes(material.addressU, material.addressV,
                        [device](BYTE u, BYTE v) { return device->IsTextureAddressSupported(u, v) != 0; });
  }
  // The multi-pass plan of every draw list.
  for (auto* lists : {&m_tables.GetOpaqueLists(), &m_tables.GetTranslucentLists()})
    for (SDrawList& list : *lists) PlanDrawListStages(list, m_tables.GetMaterials(), caps.MaxTextureBlendStages);
  // Applying the priority here also records it in m_priority.
  SetPriority(priority);
  device->AddDeviceMemory(this);
  return TRUE;
}

// Releases both buffer lists and empties them; a second call finds empty lists and does nothing.
void CDXModelDataXVM2::ReleaseDeviceObjects(CDX3DDevice*) {
  for (IDirect3DVertexBuffer9*& buffer : m_vertexBuffers) {
    if (buffer) buffer->Release();
    buffer = nullptr;
  }
  for (IDirect3DIndexBuffer9*& buffer : m_indexBuffers) {
    if (buffer) buffer->Release();
    buffer = nullptr;
  }
  m_vertexBuffers.clear();
  m_indexBuffers.clear();
}

// Null entries left for empty groups are skipped.
void CDXModelDataXVM2::SetPriority(DWORD priority) {
  for (IDirect3DVertexBuffer9* buffer : m_vertexBuffers)
    if (buffer) buffer->SetPriority(priority);
  for (IDirect3DIndexBuffer9* buffer : m_indexBuffers)
    if (buffer) buffer->SetPriority(priority);
  m_priority = priority;
}

// Counts the textured materials among the list's stages, at most kMaxStages and ignoring
// out-of-range material indices, and compares the count with the free textures. For example, 3
// stages with 2 textured need 2; a shortfall sends DrawLists to DrawMultiPass.
BOOL CDXModelDataXVM2::CanDrawStages(CDX3DDevice* device, const SDrawList& list) const {
  DWORD textured = 0;
  const auto& materials = m_tables.GetMaterials();
  for (int s = 0; s < list.stageCount && s < SDrawList::kMaxStages; ++s)
    if (list.materials[s] < materials.size() && materials[list.materials[s]].IsTextured()) ++textured;
  return device->GetFreeTextureCount() >= textured;
}

// ---- drawing -------------------------------------------------------------------

namespace {

// How DrawLists treats materials: full stage, colour and state settings; geometry and matrices
// only; or only the first stage's image of each list.
enum DrawMaterials { kFullMaterials, kGeometryOnly, kFirstStageImage };

// The matrices of a draw list's bones, or false when a bone, frame or parent
// it needs is missing (the list is then not drawn).
bool ResolveBlendMatrices(const CDXModelDataXVM2& model, CChildModelObject* instance, const SDrawList& list,
                          D3DXMATRIX* matrices, bool* set) {
  // Resolves Weights() + 1 slots, and bit 5 + k of the flags says that slot k's bone belongs to
  // the attach parent's model. A 0xFFFF bone leaves its slot unset. A bone with its own frame
  // gives bone * frame world, and that frame comes from the parent when bone flag bit 0 is set or
  // the bone is the parent's. Otherwise the plain frame world is used, taken from the parent when
  // kListParentFrames is set.
  CChildModelObject* parent = instance->GetAttachParent();
  const CDXModelDataXVM2* parentData = parent ? parent->GetModelData() : nullptr;
  for (DWORD k = 0; k <= list.Weights(); ++k) {
    set[k] = false;
    const WORD b = list.bones[k];
    if (b == 0xFFFF) continue;
    const bool parentBone = (list.flags >> (5 + k)) & 1;
    const CDXModelDataXVM2* source = parentBone ? parentData : &model;
    if (!source) return false;
    SBoneEntry entry;
    D3DXMATRIX bone;
    if (!source->GetTables().GetBone(b, &entry, &bone)) return false;
    if (entry.boneFrame != 0xFFFF) {
      CChildModelObject* owner = (entry.flags & 1) || parentBone ? parent : instance;
      const SModelFrame* frame = owner ? owner->GetFrames().Get(entry.boneFrame) : nullptr;
      if (!frame) return false;
      D3DXMatrixMultiply(&matrices[k], &bone, &frame->world);
    } else {
      CChildModelObject* owner = (list.flags & kListParentFrames) ? parent : instance;
      const SModelFrame* frame = owner ? owner->GetFrames().Get(entry.frame) : nullptr;
      if (!frame) return false;
      matrices[k] = frame->world;
    }
    set[k] = true;
  }
  return true;
}

}  // namespace

void CDXModelDataXVM2::RenderOpaque(CDX3DDevice* device, CChildModelObject* instance) {
  DrawLists(device, instance, m_tables.GetOpaqueLists(), kFullMaterials);
}

void CDXModelDataXVM2::RenderTranslucent(CDX3DDevice* device, CChildModelObject* instance) {
  DrawLists(device, instance, m_tables.GetTranslucentLists(), kFullMaterials);
}

void CDXModelDataXVM2::RenderOpaqueNoMaterial(CDX3DDevice* device, CChildModelObject* instance) {
  DrawLists(device, instance, m_tables.GetOpaqueLists(), kGeometryOnly);
}

// Unlike RenderOpaqueNoMaterial, this still binds each list's first-stage image, without colour or
// state settings.
void CDXModelDataXVM2::RenderTranslucentNoMaterial(CDX3DDevice* device, CChildModelObject* instance) {
  DrawLists(device, instance, m_tables.GetTranslucentLists(), kFirstStageImage);
}

// Draws a caller-supplied set with full materials; its group and material indices must be valid
// for this model's tables.
void CDXModelDataXVM2::RenderList(CDX3DDevice* device, CChildModelObject* instance,
                                  const std::vector<SDrawList>& lists) {
  DrawLists(device, instance, lists, kFullMaterials);
}

// Sets the stage's texture and sampler state from the material, and sets its colour and alpha
// operations only when withOps is true. DrawMultiPass passes false because it sets its own
// operations. An untextured material just clears the stage's texture.
void CDXModelDataXVM2::ApplyStage(CDX3DDevice* device, CChildModelObject* instance, DWORD stage,
                                  const SModelMaterial& material, bool withOps) {
  if (material.IsTextured()) {
    DWORD image = material.image;
    bool transform = false;
    // Flag bit 1 marks an animated texture: the instance's time and count give an image offset
    // and, when the animation transforms, a 2- or 3-component texture matrix. Without an instance
    // parameter the base image is used and the transform is disabled.
    if (material.flags & 2) {
      const auto& animations = m_tables.GetTextureAnimations();
      const CXVM2TextueTransformParam* param = instance->GetTextureParameter();
      if (param && material.animation < animations.size()) {
        const STextureAnimationState state =
            EvaluateTextureAnimation(animations[material.animation], param->time, param->count);
        image += state.imageOffset;
        if (state.transform) {
          device->SetTextureTransform(stage, state.coordinates == 2 ? D3DTTFF_COUNT2 : D3DTTFF_COUNT3, &state.matrix);
          transform = true;
        }
      }
    }
    if (!transform) device->DisableTextureTransform(stage);
    CDXTexture::Apply(CDXTexture::From(instance->GetTexture()), device, image, stage, instance->GetTextureFrame());
    // Border addressing on either axis sets the border colour to 0 first.
    if (material.addressU == D3DTADDRESS_BORDER || material.addressV == D3DTADDRESS_BORDER)
      device->SetSamplerState(stage, D3DSAMP_BORDERCOLOR, 0);
    device->SetSamplerAddress(stage, material.addressU, material.addressV);
    // Bits 16 and 17 of the flags go straight into the upper word of the texture-coordinate index,
    // where Direct3D keeps its coordinate-generation modes.
    device->SetTexCoordIndex(stage, material.texCoordIndex | (material.flags & 0x30000));
    // Bits 8-11 give the min and mag filter and bits 12-15 the mip filter, so flags 0x2200 give
    // linear filtering with linear mips.
    const DWORD filter = (material.flags >> 8) & 0xF, mip = (material.flags >> 12) & 0xF;
    device->SetSamplerFilter(stage, filter, filter);
    device->SetSamplerState(stage, D3DSAMP_MIPFILTER, mip);
  } else {
    device->SetTexture(stage, nullptr);
  }
  if (!withOps) return;
  device->SetColorOp(stage, material.colorOp, material.colorArg1, material.colorArg2);
  device->SetAlphaOp(stage, material.alphaOp, material.alphaArg1, material.alphaArg2);
  // Flag bits 0x4, 0x8 and 0x10 gate the optional third arguments and the texture factor; 0x20
  // sends the stage result to the temporary register instead of current.
  if (material.flags & 0x4) device->SetTextureStageState(stage, D3DTSS_COLORARG0, material.colorArg0);
  if (material.flags & 0x8) device->SetTextureStageState(stage, D3DTSS_ALPHAARG0, material.alphaArg0);
  if (material.flags & 0x10) device->SetTextureFactor(material.textureFactor);
  device->SetTextureStageState(stage, D3DTSS_RESULTARG, (material.flags & 0x20) ? D3DTA_TEMP : D3DTA_CURRENT);
}

// Uses the group buffers that DrawLists bound, and indexed calls use base vertex 0.
void CDXModelDataXVM2::DrawCalls(CDX3DDevice* device, const SDrawList& list) {
  const SGeometryGroup& group = m_tables.GetGroups()[list.group];
  const bool indexed = GetIndexBuffer(list.group) != nullptr;
  for (const SDrawCall& call : list.draws) {
    const auto type = static_cast<D3DPRIMITIVETYPE>(call.type);
    // Unindexed calls are drawn only when their vertex range fits the group, and the test
    // subtracts so it cannot overflow. With 100 vertices and 30 used, a first vertex of 70 is
    // drawn and 71 is skipped.
    if (indexed) {
      device->DrawIndexedPrimitive(type, 0, call.minIndex, call.vertexCount, call.startIndex, call.primitiveCount);
    } else if (const unsigned long long used = IndicesUsedByDraw(call);
               used <= group.vertexCount && call.minIndex <= group.vertexCount - used) {
      // A group without indices draws its vertices in order from the
      // draw's first vertex.
      device->DrawPrimitive(type, call.minIndex, call.primitiveCount);
    }
  }
}

// The list's colour index reads this model's records with kListOwnColour, or the attach parent's
// with kListParentColour; with neither bit there is no record. An instance override is merged into
// the record's material, or used alone when there is no record. With no override and no record,
// the material sources are reset.
void CDXModelDataXVM2::ApplyColour(CDX3DDevice* device, CChildModelObject* instance, const SDrawList& list,
                                   bool override, const D3DMATERIAL9& overrideMaterial) {
  const SColourRecord* record = nullptr;
  if (list.flags & kListOwnColour) {
    record = GetColourRecord(list.colour);
  } else if (list.flags & kListParentColour) {
    CChildModelObject* parent = instance->GetAttachParent();
    if (parent && parent->GetModelData()) record = parent->GetModelData()->GetColourRecord(list.colour);
  }
  if (override) {
    if (record) {
      D3DMATERIAL9 material;
      BuildColourMaterial(*record, &material);
      ApplyMaterialModifier(&material, overrideMaterial);
      device->SetMaterial(&material);
    } else {
      device->SetMaterial(&overrideMaterial);
    }
  } else if (record) {
    ApplyColourRecord(device, *record);
  } else {
    device->ResetMaterialSources();
  }
}

// Bits 16-19 give a depth-bias step count of 0 to 15, which the device's depth-bias unit scales.
void CDXModelDataXVM2::ApplyStateKey(CDX3DDevice* device, const SDrawList& list) {
  device->SetDepthBias(static_cast<int>((list.flags >> 16) & 0xF));
  device->SetZWriteEnable(!(list.flags & kListNoZWrite));
  if (list.flags & kListAlphaTest) {
    // 0.8 of the current material's ambient alpha (exactly 0.8 on the
    // reference rasteriser).
    const float ambientAlpha = device->GetShaderConstants()[4 * (VSREG_MATERIAL + 1) + 3];
    device->SetAlphaTestEnable(TRUE);
    device->SetAlphaFunc(D3DCMP_GREATER, device->IsReferenceDevice() ? 0.8f : 0.8f * ambientAlpha);
  } else if (list.flags & kListBlend) {
    device->SetAlphaTestEnable(TRUE);
    device->SetAlphaFunc(D3DCMP_GREATER, 0.0f);
  } else {
    device->SetAlphaTestEnable(FALSE);
  }
  if (list.flags & kListBlend) device->SetBlendFunc(list.srcBlend, list.dstBlend);
  device->SetLighting(!(list.flags & kListNoLighting));
}

// Draws a list whose stages do not fit the free textures as several passes over the same geometry.
// F is the free textures plus one for mode 0's last, untextured stage, and S is the free stages.
// passMode is lowered when min(F, S) is too small: mode 3 needs 3, modes 1 and 2 need 2, and mode
// 0 takes what fits. The blend enable found on entry is restored at the end.
void CDXModelDataXVM2::DrawMultiPass(CDX3DDevice* device, CChildModelObject* instance, const SDrawList& list) {
  const auto& materials = m_tables.GetMaterials();
  const int n = list.stageCount;
  const int last = n - 2;  // stage n - 1 lights; it is not drawn as a pass
  const DWORD F = device->GetFreeTextureCount() + 1, S = device->GetFreeTextureStageCount();
  const DWORD m = std::min(F, S);
  int mode = list.passMode;
  int colourStage = list.passKeep, alphaStage = list.passKeep;
  if (mode == 3) {
    // Mode 3 packs the colour stage in the high nibble and the alpha stage in the low one:
    // passKeep 0x31 gives colour stage 3 and alpha stage 1.
    colourStage = list.passKeep >> 4, alphaStage = list.passKeep & 0xF;
    if (m < 3) mode = 2;
  }
  if ((mode == 1 || mode == 2) && m < 2) mode = 0;
  const BOOL blendBefore = (device->GetFlags() & RS_ALPHABLEND) != 0;
  auto bind = [&](DWORD stage, int i) {
    if (i >= 0 && i < n) ApplyStage(device, instance, stage, materials[list.materials[i]], false);
  };
  auto modulateDiffuse = [&](DWORD stage) {
    device->SetTextureStageOps(stage, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                               D3DTA_DIFFUSE);
  };
  auto blendOn = [&]() {
    device->SetAlphaBlendEnable(TRUE);
    device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  };
  switch (mode) {
    // Mode 0 layers as many stages as fit into one pass: stage 0 selects its texture, middle
    // stages blend theirs over the result by texture alpha, and the last modulates by diffuse. The
    // rest follow one stage per blended pass. With n = 6 (last = 4) and k = 3, the first pass
    // covers stages 0 and 1, then 2, 3 and 4 follow; with k below 3, every stage gets its own
    // pass.
    case 0: {
      const int k = static_cast<int>(std::min(F, S));
      int next = 0;
      if (k >= 3) {
        device->SetTextureStageCount(k);
        device->SetTextureStageOps(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                                   D3DTA_CURRENT);
        for (int s = 1; s <= k - 2; ++s)
          device->SetTextureStageOps(s, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2,
                                     D3DTA_TEXTURE, D3DTA_CURRENT);
        device->SetTextureStageOps(k - 1, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
                                   D3DTA_DIFFUSE, D3DTA_CURRENT);
        for (int s = 0; s <= k - 2; ++s) {
          if (s <= last)
            bind(s, s);
          else
            device->SetTexture(s, nullptr);
        }
        device->SetTexture(k - 1, nullptr);
        DrawCalls(device, list);
        next = k - 1;
      }
      if (next <= last) {
        device->SetTextureStageCount(1);
        device->SetTextureStageModulate(0);
        blendOn();
        for (int i = next; i <= last; ++i) {
          bind(0, i);
          DrawCalls(device, list);
        }
      }
      break;
    }
    // Mode 1 keeps stage c's texture on unit 1, multiplying colour only, for stages 0 to c - 1,
    // then draws the stages after c alone. With c = 2 and last = 4 the passes are 0+2, 1+2, 3 and
    // 4, and only passes after the first enable blending.
    case 1: {
      const int c = colourStage;
      device->SetTextureStageCount(2);
      modulateDiffuse(0);
      device->SetTextureStageOps(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
                                 D3DTA_CURRENT);
      bind(1, c);
      bind(0, 0);
      DrawCalls(device, list);
      blendOn();
      for (int i = 1; i < c && i <= last; ++i) {
        bind(0, i);
        DrawCalls(device, list);
      }
      device->SetTextureStageCount(1);
      modulateDiffuse(0);
      for (int i = c + 1; i <= last; ++i) {
        bind(0, i);
        DrawCalls(device, list);
      }
      break;
    }
    // Modes 2 and 3 keep alpha stage a on unit 1, and mode 3 also keeps colour stage c on unit 2,
    // while drawing each other stage below c; mode 3 then drops unit 2 for the stages after c.
    // With passKeep 0x31 and last = 4 the passes are 0 and 2 with both kept stages, then 4 with
    // stage 1. In mode 2, c is last + 1, so every stage except a is drawn.
    case 2:
    case 3: {
      const int a = alphaStage, c = mode == 3 ? colourStage : last + 1;
      device->SetTextureStageCount(mode == 3 ? 3 : 2);
      modulateDiffuse(0);
      device->SetTextureStageOps(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
                                 D3DTA_CURRENT);
      bind(1, a);
      if (mode == 3) {
        device->SetTextureStageOps(2, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
                                   D3DTA_CURRENT);
        bind(2, c);
      }
      // Blending is switched on only from the second pass, so the first pass draws with the blend
      // enable found on entry.
      device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      bool first = true;
      auto pass = [&](int i) {
        bind(0, i);
        if (!first) blendOn();
        DrawCalls(device, list);
        first = false;
      };
      for (int i = 0; i < c && i <= last; ++i)
        if (i != a) pass(i);
      if (mode == 3) {
        device->SetTextureStageCount(2);
        for (int i = c + 1; i <= last; ++i)
          if (i != a) pass(i);
      }
      break;
    }
  }
  device->SetAlphaBlendEnable(blendBefore);
}

// Draws lists in order and re-sends each kind of device state only when its key changes from the
// previous list. The keys cover the geometry group, the weight count with the software flag, each
// stage's material, the colour source and index, and the state key. All keys start at -1, so the
// first list sets everything. A list is skipped when its matrices cannot be resolved or its group
// has no vertex buffer.
void CDXModelDataXVM2::DrawLists(CDX3DDevice* device, CChildModelObject* instance, const std::vector<SDrawList>& lists,
                                 int materials) {
  if (!device || !instance || !HasDeviceObjects() || !device->GetD3DDevice() || lists.empty()) return;
  // An instance whose frames could not be made has nothing to place the
  // draw lists with.
  if (instance->GetFrames().Count() < GetFrameCount()) return;
  const D3DCAPS9& caps = device->GetCaps();
  const int ownMode = device->GetEffectiveShaderMode();
  const BOOL ownSoftware = (device->GetFlags() & RS_SOFTWAREVP) != 0;
  CDXTexture* texture = CDXTexture::From(instance->GetTexture());
  D3DMATERIAL9 overrideMaterial{};
  // The override applies only with full materials; it switches all four material sources to the
  // material once, before the loop.
  const bool override = materials == kFullMaterials && instance->GetMaterialOverride(&overrideMaterial);
  if (override) {
    device->SetDiffuseMaterialSource(D3DMCS_MATERIAL);
    device->SetAmbientMaterialSource(D3DMCS_MATERIAL);
    device->SetSpecularMaterialSource(D3DMCS_MATERIAL);
    device->SetEmissiveMaterialSource(D3DMCS_MATERIAL);
  }
  // Without an instance texture, stage 0 is cleared once; geometry-only drawing leaves textures
  // untouched.
  if (!texture && materials != kGeometryOnly) device->SetTexture(0, nullptr);

  long group = -1, weightKey = -1, colourKey = -1, stateKey = -1;
  long stageMaterial[SDrawList::kMaxStages];
  std::fill(std::begin(stageMaterial), std::end(stageMaterial), -1);
  DWORD stageCount = device->GetTextureStageCount();
  for (const SDrawList& list : lists) {
    D3DXMATRIX matrices[4];
    bool set[4];
    if (!ResolveBlendMatrices(*this, instance, list, matrices, set)) continue;
    const SGeometryGroup& g = m_tables.GetGroups()[list.group];
    IDirect3DVertexBuffer9* vertices = GetVertexBuffer(list.group);
    if (!vertices) continue;
    const bool software = (g.usage & D3DUSAGE_SOFTWAREPROCESSING) != 0;
    if (list.group != group) {
      device->SetSoftwareVertexProcessing(software);
      device->SetFVF(g.fvf);
      device->SetStreamSource(0, vertices, g.stride);
      if (IDirect3DIndexBuffer9* indices = GetIndexBuffer(list.group)) device->SetIndices(indices);
      group = list.group;
    }
    const DWORD w = list.Weights();
    // Bit 4 separates software from hardware processing: one weight gives key 1 in hardware and
    // 0x11 in software, so switching between them re-applies the shader mode.
    const long key = static_cast<long>(w) | (software ? 0x10 : 0);
    // When hardware processing cannot blend w + 1 matrices, the device's vertex shader emulation
    // takes over, unless the device's own mode is 2, which is kept.
    if (key != weightKey) {
      // One matrix (no blending) is always there, whatever the caps say.
      if (w == 0 || caps.MaxVertexBlendMatrices >= w + 1 || software)
        device->SetShaderMode(ownMode);
      else if (ownMode == 2)
        device->SetShaderMode(2);
      else
        device->SetVertexShaderManager(&device->GetVertexShaderEmulation());
      device->SetVertexBlend(w);
      weightKey = key;
    }
    // Unset slots keep whatever world matrix was sent before.
    for (DWORD k = 0; k <= w; ++k)
      if (set[k]) device->SetWorldMatrix(&matrices[k], static_cast<int>(k));

    if (materials == kGeometryOnly) {
      DrawCalls(device, list);
      continue;
    }
    if (materials == kFirstStageImage) {
      if (!texture || (list.flags & kListNoTexture) || list.stageCount == 0) {
        device->SetTexture(0, nullptr);
      } else {
        const SModelMaterial& first = m_tables.GetMaterials()[list.materials[0]];
        if (first.IsTextured())
          texture->Apply(device, first.image, 0, instance->GetTextureFrame());
        else
          device->SetTexture(0, nullptr);
      }
      DrawCalls(device, list);
      continue;
    }

    bool multiPass = false;
    if (texture) {
      if (list.flags & kListNoTexture) {
        device->SetTexture(0, nullptr);
        stageMaterial[0] = -1;
      } else if (device->SetTextureStageCount(list.stageCount) && CanDrawStages(device, list)) {
        if (device->GetTextureStageCount() != stageCount) {
          // Changing the count clears stages: their materials must be set again.
          std::fill(std::begin(stageMaterial), std::end(stageMaterial), -1);
          stageCount = device->GetTextureStageCount();
        }
        for (int s = 0; s < list.stageCount; ++s) {
          // A stage already holding this material index is not set again.
          if (stageMaterial[s] == list.materials[s]) continue;
          ApplyStage(device, instance, s, m_tables.GetMaterials()[list.materials[s]], true);
          stageMaterial[s] = list.materials[s];
        }
      } else {
        multiPass = true;
      }
    }
    // The colour key joins the own and parent colour bits, shifted to bits 19 and 20, with the
    // record index. Own record 3 gives 0x80003 and parent record 3 gives 0x100003, so the same
    // index read from another model is applied again.
    const long colour = static_cast<long>(((list.flags & 0x18) << 16) | list.colour);
    if (colour != colourKey) {
      ApplyColour(device, instance, list, override, overrideMaterial);
      colourKey = colour;
    }
    if (static_cast<long>(list.StateKey()) != stateKey) {
      ApplyStateKey(device, list);
      stateKey = static_cast<long>(list.StateKey());
    }
    if (multiPass) {
      DrawMultiPass(device, instance, list);
      // The passes set their own stage operations and blending.
      std::fill(std::begin(stageMaterial), std::end(stageMaterial), -1);
      stageCount = device->GetTextureStageCount();
      // The next list then re-applies its state settings, including the blend factors that the
      // passes overwrote.
      stateKey = -1;
    } else {
      DrawCalls(device, list);
    }
  }
  // Restores the shader mode, blend weight count and processing mode that held on entry. With full
  // materials it also returns the stage defaults, material sources, stage 0's texture transform
  // and depth bias to their resting values.
  device->SetShaderMode(ownMode);
  device->SetVertexBlend(0);
  device->SetSoftwareVertexProcessing(ownSoftware);
  if (materials == kFullMaterials) {
    device->SetDefaultTextureStage();
    device->ResetMaterialSources();
    device->DisableTextureTransform(0);
    device->SetDepthBias(0);
  }
}
