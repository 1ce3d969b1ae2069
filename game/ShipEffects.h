// The ship's particle effects: state effects that run while a state of the
// owner holds (trouble bits, conditions, ship flags) with their looping
// sounds, shot effects started once by effect id, and one-shot aimed bursts.
// Instances belong to the scene's effect managers and are destroyed there.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

class CEffectManager;
class CQSCharacter;
class CQSShipModel;
class IAttachment;
class IGameMainScene;
class SEffectInstance;

// The state effects: numbers 0..22.
inline constexpr int kShipStateEffectCount = 23;
// The effect id of a state effect (272, no effect, outside 0..22).
int GetShipStateEffectId(int number);
// Its looping sound id, or -1 for none.
int GetShipStateEffectSound(int number);
// Whether the state that keeps the effect running holds for the owner.
bool ShipStateEffectHolds(const CQSCharacter& owner, int shipKind, int number);

// How StartEffect treats an effect id.
enum class EShipEffectStart { Burst, MagicShot, ShipShot };
EShipEffectStart ClassifyShipEffectStart(int id);

// Keeps the magic effects upright at the ship: the ship's matrix with its
// rotation turned to look along its forward row flattened onto the water.
class CShipUprightConnector;
// The upright frame at a model-space point of the ship (the bow), its height
// on the sea surface when the ship is at sea.
class CShipSplashConnector;

// A queued volley: `remaining` of `total` shots from a cannon row (0 bow,
// 1 stern, 2 the side at minimum x, 3 the side at maximum x).
struct CShotEffectCount {
  D3DXVECTOR4 velocity{0, 0, 0, 0};  // the projectile's initial velocity
  int row = 14;
  int muzzle = 272;  // effect ids; 272 none
  int projectile = 272;
  int remaining = 0;
  int total = 0;
  int extra = 0;
};

// A queued hit series: hits with effect A or B on the hull, misses in the
// water.
struct CHitEffectCount {
  int row = 14;
  int effectA = 272, effectB = 272, water = 272;
  int hitsA = 0, hitsB = 0, misses = 0;
  std::int64_t total = 0;  // the three counts summed in 64 bits
  int extra = 0;
};

class CShipEffects {
 public:
  static constexpr float kStopLife = 5.0f;  // seconds a stopped effect may run out

  explicit CShipEffects(CQSShipModel* ship);
  ~CShipEffects();
  CShipEffects(const CShipEffects&) = delete;
  CShipEffects& operator=(const CShipEffects&) = delete;

  // A burst (ids 107..110, 139..146), or a shot package on the upright
  // connector (116..138, 165..179) or on the ship (any other id); a shot
  // package already there for the id starts again.
  void StartEffect(int id);
  // Releases the wake instances and every package with its instance and
  // sound.
  void StopAll();
  // Stops and frees the sound of every state package.
  void ReleaseStateSounds();
  // Destroys the wake instances (stern wake, bow wake and foam in the foam
  // manager, bow splash in the main one).
  void ReleaseWakes();
  // Stern wake, bow wake and bow splash start again (a far jump); the foam
  // runs on.
  void RestartWakes();
  // The bow splash's strength (emitter parameter 7).
  void SetSplashStrength(float strength);
  // Cannon fire: a volley re-deals its row's firing order; a hit series
  // counts its events. Both play out at about ten events a second.
  void AddShotEffect(int row, int muzzle, int projectile, int count, const D3DXVECTOR4& velocity, int extra);
  void AddHitEffect(int row, int effectA, int effectB, int water, int hitsA, int hitsB, int misses, int extra);
  // The row's cannons (group row + 1 of the effect positions) in a shuffled
  // order; empty without positions. Rows outside 0..3 have none.
  void DealFiringOrder(int row);
  void DealAllFiringOrders();
  const std::vector<unsigned>& GetFiringOrder(int row) const { return m_firingOrder[row & 3]; }
  const std::vector<CShotEffectCount>& GetVolleys() const { return m_volleys; }
  const std::vector<CHitEffectCount>& GetHits() const { return m_hits; }
  // Events this frame for a record that still has `left`: floor(10 dt), one
  // more with the fraction's chance.
  static int EventsThisFrame(float dt, std::int64_t left);

  // Volleys, hits, state packages (by the owner's states), shot packages,
  // then wakes.
  void Update(float dt);
  // The ship goes away: every instance still hanging on it is destroyed.
  void Detach();

  // Queries for the ship's users and tests.
  int GetStatePackageCount() const { return static_cast<int>(m_state.size()); }
  int GetShotPackageCount() const { return static_cast<int>(m_shot.size()); }
  bool HasStatePackage(int number) const { return m_state.count(number) != 0; }
  bool HasShotPackage(int id) const { return m_shot.count(id) != 0; }
  bool IsStateStopping(int number) const;
  WORD GetStateSerial(int number) const;
  int GetStateVolume(int number) const;
  int GetStateVoice(int number) const;
  SEffectInstance* GetStateInstance(int number) const;
  SEffectInstance* GetShotInstance(int id) const;
  IAttachment* GetShotAttachment(int id) const;
  IAttachment* GetUprightConnector() const;
  IAttachment* GetSplashConnector() const;
  enum EWake { kSternWake, kBowWake, kBowSplash, kFoam, kWakeCount };
  SEffectInstance* GetWake(int wake) const { return (wake >= 0 && wake < kWakeCount) ? m_wakes[wake] : nullptr; }
  // The model-space point of an effect table entry's placement byte: 1 the
  // deck point, 2 the origin, else the centre of the hull's box.
  D3DXVECTOR4 GetPlacementPoint(int effectId) const;

 private:
  struct SStatePackage {
    WORD serial = 0;
    SEffectInstance* instance = nullptr;
    int voice = 0;
    int volume = 0;
    bool stopping = false;
    float elapsed = 0.0f;
  };
  struct SShotPackage {
    SEffectInstance* instance = nullptr;
    IAttachment* attachment = nullptr;
    float elapsed = 0.0f;
  };

  CEffectManager* MainManager() const;
  CEffectManager* FoamManager() const;
  IGameMainScene* Scene() const;
  D3DXVECTOR4 WorldPoint(const D3DXVECTOR4& model) const;
  void Burst(int id);
  bool StartShot(int id, SShotPackage& package);
  void UpdateShots(float dt);
  void UpdateStates(float dt);
  // False when the package is to be removed.
  bool UpdateState(int number, SStatePackage& package, float dt);
  void StartState(int number, SStatePackage& package);
  SEffectInstance* CreateStateInstance(int number);
  void StartStateSound(int number, SStatePackage& package);
  void StopStateSound(SStatePackage& package);
  void DestroyStateInstance(int number, SStatePackage& package);
  void DestroyShotInstance(SShotPackage& package);
  void ClearStates();
  void UpdateVolleys(float dt);
  void UpdateHits(float dt);
  void FireVolley(CShotEffectCount& volley, int n);
  void PlayEffectSounds(int id, const D3DXVECTOR4& at);
  void UpdateWakes();
  bool CreateWakes();
  CEffectManager* WakeManager(int wake) const;
  void ClearShots();

  CQSShipModel* m_ship;
  CShipUprightConnector* m_upright;
  CShipSplashConnector* m_splash;
  SEffectInstance* m_wakes[kWakeCount] = {};
  std::vector<CShotEffectCount> m_volleys;
  std::vector<CHitEffectCount> m_hits;
  std::vector<unsigned> m_firingOrder[4];
  std::map<int, SStatePackage> m_state;
  std::map<int, SShotPackage> m_shot;
};
