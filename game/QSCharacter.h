// CQSCharacter: one actor of the world, the player or a non-player character
// (an NPC, or the captain of a ship at sea). It holds the actor's identity,
// placement and movement, behaviour and emotion state, appearance and ship
// data, status values, the game clock (player only), the data-state bits of
// its six data families, and the land or ship model that shows it (owned by
// the scene).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/KeyCurve.h"
#include "game/CannonInfoList.h"
#include "game/GameParameter.h"
#include "game/NotifyObj.h"
#include "game/QSObject.h"
#include "game/TourCharacter.h"
#include "land/Geometry2D.h"
#include "platform/d3dx9/D3DX9.h"

class CQSCharacterModel;
class CGameFileManager;
class CQSShipModel;
class CCharaController;
class CCharaControllerLand;
class CNavMesh;
struct SGuideArea;

// Families of the data-state word: ready bit, requested bit << 8, sent bit
// << 16.
enum ECharaDataFamily : DWORD {
  kDataBaseInfo = 0x1,
  kDataPosition = 0x2,
  kDataLandOutline = 0x4,
  kDataSeaOutline = 0x8,
  kDataLandStatus = 0x10,
  kDataSeaStatus = 0x20,
};

// Per family: Request sets requested and clears sent; MarkSent sets sent and
// clears requested; MarkReady sets ready; Clear...Pending clears requested
// and sent; RequestPending = requested and not sent.
#define QS_DATA_FAMILY(Name, bit)                                \
  void Request##Name() {                                         \
    m_dataState = (m_dataState | ((bit) << 8)) & ~((bit) << 16); \
  }                                                              \
  void MarkSent##Name() {                                        \
    m_dataState = (m_dataState | ((bit) << 16)) & ~((bit) << 8); \
  }                                                              \
  void MarkReady##Name() {                                       \
    m_dataState |= (bit);                                        \
  }                                                              \
  void Clear##Name##Pending() {                                  \
    m_dataState &= ~(((bit) << 8) | ((bit) << 16));              \
  }                                                              \
  BOOL Is##Name##Requested() const {                             \
    return (m_dataState & ((bit) << 8)) != 0;                    \
  }                                                              \
  BOOL Is##Name##Sent() const {                                  \
    return (m_dataState & ((bit) << 16)) != 0;                   \
  }                                                              \
  BOOL Is##Name##Ready() const {                                 \
    return (m_dataState & (bit)) != 0;                           \
  }                                                              \
  BOOL Is##Name##RequestPending() const {                        \
    return Is##Name##Requested() && !Is##Name##Sent();           \
  }

// A capsule: the segment from start along the unit axis for length, and
// every point within radius of it.
struct SCharacterCapsule {
  D3DXVECTOR4 start{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXVECTOR4 axis{0.0f, 1.0f, 0.0f, 0.0f};
  float length = 0.0f;
  float radius = 0.0f;
};

class CQSCharacter : public CQSObject {
  DECLARE_DYNCREATE(CQSCharacter)
 public:
  static constexpr BYTE kPlayerBit = 0x80;
  static constexpr int kMaxBehaviour = 60;
  static constexpr int kEmotionCount = 46;
  static constexpr float kWalkSpeed = 400.0f;
  static constexpr float kRunSpeed = 560.0f;
  static constexpr float kAcceleration = 400.0f;
  static constexpr float kEpsilon = 1.1920929e-7f;

  CQSCharacter();
  ~CQSCharacter() override;
  CQSCharacter(const CQSCharacter&) = delete;
  CQSCharacter& operator=(const CQSCharacter&) = delete;

  // --- CGameObject ---
  void GetPosition(float* position) const override;
  // Ids of 0x1000000 and above are NPCs.
  int GetKindFlag() const override { return IsNpcId(); }
  int GetStateFlag() const override { return IsBaseInfoReady(); }
  void Create(const CGameObjectCreate& record) override;
  void Release() override;
  void Reset() override;
  BOOL CanDelete() const override { return !IsPlayer(); }

