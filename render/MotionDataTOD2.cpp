#include "render/MotionDataTOD2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "render/Camera.h"

namespace {

// Bytes an entry of each kind must hold for its values.
DWORD NeededBytes(BYTE kind) {
  switch (kind) {
    case 0:
    case 12:
    case 6:
      return 48;
    case 1:
    case 13:
    case 14:
      return 32;
    default:
      return 16;
  }
}

bool IsModelKind(BYTE kind) {
  return kind <= 3 || (kind >= 12 && kind <= 14);
}

}  // namespace

CMotionDataTOD2* CMotionDataTOD2::Create(IResourceCreator* creator, const CDataBlock& block) {
  CMotionDataTOD2* motion = new CMotionDataTOD2(creator, block);
  if (!motion->Bind()) {
    delete motion;
    return nullptr;
  }
  return motion;
}

bool CMotionDataTOD2::Bind() {
  const BYTE* data = m_block.GetData();
  const DWORD size = m_block.GetSize();
  CByteReader r(data, size);
  DWORD tag;
  WORD frameCount;
  if (!r.ReadU32(tag) || tag != kTag || !r.Skip(24) || !r.ReadU16(frameCount) || !r.Skip(2)) return false;
  const short frames = static_cast<short>(frameCount);
  if (frames <= 0 || static_cast<DWORD>(frames) > r.Remaining() / 4) return false;
  m_frameRecords.resize(frames);
  // Records at different offsets may overlap: the entries kept in all are
  // bounded by what the block can hold twice over.
  std::uint64_t budget = 2ull * (size / 16);
  std::map<unsigned long long, DWORD> byOffset;
  int highest = -1;
  DWORD kind = kBindModel;
  for (int n = 0; n < frames; ++n) {
    DWORD units = 0;
    r.ReadU32(units);
    const unsigned long long record = 16ull * units;
    auto known = byOffset.find(record);
    if (known != byOffset.end()) {
      m_frameRecords[n] = known->second;
      continue;
    }
    CByteReader rec(data, size);
    DWORD count;
    if (record > size || !rec.Skip(static_cast<std::size_t>(record)) || !rec.Skip(4) || !rec.ReadU32(count) ||
        !rec.Skip(8))
      return false;
    // Every entry takes at least 16 bytes, so the count is bounded by the data.
    if (count > rec.Remaining() / 16 || count > budget) return false;
    budget -= count;
    m_frameRecords[n] = static_cast<DWORD>(m_records.size());
    byOffset.emplace(record, m_frameRecords[n]);
    m_records.emplace_back();
    std::vector<Entry>& entries = m_records.back().entries;
    entries.reserve(count);
    DWORD at = static_cast<DWORD>(rec.Position());
    for (DWORD e = 0; e < count; ++e) {
      if (size - at < 16) return false;
      const WORD frame = static_cast<WORD>(data[at + 12] | (data[at + 13] << 8));
      const DWORD bytes = 16u * data[at + 14];
      const BYTE entryKind = data[at + 15];
      // A zero size would never advance: the file is malformed.
      if (bytes == 0 || bytes > size - at || bytes < NeededBytes(entryKind)) return false;
      entries.push_back({at, frame, entryKind});
      at += bytes;
    }
    if (!entries.empty() && kind == kBindModel) {
      const BYTE first = entries.front().kind;
      if (first == 6) kind = kBindCamera;
      if (first == 7 || first == 8) kind = kBindOther;
    }
    for (const Entry& e : entries)
      if (IsModelKind(e.kind)) highest = std::max<int>(highest, e.frame);
  }
  m_binding.kind = kind;
  m_binding.length = static_cast<WORD>(frames);
  m_binding.entryCount = kind == kBindModel ? static_cast<WORD>(std::min(highest + 1, 0xFFFF)) : frames;
  m_bound = true;
  return true;
}

void CMotionDataTOD2::GetFormatTag(char* out) const {
  std::memcpy(out, "TOD2", 5);
}

DWORD CMotionDataTOD2::FrameAt(float time) const {
  const float x = std::trunc(m_rate * time);
  const float last = static_cast<float>(m_frameRecords.size()) - 1.0f;
  if (!(x > 0.0f)) return 0;  // also NaN
  return static_cast<DWORD>(std::min(x, last));
}

float CMotionDataTOD2::F(DWORD offset) const {
  float v;
  std::memcpy(&v, m_block.GetData() + offset, 4);
  return v;
}

D3DXVECTOR4 CMotionDataTOD2::Vec(DWORD offset, float w) const {
  return D3DXVECTOR4(F(offset), F(offset + 4), F(offset + 8), w);
}

void CMotionDataTOD2::ApplyToModel(SModelFrames& frames, float time) const {
  if (m_frameRecords.empty()) return;
  for (const Entry& e : Entries(FrameAt(time))) {
    SModelFrame* f = frames.Get(e.frame);
    if (!f || !IsModelKind(e.kind)) continue;
    f->flags &= ~(SModelFrame::kLocalBuilt | SModelFrame::kWorldCurrent);
    auto setScale = [&](DWORD at) {
      f->Scale() = Vec(at, 1.0f);
      f->flags |= SModelFrame::kScale;
    };
    auto setAngles = [&](DWORD at) {
      f->Angles() = Vec(at, 0.0f);
      f->flags = (f->flags & ~SModelFrame::kQuaternion) | SModelFrame::kAngles;
    };
    auto setQuaternion = [&](DWORD at) {
      f->Quaternion() = D3DXQUATERNION(F(at), F(at + 4), F(at + 8), F(at + 12));
      f->flags = (f->flags & ~SModelFrame::kAngles) | SModelFrame::kQuaternion;
    };
    auto setTranslation = [&](DWORD at) {
      f->Translation() = Vec(at, 1.0f);
      f->flags |= SModelFrame::kTranslation;
    };
    switch (e.kind) {
      case 0:
        setScale(e.offset), setAngles(e.offset + 16), setTranslation(e.offset + 32);
        break;
      case 1:
        setAngles(e.offset), setTranslation(e.offset + 16);
        break;
      case 2:
        setAngles(e.offset);
        break;
      case 3:
        setTranslation(e.offset);
        break;
      case 12:
        setScale(e.offset), setTranslation(e.offset + 16), setQuaternion(e.offset + 32);
        break;
      case 13:
        setTranslation(e.offset), setQuaternion(e.offset + 16);
        break;
      case 14:
        setQuaternion(e.offset + 16);
        break;
    }
  }
}

