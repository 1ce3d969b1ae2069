/*
 * Loads, places and draws the static objects of a land field and two variants of them.
 * CQSGroundObject::Load parses a record header and reads the object's data block, checking every
 * table against the block. From it, Load builds node parents, local matrices, draw records,
 * texture animations and an optional model collision shape, after which UpdateNodeMatrices chains
 * the local matrices down the node tree. Each frame, CheckVisibleFrom derives a sort depth plus
 * the detail and animation flags. RenderOpaque, RenderTranslucent and DrawShadowReceivers then
 * draw consecutive record ranges whose ends come from the header. CGroundIgnoreObject fades itself
 * while it stands between eye and target, CGroundWallObject hides when the eye is behind its
 * plane, and CreateGroundObject picks the class from the header's object class.
 */
#include "land/GroundObject.h"

#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "core/Geometry.h"
#include "core/MathUtil.h"
#include "core/VectorOps.h"
#include "render/DX3DDevice.h"

using namespace vecops;

CTypeID CQSGroundObject::ms_typeID;

namespace {

// Range [offset, offset + size) lies inside a block of `block` bytes.
bool Inside(DWORD offset, std::uint64_t size, DWORD block) {
  // The sum is taken in 64 bits so it cannot wrap; an empty range starting exactly at the block's
  // end still counts as inside.
  return std::uint64_t(offset) + size <= block;
}

D3DXVECTOR4 Centre(const float* mn, const float* mx) {
  return D3DXVECTOR4((mn[0] + mx[0]) * 0.5f, (mn[1] + mx[1]) * 0.5f, (mn[2] + mx[2]) * 0.5f, 1.0f);
}

}  // namespace

// Reads fixed little-endian offsets: single-byte fields at 2 to 5, seven 16-bit range ends from 8,
// four float triples from 24 to 71, and five 32-bit offsets and sizes from 72. It never fails, and
// it reads up to byte 91 of p.
bool ParseGroundRecordHeader(const BYTE* p, SGroundRecordHeader& h) {
  h.objectClass = p[2];
  h.controllerKind = p[3];
  h.flags = p[4];
  h.nodeCount = p[5];
  for (int i = 0; i < 7; ++i) h.ends[i] = LoadLeU16(p + 8 + 2 * i);
  for (int i = 0; i < 3; ++i) {
    h.localMin[i] = LoadLeF32(p + 24 + 4 * i);
    h.localMax[i] = LoadLeF32(p + 36 + 4 * i);
    h.worldMin[i] = LoadLeF32(p + 48 + 4 * i);
    h.worldMax[i] = LoadLeF32(p + 60 + 4 * i);
  }
  h.nodeTable = LoadLeU32(p + 72);
  h.matrixTable = LoadLeU32(p + 76);
  h.texAnimTable = LoadLeU32(p + 80);
  h.drawRecords = LoadLeU32(p + 84);
  h.dataSize = LoadLeU32(p + 88);
  return true;
}

CQSGroundObject::~CQSGroundObject() = default;