  void ClearFields();

  // --- identity and tests ---
  BOOL IsPlayer() const { return (m_type & kPlayerBit) != 0; }
  void SetPlayerBit() { m_type |= kPlayerBit; }
  BOOL IsNpcId() const { return static_cast<DWORD>(m_id) > 0xFFFFFF; }
  int GetType() const { return m_type & 0x7F; }
  BOOL IsAtSea() const;
  BOOL IsDeletable() const { return CanDelete(); }
  BOOL IsInfoAndPositionReady() const { return IsBaseInfoReady() && IsPositionReady(); }
  int IsBaseInfoReadyFlag() const { return IsBaseInfoReady() ? 1 : 0; }
  BOOL IsReady() const;
  BOOL IsValidAndReady() const { return m_id != 0 && IsReady(); }
  BOOL IsPickable() const;
  BOOL IsKindClass1Or2() const;
  BOOL IsKindClass2() const;
  BOOL IsKindClass3() const;
  BOOL IsKindClass4() const;
  BOOL IsTurnMotion() const { return m_currentMotion >= 114 && m_currentMotion <= 116; }
  BOOL IsSpecialBehaviour() const;
  BOOL IsBehaviour5() const { return m_behaviour == 5; }
  int GetSeatBehaviour() const;
  BOOL IsFlagTextClear() const;
  BOOL HasNameBalloon() const;
  // The mode tests of the state-effect rules: this program has no modes, so
  // every one answers 0.
  BOOL IsMode0() const { return 0; }
  BOOL IsMode(int /*mode*/) const { return 0; }

  // --- conditions ---
  BOOL AddCondition(int id);
  void SetCondition(int index, int id);
  int GetCondition(int index) const { return (index >= 0 && index < 3) ? m_conditions[index] : 0; }
  BOOL HasCondition(int id) const;
  BOOL HasCondition12() const { return HasCondition(12); }
  BOOL HasAnyCondition10To20() const;
  BOOL HasAnyCondition600To603() const;
  BOOL IsSeaBattleMode() const { return 0; }
  BOOL CanAct() const;
  int GetConditionBehaviour() const;

  // --- data state ---
  QS_DATA_FAMILY(BaseInfo, kDataBaseInfo)
  QS_DATA_FAMILY(Position, kDataPosition)
  QS_DATA_FAMILY(LandOutline, kDataLandOutline)
  QS_DATA_FAMILY(SeaOutline, kDataSeaOutline)
  QS_DATA_FAMILY(LandStatus, kDataLandStatus)
  QS_DATA_FAMILY(SeaStatus, kDataSeaStatus)
  BOOL IsOutlineRequestPending() const;
  BOOL IsStatusRequestPending() const;
  // Word 0; state bytes 1 and 2, the trouble word and the sea flags 0.
  void ClearDataState();
  void ClearDataBits(DWORD mask) { m_dataState &= ~mask; }
  DWORD GetDataState() const { return m_dataState; }

  // --- clock (player) ---
  CGameClock& GetClock() { return m_clock; }
  const CGameClock& GetClock() const { return m_clock; }
  void AdvanceClock(float dt) { m_clock.AdvanceClock(dt); }
  float GetTimeOfDay() const { return m_clock.GetTimeOfDay(); }
  int GetMonth() const { return m_clock.GetMonth(); }
  float GetMonthOfYear() const { return m_clock.GetMonthOfYear(); }

