#include "render/DXModelDataXVM2.h"

CTypeID CDXModelDataBase::ms_typeID;
CTypeID CDXModelDataXVM2::ms_typeID;

CDXModelDataXVM2* CDXModelDataXVM2::Create(IResourceCreator* creator, const CDataBlock& chain) {
  const CDataBlock index = chain.GetNext();
  const CDataBlock vertex = index.GetNext();
  if (chain.IsEmpty() || index.IsEmpty() || vertex.IsEmpty()) return nullptr;
  CDXModelDataXVM2* model = new CDXModelDataXVM2(creator);
  if (!model->m_tables.Parse(chain, index, vertex)) {
    delete model;
    return nullptr;
  }
  return model;
}

void CDXModelDataXVM2::GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) const {
  if (min) *min = m_tables.GetBoxMin();
  if (max) *max = m_tables.GetBoxMax();
}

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
    if (rest[f].parent == 0xFFFF) break;
  }
}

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

CXVM2TextueTransformParam* CDXModelDataXVM2::CreateTextureAnimationParameter() const {
  if (m_tables.GetTextureAnimations().empty()) return nullptr;
  return new CXVM2TextueTransformParam();
}

SColourRecord* CDXModelDataXVM2::Record(DWORD record) {
  auto& records = m_tables.GetColourRecords();
  return record < records.size() ? &records[record] : nullptr;
}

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

void CDXModelDataXVM2::ColourRecordSetAmbient(DWORD record, float r, float g, float b, float a) {
  SColourRecord* c = Record(record);
  if (!c || c->kind == 0) return;
  c->f[0] = r, c->f[1] = g, c->f[2] = b;
  if (c->kind == 1)
    c->f[3] = a;
  else
    c->f[6] = a;
}

void CDXModelDataXVM2::ColourRecordSetDiffuse(DWORD record, float r, float g, float b, float a) {
  SColourRecord* c = Record(record);
  if (!c || c->kind < 2) return;
  c->f[3] = r, c->f[4] = g, c->f[5] = b, c->f[6] = a;
}

void CDXModelDataXVM2::ColourRecordSetSpecular(DWORD record, float r, float g, float b, float power) {
  SColourRecord* c = Record(record);
  if (!c || c->kind != 3) return;
  c->f[7] = r, c->f[8] = g, c->f[9] = b, c->f[10] = power;
}

void CDXModelDataXVM2::ColourRecordSetAlpha(DWORD record, float a) {
  SColourRecord* c = Record(record);
  if (!c || c->kind == 0) return;
  if (c->kind == 1)
    c->f[3] = a;
  else
    c->f[6] = a;
}

float Matrix3Determinant(const D3DXMATRIX& m) {
  return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
         m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
         m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}
