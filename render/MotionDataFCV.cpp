#include "render/MotionDataFCV.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "render/Camera.h"

namespace {

bool ReadFloat(CByteReader& r, float& out) {
  DWORD bits;
  if (!r.ReadU32(bits)) return false;
  std::memcpy(&out, &bits, 4);
  return true;
}

// Place of a channel in a model map entry (-1 for channels that have none).
int ModelPlace(BYTE channel) {
  switch (channel) {
    case 3:
    case 34:
      return 0;
    case 4:
    case 35:
      return 1;
    case 5:
    case 36:
      return 2;
    case 6:
    case 7:
    case 8:
      return channel - 3;
    case 0:
    case 1:
    case 2:
      return channel + 6;
    case 37:
      return 9;
    default:
      return -1;
  }
}

// Place of a slot channel 17..25 in the 21-entry map: three groups of six and
// one of three; -1 when the index lies outside the map.
int SlotPlace(BYTE channel, WORD index) {
  if (channel >= 20 && channel <= 22) return index <= 2 ? index * 6 + 3 + (channel - 20) : 18 + (channel - 20);
  const int slot = (channel == 17 || channel == 23) ? 0 : (channel == 18 || channel == 24) ? 1 : 2;
  return index <= 2 ? index * 6 + slot : -1;
}

}  // namespace

float CMotionDataFCV::Curve::Evaluate(float x) const {
  if (interpolation == 3) {
    if (segments.empty()) return 0.0f;
    auto it =
        std::lower_bound(segments.begin(), segments.end(), x, [](const Segment& s, float v) { return s.end < v; });
    const Segment& s = it == segments.end() ? segments.back() : *it;
    return s.c2 * x * x + s.c1 * x + s.c0;
  }
  if (keys.empty()) return 0.0f;
  if (interpolation == 0) {
    for (const Key& k : keys)
      if (k.time >= x) return k.value;
    return keys.back().value;
  }
  if (keys.front().time >= x) return keys.front().value;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const Key& p = keys[i - 1];
    const Key& q = keys[i];
    if (p.time < x && x <= q.time) {
      const float s = (x - p.time) / (q.time - p.time);
      if (interpolation == 1) return (1 - s) * p.value + s * q.value;
      const float s2 = s * s, s3 = s2 * s;
      return (2 * s3 - 3 * s2 + 1) * p.value + (3 * s2 - 2 * s3) * q.value + (s3 - 2 * s2 + s) * p.outTangent +
             (s3 - s2) * q.inTangent;
    }
  }
  return keys.back().value;
}

CMotionDataFCV* CMotionDataFCV::Create(IResourceCreator* creator, const CDataBlock& block) {
  CMotionDataFCV* motion = new CMotionDataFCV(creator, block);
  if (!motion->Bind()) {
    delete motion;
    return nullptr;
  }
  return motion;
}