BOOL CQSGroundObject::Load(IGroundObjectResources* manager, SSwayClock* clock, const BYTE* recordHeader, IFile& file,
                           DWORD entryLength) {
  m_manager = manager;
  m_clock = clock;
  SGroundRecordHeader& h = m_header;
  ParseGroundRecordHeader(recordHeader, h);
  // A zero dataSize means the data block is the whole entry and no collision section follows;
  // otherwise the block is the first dataSize bytes and the collision section comes after it.
  const DWORD block = h.dataSize != 0 ? h.dataSize : entryLength;
  // The block starts with the record header itself, so it must be at least header-sized, and it
  // may not run past the entry.
  if (block < kGroundRecordHeaderSize || block > entryLength) return FALSE;
  std::vector<BYTE> data(block);
  if (!ReadExactly(file, data.data(), block)) return FALSE;

  // Nodes: at least one, parents before children.
  const DWORD nodes = h.nodeCount;
  // Each node takes two bytes in the node table: the parent index, then the matrix index.
  if (nodes < 1 || !Inside(h.nodeTable, 2ull * nodes, block)) return FALSE;
  // Matrices: as many as fit between the table and the block's end; every
  // node names one of them, and matrix 0 places the object.
  if (h.matrixTable > block) return FALSE;
  // Integer division drops any partial trailing matrix.
  const DWORD matrixCount = (block - h.matrixTable) / kGroundMatrixSize;
  if (matrixCount < 1) return FALSE;
  m_parents.assign(nodes, 0);
  std::vector<BYTE> matrixOf(nodes);
  for (DWORD i = 0; i < nodes; ++i) {
    m_parents[i] = data[h.nodeTable + 2 * i];
    matrixOf[i] = data[h.nodeTable + 2 * i + 1];
    // Node 0's parent byte is never checked. Every later node's parent must have a smaller index,
    // so UpdateNodeMatrices can fill world matrices in index order with each parent already
    // computed.
    if (i > 0 && m_parents[i] >= i) return FALSE;
    if (matrixOf[i] >= matrixCount) return FALSE;
  }
  // Only the matrices up to the highest one named by a node are decoded. Matrix 0 is always
  // decoded because UpdateNodeMatrices multiplies it into the root.
  DWORD usedMatrices = 1;
  for (BYTE m : matrixOf) usedMatrices = std::max<DWORD>(usedMatrices, DWORD(m) + 1);
  m_matrixTable.resize(usedMatrices);
  for (DWORD m = 0; m < usedMatrices; ++m) {
    const BYTE* p = data.data() + h.matrixTable + m * kGroundMatrixSize;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m_matrixTable[m].m[r][c] = LoadLeF32(p + 16 * r + 4 * c);
  }
  // Draw record ranges run consecutively: e10 <= e12 <= ... <= e20 <= e8.
  WORD previous = 0;
  for (int i = 0; i < 6; ++i) {
    if (h.End(i) < previous) return FALSE;
    previous = h.End(i);
  }
  if (h.ShadowEnd() < previous) return FALSE;
  // Every earlier end is at most ShadowEnd, and ShadowEnd sets the record count, so each draw
  // range the render passes use fits inside m_records.
  const DWORD recordCount = h.ShadowEnd();
  if (!Inside(h.drawRecords, std::uint64_t(recordCount) * kGroundDrawRecordSize, block)) return FALSE;
  m_records.resize(recordCount);
  DWORD maxAnim = 0;
  bool anyAnim = false;
  for (DWORD i = 0; i < recordCount; ++i) {
    const BYTE* p = data.data() + h.drawRecords + i * kGroundDrawRecordSize;
    SGroundDrawRecord& r = m_records[i];
    r.material = LoadLeU16(p);
    r.texture = LoadLeU16(p + 2);
    r.addressing = p[4];
    r.texAnim = p[5];
    r.vertexBuffer = p[6];
    r.indexBuffer = p[7];
    r.node = p[8];
    r.unused9 = p[9];
    r.blendNode = p[10];
    r.secondMatrix = p[11];
    r.baseVertex = std::int32_t(LoadLeU32(p + 12));
    r.minIndex = LoadLeU16(p + 16);
    r.vertexCount = LoadLeU16(p + 18);
    r.startIndex = LoadLeU16(p + 20);
    r.triangleCount = LoadLeU16(p + 22);
    // Node indices are checked here so DrawRecords can index m_world by r.node and, when
    // secondMatrix is not 255, by r.blendNode without bounds checks.
    if (r.node >= nodes) return FALSE;
    if (r.secondMatrix != 255 && r.blendNode >= nodes) return FALSE;
    // A texAnim of 255 means no animation; the animation table is sized by the largest number
    // used, at most 254, so maxAnim + 1 cannot overflow.
    if (r.texAnim != 255) {
      anyAnim = true;
      maxAnim = std::max<DWORD>(maxAnim, r.texAnim);
    }
  }
  if (anyAnim) {
    if (!Inside(h.texAnimTable, std::uint64_t(maxAnim + 1) * kGroundTexAnimSize, block)) return FALSE;
    m_texAnims.resize(maxAnim + 1);
    for (DWORD k = 0; k <= maxAnim; ++k) {
      const BYTE* p = data.data() + h.texAnimTable + k * kGroundTexAnimSize;
      m_texAnims[k].columns = LoadLeU16(p);
      m_texAnims[k].rows = LoadLeU16(p + 2);
      m_texAnims[k].framesPerSecond = LoadLeF32(p + 4);
      // Zero columns or rows would divide by zero in TextureAnimationMatrix, so they are rejected
      // along with a non-finite rate.
      if (m_texAnims[k].columns < 1 || m_texAnims[k].rows < 1 || !std::isfinite(m_texAnims[k].framesPerSecond))
        return FALSE;
    }
  }
  // Model collision after the data block.
  if (h.dataSize != 0) {
    BYTE counts[8];
    // The collision section holds two 32-bit counts (vertices, then nodes) followed by 12-byte
    // vertices and 32-byte nodes. All of it must lie in the entry after the block, and since block
    // is at most entryLength, the subtraction cannot wrap.
    if (entryLength - block < 8 || !ReadExactly(file, counts, 8)) return FALSE;
    auto collision = std::make_unique<CGroundModelCollision>();
    const DWORD vertexCount = LoadLeU32(counts), nodeCount = LoadLeU32(counts + 4);
    // The sizes are checked in 64 bits against what is left of the entry;
    // CGroundModelCollision::Load then checks them again against the file.
    if (std::uint64_t(vertexCount) * 12 + std::uint64_t(nodeCount) * 32 > entryLength - block - 8) return FALSE;
    if (!collision->Load(file, vertexCount, nodeCount)) return FALSE;
    // m_collision stays null unless the shape loaded fully.
    m_collision = std::move(collision);
  }
  m_local.resize(nodes);
  m_world.resize(nodes);
  // Local matrices start as copies of each node's table matrix. Callers can change them through
  // GetLocalMatrix and then call UpdateNodeMatrices.
  for (DWORD i = 0; i < nodes; ++i) m_local[i] = m_matrixTable[matrixOf[i]];
  UpdateNodeMatrices(0);
  return TRUE;
}

