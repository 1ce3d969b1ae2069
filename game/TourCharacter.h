// A character as the benchmark tour's actions move and animate it.
#pragma once

#include "app/TourWorld.h"

// Only the pointer type is needed here; the definition is included by the source file.
class CQSCharacter;

// Holds no state besides the wrapped pointer, so each call's effect is entirely the character's.
class CTourCharacter final : public ITourCharacter {
 public:
  // The pointer is borrowed: the default destructor does not delete it. It must be non-null and
  // outlive this adapter, since every method dereferences it unchecked.
  explicit CTourCharacter(CQSCharacter* character) : m_character(character) {}
  // Copying is deleted, so no two adapters share one wrapper's lifetime by accident.
  CTourCharacter(const CTourCharacter&) = delete;
  CTourCharacter& operator=(const CTourCharacter&) = delete;
  ~CTourCharacter() = default;

  int GetId() const override;
  BOOL IsPlayer() const override;
  D3DXVECTOR4 GetPosition() const override;
  D3DXVECTOR4 GetTargetPosition() const override;
  void GetInterpolatedPose(D3DXVECTOR4* position, D3DXVECTOR4* direction) const override;
  void SetCurrentPosition(const D3DXVECTOR4& position) override;
  void SetCurrentDirection(const D3DXVECTOR4& direction) override;
  void MoveTo(const D3DXVECTOR4& target, const D3DXVECTOR4& direction, float speed, int turnOnly) override;
  void SetPositionAndDirection(const D3DXVECTOR4& position, const D3DXVECTOR4& direction) override;
  void SetBehaviour(int id) override;
  void SetEmotion(int id) override;
  void Update(float dt) override;
  void SetLookAtCharacter(int characterId) override;
  void SetLookAtPosition(const D3DXVECTOR4& direction) override;
  void ClearLookAt() override;
  CKeyCurve* GetSplinePath() override;
  void SetSplineStart(const D3DXVECTOR4& position, float heading) override;
  // `table` holds `count` keys of four floats (x, heading, z, w); the first
  // three are the way points. Fewer than three change nothing.
  void BuildShipSpline(float interval, const void* table, int count) override;
  void SetSeaMoveMode(int mode) override;
  void SetMotion(int motion) override;
  void SetShipMoveState(int state) override;
  void SetShipEffectFlag(int on) override;
  void StartStateEffect(int id) override;
  void SetTroubleBits(DWORD bits) override;
  // Always answers 0 and never writes to height.
  BOOL GetModelHeight(float* height) const override;
  ITourShipModel* GetShipModel() override;
  ITourLandController* GetLandController() override;

 private:
  // Set once by the constructor and never reassigned.
  CQSCharacter* m_character;
};
