// The frame hierarchy of one model instance. Each frame keeps its local
// values (scale, rotation as quaternion or angles, translation; flags say
// which are valid) until its local matrix is built over them, and its world
// matrix = local x parent world. A parent always has a lower index than its
// children (the model data guarantees it), so one pass in index order updates
// the whole hierarchy.
#pragma once

#include <span>
#include <vector>

#include "platform/d3dx9/D3DX9.h"

// Rest pose of one frame, from the model data.
struct SFrameRest {
  WORD parent = 0xFFFF;  // 0xFFFF = root; always below the frame's own index
  D3DXVECTOR4 scale{1, 1, 1, 1};
  D3DXQUATERNION rotation{0, 0, 0, 1};
  D3DXVECTOR4 translation{0, 0, 0, 1};
};

struct alignas(16) SModelFrame {
  static constexpr DWORD kScale = 0x1;
  static constexpr DWORD kQuaternion = 0x2;
  static constexpr DWORD kAngles = 0x4;
  static constexpr DWORD kTranslation = 0x8;
  static constexpr DWORD kLocalBuilt = 0x10;
  static constexpr DWORD kBlended = 0x20;
  static constexpr DWORD kWorldCurrent = 0x1000;
  static constexpr DWORD kNew = 0x40000000;

  D3DXMATRIX world;
  // The local part: rows 0..2 hold scale, quaternion and angles (x, y, z, 0)
  // until the local matrix is built over them; row 3 is the translation.
  D3DXMATRIX local;
  const D3DXMATRIX* parentWorld = nullptr;
  DWORD flags = kNew;
  DWORD spare = 0;

  D3DXVECTOR4& Scale() { return *reinterpret_cast<D3DXVECTOR4*>(local.m[0]); }
  D3DXQUATERNION& Quaternion() { return *reinterpret_cast<D3DXQUATERNION*>(local.m[1]); }
  D3DXVECTOR4& Angles() { return *reinterpret_cast<D3DXVECTOR4*>(local.m[2]); }
  D3DXVECTOR4& Translation() { return *reinterpret_cast<D3DXVECTOR4*>(local.m[3]); }
};

struct SModelFrames {
  using Rest = std::span<const SFrameRest>;

  DWORD stale = 0;
  std::vector<SModelFrame> frames;

  DWORD Count() const { return static_cast<DWORD>(frames.size()); }
  SModelFrame* Get(DWORD i) { return i < frames.size() ? &frames[i] : nullptr; }

  // No change when n equals the count; else n new frames. 0 when memory is
  // short (the instance is then left without frames).
  BOOL Allocate(DWORD n);
  void Free() { frames.clear(); }
  // Frames from the rest pose, parents linked.
  BOOL InitFromRestPose(Rest rest);
  static void BuildLocal(SModelFrame& frame);
  DWORD Update();
  void UpdateWithRoot(const D3DXMATRIX& root);
  void MarkStale();
  void SetFrameWorld(DWORD i, const D3DXMATRIX& m);
  void FillFromRestPose(Rest rest);
  void BlendTowardRestPose(Rest rest, float w);
  void SetScale(Rest rest, DWORD i);
  void SetTranslation(Rest rest, DWORD i);
  static void BlendScale(SModelFrame& frame, const D3DXVECTOR4& v, float w);
  static void BlendQuaternion(SModelFrame& frame, const D3DXQUATERNION& q, float w);
  static void BlendAngles(SModelFrame& frame, float ax, float ay, float az, float w);
  static void BlendTranslation(SModelFrame& frame, const D3DXVECTOR4& v, float w);

 private:
  void UpdateFrom(const D3DXMATRIX* root);
};