// For every draw record, requires the texture, vertex buffer and index buffer indices to be in
// range, the stride to be nonzero and the base vertex to be nonnegative. It also requires
// (baseVertex + minIndex + vertexCount) × stride bytes to fit in the vertex buffer, and startIndex
// + 3 × triangleCount 16-bit indices to fit in the index buffer. For example, startIndex 30 with
// 10 triangles needs 120 bytes.
bool CQSGroundObject::ValidateResources() const {
  if (m_manager == nullptr) return false;
  for (const SGroundDrawRecord& r : m_records) {
    if (r.texture >= m_manager->GetTextureCount() || r.vertexBuffer >= m_manager->GetVertexBufferCount() ||
        r.indexBuffer >= m_manager->GetIndexBufferCount())
      return false;
    const DWORD stride = m_manager->GetVertexBufferStride(r.vertexBuffer);
    if (stride == 0 || r.baseVertex < 0) return false;
    const std::uint64_t vertexEnd = std::uint64_t(r.baseVertex) + r.minIndex + r.vertexCount;
    if (vertexEnd * stride > m_manager->GetVertexBufferSize(r.vertexBuffer)) return false;
    const std::uint64_t indexEnd = std::uint64_t(r.startIndex) + 3ull * r.triangleCount;
    if (indexEnd * 2 > m_manager->GetIndexBufferSize(r.indexBuffer)) return false;
  }
  return true;
}

// ---- matrices ---------------------------------------------------------------

D3DXMATRIX* CQSGroundObject::GetLocalMatrix(int node) {
  // Returns null for an out-of-range node.
  return node >= 0 && node < int(m_local.size()) ? &m_local[node] : nullptr;
}

// The root's world matrix is its local matrix times matrix 0, and every other node's is its local
// times its parent's world. Because parents precede children, recomputing from a node's index
// onward also covers all its descendants; any first of zero or less redoes the root as well.
void CQSGroundObject::UpdateNodeMatrices(int first) {
  if (m_world.empty()) return;
  if (first <= 0) {
    D3DXMatrixMultiply(&m_world[0], &m_local[0], &m_matrixTable[0]);
    first = 1;
  }
  for (std::size_t i = std::size_t(first); i < m_world.size(); ++i)
    D3DXMatrixMultiply(&m_world[i], &m_local[i], &m_world[m_parents[i]]);
}

void CQSGroundObject::GetNodeMatrix(D3DXMATRIX* out, int node) {
  // An out-of-range node gets the identity.
  if (node < 0 || node >= int(m_world.size())) {
    D3DXMatrixIdentity(out);
    return;
  }
  *out = m_world[node];
}

void CQSGroundObject::GetNodeLocalMatrix(D3DXMATRIX* out, int node) {
  D3DXMATRIX world;
  GetNodeMatrix(&world, node);
  // Builds the rotation with Matrix34LookDirection, taking the world matrix's row 2 as the
  // direction and row 1 as up, then copies row 3, the translation, whole.
  Matrix34LookDirection(out, Row(world, 2), Row(world, 1));
  for (int c = 0; c < 4; ++c) out->m[3][c] = world.m[3][c];
}

D3DXMATRIX CQSGroundObject::RecordWorldMatrix(const SGroundDrawRecord& record) const {
  D3DXMATRIX m;
  // With no controller, or with a node outside the matrices, the record is placed with the
  // identity, as DrawRecords does for controller-less objects.
  if (m_header.controllerKind == kGroundNoController || record.node >= m_world.size())
    D3DXMatrixIdentity(&m);
  else
    m = m_world[record.node];
  return m;
}

void CQSGroundObject::GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) {
  // Returns the header's local box with w = 1; either pointer may be null.
  if (min) *min = D3DXVECTOR4(m_header.localMin[0], m_header.localMin[1], m_header.localMin[2], 1.0f);
  if (max) *max = D3DXVECTOR4(m_header.localMax[0], m_header.localMax[1], m_header.localMax[2], 1.0f);
}

void CQSGroundObject::GetWorldBox(D3DXVECTOR4* min, D3DXVECTOR4* max) const {
  if (min) *min = D3DXVECTOR4(m_header.worldMin[0], m_header.worldMin[1], m_header.worldMin[2], 1.0f);
  if (max) *max = D3DXVECTOR4(m_header.worldMax[0], m_header.worldMax[1], m_header.worldMax[2], 1.0f);
}

