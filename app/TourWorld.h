// What the benchmark tour needs of the world it drives: the characters of
// the field with their ship models and land controllers, the game core that
// finds them, the weather and the message balloons. The game, ship, sky and
// UI subsystems implement these interfaces and the program installs them
// (GetTourWorld); a tour action whose service is not installed, or whose
// character is missing, does nothing.
//
// Beside them, the record layouts that the tour hands to the game core's
// character-appearance handlers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

class CKeyCurve;

// Where an NPC appears: x, y, z, the start direction (a signed 8-bit
// direction step held in an int) and the behaviour it starts with. 20 bytes.
struct SNpcPlacement {
  float x, y, z;
  std::int32_t direction;
  std::int32_t action;
};
static_assert(sizeof(SNpcPlacement) == 20);

// A character's land look: the 13-byte appearance code and three bytes that
// no one reads, six equipment item ids and six colour words. 52 bytes.
struct SCharaLookRecord {
  BYTE basic[16];
  std::uint32_t partIds[6];
  std::uint16_t colors[6];
};
static_assert(sizeof(SCharaLookRecord) == 52);

// A ship's look: eight ints; the first as four bytes, the second as two bytes
// in its low half, two (slot index, value) pairs, the ship value and the
// emblem code. 32 bytes.
struct SShipLookRecord {
  std::int32_t words[8];
};
static_assert(sizeof(SShipLookRecord) == 32);

// The ship model of a character, as the tour's ship actions use it.
class ITourShipModel {
 public:
  virtual void StopAllEffects() = 0;
  virtual void AddHitEffect(int a, int b, int c, int d, int e, int f, int g, int flag) = 0;
  virtual void AddShotEffect(int row, int a, int b, int c, const D3DXVECTOR4& aim, int flag) = 0;

 protected:
  ~ITourShipModel() = default;
};

// The land controller of the own character: a walk along a tour spline hands
// it each point and direction instead of moving the character itself.
class ITourLandController {
 public:
  virtual void FollowSplinePoint(const D3DXVECTOR4& position, const D3DXVECTOR4& direction, int flag) = 0;

 protected:
  ~ITourLandController() = default;
};

// One character of the field, as the tour's actions move and animate it.
// Positions are points (w = 1), directions vectors (w = 0).
class ITourCharacter {
 public:
  virtual int GetId() const = 0;
  // Non-zero for the own (player) character.
  virtual BOOL IsPlayer() const = 0;
  virtual D3DXVECTOR4 GetPosition() const = 0;
  // Where the character is walking to.
  virtual D3DXVECTOR4 GetTargetPosition() const = 0;
  // The position and direction between the last two movement updates.
  virtual void GetInterpolatedPose(D3DXVECTOR4* position, D3DXVECTOR4* direction) const = 0;
  // The current position and direction fields, nothing else.
  virtual void SetCurrentPosition(const D3DXVECTOR4& position) = 0;
  virtual void SetCurrentDirection(const D3DXVECTOR4& direction) = 0;
  virtual void MoveTo(const D3DXVECTOR4& target, const D3DXVECTOR4& direction, float speed, int turnOnly) = 0;
  virtual void SetPositionAndDirection(const D3DXVECTOR4& position, const D3DXVECTOR4& direction) = 0;
  virtual void SetBehaviour(int id) = 0;
  virtual void SetEmotion(int id) = 0;
  virtual void Update(float dt) = 0;
  virtual void SetLookAtCharacter(int characterId) = 0;
  virtual void SetLookAtPosition(const D3DXVECTOR4& direction) = 0;
  virtual void ClearLookAt() = 0;
  // The curve that the character sails along.
  virtual CKeyCurve* GetSplinePath() = 0;
  virtual void SetSplineStart(const D3DXVECTOR4& position, float heading) = 0;
  virtual void BuildShipSpline(float interval, const void* table, int count) = 0;
  virtual void SetSeaMoveMode(int mode) = 0;
  virtual void SetMotion(int motion) = 0;
  virtual void SetShipMoveState(int state) = 0;
  virtual void SetShipEffectFlag(int on) = 0;
  virtual void StartStateEffect(int id) = 0;
  virtual void SetTroubleBits(DWORD bits) = 0;
  // The model's camera height; 0 when the character has no model yet.
  virtual BOOL GetModelHeight(float* height) const = 0;
  // Null when the character has no ship model or no land controller.
  virtual ITourShipModel* GetShipModel() = 0;
  virtual ITourLandController* GetLandController() = 0;

 protected:
  ~ITourCharacter() = default;
};

// The game core as the tour uses it.
class ITourGameCore {
 public:
  // The own character (id 1), or null.
  virtual ITourCharacter* GetMyCharacter() = 0;
  virtual ITourCharacter* FindCharacter(int id) = 0;
  // Clears the field's characters, makes `fieldId` current, asks the main
  // scene for a field refresh and starts the fade-out.
  virtual void ApplyFieldNotify(int fieldId) = 0;
  // The initial velocity of a cannon shot from `from` to `to` (low arc 0).
  virtual D3DXVECTOR4 ComputeShotTarget(const D3DXVECTOR4& from, const D3DXVECTOR4& to, int highArc) = 0;
  // A game-parameter flag (0x80 keeps message balloons alive).
  virtual void SetParameterFlag(DWORD flag, BOOL on) = 0;

 protected:
  ~ITourGameCore() = default;
};

// The sky's weather, as the tour's schedule sets it.
class ITourWeather {
 public:
  virtual void SetWeather(int mode, int kind, int windSpeed) = 0;
  // The global wind direction (normalised, w = 0) and speed byte.
  virtual void SetGlobalWind(const D3DXVECTOR4& direction, BYTE speed) = 0;

 protected:
  ~ITourWeather() = default;
};

// The UI's name-plate balloons.
class ITourBalloons {
 public:
  virtual void ShowPlateBalloon(int characterId, const std::u16string& text) = 0;

 protected:
  ~ITourBalloons() = default;
};

struct STourWorld {
  ITourGameCore* game = nullptr;
  ITourWeather* weather = nullptr;
  ITourBalloons* balloons = nullptr;
};

// The process-wide set; null entries are services not installed.
STourWorld& GetTourWorld();
