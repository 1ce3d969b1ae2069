// The tour's actions: one list per scripted character and one for the
// camera, each a chain of small action objects that a controller runs
// (BenchmarkNPC.h). Each class name is also the action's keyword in tour
// script files.
//
// Contract with the runner: an action that becomes current is Reset; while
// its Execute has not answered non-zero it is executed before each Advance;
// an Advance that answers another action lets the runner go on at once with
// that action and the time left in *dt.
//
// Large steps: several actions take *dt > 1 second (a hitch such as a part
// change) as a jump and place the character where it would be instead of
// letting it catch up; message and emotion actions skip their effect when
// *dt >= 4 or >= 5 seconds.
#pragma once

#include <string>
#include <vector>

#include "app/TourWorld.h"
#include "core/KeyCurve.h"

class CScriptedActions {
 public:
  CScriptedActions() = default;
  // Deletes the rest of the chain (without recursion).
  virtual ~CScriptedActions();
  CScriptedActions(const CScriptedActions&) = delete;
  CScriptedActions& operator=(const CScriptedActions&) = delete;

  virtual int GetType() const = 0;
  // This to stay, or the action to go on with (null at the list's end).
  // The base advances at once: next, *dt unchanged.
  virtual CScriptedActions* Advance(const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos, float* dt);
  // The action's work for the list's character (null for the camera's list
  // when there is no own character). Non-zero: done.
  virtual int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) = 0;
  virtual void Reset() {}

  CScriptedActions* next = nullptr;
};

// Type ids (two pairs of classes share one).
enum ETourActionType : int {
  kActionWaypoints = 0,
  kActionDirection = 1,
  kActionBehaviour = 2,
  kActionEmotion = 3,
  kActionTargetMessage = 4,
  kActionMessage = 5,
  kActionSplineMovement = 6,
  kActionSeaSplineMovement = 7,
  kActionSeaAutoForward = 8,
  kActionMoveForward = 9,
  kActionNearTrigger = 10,
  kActionTimed = 11,
  kActionWarp = 12,
  kActionSetOffset = 13,
  kActionHeadTurn = 14,
  kActionShipSkill = 15,
  kActionShipEffect = 16,
  kActionShipTrouble = 17,
  kActionShipShot = 18,
  kActionShipInitSpline = 20,
  kActionShipBuildSpline = 21,
  kActionCameraZoom = 24,
  kActionCameraFixedRotation = 25,
  kActionCameraFixedDistance = 26,
  kActionCameraTargetValue = 27,
  kActionCameraControl = 28,
  kActionCameraFollow = 29,
  kActionCameraFixedCamera = 30,
  kActionCameraReference = 31,
  kActionCameraInterpolate = 32,
  kActionFinalWave = 33,
  kActionBreakPoint = 34,
  kActionControllerFlag = 35,
};

