#include "app/SceneCamera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/RenderSettings.h"
#include "core/MathUtil.h"
#include "render/DX3DDevice.h"
#include "render/RenderDevice.h"

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr UINT kControlKey = 0x0008;  // MK_CONTROL

float WrapOnce(float a) {
  if (a > std::numbers::pi_v<float>) return a - kTwoPi;
  if (a <= -std::numbers::pi_v<float>) return a + kTwoPi;
  return a;
}
}  // namespace

float ComputeAspectCorrection(int aspectValue, BOOL windowed, const SDisplayMode& active,
                              const SDisplayMode& fullScreen) {
  if (aspectValue != 0) {
    if (active.width == 0) return 1.0f;
    return static_cast<float>(aspectValue) * static_cast<float>(active.height) / static_cast<float>(active.width);
  }
  if (windowed || fullScreen.width == 0) return 1.0f;
  return 4.0f / 3.0f * static_cast<float>(fullScreen.height) / static_cast<float>(fullScreen.width);
}

float GetAspectCorrection() {
  const CDX3DDevice* device = GetRenderDevice();
  if (!device) return 1.0f;
  return ComputeAspectCorrection(GetRenderSettings().GetEffective().aspect, device->IsWindowed(),
                                 device->GetActiveMode(), device->GetFullScreenMode());
}

CSceneCamera::CSceneCamera(CGameScene* scene) : m_scene(scene) {
  m_eye = D3DXVECTOR4(0, 0, 0, 1);
  m_target = D3DXVECTOR4(0, 0, -1, 1);
  m_up = D3DXVECTOR4(0, 1, 0, 0);
  SetPerspective(0.6981317f, GetAspectCorrection(), 50.0f, 100000.0f);
  UpdateView();
}

void CSceneCamera::GetNodeLocalMatrix(D3DXMATRIX* out, int) {
  MatrixInverseRigid(out, m_view);
}

void CSceneCamera::GetNodeInverseMatrix(D3DXMATRIX* out, int) {
  *out = m_view;
}

void CSceneCamera::GetNodeLocalInverseMatrix(D3DXMATRIX* out, int) {
  *out = m_view;
}

void CSceneCamera::Zoom(float delta) {
  m_distance = std::max(m_distance + delta, GetMinDistance());
}

void CSceneCamera::Rotate(const D3DXVECTOR4& deltas, int flag) {
  D3DXVECTOR4 a(m_angles.x + deltas.x, m_angles.y + deltas.y, m_angles.z + deltas.z, m_angles.w + deltas.w);
  a.x = WrapOnce(a.x);
  a.y = WrapOnce(a.y);
  a.z = WrapOnce(a.z);
  SetAngles(a, flag);
}

BOOL CSceneCamera::OnMouseWheel(UINT flags, int delta, int, int) {
  if ((flags & kControlKey) == 0) return 0;
  const float notches = static_cast<float>(static_cast<SHORT>(delta)) / 120.0f;
  Zoom(-notches * 0.04f * m_distance);
  return 1;
}