void CMotionDataTOD2::ApplyToModelBlended(SModelFrames& frames, SModelFrames::Rest rest, float time, float w) const {
  if (m_frameRecords.empty()) return;
  for (const Entry& e : Entries(FrameAt(time))) {
    SModelFrame* f = frames.Get(e.frame);
    if (!f || e.frame >= rest.size() || !IsModelKind(e.kind)) continue;
    const SFrameRest& r = rest[e.frame];
    auto fresh = [&]() { f->flags &= ~(SModelFrame::kLocalBuilt | SModelFrame::kWorldCurrent); };
    auto scale = [&](DWORD at) {
      if (!(f->flags & SModelFrame::kScale)) {
        fresh();
        f->Scale() = D3DXVECTOR4(r.scale.x, r.scale.y, r.scale.z, 1.0f);
        f->flags |= SModelFrame::kScale;
      }
      SModelFrames::BlendScale(*f, Vec(at, 1.0f), w);
    };
    auto rotationValid = [&]() {
      if (!(f->flags & (SModelFrame::kQuaternion | SModelFrame::kAngles))) {
        fresh();
        f->Quaternion() = r.rotation;
        f->flags |= SModelFrame::kQuaternion;
      }
    };
    auto angles = [&](DWORD at) {
      rotationValid();
      SModelFrames::BlendAngles(*f, F(at), F(at + 4), F(at + 8), w);
    };
    auto quaternion = [&](DWORD at) {
      rotationValid();
      SModelFrames::BlendQuaternion(*f, D3DXQUATERNION(F(at), F(at + 4), F(at + 8), F(at + 12)), w);
    };
    auto translation = [&](DWORD at) {
      if (!(f->flags & SModelFrame::kTranslation)) {
        fresh();
        f->Translation() = D3DXVECTOR4(r.translation.x, r.translation.y, r.translation.z, 1.0f);
        f->flags |= SModelFrame::kTranslation;
      }
      SModelFrames::BlendTranslation(*f, Vec(at, 1.0f), w);
    };
    switch (e.kind) {
      case 0:
        scale(e.offset), angles(e.offset + 16), translation(e.offset + 32);
        break;
      case 1:
        angles(e.offset), translation(e.offset + 16);
        break;
      case 2:
        angles(e.offset);
        break;
      case 3:
        translation(e.offset);
        break;
      case 12:
        scale(e.offset), translation(e.offset + 16), quaternion(e.offset + 32);
        break;
      case 13:
        translation(e.offset), quaternion(e.offset + 16);
        break;
      case 14:
        quaternion(e.offset + 16);
        break;
    }
  }
}

const CMotionDataTOD2::Entry* CMotionDataTOD2::CameraEntry(DWORD n) const {
  if (m_binding.kind != kBindCamera || n >= m_frameRecords.size() || Entries(n).empty()) return nullptr;
  const Entry& e = Entries(n).front();
  return e.kind == 6 ? &e : nullptr;
}

void CMotionDataTOD2::ApplyToCamera(CCamera& camera, float time) const {
  const Entry* e = CameraEntry(FrameAt(time));
  if (!e) return;
  camera.SetEyeTargetUp(Vec(e->offset, 1.0f), Vec(e->offset + 16, 1.0f), D3DXVECTOR4(0, 1, 0, 0));
  float s, c;
  FastSinCos(&s, &c, F(e->offset + 32));
  camera.SetViewPlaneSize(2.0f * s / c);
  camera.Roll(F(e->offset + 28));
}

void CMotionDataTOD2::ApplyToCameraBlended(CCamera& camera, float time, float w) const {
  const Entry* e = CameraEntry(FrameAt(time));
  if (!e) return;
  const D3DXVECTOR4 eye = Vec(e->offset, 1.0f), target = Vec(e->offset + 16, 1.0f);
  const D3DXVECTOR4& ce = camera.GetEye();
  const D3DXVECTOR4& ct = camera.GetTarget();
  const D3DXVECTOR4 eye2(ce.x * (1 - w) + eye.x * w, ce.y * (1 - w) + eye.y * w, ce.z * (1 - w) + eye.z * w, 1.0f);
  const D3DXVECTOR4 target2(ct.x * (1 - w) + target.x * w, ct.y * (1 - w) + target.y * w, ct.z * (1 - w) + target.z * w,
                            1.0f);
  const float r0 = camera.GetRollAngle(D3DXVECTOR4(0, 1, 0, 0));
  camera.SetEyeTargetUp(eye2, target2, D3DXVECTOR4(0, 1, 0, 0));
  camera.BlendFieldOfView(F(e->offset + 32), w);
  camera.Roll((1 - w) * r0 + w * F(e->offset + 28));
}
