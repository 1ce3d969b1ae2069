/*
 * Paces a land character's commands by the millisecond tick counter and turns held keys into
 * camera zoom and rotation. SetCommand accepts a command only once kCommandInterval has passed
 * since the last accepted one, and otherwise marks the controller busy. IsReady runs on every
 * Update and clears that mark once the interval has run out. TurnTowards starts a walk timer that
 * Update advances and that switches a moving character to running after kRunAfter. A value of -1
 * means the timer is off.
 */
#include "game/CharaController.h"

#include <cmath>

#include "app/FrameServices.h"
#include "app/KeyStates.h"
#include "app/SceneCamera.h"
#include "core/VectorOps.h"
#include "game/GameCore.h"
#include "game/GameMainScene.h"
#include "game/GameParameter.h"
#include "game/QSCharacter.h"
#include "land/GroundObjectManager.h"
#include "land/GuideArea.h"
#include "platform/win32/Win32.h"

namespace {

// Milliseconds from `then` to `now` on the wrapping 32-bit tick counter.
DWORD Since(DWORD now, DWORD then) {
  // Unsigned subtraction wraps, so the difference stays right across rollover: now 5 and then
  // 0xFFFFFFFB give 10.
  return now - then;
}

// These are bits that ReadCameraKeys combines and UpdateCamera tests.
constexpr int kTurnLeft = 1, kTurnRight = 2, kPitchUp = 4, kPitchDown = 8, kZoomOut = 0x10, kZoomIn = 0x20;

}  // namespace

void CCharaControllerLand::Init() {
  m_issueTime = 0;
  m_busy = 0;
  m_acceptTime = 0;
  m_walkTimer = -1.0f;
}

BOOL CCharaControllerLand::Touch() {
  const DWORD now = ::timeGetTime();
  // The issue time moves only after more than kTouchInterval has passed, so repeated touches
  // inside the interval leave it unchanged.
  if (Since(now, m_issueTime) > kTouchInterval) m_issueTime = now;
  return 1;
}

void CCharaControllerLand::SetCommand() {
  const DWORD now = ::timeGetTime();
  if (Since(now, m_acceptTime) < kCommandInterval) {
    m_busy = 1;
  } else {
    m_busy = 0;
    m_acceptTime = m_issueTime = now;
  }
}

BOOL CCharaControllerLand::IsReady() {
  // When the busy interval has expired, the issue time is pulled back to the accept time.
  if (m_busy && Since(::timeGetTime(), m_acceptTime) >= kCommandInterval) {
    m_busy = 0;
    m_issueTime = m_acceptTime;
  }
  return !m_busy;
}

BOOL CCharaControllerLand::StopWalkTimer() {
  m_character->StopMovement();
  m_walkTimer = -1.0f;
  m_busy = 0;
  return 1;
}

BOOL CCharaControllerLand::SetEmotion(int emotion) {
  if (m_character->IsMoving()) StopWalkTimer();
  return m_character->SetEmotion(emotion);
}

BOOL CCharaControllerLand::SetBehaviour(int behaviour) {
  if (m_character->IsMoving()) StopWalkTimer();
  if (behaviour == 3 && m_character->HasPartFlags()) {
    // Sitting down needs a place to sit: a guide area at the character's
    // position.
    BOOL place = 0;
    if (IGameMainScene* scene = GetGameMainScene())
      if (CGroundObjectManager* ground = scene->GetLandTerrain()) {
        SGuideArea area;
        const D3DXVECTOR4& p = m_character->GetPositionVector();
        place = ground->FindArea(p.x, p.z, area);
      }
    // When there is no area and bit 0x10 of the state byte is clear, it is refused with 0. By this
    // point any walk has already been stopped.
    if (!place && (m_character->GetStateByte2() & 0x10) == 0) return 0;
  }
  return m_character->SetBehaviour(behaviour);
}

void CCharaControllerLand::TurnTowards(const D3DXVECTOR4& position, const D3DXVECTOR4& direction, int walkFlag) {
  m_character->MoveTo(position, vecops::Normalize3(direction), CQSCharacter::kWalkSpeed, walkFlag);
  SetCommand();
  // A tiny positive value marks the timer as running, since running means >= 0. A timer that is
  // already running keeps its count.
  if (m_walkTimer < 0.0f) m_walkTimer = 1.1920929e-7f;
}

void CCharaControllerLand::Update(float dt, int inputEnabled) {
  if (m_walkTimer >= 0.0f) {
    m_walkTimer += dt;
    if (m_walkTimer > kRunAfter && m_character->IsMoving()) m_character->SetRunTargetSpeed();
  }
  if (inputEnabled)
    UpdateCamera(dt);
  else
    m_walkTimer = -1.0f;
  // This is called for its side effect of ending an expired busy state.
  IsReady();
}

int CCharaControllerLand::ReadCameraKeys() {
  const CGameParameter* p = GetGameParameter();
  const bool invertYaw = p->TestFlag(8192) != 0, invertPitch = p->TestFlag(4096) != 0;
  const int up = invertPitch ? kPitchDown : kPitchUp, down = invertPitch ? kPitchUp : kPitchDown;
  int bits = 0;
  const bool ctrl = IsControlKeyDown() != 0;
  // With Control held, keys 0 and 1 turn and keys 2 and 3 pitch. Without it, keys 11 and 12 zoom,
  // and keys 2 and 3 pitch unless flag 0x4000 is set. When both keys of a pair are held, the first
  // one wins.
  if (ctrl) {
    if (IsKeyKindHeld(0)) bits |= invertYaw ? kTurnRight : kTurnLeft;
    if (IsKeyKindHeld(1)) bits |= invertYaw ? kTurnLeft : kTurnRight;
    if (IsKeyKindHeld(2))
      bits |= up;
    else if (IsKeyKindHeld(3))
      bits |= down;
  } else {
    if (IsKeyKindHeld(11))
      bits |= kZoomIn;
    else if (IsKeyKindHeld(12))
      bits |= kZoomOut;
    if (!p->TestFlag(0x4000)) {
      if (IsKeyKindHeld(2))
        bits |= up;
      else if (IsKeyKindHeld(3))
        bits |= down;
    }
  }
  return bits;
}

void CCharaControllerLand::UpdateCamera(float dt) {
  IGameMainScene* scene = GetGameMainScene();
  CSceneCamera* camera = scene ? scene->GetCamera() : nullptr;
  ITourService* tour = GetFrameServices().tour;
  if (!camera || !tour || !tour->GetUserControl()) return;
  const int bits = ReadCameraKeys();
  if (bits == 0) return;
  const D3DXVECTOR4 span = vecops::Sub3(camera->GetEye(), camera->GetTarget());
  const float distance = vecops::Length3(span);
  // The zoom step scales with distance: at distance 10 and dt 0.1 it moves 1 unit.
  if (bits & kZoomOut) camera->Zoom(dt * distance);
  if (bits & kZoomIn) camera->Zoom(-dt * distance);
  // This is 60 degrees a second in radians, so dt 0.5 gives about 0.5236.
  const float angle = dt * 60.0f * 0.017453292f;
  float yaw = 0.0f, pitch = 0.0f;
  if (bits & kTurnLeft) yaw += angle;
  if (bits & kTurnRight) yaw -= angle;
  if (bits & kPitchUp) pitch += angle;
  if (bits & kPitchDown) pitch -= angle;
  // When opposite keys are both held they cancel, and then no rotation is sent.
  if (std::fabs(yaw) > 1e-6f || std::fabs(pitch) > 1e-6f) camera->Rotate(D3DXVECTOR4(pitch, yaw, 0.0f, 0.0f), 1);
}