// ---- update and visibility --------------------------------------------------

void CQSGroundObject::Update(float dt) {
  // The controller advances only while the manager has sway enabled.
  if (m_controller && m_manager && m_manager->IsSwayEnabled()) m_controller->Update(this, dt);
}

BOOL CQSGroundObject::CheckVisible(CDX3DDevice* device, float* depth) {
  // Without a device camera, the object is reported not visible.
  if (device == nullptr || device->GetCamera() == nullptr) return FALSE;
  const CCamera& camera = *device->GetCamera();
  return CheckVisibleFrom(camera.GetEye(), camera.GetTarget(), camera.GetViewMatrix(),
                          device->GetCaps().MaxSimultaneousTextures, depth);
}

void CQSGroundObject::UpdateDistanceBits(float dist, DWORD textureStages) {
  const int textureSize = m_manager ? m_manager->GetTextureSize() : 0;
  // Detail (the second texture stage) is off when the manager's texture size is 2 or when fewer
  // than two stages exist. Otherwise it turns on nearer than 9000, or always with
  // kGroundDetailAlways, and off beyond 10000. Between 9000 and 10000 the previous state is kept,
  // so the flag does not flicker at a single threshold.
  if (textureSize == 2 || textureStages < 2) {
    m_flags &= ~kGroundDetail;
  } else if (dist < 9000.0f || (m_header.flags & kGroundDetailAlways)) {
    m_flags |= kGroundDetail;
  } else if (dist > 10000.0f) {
    m_flags &= ~kGroundDetail;
  }
  // The animated flag is set under 17000 while sway is enabled, but Animate is called at every
  // distance.
  if (m_controller && m_manager && m_manager->IsSwayEnabled()) {
    if (dist < 17000.0f)
      m_flags |= kGroundAnimated;
    else
      m_flags &= ~kGroundAnimated;
    m_controller->Animate(this, dist);
  } else {
    m_flags &= ~kGroundAnimated;
  }
}

BOOL CQSGroundObject::CheckVisibleFrom(const D3DXVECTOR4& eye, const D3DXVECTOR4& /*target*/, const D3DXMATRIX& view,
                                       DWORD textureStages, float* depth) {
  const D3DXVECTOR4 c = Centre(m_header.worldMin, m_header.worldMax);
  const D3DXVECTOR4 toEye = Sub3(eye, c);
  const float dist = Length3(toEye);
  const float dx = m_header.worldMax[0] - m_header.worldMin[0], dz = m_header.worldMax[2] - m_header.worldMin[2];
  // The radius is half the horizontal diagonal of the world box, ignoring height; a 60 × 80 box
  // gives r = 50.
  const float r = std::sqrt(dx * dx + dz * dz) * 0.5f;
  // The point of the box's horizontal circle nearest the eye; the centre
  // itself when the eye is there.
  D3DXVECTOR4 p = c;
  // The point moves r from the centre toward the eye; when the eye is closer than r, the point
  // lies beyond the eye.
  if (dist > 0.0f) p = Add3(c, Scale3(toEye, r / dist), 1.0f);
  // The sort depth is the view-space z of that point, taken from the view matrix's third column.
  float d = p.x * view.m[0][2] + p.y * view.m[1][2] + p.z * view.m[2][2] + view.m[3][2];
  // Objects with kGroundDrawnAhead have their depth lowered by 10000, moving them toward the
  // camera in depth order.
  if (m_header.flags & kGroundDrawnAhead) d -= 10000.0f;
  if (depth) *depth = d;
  UpdateDistanceBits(dist, textureStages);
  // No culling is done here: every call reports visible after updating depth and flags.
  return TRUE;
}

// ---- drawing ----------------------------------------------------------------

bool CQSGroundObject::HasReservedStages(CDX3DDevice* device) const {
  return device->GetReservedStageCount() != 0;
}