  // --- accessors ---
  std::int64_t GetDataTime() const { return m_dataTime; }
  void SetDataTime(std::int64_t t) { m_dataTime = t; }
  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }
  CQSCharacterModel* GetCharacterModel() const { return m_landModel; }
  CQSShipModel* GetShipModel() const { return m_shipModel; }
  void ClearLandModelPointer() { m_landModel = nullptr; }
  void ClearShipModelPointer() { m_shipModel = nullptr; }
  int GetKind() const { return m_kind; }
  void SetKind(int kind) { m_kind = kind; }
  int GetCurrentEmotion() const { return m_currentEmotion; }
  int GetCurrentMotion() const { return m_currentMotion; }
  void SetMotion(int motion) { m_currentMotion = motion; }
  int GetBehaviour() const { return m_behaviour; }
  // Stores b only within 0..60, then forgets the requested emotion; 1.
  BOOL SetBehaviour(int b);
  int GetRequestedEmotion() const { return m_requestedEmotion; }
  int GetPendingEmotion() const { return m_pendingEmotion; }
  // Stores -1 or 0..45 only; 1.
  BOOL SetEmotion(int e);
  BOOL IsMoving() const { return m_moving; }
  void SetSailLevel(int v) { m_sailLevel[0] = v; }
  void SetSailLevelOverrideA(int v) { m_sailLevel[1] = v; }
  void SetSailLevelOverrideB(int v) { m_sailLevel[2] = v; }
  int GetEffectiveSailLevel() const { return Effective(m_sailLevel); }
  void SetWindSector(int v) { m_windSector[0] = v; }
  void SetWindSectorOverrideA(int v) { m_windSector[1] = v; }
  void SetWindSectorOverrideB(int v) { m_windSector[2] = v; }
  int GetEffectiveWindSector() const { return Effective(m_windSector); }
  int GetShipValue7() const { return m_shipValue7; }
  int GetShipMoveState() const { return m_shipMoveState; }
  void SetShipMoveState(int s) { m_shipMoveState = s; }
  int GetShipEffectFlag() const { return m_shipEffectFlag; }
  void SetShipEffectFlag(int f) { m_shipEffectFlag = f; }
  // A state effect by effect id on the character's model: at sea on its
  // ship model (the land model's shot effects are not built yet, so a
  // character with a land model starts nothing).
  void StartStateEffect(int id);
  int GetSeaMoveMode() const { return m_seaMoveMode; }
  void SetSeaMoveMode(int m) { m_seaMoveMode = m; }
  CKeyCurve* GetSplinePath() { return &m_shipPath; }
  float GetShipPathTime() const { return m_shipPathTime; }
  void SetShipPathTime(float t) { m_shipPathTime = t; }
  float GetSegmentDuration() const { return m_segmentDuration; }
  int GetPackedStatus(int i) const { return (m_packed >> (3 * i)) & 7; }
  int GetPackedStatus4() const { return GetPackedStatus(4); }
  int GetStatusRatio1() const { return Ratio(m_s[2]); }
  int GetStatusRatio2() const { return Ratio(m_s[3]); }
  CCannonInfoList& GetCannonList() { return m_cannons; }
  SShipOutline& GetShipOutline() { return m_shipOutline; }
  const SShipOutline& GetShipOutline() const { return m_shipOutline; }
  void ClearShipOutline() { m_shipOutline.Clear(); }
  // Ship dimensions in world units from the ship kind record (0 when the
  // kind is unknown).
  float GetShipLength() const;
  float GetShipBeam() const;
  float GetShipValue40() const;
  float GetShipValue28() const;
  float GetShipValue32() const;
  BYTE GetStateByte1() const { return m_stateByte1; }
  BYTE GetStateByte2() const { return m_stateByte2; }
  int GetTroubleWord() const { return m_troubleWord; }
  void SetTroubleWord(int bits) { m_troubleWord = bits; }
  BYTE GetSeaFlags() const { return m_seaFlags; }
  void SetSeaFlags(BYTE flags) { m_seaFlags = flags; }
  BYTE GetFlagByte() const { return m_flagByte; }
  int GetCharacterValue() const { return m_characterValue; }
  BYTE GetMastMask() const { return m_mastMask; }
  int GetSinkingState() const { return m_sinkingState; }
  int GetInfoInt(int i) const { return m_infoInts[i & 1]; }
  WORD GetMinimum() const { return m_minimum; }
  WORD GetStatus(int i) const { return (i >= 1 && i <= 6) ? m_s[i - 1] : 0; }
  const SCharaPart& GetColour(int i) const { return m_colours[i]; }
  const SCharaPart& GetEquipment(int i) const { return m_equipment[i]; }
  const D3DXVECTOR4& GetPositionVector() const { return m_position; }
  const D3DXVECTOR4& GetDirection() const { return m_direction; }
  void GetTargetPosition(D3DXVECTOR4* out) const { *out = m_targetPosition; }
  const D3DXVECTOR4& GetTargetDirection() const { return m_targetDirection; }
  float GetCurrentSpeed() const { return m_currentSpeed; }
  float GetTargetSpeed() const { return m_targetSpeed; }
  float GetWatchdog() const { return m_watchdog; }
  float GetTurnTimer() const { return m_turnTimer; }
  void SetTurnTimer(float t) { m_turnTimer = t; }
  const std::vector<CPosition2D>& GetRoute() const { return m_route; }

