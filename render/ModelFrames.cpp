#include "render/ModelFrames.h"

#include <new>

#include "core/MathUtil.h"

BOOL SModelFrames::Allocate(DWORD n) {
  if (n == frames.size()) return TRUE;
  frames.clear();
  try {
    frames.resize(n);
  } catch (const std::bad_alloc&) {
    frames.clear();
    return FALSE;
  }
  for (SModelFrame& f : frames) {
    D3DXMatrixIdentity(&f.world);
    D3DXMatrixIdentity(&f.local);
  }
  return TRUE;
}

BOOL SModelFrames::InitFromRestPose(Rest rest) {
  if (!Allocate(static_cast<DWORD>(rest.size()))) return FALSE;
  for (DWORD i = 0; i < frames.size(); ++i) {
    SModelFrame& f = frames[i];
    const SFrameRest& r = rest[i];
    f.Scale() = D3DXVECTOR4(r.scale.x, r.scale.y, r.scale.z, 1.0f);
    f.Quaternion() = r.rotation;
    f.Angles() = D3DXVECTOR4(0, 0, 0, 0);
    f.Translation() = D3DXVECTOR4(r.translation.x, r.translation.y, r.translation.z, 1.0f);
    f.flags = (f.flags & ~(SModelFrame::kAngles | SModelFrame::kLocalBuilt | SModelFrame::kWorldCurrent)) | 0xB;
    f.parentWorld = (r.parent != 0xFFFF && r.parent < i) ? &frames[r.parent].world : nullptr;
  }
  return TRUE;
}

void SModelFrames::BuildLocal(SModelFrame& frame) {
  if (frame.flags & SModelFrame::kLocalBuilt) return;
  D3DXMATRIX r;
  if (frame.flags & SModelFrame::kQuaternion)
    Matrix34FromQuaternion(&r, frame.Quaternion());
  else if (frame.flags & SModelFrame::kAngles)
    Matrix34FromEuler(&r, frame.Angles().x, frame.Angles().y, frame.Angles().z);
  else
    Matrix34Identity(&r);
  if (frame.flags & SModelFrame::kScale) Matrix34ScaleRows(&r, r, frame.Scale());
  frame.flags = SModelFrame::kLocalBuilt;
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 4; ++c) frame.local.m[row][c] = r.m[row][c];
}

void SModelFrames::UpdateFrom(const D3DXMATRIX* root) {
  for (SModelFrame& f : frames) {
    BuildLocal(f);
    const D3DXMATRIX* parent = f.parentWorld ? f.parentWorld : root;
    if (parent)
      D3DXMatrixMultiply(&f.world, &f.local, parent);
    else
      f.world = f.local;
    f.flags |= SModelFrame::kWorldCurrent;
  }
  stale = 0;
}

DWORD SModelFrames::Update() {
  UpdateFrom(nullptr);
  return Count();
}

void SModelFrames::UpdateWithRoot(const D3DXMATRIX& root) {
  UpdateFrom(&root);
}

void SModelFrames::MarkStale() {
  for (SModelFrame& f : frames) f.flags &= ~SModelFrame::kWorldCurrent;
  stale = 1;
}

void SModelFrames::SetFrameWorld(DWORD i, const D3DXMATRIX& m) {
  if (i >= frames.size()) return;
  frames[i].flags &= ~SModelFrame::kWorldCurrent;
  // Frames below frame i lose their current world matrix.
  for (DWORD k = i + 1; k < frames.size(); ++k) {
    SModelFrame& f = frames[k];
    if (!(f.flags & SModelFrame::kWorldCurrent) || !f.parentWorld) continue;
    for (DWORD p = 0; p < k; ++p) {
      if (&frames[p].world == f.parentWorld && !(frames[p].flags & SModelFrame::kWorldCurrent)) {
        f.flags &= ~SModelFrame::kWorldCurrent;
        break;
      }
    }
  }
  frames[i].world = m;
  frames[i].flags = SModelFrame::kWorldCurrent;
  for (DWORD k = i + 1; k < frames.size(); ++k) {
    SModelFrame& f = frames[k];
    if (f.flags & SModelFrame::kWorldCurrent) continue;
    BuildLocal(f);
    if (f.parentWorld)
      D3DXMatrixMultiply(&f.world, &f.local, f.parentWorld);
    else
      f.world = f.local;
    f.flags |= SModelFrame::kWorldCurrent;
  }
}