bool CMotionDataFCV::Bind() {
  const BYTE* data = m_block.GetData();
  const DWORD size = m_block.GetSize();
  CByteReader r(data, size);
  DWORD tag;
  WORD length, count;
  if (!r.ReadU32(tag) || tag != kTag || !r.Skip(8) || !r.ReadU16(length) || !r.ReadU16(count)) return false;
  if (static_cast<short>(length) < 1 || count > r.Remaining() / 4) return false;
  const float last = static_cast<float>(static_cast<short>(length)) - 1.0f;
  m_curves.resize(count);
  // Curve offsets may point at the same keys many times over: the keys and
  // segments kept in all are bounded by what the block can hold twice over.
  std::uint64_t budget = 2ull * size;
  bool camera = false, slots = false;
  int highest = -1;
  for (DWORD c = 0; c < count; ++c) {
    DWORD units = 0;
    r.ReadU32(units);
    const unsigned long long at = 16ull * units;
    CByteReader cr(data, size);
    Curve& curve = m_curves[c];
    if (at > size || !cr.Skip(static_cast<std::size_t>(at)) || !cr.Skip(4) || !cr.ReadU8(curve.interpolation) ||
        !cr.ReadU8(curve.channel) || !cr.ReadU16(curve.index))
      return false;
    if (curve.interpolation > 3) return false;
    if (curve.interpolation == 3) {
      DWORD segments;
      if (!cr.ReadU32(segments) || !cr.Skip(4) || segments == 0 || segments > cr.Remaining() / 16 ||
          16ull * segments > budget)
        return false;
      budget -= 16ull * segments;
      curve.segments.resize(segments);
      for (Segment& s : curve.segments) {
        WORD reserved = 0, end = 0;
        cr.ReadU16(reserved), cr.ReadU16(end);
        s.end = end;
        ReadFloat(cr, s.c0), ReadFloat(cr, s.c1), ReadFloat(cr, s.c2);
      }
    } else {
      // Keys chained by their distances until one reaches the last frame. A
      // zero distance before that would loop for ever: the file is malformed.
      std::size_t pos = static_cast<std::size_t>(at) + 16;
      const std::size_t keyBytes = curve.interpolation == 2 ? 16 : 8;
      for (;;) {
        if (pos > size || size - pos < keyBytes || curve.keys.size() >= kMaxKeys || budget < keyBytes) return false;
        budget -= keyBytes;
        CByteReader kr(data + pos, keyBytes);
        WORD distance, time;
        Key key{};
        kr.ReadU16(distance), kr.ReadU16(time);
        key.time = time;
        ReadFloat(kr, key.value);
        if (keyBytes == 16) ReadFloat(kr, key.inTangent), ReadFloat(kr, key.outTangent);
        curve.keys.push_back(key);
        if (key.time >= last) break;
        if (distance == 0) return false;
        pos += 4u * distance;
      }
    }
    if (curve.channel >= 9 && curve.channel <= 16) camera = true;
    if (curve.channel >= 17 && curve.channel <= 25) slots = true;
    highest = std::max<int>(highest, curve.index);
  }
  m_binding.length = length;
  if (camera) {
    m_binding.kind = kBindCurveCamera;
    m_map.assign(8, -1);
    for (DWORD c = 0; c < count; ++c)
      if (m_curves[c].channel >= 9 && m_curves[c].channel <= 16) m_map[m_curves[c].channel - 9] = static_cast<int>(c);
  } else if (slots) {
    m_binding.kind = kBindCurveSlots;
    m_map.assign(21, -1);
    for (DWORD c = 0; c < count; ++c) {
      if (m_curves[c].channel < 17 || m_curves[c].channel > 25) continue;
      const int place = SlotPlace(m_curves[c].channel, m_curves[c].index);
      if (place >= 0) m_map[place] = static_cast<int>(c);
    }
  } else {
    m_binding.kind = kBindCurveModel;
    const DWORD entries = static_cast<DWORD>(highest + 1);
    m_binding.entryCount = static_cast<WORD>(std::min<DWORD>(entries, 0xFFFF));
    m_map.assign(10ull * entries, -1);
    for (DWORD c = 0; c < count; ++c) {
      const int place = ModelPlace(m_curves[c].channel);
      if (place >= 0) m_map[10ull * m_curves[c].index + place] = static_cast<int>(c);
    }
  }
  m_bound = true;
  return true;
}

void CMotionDataFCV::GetFormatTag(char* out) const {
  std::memcpy(out, "FCVD", 5);
}

float CMotionDataFCV::FramesAt(float time) const {
  const float x = m_rate * time;
  const float last = static_cast<float>(static_cast<short>(m_binding.length)) - 1.0f;
  if (time >= 0.0f && x > last) return last;
  return x;
}

void CMotionDataFCV::ApplyToModel(SModelFrames& frames, float time) const {
  if (m_binding.kind != kBindCurveModel) return;
  const float x = FramesAt(time);
  const std::size_t entries = m_map.size() / 10;
  for (std::size_t i = 0; i < entries && i < frames.Count(); ++i) {
    SModelFrame& f = frames.frames[i];
    const std::size_t base = 10 * i;
    if (const Curve* first = Place(base)) {
      f.flags &= ~(SModelFrame::kLocalBuilt | SModelFrame::kWorldCurrent);
      if (first->channel == 3) {
        D3DXVECTOR4& a = f.Angles();
        if (f.flags & SModelFrame::kQuaternion) a = D3DXVECTOR4(0, 0, 0, 0);
        a.x = first->Evaluate(x);
        if (const Curve* c = Place(base + 1)) a.y = c->Evaluate(x);
        if (const Curve* c = Place(base + 2)) a.z = c->Evaluate(x);
        a.w = 0.0f;
        f.flags = (f.flags & ~SModelFrame::kQuaternion) | SModelFrame::kAngles;
      } else {
        D3DXQUATERNION& q = f.Quaternion();
        if (f.flags & SModelFrame::kAngles) q = D3DXQUATERNION(0, 0, 0, 1);
        q.x = first->Evaluate(x);
        if (const Curve* c = Place(base + 1)) q.y = c->Evaluate(x);
        if (const Curve* c = Place(base + 2)) q.z = c->Evaluate(x);
        if (const Curve* c = Place(base + 9)) q.w = c->Evaluate(x);
        f.flags = (f.flags & ~SModelFrame::kAngles) | SModelFrame::kQuaternion;
      }
    }
    for (int group : {6, 3}) {  // scale, then translation
      const Curve* cx = Place(base + group);
      if (!cx) continue;
      f.flags &= ~(SModelFrame::kLocalBuilt | SModelFrame::kWorldCurrent);
      D3DXVECTOR4& v = group == 6 ? f.Scale() : f.Translation();
      v.x = cx->Evaluate(x);
      if (const Curve* c = Place(base + group + 1)) v.y = c->Evaluate(x);
      if (const Curve* c = Place(base + group + 2)) v.z = c->Evaluate(x);
      v.w = 1.0f;
      f.flags |= group == 6 ? SModelFrame::kScale : SModelFrame::kTranslation;
    }
  }
}