  void SetCurrentPosition(const D3DXVECTOR4& p) { m_position = p; }
  void SetCurrentDirection(const D3DXVECTOR4& d) { m_direction = d; }
  void SetPositionAndDirection(const D3DXVECTOR4& position, const D3DXVECTOR4& direction);
  void SetDirectionIfUnset(const D3DXVECTOR4& direction);
  void SetAppearance(const SCharaPart colours[5], const SCharaPart equipment[6]);
  static BOOL IsZeroVector(const D3DXVECTOR4& v);

  // --- models ---
  // The scene's models: the character only points at them. Their own calls
  // (appearance, ship outline, effects) are made by the model classes.
  // Takes the land model the scene made: the model's controller follows this
  // character and every appearance part is applied.
  void AttachCharacterModel(CQSCharacterModel* model);
  // Takes the ship model the sea scene made: the ship's controller follows
  // this character and the ship outline is applied.
  void AttachShipModel(CQSShipModel* ship);
  void DetachLandModel();
  // The ship forgets this character; the pointer is cleared.
  void DetachShipModel();
  // The ship outline on the ship model: sail colour, emblem, third sail and
  // ship kind with hull colour and rig (the mask is not read).
  void ApplyShipOutline(DWORD mask);
  // The flat-colour draw of the ship (material colours only); nothing in
  // the program asks for it yet.
  BOOL IsFlatColourDraw() const { return m_flatColourDraw; }
  void SetFlatColourDraw(BOOL on) { m_flatColourDraw = on ? 1 : 0; }
  // The visibility test of the character's model (the land model, else the
  // ship) with the program's render device (1 visible, with the view
  // depth); 0 when not valid and ready.
  BOOL CheckVisible(float* depth);
  // Whether the ray (origin, direction; t >= 0) hits the character: the
  // ship's box at sea, else the land figure's capsule.
  BOOL IntersectRay(const D3DXVECTOR4& origin, const D3DXVECTOR4& direction);
  // The capsule a ray is tested against (start point, unit axis, length,
  // radius): a fixed one around a character with a ship, else the land
  // figure's; 0 without one.
  using SCapsule = SCharacterCapsule;
  BOOL GetCapsule(SCapsule* out) const;
  // Equipment record index (0..5); index 5 is stored only, above 5 ignored.
  void SetEquipment(int index, const SCharaPart& record);
  BOOL HasPartFlags() const;
  // Appearance mask bits: 0x1 kind and dye pair 0, 0x2 face, 0x4 hair and
  // dye pair 1, 0x100 << n equipment record n (n = 0..3 to slots 2, 3, 4,
  // 5); 0x1F07 all.
  void ApplyAppearance(DWORD mask);
  BOOL SetModelPart(int slot, int id);
  // The player's parts, and everyone's while the screen is faded out, load
  // at once instead of in the background.
  BOOL IsImmediateLoading() const;
  // The land model's body values (not while a ship model is attached); 0
  // without a land model.
  BOOL GetModelHeight(float* out) const;
  BOOL GetModelValue1(float* out) const;
  BOOL GetModelValue3(float* out) const;
  // The file manager the immediate loading switches (the application's by
  // default).
  static void SetImmediateLoadingFiles(CGameFileManager* files);
  BOOL HasLandModelBodyMotion() const;
  // The land figure as a capsule from its feet (or seat) to below the head.
  BOOL GetLandCapsule(SCharacterCapsule* out) const;
  // A ray (origin, direction; hits at or after the origin) against the
  // land figure's capsule; 0 for a nearly transparent figure.
  BOOL IntersectRay(const D3DXVECTOR4 ray[2]) const;