void SModelFrames::FillFromRestPose(Rest rest) {
  const std::size_t n = std::min(frames.size(), rest.size());
  for (std::size_t i = 0; i < n; ++i) {
    SModelFrame& f = frames[i];
    const SFrameRest& r = rest[i];
    f.flags &= ~(SModelFrame::kLocalBuilt | SModelFrame::kWorldCurrent);
    if (!(f.flags & SModelFrame::kScale)) {
      f.Scale() = D3DXVECTOR4(r.scale.x, r.scale.y, r.scale.z, 1.0f);
      f.flags |= SModelFrame::kScale;
    }
    if (!(f.flags & (SModelFrame::kQuaternion | SModelFrame::kAngles))) {
      f.Quaternion() = r.rotation;
      f.flags = (f.flags & ~SModelFrame::kAngles) | SModelFrame::kQuaternion;
    }
    if (!(f.flags & SModelFrame::kTranslation)) {
      f.Translation() = D3DXVECTOR4(r.translation.x, r.translation.y, r.translation.z, 1.0f);
      f.flags |= SModelFrame::kTranslation;
    }
  }
}

void SModelFrames::BlendTowardRestPose(Rest rest, float w) {
  const std::size_t n = std::min(frames.size(), rest.size());
  for (std::size_t i = 0; i < n; ++i) {
    SModelFrame& f = frames[i];
    const SFrameRest& r = rest[i];
    if (f.flags & (SModelFrame::kLocalBuilt | SModelFrame::kBlended)) continue;
    if (f.flags & SModelFrame::kScale) {
      D3DXVECTOR4& s = f.Scale();
      s.x = s.x * (1 - w) + r.scale.x * w;
      s.y = s.y * (1 - w) + r.scale.y * w;
      s.z = s.z * (1 - w) + r.scale.z * w;
      s.w = w + (1 - w) * s.w;
    }
    if (f.flags & (SModelFrame::kQuaternion | SModelFrame::kAngles)) BlendQuaternion(f, r.rotation, w);
    if (f.flags & SModelFrame::kTranslation) {
      D3DXVECTOR4& t = f.Translation();
      t.x = t.x * (1 - w) + r.translation.x * w;
      t.y = t.y * (1 - w) + r.translation.y * w;
      t.z = t.z * (1 - w) + r.translation.z * w;
      t.w = 1.0f;
    }
    f.flags |= SModelFrame::kBlended;
  }
}

void SModelFrames::SetScale(Rest rest, DWORD i) {
  if (i >= frames.size() || i >= rest.size()) return;
  frames[i].Scale() = D3DXVECTOR4(rest[i].scale.x, rest[i].scale.y, rest[i].scale.z, 1.0f);
  frames[i].flags |= SModelFrame::kScale;
}

void SModelFrames::SetTranslation(Rest rest, DWORD i) {
  if (i >= frames.size() || i >= rest.size()) return;
  const D3DXVECTOR4& t = rest[i].translation;
  frames[i].Translation() = D3DXVECTOR4(t.x, t.y, t.z, 1.0f);
  frames[i].flags |= SModelFrame::kTranslation;
}

void SModelFrames::BlendScale(SModelFrame& frame, const D3DXVECTOR4& v, float w) {
  D3DXVECTOR4& s = frame.Scale();
  s = D3DXVECTOR4(s.x * (1 - w) + v.x * w, s.y * (1 - w) + v.y * w, s.z * (1 - w) + v.z * w, s.w * (1 - w) + v.w * w);
}

void SModelFrames::BlendQuaternion(SModelFrame& frame, const D3DXQUATERNION& q, float w) {
  if (frame.flags & SModelFrame::kAngles) {
    const D3DXVECTOR4 a = frame.Angles();
    QuaternionFromEuler(&frame.Quaternion(), a.x, a.y, a.z);
    frame.flags = (frame.flags & ~SModelFrame::kAngles) | SModelFrame::kQuaternion;
  }
  D3DXQUATERNION out;
  QuaternionSlerp(&out, frame.Quaternion(), q, w);
  frame.Quaternion() = out;
  frame.flags |= SModelFrame::kBlended;
}

void SModelFrames::BlendAngles(SModelFrame& frame, float ax, float ay, float az, float w) {
  if (frame.flags & SModelFrame::kQuaternion) {
    D3DXQUATERNION q;
    QuaternionFromEuler(&q, ax, ay, az);
    BlendQuaternion(frame, q, w);
  } else {
    D3DXVECTOR4& a = frame.Angles();
    a = D3DXVECTOR4(a.x * (1 - w) + ax * w, a.y * (1 - w) + ay * w, a.z * (1 - w) + az * w, 0.0f);
  }
  frame.flags |= SModelFrame::kBlended;
}

void SModelFrames::BlendTranslation(SModelFrame& frame, const D3DXVECTOR4& v, float w) {
  D3DXVECTOR4& t = frame.Translation();
  t = D3DXVECTOR4(t.x * (1 - w) + v.x * w, t.y * (1 - w) + v.y * w, t.z * (1 - w) + v.z * w, v.w);
  frame.flags |= SModelFrame::kBlended;
}