// Walks to the target at the speed (slower for the last short stretch).
class NPC_WAYPOINTS : public CScriptedActions {
 public:
  NPC_WAYPOINTS(const D3DXVECTOR4& target, float speed) : target(target), speed(speed) {}
  int GetType() const override { return kActionWaypoints; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  D3DXVECTOR4 target;
  float speed;
};

// Turns on the spot to the direction.
class NPC_DIRECTION : public CScriptedActions {
 public:
  explicit NPC_DIRECTION(const D3DXVECTOR4& direction) : direction(direction) {}
  int GetType() const override { return kActionDirection; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  D3DXVECTOR4 direction;
};

class NPC_BEHAVIOUR : public CScriptedActions {
 public:
  explicit NPC_BEHAVIOUR(int id) : id(id) {}
  int GetType() const override { return kActionBehaviour; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  int id;
};

class NPC_EMOTION : public NPC_BEHAVIOUR {
 public:
  explicit NPC_EMOTION(int id) : NPC_BEHAVIOUR(id) {}
  int GetType() const override { return kActionEmotion; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
};

// A balloon over the character of another controller.
class NPC_TARGET_MESSAGE : public CScriptedActions {
 public:
  NPC_TARGET_MESSAGE(std::u16string text, int speaker) : text(std::move(text)), speaker(speaker) {}
  int GetType() const override { return kActionTargetMessage; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  std::u16string text;
  int speaker;
};

class NPC_MESSAGE : public CScriptedActions {
 public:
  explicit NPC_MESSAGE(std::u16string text) : text(std::move(text)) {}
  int GetType() const override { return kActionMessage; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  std::u16string text;
};

// Waits for its duration; the overshoot goes on to the next action.
class NPC_TIMED_ACTION : public CScriptedActions {
 public:
  explicit NPC_TIMED_ACTION(float duration) : duration(duration) {}
  int GetType() const override { return kActionTimed; }
  CScriptedActions* Advance(const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos, float* dt) override;
  int Execute(const D3DXVECTOR4&, ITourCharacter*, float*) override { return 1; }
  void Reset() override { elapsed = 0; }
  float duration;
  float elapsed = 0;
};

// Walks along a curve through the key points; the own character's land
// controller takes each point instead.
class NPC_SPLINE_MOVEMENT : public NPC_TIMED_ACTION {
 public:
  // Duration = the last key time.
  NPC_SPLINE_MOVEMENT(int n, const float* times, const D3DXVECTOR4* points);
  NPC_SPLINE_MOVEMENT(float duration, int n, const float* times, const D3DXVECTOR4* points);
  int GetType() const override { return kActionSplineMovement; }
  CScriptedActions* Advance(const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos, float* dt) override;
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  CKeyCurve curve;
};

// Builds the ship's sea path through the key points and starts it sailing.
class NPC_SEA_SPLINE_MOVEMENT : public NPC_TIMED_ACTION {
 public:
  NPC_SEA_SPLINE_MOVEMENT(float duration, int n, const D3DXVECTOR4* points, const float* times);
  int GetType() const override { return kActionSeaSplineMovement; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  std::vector<D3DXVECTOR4> points;
  std::vector<float> times;
};

// Sails straight on at the speed for the duration.
class NPC_SEA_AUTO_FORWARD : public NPC_TIMED_ACTION {
 public:
  NPC_SEA_AUTO_FORWARD(float duration, float speed) : NPC_TIMED_ACTION(duration), speed(speed) {}
  int GetType() const override { return kActionSeaAutoForward; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  float speed;
};

// Walks straight on for the distance.
class NPC_MOVE_FWD : public CScriptedActions {
 public:
  NPC_MOVE_FWD(float speed, float distance) : speed(speed), distance(distance) {}
  int GetType() const override { return kActionMoveForward; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  float speed, distance;
};

// Holds until the player comes nearer than the radius (3D, strict).
class NPC_NEAR_TRIGGER_EVENT : public CScriptedActions {
 public:
  explicit NPC_NEAR_TRIGGER_EVENT(float radius) : radiusSquared(radius * radius) {}
  int GetType() const override { return kActionNearTrigger; }
  CScriptedActions* Advance(const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos, float* dt) override;
  int Execute(const D3DXVECTOR4&, ITourCharacter*, float*) override { return 1; }
  float radiusSquared;
};

// Turns the camera's first two angles: over the duration when it is
// positive, else at once (below 0 with an immediate camera update).
class CAMERA_ROTATION : public NPC_TIMED_ACTION {
 public:
  CAMERA_ROTATION(float angle1, float angle2, float duration);
  CScriptedActions* Advance(const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos, float* dt) override;
  float rate1, rate2;
};

// Asks for the next tour part.
class PC_WARP : public CScriptedActions {
 public:
  int GetType() const override { return kActionWarp; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
};

// The follow offset of the controller being updated.
class SET_OFFSET : public CScriptedActions {
 public:
  explicit SET_OFFSET(const D3DXVECTOR4& offset) : offset(offset) {}
  int GetType() const override { return kActionSetOffset; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  D3DXVECTOR4 offset;
};

// Looks at another controller's character; -1 stops looking.
class NPC_HEAD_TURN : public CScriptedActions {
 public:
  explicit NPC_HEAD_TURN(int target) : target(target) {}
  int GetType() const override { return kActionHeadTurn; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  int target;
};

// Carries an opaque skill reference and a value; it has no effect.
class SHIP_SET_SKILL : public CScriptedActions {
 public:
  SHIP_SET_SKILL(INT_PTR reference, int value) : reference(reference), value(value) {}
  int GetType() const override { return kActionShipSkill; }
  int Execute(const D3DXVECTOR4&, ITourCharacter*, float*) override { return 1; }
  INT_PTR reference;
  int value;
};

// 0 stops the ship's effects, 1 and 206 switch the ship effect off and on,
// anything else starts that state effect.
class SHIP_SET_EFFECT : public NPC_TIMED_ACTION {
 public:
  SHIP_SET_EFFECT(int effect, float duration) : NPC_TIMED_ACTION(duration), effect(effect) {}
  int GetType() const override { return kActionShipEffect; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  int effect;
};

// Replaces the trouble bits with 1 << (number & 31).
class SHIP_SET_TROUBLE : public NPC_TIMED_ACTION {
 public:
  SHIP_SET_TROUBLE(int number, float duration) : NPC_TIMED_ACTION(duration), number(number) {}
  int GetType() const override { return kActionShipTrouble; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  int number;
};

// A broadside of the shooter's ship at the target's.
class SHIP_SET_SHOT_EFFECT : public NPC_TIMED_ACTION {
 public:
  SHIP_SET_SHOT_EFFECT(int row, int a, int b, int c, int target, int shooter, float duration)
      : NPC_TIMED_ACTION(duration), row(row), a(a), b(b), c(c), target(target), shooter(shooter) {}
  int GetType() const override { return kActionShipShot; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  int row, a, b, c, target, shooter;
};

// A hit on a controller's ship.
class SHIP_SET_HIT_EFFECT : public NPC_TIMED_ACTION {
 public:
  SHIP_SET_HIT_EFFECT(int a, int b, int c, int d, int e, int f, int g, int ship, float duration)
      : NPC_TIMED_ACTION(duration), values{a, b, c, d, e, f, g}, ship(ship) {}
  int GetType() const override { return kActionShipShot; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  int values[7];
  int ship;
};

class SHIP_MOVEMENT_INIT_SPLINE : public NPC_TIMED_ACTION {
 public:
  SHIP_MOVEMENT_INIT_SPLINE(const D3DXVECTOR4& position, float heading, float duration)
      : NPC_TIMED_ACTION(duration), position(position), heading(heading) {}
  int GetType() const override { return kActionShipInitSpline; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  D3DXVECTOR4 position;
  float heading;
};

// Hands a ship-path point table (opaque here) to the character.
class SHIP_MOVEMENT_BUILD_SPLINE : public NPC_TIMED_ACTION {
 public:
  SHIP_MOVEMENT_BUILD_SPLINE(float interval, const void* table, int count, float duration)
      : NPC_TIMED_ACTION(duration), interval(interval), table(table), count(count) {}
  int GetType() const override { return kActionShipBuildSpline; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  float interval;
  const void* table;
  int count;
};

// Zooms by the amount over the duration; a duration of 0 or below zooms the
// whole amount at once.
class CAMERA_ZOOM : public NPC_TIMED_ACTION {
 public:
  CAMERA_ZOOM(float amount, float duration)
      : NPC_TIMED_ACTION(duration), amount(amount), rate(duration > 0 ? amount / duration : amount) {}
  int GetType() const override { return kActionCameraZoom; }
  CScriptedActions* Advance(const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos, float* dt) override;
  float amount, rate;
};

// Aims the camera along the direction.
class CAMERA_FIXED_ROTATION : public CScriptedActions {
 public:
  explicit CAMERA_FIXED_ROTATION(const D3DXVECTOR4& direction) : direction(direction) {}
  int GetType() const override { return kActionCameraFixedRotation; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  D3DXVECTOR4 direction;
};

class CAMERA_FIXED_DISTANCE : public CScriptedActions {
 public:
  explicit CAMERA_FIXED_DISTANCE(float distance) : distance(distance) {}
  int GetType() const override { return kActionCameraFixedDistance; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  float distance;
};

// Moves the camera to a fixed view over the duration.
class CAMERA_TARGET_VALUE : public NPC_TIMED_ACTION {
 public:
  CAMERA_TARGET_VALUE(const D3DXVECTOR4& eye, const D3DXVECTOR4& direction, float duration)
      : NPC_TIMED_ACTION(duration), direction(direction), eye(eye) {}
  int GetType() const override { return kActionCameraTargetValue; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  D3DXVECTOR4 direction, eye;
};

class CAMERA_CONTROL : public CScriptedActions {
 public:
  explicit CAMERA_CONTROL(int value) : value(value) {}
  int GetType() const override { return kActionCameraControl; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  int value;
};

class CAMERA_TOGGLE_FOLLOW_CAM : public CScriptedActions {
 public:
  explicit CAMERA_TOGGLE_FOLLOW_CAM(int value) : value(value) {}
  int GetType() const override { return kActionCameraFollow; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  int value;
};

// Puts the camera at the eye for the duration, then hands it back.
class CAMERA_FIXED_CAMERA : public NPC_TIMED_ACTION {
 public:
  CAMERA_FIXED_CAMERA(const D3DXVECTOR4& eye, const D3DXVECTOR4& direction, float duration)
      : NPC_TIMED_ACTION(duration), direction(direction), eye(eye) {}
  int GetType() const override { return kActionCameraFixedCamera; }
  CScriptedActions* Advance(const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos, float* dt) override;
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  D3DXVECTOR4 direction, eye;
};

// Makes a controller's character the camera's reference (-1: none).
class CAMERA_CHANGE_REFERENCE_ID : public NPC_TIMED_ACTION {
 public:
  CAMERA_CHANGE_REFERENCE_ID(int reference, float duration) : NPC_TIMED_ACTION(duration), reference(reference) {}
  int GetType() const override { return kActionCameraReference; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  int reference;
};

// Moves the camera's reference from one point to another over the duration:
// each end a controller index, -1 for the action's own point or -2 for the
// camera's target.
class CAMERA_INTERPOLATE_REF_ID : public NPC_TIMED_ACTION {
 public:
  CAMERA_INTERPOLATE_REF_ID(int from, int to, float duration);
  CAMERA_INTERPOLATE_REF_ID(const D3DXVECTOR4& fromPoint, int to, float duration);
  CAMERA_INTERPOLATE_REF_ID(int from, const D3DXVECTOR4& toPoint, float duration);
  CAMERA_INTERPOLATE_REF_ID(const D3DXVECTOR4& fromPoint, const D3DXVECTOR4& toPoint, float duration);
  int GetType() const override { return kActionCameraInterpolate; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  int from, to;
  D3DXVECTOR4 fromPoint{0, 0, 0, 1}, toPoint{0, 0, 0, 1};
};

class ACTION_FINAL_WAVE_ACTION : public CScriptedActions {
 public:
  int GetType() const override { return kActionFinalWave; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
};

// The runner stops at a break point for the rest of the update.
class BENCHMARK_BREAK_POINT : public CScriptedActions {
 public:
  int GetType() const override { return kActionBreakPoint; }
  int Execute(const D3DXVECTOR4&, ITourCharacter*, float*) override { return 1; }
};

// Kind 0: follow on (value != 0) or off for the controller being updated;
// 1: its face-the-player flag; 2: the camera's follow value; 3: user control.
class TOGGLE_CONTROLLER_FLAG : public CScriptedActions {
 public:
  TOGGLE_CONTROLLER_FLAG(int kind, int value) : value(value), kind(kind) {}
  int GetType() const override { return kActionControllerFlag; }
  int Execute(const D3DXVECTOR4& playerPos, ITourCharacter* character, float* dt) override;
  int value, kind;
};
