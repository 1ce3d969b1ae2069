// Effects and sounds tied to a character's land model: state effect
// packages that run while a state of the character holds (an effect
// instance and a looping positional sound), shot effects started once by
// effect id with their timed sound cues, and motion events that play sounds
// and shot effects at fixed times of the character's motion chain.
// Instances come from the scene's effect manager and are destroyed there.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

class CEffectManager;
class CQSCharacter;
class CQSCharacterModel;
class CQSCharacterModelController;
class IAttachment;
class SEffectInstance;
struct SMotionEvent;

// The character state effects: kinds 0..11.
inline constexpr int kCharaStateEffectCount = 12;
// The effect id of a kind (272, no effect, for none or outside 0..11).
int GetCharaStateEffectId(int kind);
// Its loop sound id, or -1 for none.
int GetCharaStateEffectSound(int kind);
// The skeleton frame that places the loop of a kind without effect; -1.
int GetCharaStateEffectFrame(int kind);
// Whether the character's state keeps the kind running.
bool CharaStateEffectHolds(const CQSCharacter& character, int kind);

// The model-space matrix an effect or sound starts from on a model:
// 0 the origin, 1 the top of the bounding box, 2 the held item's frame 2
// relative to its root, 3 the body part's root height.
D3DXMATRIX GetCharaAttachmentMatrix(CQSCharacterModel& model, int kind);
// That matrix's translation in the world.
D3DXVECTOR4 GetCharaAttachmentPosition(CQSCharacterModel& model, int kind);

// The scene's effect manager, or null without a scene.
CEffectManager* GetCharaEffectManager();

class CCharaStateEffectPackage {
 public:
  // Seconds a stopped package whose particles still run may live on.
  static constexpr float kStopLife = 5.0f;
  static constexpr int kSilent = -10000;

  CCharaStateEffectPackage();
  ~CCharaStateEffectPackage() { Release(); }
  CCharaStateEffectPackage(const CCharaStateEffectPackage&) = delete;
  CCharaStateEffectPackage& operator=(const CCharaStateEffectPackage&) = delete;

  // Kind and owner; everything else cleared (the serial stays).
  void Init(int kind, CQSCharacterModel* owner);
  // Once only: the effect stops emitting and the loop starts fading out.
  void BeginStop();
  // Returns 0 when the package is to be removed.
  BOOL Update(float dt);
  // Destroys the effect, stops and frees the sound.
  void Release();
  void StopSound();

  DWORD GetSerial() const { return m_serial; }
  int GetKind() const { return m_kind; }
  SEffectInstance* GetEffect() const { return m_effect; }
  int GetVoice() const { return m_voice; }
  int GetVolume() const { return m_volume; }
  BOOL IsStopping() const { return m_stopping; }
  float GetElapsed() const { return m_elapsed; }

 private:
  // Where the loop plays; false when it has no place.
  bool SoundPosition(D3DXVECTOR4* out) const;
  void StartEffect();
  void StartSound();
  void UpdatePosition(float dt);

  DWORD m_serial;
  int m_kind = -1;
  SEffectInstance* m_effect = nullptr;
  CEffectManager* m_manager = nullptr;  // the one that made the effect
  int m_voice = 0;
  int m_volume = 0;
  BOOL m_stopping = 0;
  float m_elapsed = 0.0f;
  CQSCharacterModel* m_owner = nullptr;
};

class CCharaStateEffectPackageMap {
 public:
  explicit CCharaStateEffectPackageMap(CQSCharacterModel* owner) : m_owner(owner) {}
  ~CCharaStateEffectPackageMap() { RemoveAll(); }
  CCharaStateEffectPackageMap(const CCharaStateEffectPackageMap&) = delete;
  CCharaStateEffectPackageMap& operator=(const CCharaStateEffectPackageMap&) = delete;

  // A new package of the kind (an existing one is initialised again).
  CCharaStateEffectPackage* Start(int kind);
  // Packages whose state ended begin to stop; states that hold get an
  // active package (a stopping one is initialised again in place).
  void ApplyRules(const CQSCharacter& character);
  // Updates every package and removes those that are done.
  void Update(float dt);
  void StopSounds();
  void RemoveAll();
  CCharaStateEffectPackage* Find(int kind) const;
  int GetCount() const { return static_cast<int>(m_packages.size()); }

 private:
  CQSCharacterModel* m_owner;
  std::map<int, std::unique_ptr<CCharaStateEffectPackage>> m_packages;
};

class CCharaShotEffect {
 public:
  CCharaShotEffect(int id, SEffectInstance* effect, CEffectManager* manager, CQSCharacterModel* owner)
      : m_id(id), m_effect(effect), m_manager(manager), m_owner(owner) {}
  ~CCharaShotEffect() { Release(); }
  CCharaShotEffect(const CCharaShotEffect&) = delete;
  CCharaShotEffect& operator=(const CCharaShotEffect&) = delete;

  // Plays the cues that fall in this frame; 0 when the effect is done.
  BOOL Update(float dt);
  void Release();
  int GetId() const { return m_id; }
  SEffectInstance* GetEffect() const { return m_effect; }
  float GetElapsed() const { return m_elapsed; }

 private:
  int m_id;
  float m_elapsed = 0.0f;
  SEffectInstance* m_effect;
  CEffectManager* m_manager;  // the one that made the effect
  CQSCharacterModel* m_owner;
};

class CQSCharaShotEffectMap {
 public:
  explicit CQSCharaShotEffectMap(CQSCharacterModel* owner) : m_owner(owner) {}
  ~CQSCharaShotEffectMap() { RemoveAll(); }
  CQSCharaShotEffectMap(const CQSCharaShotEffectMap&) = delete;
  CQSCharaShotEffectMap& operator=(const CQSCharaShotEffectMap&) = delete;

  // Starts the effect id (a running one of the id goes first); attachment
  // kind -1 takes the effect table's. False when no instance could be had.
  BOOL Start(int id, int attachmentKind);
  void Update(float dt);
  void RemoveAll();
  CCharaShotEffect* Find(int id) const;
  int GetCount() const { return static_cast<int>(m_effects.size()); }

 private:
  CQSCharacterModel* m_owner;
  std::map<int, std::unique_ptr<CCharaShotEffect>> m_effects;
};

class CMotionEventArray {
 public:
  enum EList { kActionEvents, kKindEvents };

  explicit CMotionEventArray(CQSCharacterModel* owner) : m_owner(owner) {}

  // A list from `count` records, keeping those of kinds 1..3 in order.
  void SetEvents(EList list, const SMotionEvent* events, int count);

  // The emotion's events (kinds 1..3 only); -1 empties them.
  void SetActionEvents(int action);
  // The behaviour's events.
  void SetKindEvents(int kind);
  void ClearActionEvents() { m_action.clear(); }
  void Detach() {
    m_action.clear();
    m_kind.clear();
  }
  // Fires the events whose time falls in (now, now + dt], now being the
  // character's motion-chain time plus the skeleton track's time.
  void Update(float dt, CQSCharacterModelController& controller);
  void Fire(const SMotionEvent& event);

  const std::vector<const SMotionEvent*>& GetActionEvents() const { return m_action; }
  const std::vector<const SMotionEvent*>& GetKindEvents() const { return m_kind; }

 private:
  CQSCharacterModel* m_owner;
  std::vector<const SMotionEvent*> m_action;
  std::vector<const SMotionEvent*> m_kind;
};