  // --- controller ---
  void CreateController(int type);
  void DeleteController();
  CCharaController* GetController() const { return m_controller; }
  CCharaControllerLand* GetLandController() const;
  void UpdateController(float dt, int flag);
  BOOL SetBehaviourChecked(int b);
  BOOL SetBehaviour5() { return SetBehaviourChecked(5); }
  BOOL SetEmotionChecked(int e);
  void StopControllerWalk();
  void StartControllerTurn();

  // --- per frame ---
  void Update(float dt);
  // The sea part of the update: the ship model takes the sea move mode as
  // its sail state and runs its own update (nothing until ready).
  void UpdateShipModel(float dt);

  // --- movement (land) ---
  void MoveTo(const D3DXVECTOR4& target, const D3DXVECTOR4& direction, float speed, int keepDirection);
  void MoveToWithCatchUp(const D3DXVECTOR4& target, const D3DXVECTOR4& direction);
  void StartMoving();
  void StopMovement();
  void UpdateSpeed(float dt);
  void SetRunTargetSpeed();
  void AdjustSpeedToReference(const D3DXVECTOR4& referencePosition, float referenceSpeed);
  void UpdateMovement(float dt);
  BOOL FollowRoute(float dt);
  BOOL TurnTowards(const D3DXVECTOR4& direction, float dt);
  static float GetSignedAngle(const D3DXVECTOR4& from, const D3DXVECTOR4& to);
  static float GetTurnStep(const D3DXVECTOR4& from, const D3DXVECTOR4& to, float dt);
  void GetInterpolatedPose(D3DXVECTOR4* position, D3DXVECTOR4* direction) const;
  BOOL UpdateNpcWalk(float dt);
  BOOL UpdatePlayerWalk(float dt);
  // The route as the walk follows it (for tests and tools).
  void SetRoute(const std::vector<CPosition2D>& route) { m_route = route; }

  // --- ship path ---
  void ResetShipPath();
  void ClearShipPathTime() {
    m_shipPathTime = 0.0f;
    m_segmentDuration = 0.0f;
  }
  void SetSplineStart(const D3DXVECTOR4& position, float heading);
  void BuildShipSpline(float segmentDuration, const D3DXVECTOR4 points[3], const float headings[3]);
  void AdvanceShipPath(float dt);
  D3DXVECTOR4 GetSplinePoint(float t) const;
  void GetPoseAhead(float dtAhead, D3DXVECTOR4* position, D3DXVECTOR4* direction) const;

  // The character as the tour's actions see it.
  ITourCharacter* GetTourCharacter() { return &m_tourFace; }

  // --- look-at: the targets the behaviour code turns the head to ---
  void SetLookAt(int mode, int targetId, const D3DXVECTOR4& direction) {
    m_lookAtMode = mode;
    m_lookTargetId = targetId;
    m_lookDirection = direction;
  }
  int GetLookAtMode() const { return m_lookAtMode; }
  int GetLookTargetId() const { return m_lookTargetId; }