void CMotionDataFCV::ApplyToModelBlended(SModelFrames& frames, SModelFrames::Rest rest, float time, float w) const {
  if (m_binding.kind != kBindCurveModel) return;
  const float x = FramesAt(time);
  const std::size_t entries = m_map.size() / 10;
  for (std::size_t i = 0; i < entries && i < frames.Count() && i < rest.size(); ++i) {
    SModelFrame& f = frames.frames[i];
    const SFrameRest& r = rest[i];
    const std::size_t base = 10 * i;
    auto fresh = [&]() { f.flags &= ~(SModelFrame::kLocalBuilt | SModelFrame::kWorldCurrent); };
    auto value = [&](std::size_t place, float fallback) {
      const Curve* c = Place(base + place);
      return c ? c->Evaluate(x) : fallback;
    };
    if (const Curve* first = Place(base)) {
      if (!(f.flags & (SModelFrame::kQuaternion | SModelFrame::kAngles))) {
        fresh();
        f.Quaternion() = r.rotation;
        f.flags |= SModelFrame::kQuaternion;
      }
      if (first->channel == 3) {
        SModelFrames::BlendAngles(f, first->Evaluate(x), value(1, 0), value(2, 0), w);
      } else {
        SModelFrames::BlendQuaternion(
            f,
            D3DXQUATERNION(first->Evaluate(x), value(1, r.rotation.y), value(2, r.rotation.z), value(9, r.rotation.w)),
            w);
      }
    }
    if (const Curve* sx = Place(base + 6)) {
      if (!(f.flags & SModelFrame::kScale)) {
        fresh();
        f.Scale() = D3DXVECTOR4(r.scale.x, r.scale.y, r.scale.z, 1.0f);
        f.flags |= SModelFrame::kScale;
      }
      SModelFrames::BlendScale(f, D3DXVECTOR4(sx->Evaluate(x), value(7, r.scale.y), value(8, r.scale.z), 1.0f), w);
    }
    if (const Curve* tx = Place(base + 3)) {
      if (!(f.flags & SModelFrame::kTranslation)) {
        fresh();
        f.Translation() = D3DXVECTOR4(r.translation.x, r.translation.y, r.translation.z, 1.0f);
        f.flags |= SModelFrame::kTranslation;
      }
      SModelFrames::BlendTranslation(
          f, D3DXVECTOR4(tx->Evaluate(x), value(4, r.translation.y), value(5, r.translation.z), 1.0f), w);
    }
  }
}

D3DXVECTOR4 CMotionDataFCV::CameraPoint(int first, float x, const D3DXVECTOR4& current) const {
  const Curve* cx = Place(first);
  if (!cx) return D3DXVECTOR4(current.x, current.y, current.z, 1.0f);
  const Curve* cy = Place(first + 1);
  const Curve* cz = Place(first + 2);
  return D3DXVECTOR4(cx->Evaluate(x), cy ? cy->Evaluate(x) : current.y, cz ? cz->Evaluate(x) : current.z, 1.0f);
}

void CMotionDataFCV::ApplyToCamera(CCamera& camera, float time) const {
  if (m_binding.kind != kBindCurveCamera) return;
  const float x = FramesAt(time);
  const D3DXVECTOR4 eye = CameraPoint(0, x, camera.GetEye());
  const D3DXVECTOR4 target = CameraPoint(3, x, camera.GetTarget());
  camera.SetEyeTargetUp(eye, target, D3DXVECTOR4(0, 1, 0, 0));
  if (const Curve* roll = Place(6)) camera.Roll(roll->Evaluate(x));
  if (const Curve* fov = Place(7)) camera.SetViewPlaneSize(2.0f * std::tan(fov->Evaluate(x) / 2.0f));
}

void CMotionDataFCV::ApplyToCameraBlended(CCamera& camera, float time, float w) const {
  if (m_binding.kind != kBindCurveCamera) return;
  const float x = FramesAt(time);
  const D3DXVECTOR4 eye = CameraPoint(0, x, camera.GetEye());
  const D3DXVECTOR4 target = CameraPoint(3, x, camera.GetTarget());
  const D3DXVECTOR4& ce = camera.GetEye();
  const D3DXVECTOR4& ct = camera.GetTarget();
  const D3DXVECTOR4 eye2(ce.x * (1 - w) + eye.x * w, ce.y * (1 - w) + eye.y * w, ce.z * (1 - w) + eye.z * w, 1.0f);
  const D3DXVECTOR4 target2(ct.x * (1 - w) + target.x * w, ct.y * (1 - w) + target.y * w, ct.z * (1 - w) + target.z * w,
                            1.0f);
  const float r0 = camera.GetRollAngle(D3DXVECTOR4(0, 1, 0, 0));
  camera.SetEyeTargetUp(eye2, target2, D3DXVECTOR4(0, 1, 0, 0));
  if (const Curve* fov = Place(7)) camera.BlendFieldOfView(fov->Evaluate(x), w);
  if (const Curve* roll = Place(6)) camera.Roll((1 - w) * r0 + w * roll->Evaluate(x));
}