// Without refraction, this pass draws records [0, End(0)) and then [End(0), End(1)) with blending.
// With refraction it draws [End(2), End(3)) and then [End(3), End(4)) blended, and afterwards
// restores the alpha write and stage-1 alpha op that SetMaterialStates changes for no-depth-write
// records.
void CQSGroundObject::RenderOpaque(CDX3DDevice* device) {
  if (device == nullptr) return;
  const bool refraction = (m_flags & kGroundRefraction) != 0;
  const int base = refraction ? 3 : 0;
  const DWORD begin = refraction ? m_header.End(2) : 0;
  DrawRecords(device, begin, m_header.End(base));
  device->SetAlphaBlendEnable(TRUE);
  DrawRecords(device, m_header.End(base), m_header.End(base + 1));
  if (refraction) {
    device->SetColorWriteAlpha(TRUE);
    device->SetAlphaOp(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
  }
  device->SetAlphaBlendEnable(FALSE);
}

void CQSGroundObject::RenderTranslucent(CDX3DDevice* device) {
  if (device == nullptr) return;
  const bool refraction = (m_flags & kGroundRefraction) != 0;
  const int base = refraction ? 3 : 0;
  // Draws [End(1), End(2)) without refraction and [End(4), End(5)) with it; [End(5), ShadowEnd)
  // belongs to DrawShadowReceivers.
  DrawRecords(device, m_header.End(base + 1), m_header.End(base + 2));
}

void CQSGroundObject::SetMaterialStates(CDX3DDevice* device, const SGroundDrawRecord& record) {
  const bool reserved = HasReservedStages(device);
  const WORD f = record.material;
  if (m_flags & kGroundRefraction) {
    if (f & kGroundNoDepthWrite) {
      device->SetColorWriteAlpha(FALSE);
      device->SetAlphaOp(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    } else {
      device->SetColorWriteAlpha(TRUE);
      device->SetAlphaOp(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    }
  }
  // The 0.8 alpha threshold takes precedence; with reserved stages, alpha testing at a threshold
  // of 0 is always on at minimum.
  if (f & kGroundAlphaTest08) {
    device->SetAlphaTestEnable(TRUE);
    device->SetAlphaFunc(D3DCMP_GREATER, 0.8f);
  } else if ((f & kGroundAlphaTest0) || reserved) {
    device->SetAlphaTestEnable(TRUE);
    device->SetAlphaFunc(D3DCMP_GREATER, 0.0f);
  } else {
    device->SetAlphaTestEnable(FALSE);
  }
  // The two-stage path needs the alpha mask flag, no reserved stages and the detail flag. Stage 1
  // samples the record's texture point-filtered, passes the colour through and multiplies the
  // alpha.
  if ((f & kGroundAlphaMask) && !reserved && (m_flags & kGroundDetail)) {
    device->SetTextureStageCount(2);
    device->SetTexCoordIndex(1, 0);
    if (m_manager) m_manager->SetStageTexture(device, 1, record.texture);
    device->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    device->SetSamplerFilter(1, D3DTEXF_POINT, D3DTEXF_POINT);
    device->SetColorOp(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    device->SetAlphaOp(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    // The addressing byte's low nibble is passed as the first mode and its high nibble as the
    // second.
    device->SetSamplerAddress(1, record.addressing & 0x0F, record.addressing >> 4);
  } else {
    device->SetTextureStageCount(1);
    if (f & kGroundTextureAlpha)
      device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    else
      device->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
  }
}

// Flip-book offset: frame is the whole number of frames elapsed (the clock's total time times the
// rate), column = frame mod columns and row = (frame / columns) mod rows, written into row 2 of
// the matrix. For example, 4 × 2 tiles at 10 fps at 1.25 s give frame 12, column 0, row 1 and
// offset (0, -0.5).
D3DXMATRIX CQSGroundObject::TextureAnimationMatrix(DWORD number) const {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  if (number >= m_texAnims.size() || m_clock == nullptr) return m;
  const SGroundTexAnim& a = m_texAnims[number];
  const double frames = double(m_clock->totalTime) * a.framesPerSecond;
  // Negative, non-finite or huge products fall back to frame 0, so the cast to long long stays
  // defined.
  const long long frame = std::isfinite(frames) && frames >= 0.0 && frames < 9.0e18 ? (long long)frames : 0;
  const long long column = frame % a.columns, row = (frame / a.columns) % a.rows;
  m.m[2][0] = float(column) / float(a.columns);
  m.m[2][1] = -float(row) / float(a.rows);
  return m;
}

void CQSGroundObject::ApplyTextureAnimation(CDX3DDevice* device, DWORD number) {
  const D3DXMATRIX m = TextureAnimationMatrix(number);
  device->SetTextureTransform(0, 3, &m);
}

void CQSGroundObject::DrawRecords(CDX3DDevice* device, DWORD first, DWORD end) {
  // Nothing is drawn for an empty span or one ending past the records; end may equal the record
  // count.
  if (device == nullptr || m_manager == nullptr || first >= end || end > m_records.size()) return;
  device->SetVertexShader(nullptr);
  device->SetLighting(FALSE);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  const bool identity = m_header.controllerKind == kGroundNoController;
  // Without a controller, one identity world matrix serves the whole span.
  if (identity) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    device->SetWorldMatrix(&m, 0);
  }
  const bool reserved = HasReservedStages(device);
  // The -1 starting values force the first record to set every cached state. When a buffer cannot
  // be bound, the record is skipped and the cached index stays at its old value, so the next
  // record tries again.
  int lastVB = -1, lastIB = -1, lastTexture = -1, lastAddressing = -1, lastAnim = -1;
  for (DWORD i = first; i < end; ++i) {
    const SGroundDrawRecord& r = m_records[i];
    if (r.vertexBuffer != lastVB) {
      if (!m_manager->SetVertexBuffer(device, r.vertexBuffer)) continue;
      lastVB = r.vertexBuffer;
    }
    if (r.indexBuffer != lastIB) {
      if (!m_manager->SetIndexBuffer(device, r.indexBuffer)) continue;
      lastIB = r.indexBuffer;
    }
    if (!identity) {
      device->SetWorldMatrix(&m_world[r.node], 0);
      // Vertex blending is used only while the animated flag is set: blendNode enables it, and
      // secondMatrix decides whether blendNode's world matrix is loaded as the second one.
      if (m_flags & kGroundAnimated) {
        device->SetVertexBlend(r.blendNode != 255 ? 1 : 0);
        if (r.secondMatrix != 255) device->SetWorldMatrix(&m_world[r.blendNode], 1);
      }
    }
    // Material states are set on every record rather than cached, since they depend on the
    // record's flags and the object's detail flag.
    SetMaterialStates(device, r);
    if (r.texture != lastTexture) {
      m_manager->SetStageTexture(device, 0, r.texture);
      lastTexture = r.texture;
    }
    if (r.addressing != lastAddressing) {
      device->SetSamplerAddress(0, r.addressing & 0x0F, r.addressing >> 4);
      lastAddressing = r.addressing;
    }
    device->SetZWriteEnable((r.material & kGroundNoDepthWrite) ? FALSE : TRUE);
    device->SetCullMode((r.material & kGroundCullClockwise) ? D3DCULL_CW : D3DCULL_NONE);
    device->SetDepthBias((r.material & kGroundDepthBias) ? 2 : 0);
    if (r.texAnim != lastAnim) {
      if (r.texAnim == 255)
        device->DisableTextureTransform(0);
      else
        ApplyTextureAnimation(device, r.texAnim);
      lastAnim = r.texAnim;
    }
    // With reserved stages, mips are point-filtered.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, reserved ? D3DTEXF_POINT : D3DTEXF_LINEAR);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, r.baseVertex, r.minIndex, r.vertexCount, r.startIndex,
                                 r.triangleCount);
  }
  // Restores lighting, depth write, one modulating stage, linear mips, wrap addressing, and no
  // vertex blend, texture transform, bias or culling, whatever the records set.
  device->SetLighting(TRUE);
  device->SetZWriteEnable(TRUE);
  device->SetTextureStageCount(1);
  device->SetTextureStageModulate(0);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  device->SetSamplerAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  device->SetVertexBlend(0);
  device->DisableTextureTransform(0);
  device->SetDepthBias(0);
  device->SetCullMode(D3DCULL_NONE);
}

// Binds only buffers and world matrices, with no material or texture states, for records [End(5),
// ShadowEnd), also bounded by the record count.
void CQSGroundObject::DrawShadowReceivers(CDX3DDevice* device) {
  if (device == nullptr || m_manager == nullptr) return;
  const bool identity = m_header.controllerKind == kGroundNoController;
  int lastVB = -1, lastIB = -1;
  for (DWORD i = m_header.End(5); i < m_header.ShadowEnd() && i < m_records.size(); ++i) {
    const SGroundDrawRecord& r = m_records[i];
    if (r.vertexBuffer != lastVB) {
      if (!m_manager->SetVertexBuffer(device, r.vertexBuffer)) continue;
      lastVB = r.vertexBuffer;
    }
    if (r.indexBuffer != lastIB) {
      if (!m_manager->SetIndexBuffer(device, r.indexBuffer)) continue;
      lastIB = r.indexBuffer;
    }
    if (!identity) {
      device->SetWorldMatrix(&m_world[r.node], 0);
      if (m_flags & kGroundAnimated) {
        device->SetVertexBlend(r.blendNode != 255 ? 1 : 0);
        if (r.secondMatrix != 255) device->SetWorldMatrix(&m_world[r.blendNode], 1);
      }
    } else {
      D3DXMATRIX m;
      D3DXMatrixIdentity(&m);
      device->SetWorldMatrix(&m, 0);
    }
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, r.baseVertex, r.minIndex, r.vertexCount, r.startIndex,
                                 r.triangleCount);
  }
  device->SetVertexBlend(0);
}

// ---- ignore objects ---------------------------------------------------------

CGroundIgnoreObject::CGroundIgnoreObject() : m_fadeTime(GetTickCount()) {}

bool CGroundIgnoreObject::IsBlocking(const D3DXVECTOR4& eye, const D3DXVECTOR4& target) const {
  const D3DXVECTOR4 e(eye.x, eye.y, eye.z, 1.0f), t(target.x, target.y, target.z, 1.0f);
  // With a collision shape, the object blocks when the eye-to-target segment hits any triangle; an
  // empty tree never blocks.
  if (m_collision) {
    if (m_collision->GetNodes().empty()) return false;
    SGroundHit hit;
    hit.kind = -1;
    const D3DXVECTOR4 ray[2] = {e, t};
    return m_collision->RayCast(0, ray, hit) != 0;
  }
  // Without a collision shape, the object blocks when the target is farther from the eye than the
  // box centre and the segment crosses the world box.
  D3DXVECTOR4 mn, mx;
  GetWorldBox(&mn, &mx);
  const D3DXVECTOR4 c = Centre(m_header.worldMin, m_header.worldMax);
  const D3DXVECTOR4 te = Sub3(t, e), ce = Sub3(c, e);
  return Dot3(te, te) > Dot3(ce, ce) && SegmentHitsBox(e, t, mn, mx);
}

void CGroundIgnoreObject::AdvanceFade(bool blocked, DWORD now) {
  const DWORD elapsed = now - m_fadeTime;  // wrap-safe
  // Alpha falls from 1 to 0.3 over 500 ms; at 250 ms it is 0.65.
  auto fadeOut = [&] { m_alpha = 1.0f - float(elapsed) * 0.7f / 500.0f; };
  // State 0 is fully shown, 1 blocked and waiting, 2 fading out, 3 faded to 0.3 while blocked, 4
  // unblocked and waiting, and 5 fading back in; any other state resets to full alpha.
  switch (m_state) {
    case 0:
      if (blocked) {
        m_fadeTime = now;
        m_state = 1;
      }
      break;
    // Fading starts only after more than 300 ms of continuous blocking; one unblocked call returns
    // to state 0.
    case 1:
      if (!blocked) {
        m_state = 0;
      } else if (elapsed > 300) {
        m_fadeTime = now;
        m_state = 2;
      }
      break;
    case 2:
      // The fade runs its full 500 ms whatever the blocking does. Afterwards, a block settles at
      // 0.3. Without one, the alpha stays at its last value until 800 ms, then snaps back to 1.
      if (elapsed <= 500) {
        fadeOut();
      } else if (blocked) {
        m_alpha = 0.3f;
        m_fadeTime = now;
        m_state = 3;
      } else if (elapsed > 800) {
        m_alpha = 1.0f;
        m_state = 0;
      }
      break;
    case 3:
      // Each blocked call restarts the timer, so elapsed counts from the last blocked call.
      if (blocked) {
        m_fadeTime = now;
      } else {
        if (elapsed > 800) {
          m_alpha = 1.0f;
          m_state = 0;
        } else {
          m_state = 4;
        }
        m_fadeTime = now;
      }
      break;
    case 4:
      // A block during the wait returns to the faded state; an unblocked wait longer than 300 ms
      // starts the fade-in.
      if (blocked) {
        m_fadeTime = now;
        m_state = 3;
      } else if (elapsed > 800) {
        m_alpha = 1.0f;
        m_state = 0;
      } else if (elapsed > 300) {
        m_fadeTime = now;
        m_state = 5;
      }
      break;
    case 5:
      if (elapsed <= 500) {
        // Alpha rises from 0.3 back to 1 over 500 ms; at 250 ms it is 0.65.
        m_alpha = 0.3f + float(elapsed) * 0.7f / 500.0f;
      } else {
        m_alpha = 1.0f;
        m_state = 0;
      }
      break;
    default:
      m_alpha = 1.0f;
      m_state = 0;
      break;
  }
}

BOOL CGroundIgnoreObject::CheckVisibleFrom(const D3DXVECTOR4& eye, const D3DXVECTOR4& target, const D3DXMATRIX& view,
                                           DWORD textureStages, float* depth) {
  // The fade advances before the base test, using the current tick count.
  AdvanceFade(IsBlocking(eye, target), GetTickCount());
  return CQSGroundObject::CheckVisibleFrom(eye, target, view, textureStages, depth);
}

void CGroundIgnoreObject::RenderOpaque(CDX3DDevice* device) {
  if (device == nullptr) return;
  // While fading without reserved stages, the opaque pass skips the object; RenderTranslucent then
  // draws those records with the fade alpha.
  if (IsFading() && !HasReservedStages(device)) return;
  CQSGroundObject::RenderOpaque(device);
}

void CGroundIgnoreObject::RenderTranslucent(CDX3DDevice* device) {
  if (device == nullptr) return;
  if (IsFading() && !HasReservedStages(device)) {
    // The fade alpha goes into the texture factor, which SetMaterialStates multiplies into the
    // alpha while fading.
    device->SetTextureFactorRGBA(1.0f, 1.0f, 1.0f, m_alpha);
    DrawRecords(device, 0, m_header.End(1));
  }
  CQSGroundObject::RenderTranslucent(device);
}

void CGroundIgnoreObject::SetMaterialStates(CDX3DDevice* device, const SGroundDrawRecord& record) {
  const bool reserved = HasReservedStages(device);
  const bool fading = IsFading() != 0;
  const WORD f = record.material;
  if (f & kGroundAlphaTest08) {
    device->SetAlphaTestEnable(TRUE);
    // Unlike the base version, this override skips the refraction states. The 0.8 threshold is
    // scaled by m_alpha without reserved stages; at alpha 0.3 it becomes 0.24.
    device->SetAlphaFunc(D3DCMP_GREATER, reserved ? 0.8f : 0.8f * m_alpha);
  } else if ((f & kGroundAlphaTest0) || reserved) {
    device->SetAlphaTestEnable(TRUE);
    device->SetAlphaFunc(D3DCMP_GREATER, 0.0f);
  } else {
    device->SetAlphaTestEnable(FALSE);
  }
  if ((f & kGroundAlphaMask) && !reserved && (m_flags & kGroundDetail)) {
    device->SetTextureStageCount(2);
    device->SetTexCoordIndex(1, 0);
    if (m_manager) m_manager->SetStageTexture(device, 1, record.texture);
    // While fading, stage 0's alpha is the texture factor times the current alpha.
    if (fading)
      device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_CURRENT);
    else
      device->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    device->SetSamplerFilter(1, D3DTEXF_POINT, D3DTEXF_POINT);
    device->SetColorOp(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    device->SetAlphaOp(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    device->SetSamplerAddress(1, record.addressing & 0x0F, record.addressing >> 4);
  } else if (fading && !reserved) {
    // With texture alpha, stage 0 multiplies the texture alpha and stage 1 then multiplies by the
    // texture factor; otherwise a single stage multiplies by the factor.
    if (f & kGroundTextureAlpha) {
      device->SetTextureStageCount(2);
      device->SetTexCoordIndex(1, 1);
      device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
      device->SetColorOp(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
      device->SetAlphaOp(1, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_CURRENT);
    } else {
      device->SetTextureStageCount(1);
      device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_CURRENT);
    }
  } else {
    device->SetTextureStageCount(1);
    if (f & kGroundTextureAlpha)
      device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    else
      device->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
  }
}

// ---- wall objects -----------------------------------------------------------

BOOL CGroundWallObject::Load(IGroundObjectResources* manager, SSwayClock* clock, const BYTE* recordHeader, IFile& file,
                             DWORD entryLength) {
  // The plane follows the header in the data block.
  SGroundRecordHeader h;
  // Reads the header plus 16 bytes from the file's start to take the plane from offsets 92 to 107.
  // It then rewinds so the base Load reads the block from the start, so the entry must begin at
  // the file's first byte.
  ParseGroundRecordHeader(recordHeader, h);
  const DWORD block = h.dataSize != 0 ? h.dataSize : entryLength;
  if (block < kGroundRecordHeaderSize + 16) return FALSE;
  if (!file.SeekToBegin()) return FALSE;
  std::vector<BYTE> head(kGroundRecordHeaderSize + 16);
  if (!ReadExactly(file, head.data(), DWORD(head.size())) || !file.SeekToBegin()) return FALSE;
  m_plane = D3DXVECTOR4(LoadLeF32(head.data() + 92), LoadLeF32(head.data() + 96), LoadLeF32(head.data() + 100),
                        LoadLeF32(head.data() + 104));
  return CQSGroundObject::Load(manager, clock, recordHeader, file, entryLength);
}

BOOL CGroundWallObject::CheckVisibleFrom(const D3DXVECTOR4& eye, const D3DXVECTOR4& target, const D3DXMATRIX& view,
                                         DWORD textureStages, float* depth) {
  const D3DXVECTOR4 e(eye.x, eye.y, eye.z, 1.0f);
  // With w = 1, Dot4 gives the eye's side of the plane; an eye on or behind it hides the object.
  const float side = Dot4(m_plane, e);
  if (side <= 0.0f) return FALSE;
  const D3DXVECTOR4 t(target.x, target.y, target.z, 1.0f);
  const float sideT = Dot4(m_plane, t);
  if (sideT < 0.0f) {
    // The segment crosses the plane: hidden when it does so inside the box.
    const float s = side / (side - sideT);
    const D3DXVECTOR4 p = Add3(e, Scale3(Sub3(t, e), s), 1.0f);
    const SGroundRecordHeader& h = m_header;
    if (p.x >= h.worldMin[0] && p.x <= h.worldMax[0] && p.y >= h.worldMin[1] && p.y <= h.worldMax[1] &&
        p.z >= h.worldMin[2] && p.z <= h.worldMax[2])
      return FALSE;
  }
  return CQSGroundObject::CheckVisibleFrom(eye, target, view, textureStages, depth);
}

// Object classes 0 to 2 map to the three classes, and any other class gives null; the caller owns
// the returned object.
CQSGroundObject* CreateGroundObject(BYTE objectClass) {
  switch (objectClass) {
    case 0:
      return new CQSGroundObject();
    case 1:
      return new CGroundIgnoreObject();
    case 2:
      return new CGroundWallObject();
    default:
      return nullptr;
  }
}