  // --- behaviour, emotions, turning and seats on land (the land model's
  // motions follow them) ---
  void UpdateBehaviour(float dt);
  void ApplyKind(int kind);
  void ApplyEmotion(int action);
  void PlayPendingEmotion();
  void StopEmotion();
  void ReturnToIdleKind();
  void ApplyKindMotion(BOOL followLinks);
  // Hand and back items of a kind or action record (mode = its first link).
  void ApplyMotionLinks(int mode, int a, int b, int c);
  // The current motion; the land model plays it over the action motion.
  void PlayMotion(int motion, int flag);
  void StopTurnMotion();
  // The land model's action motion that does not loop reached its end.
  void OnMotionEnded(int motion);
  // Equipment record 4's weapon in the hand or on the back.
  void ApplyWeaponItems();
  // A standing kind's idle gesture: its own fidget expression, or emotion 32
  // for kinds without one.
  void PlayFidget(float dt);
  static BOOL IsOverlayMotionId(int motion) { return motion >= 114; }
  BOOL IsPlayingEmotion() const;
  BOOL IsWalkingKind() const;
  int GetMotionIdle() const { return m_motionIdle; }
  float GetMotionTime() const { return m_motionTime; }
  void ClearLookAt() { m_lookAtMode = 0; }
  void SetLookAtMode1() { m_lookAtMode = 1; }
  void SetLookDirection(const D3DXVECTOR4& v) {
    m_lookAtMode = 2;
    m_lookDirection = v;
  }
  void SetLookAtCharacter(int id) {
    m_lookAtMode = 3;
    m_lookTargetId = id;
  }
  void LookAtPlayer();
  void SetLookAtMode4(int id) {
    m_lookAtMode = 4;
    m_lookTargetId = id;
  }
  BOOL GetLookAtDirection(D3DXVECTOR4* out) const;
  // The point the land model turns the head to.
  BOOL GetHeadTarget(D3DXVECTOR4* out) const;
  void UpdateLookAt(float dt);
  void UpdateTurn(float dt);
  void StartTurn(int motion);
  void EndTurn();
  float GetTurnLength() const;
  // The guide area (seat, bench, wall) around the character; 0 without one.
  BOOL FindNearbyGroundObject(SGuideArea* out) const;
  BOOL PrepareSeat();
  // The blend of a seated kind between the walk position and its seat.
  void UpdateAnchoredPose(float dt);
  const D3DXVECTOR4& GetAnchorPosition() const { return m_anchorPosition; }
  const D3DXVECTOR4& GetAnchorDirection() const { return m_anchorDirection; }
  float GetAnchorBlend() const { return m_anchorBlend; }
  void SetAnchorBlend(float blend) { m_anchorBlend = blend; }
  void SetStateByte2(BYTE value) { m_stateByte2 = value; }
  // The walk state as the movement code leaves it (for tools and tests).
  void SetMovingState(BOOL moving, float speed) {
    m_moving = moving ? 1 : 0;
    m_currentSpeed = speed;
  }

  // --- data requests and notify application ---
  void SendBaseInfo();
  void SendPosition();
  BOOL SendOutline();
  BOOL SendStatus();
  BOOL RequestSeaOutlineIfNeeded();
  BOOL RequestLandOutlineIfNeeded();
  void BuildLandOutline();
  void BuildSeaOutline();
  void BuildSeaStatus();
  void BuildLandStatus();
  // The request table's step: each pending family is served; the weights of
  // the served ones are summed.
  int RunRequestStep();

  // The applies the records make on this character (the game core's apply
  // functions find the character by id and call these).
  void ApplyBaseInfo(const CCharaBaseInfoNotifyObj& record);
  void ApplyAction(const CCharaActionNotifyObj& record);
  void ApplyLandOutline(const CCharaOutlineNotifyObj& record);
  void ApplySeaOutline(const CCharaOutlineNotifyObj& record);
  void ApplySeaStatus(const CCharaStatusNotifyObj& record);
  void ApplyLandStatus(const CCharaStatusNotifyObj& record);

