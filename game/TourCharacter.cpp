/*
 * Adapts a CQSCharacter to the tour's ITourCharacter interface. Every call but two forwards
 * unchanged to the wrapped character, which must outlive the adapter. BuildShipSpline unpacks a
 * raw key table into way points and headings before forwarding. GetModelHeight answers 0 and
 * leaves its output untouched.
 */
#include "game/TourCharacter.h"

#include <cstring>

#include "game/CharaController.h"
#include "game/QSCharacter.h"
#include "game/QSShipModel.h"

int CTourCharacter::GetId() const {
  return m_character->GetId();
}

BOOL CTourCharacter::IsPlayer() const {
  return m_character->IsPlayer();
}

D3DXVECTOR4 CTourCharacter::GetPosition() const {
  return m_character->GetPositionVector();
}

D3DXVECTOR4 CTourCharacter::GetTargetPosition() const {
  D3DXVECTOR4 out;
  m_character->GetTargetPosition(&out);
  return out;
}

void CTourCharacter::GetInterpolatedPose(D3DXVECTOR4* position, D3DXVECTOR4* direction) const {
  m_character->GetInterpolatedPose(position, direction);
}

void CTourCharacter::SetCurrentPosition(const D3DXVECTOR4& position) {
  m_character->SetCurrentPosition(position);
}

void CTourCharacter::SetCurrentDirection(const D3DXVECTOR4& direction) {
  m_character->SetCurrentDirection(direction);
}

void CTourCharacter::MoveTo(const D3DXVECTOR4& target, const D3DXVECTOR4& direction, float speed, int turnOnly) {
  m_character->MoveTo(target, direction, speed, turnOnly);
}

void CTourCharacter::SetPositionAndDirection(const D3DXVECTOR4& position, const D3DXVECTOR4& direction) {
  m_character->SetPositionAndDirection(position, direction);
}

void CTourCharacter::SetBehaviour(int id) {
  // Forwards to the checked setter rather than SetBehaviour.
  m_character->SetBehaviourChecked(id);
}

void CTourCharacter::SetEmotion(int id) {
  m_character->SetEmotionChecked(id);
}

void CTourCharacter::Update(float dt) {
  m_character->Update(dt);
}

void CTourCharacter::SetLookAtCharacter(int characterId) {
  // Passes a look-at mode code with the character id; the vector is unused and zero.
  m_character->SetLookAt(3, characterId, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
}

void CTourCharacter::SetLookAtPosition(const D3DXVECTOR4& direction) {
  // The position form passes id 0 and the given vector.
  m_character->SetLookAt(2, 0, direction);
}

void CTourCharacter::ClearLookAt() {
  // Clearing passes a third mode code with nothing to look at.
  m_character->SetLookAt(4, 0, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
}

CKeyCurve* CTourCharacter::GetSplinePath() {
  return m_character->GetSplinePath();
}

void CTourCharacter::SetSplineStart(const D3DXVECTOR4& position, float heading) {
  m_character->SetSplineStart(position, heading);
}

void CTourCharacter::BuildShipSpline(float interval, const void* table, int count) {
  // A null table or fewer than three keys leaves the spline unchanged.
  if (!table || count < 3) return;
  float keys[12];
  // Copies exactly the first three keys (12 floats), so any later keys are ignored. memcpy reads
  // them whatever the table's alignment.
  std::memcpy(keys, table, sizeof(keys));
  D3DXVECTOR4 points[3];
  float headings[3];
  for (int k = 0; k < 3; ++k) {
    // Way points lie at height 0, with x, z and w taken from floats 0, 2 and 3; float 1 is the
    // heading.
    points[k] = D3DXVECTOR4(keys[4 * k], 0.0f, keys[4 * k + 2], keys[4 * k + 3]);
    headings[k] = keys[4 * k + 1];
  }
  m_character->BuildShipSpline(interval, points, headings);
}

void CTourCharacter::SetSeaMoveMode(int mode) {
  m_character->SetSeaMoveMode(mode);
}

void CTourCharacter::SetMotion(int motion) {
  m_character->SetMotion(motion);
}

void CTourCharacter::SetShipMoveState(int state) {
  m_character->SetShipMoveState(state);
}

void CTourCharacter::SetShipEffectFlag(int on) {
  m_character->SetShipEffectFlag(on);
}

void CTourCharacter::StartStateEffect(int id) {
  m_character->StartStateEffect(id);
}

void CTourCharacter::SetTroubleBits(DWORD bits) {
  // The bits are reinterpreted as int, so bit 31 turns the word negative.
  m_character->SetTroubleWord(static_cast<int>(bits));
}

BOOL CTourCharacter::GetModelHeight(float* /*height*/) const {
  // The height is the land model's; without one the answer is 0.
  return 0;
}

ITourShipModel* CTourCharacter::GetShipModel() {
  return m_character->GetShipModel();
}

ITourLandController* CTourCharacter::GetLandController() {
  return m_character->GetLandController();
}