 private:
  static int Effective(const int triple[3]) {
    return triple[1] >= 0 ? triple[1] : (triple[2] >= 0 ? triple[2] : triple[0]);
  }
  int Ratio(WORD numerator) const;
  CNavMesh* GetSceneNavMesh() const;
  void ApplyStatusCommon(const CCharaStatusNotifyObj& record);
  // The ship model's set-up calls of ApplyShipOutline.
  void ApplyShipOutlineToModel();

  std::int64_t m_dataTime = 0;
  BYTE m_type = 0;
  BYTE m_stateByte1 = 0;
  BYTE m_stateByte2 = 0;
  int m_troubleWord = 0;
  BYTE m_seaFlags = 0;
  BYTE m_flagByte = 0;
  std::string m_flagText;
  int m_characterValue = 0;
  int m_infoInts[2] = {};
  std::string m_name;
  BYTE m_infoByte1 = 0;
  BYTE m_infoByte2 = 0;
  WORD m_infoValue2 = 0;
  int m_conditions[3] = {};
  CGameClock m_clock;
  int m_statusA[12] = {};
  int m_statusB[3] = {0, 0, 1};
  int m_valueA = 0, m_valueB = 0, m_valueC = 0;
  WORD m_s[6] = {};
  WORD m_minimum = 0;
  int m_statusInt = 0;
  D3DXVECTOR4 m_v1{0.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR4 m_v2{0.0f, 0.0f, 0.0f, 0.0f};
  BYTE m_mastMask = 0;
  BYTE m_statusBytes[3] = {};
  int m_packed = 0;
  WORD m_status16 = 0;
  int m_sinkingState = 0;

  D3DXVECTOR4 m_position{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXVECTOR4 m_direction{0.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR4 m_targetPosition{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXVECTOR4 m_targetDirection{0.0f, 0.0f, 0.0f, 0.0f};

  SCharaPart m_colours[5];
  SCharaPart m_equipment[6];

  CQSCharacterModel* m_landModel = nullptr;
  CQSShipModel* m_shipModel = nullptr;
  BOOL m_flatColourDraw = 0;
  int m_kind = 0;
  int m_currentEmotion = -1;
  int m_currentMotion = 0;
  int m_motionIdle = 1;
  float m_motionTime = 0.0f;
  int m_behaviour = 0;
  int m_pendingEmotion = -1;
  int m_requestedEmotion = -1;
  CCannonInfoList m_cannons;
  SShipOutline m_shipOutline;
  DWORD m_dataState = 0;

  int m_moving = 0;
  float m_watchdog = -1.0f;
  float m_currentSpeed = 0.0f;
  float m_targetSpeed = 0.0f;
  float m_keptFloat = 1.0f;
  int m_sailLevel[3] = {-1, -1, -1};
  int m_windSector[3] = {-1, -1, -1};
  int m_shipValue7 = 0;
  int m_shipMoveState = 0;
  int m_shipEffectFlag = 0;
  int m_seaMoveMode = 0;
  CKeyCurve m_shipPath;
  float m_shipPathTime = 0.0f;
  float m_segmentDuration = 0.0f;
  int m_seaStatusInt = 0;
  float m_lookTimer = -1.0f;
  int m_lookModeSource = 0;
  float m_turnTimer = -1.0f;
  int m_lookTargetId = 0;
  D3DXVECTOR4 m_lookDirection{0.0f, 0.0f, 0.0f, 0.0f};
  int m_lookAtMode = 0;
  std::vector<CPosition2D> m_route;
  D3DXVECTOR4 m_anchorPosition{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXVECTOR4 m_anchorDirection{0.0f, 0.0f, 0.0f, 0.0f};
  float m_anchorBlend = 0.0f;
  CCharaController* m_controller = nullptr;
  CTourCharacter m_tourFace{this};
};

#undef QS_DATA_FAMILY
