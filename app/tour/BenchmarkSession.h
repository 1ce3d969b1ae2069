// The benchmark session: which of the three tour parts runs, where the player
// starts in each, the records of the scripted characters handed out in order,
// the weather schedule of the sea voyage, the score of each part, and the
// preloader that requests the listed resources once before the first part.
#pragma once

#include <vector>

#include "app/TourWorld.h"
#include "core/ResourceRequest.h"

class CResourceManager;

// One part's record lists (not owned). Each list is handed out from its
// start, one record per appearing character; a used-up list answers null.
struct SBenchmarkPartTables {
  const SNpcPlacement* placements = nullptr;
  int placementCount = 0;
  const SCharaLookRecord* looks = nullptr;
  int lookCount = 0;
  const SShipLookRecord* ships = nullptr;
  int shipCount = 0;
};

// The records of the three parts and the player's own looks.
struct SBenchmarkTables {
  SBenchmarkPartTables parts[3];
  const SCharaLookRecord* playerLook = nullptr;
  const SShipLookRecord* playerShip = nullptr;
};

// One entry of a preload group.
struct SPreloadItem {
  DWORD type;
  DWORD id;
};

// Requests the resources of the preload list and holds one reference to each
// that loads, so that the tour's scenes find them cached.
class CBenchResPreloader : public IResourceRequest {
 public:
  CBenchResPreloader() = default;
  ~CBenchResPreloader();
  CBenchResPreloader(const CBenchResPreloader&) = delete;
  CBenchResPreloader& operator=(const CBenchResPreloader&) = delete;

  // Reads the list: u32 group count, then per group a u32 item count and
  // that many (u32 type, u32 id) pairs. Counts that the remaining bytes
  // cannot hold fail before anything is allocated; items of a type outside
  // the resource types are dropped. 1 when read completely; on failure the
  // groups read so far stay.
  BOOL Load(LPCSTR path);
  BOOL LoadFromMemory(const void* data, std::size_t size);
  // Requests every item of every group; 0 without groups. Once the held
  // resources cover the first group, nothing is requested again (1).
  BOOL Submit(CResourceManager* manager);
  // Cancels what is pending and drops every held reference.
  void ReleaseAll();
  BOOL IsBusy() const { return m_outstanding > 0; }
  // The items of the last submission that failed to load (a damaged or
  // missing pack): the tour cannot be shown as it is meant to be.
  DWORD GetFailedCount() const { return m_failed; }

  void OnRequestDone(DWORD id) override;
  void OnResourceLoaded(C3DResource* resource) override;
  void OnResourceFailed(DWORD id, int code) override;
  BOOL IsCancelled(DWORD id) override;

  const std::vector<std::vector<SPreloadItem>>& GetGroups() const { return m_groups; }
  const std::vector<C3DResource*>& GetHeld() const { return m_held; }
  DWORD GetOutstanding() const { return m_outstanding; }

 private:
  DWORD m_outstanding = 0;
  DWORD m_failed = 0;
  std::vector<std::vector<SPreloadItem>> m_groups;
  std::vector<C3DResource*> m_held;
  CResourceManager* m_manager = nullptr;
};

// A weather step: fires when the player's z falls below the threshold.
struct SWeatherStep {
  float threshold;
  int weatherKind;
};

class CBenchmarkSession {
 public:
  static constexpr int kPartCount = 3;
  static constexpr int kNpcCount[kPartCount] = {86, 74, 208};
  static constexpr int kFieldId[kPartCount] = {0x8010000, 0x4010000, 0x8010000};
  static constexpr float kReferenceTime[kPartCount] = {98.76f, 179.56f, 78.4f};
  static constexpr int kWeatherStepCount = 4;
  // The schedule, thresholds falling, closed by {0, 0}, and the wind speed
  // of each step.
  static const SWeatherStep kWeatherSchedule[kWeatherStepCount + 1];
  static constexpr int kWindSpeed[kWeatherStepCount + 1] = {15, 30, 15, 10, 10};

  CBenchmarkSession();
  CBenchmarkSession(const CBenchmarkSession&) = delete;
  CBenchmarkSession& operator=(const CBenchmarkSession&) = delete;

  // The record lists the session hands out (not owned); null: none.
  void SetTables(const SBenchmarkTables* tables);

  // Part 0 from the start, the weather calm, the scores of this cycle
  // cleared (total -1); the previous cycle's part scores stay. For tests and
  // for looking at one part, QSB_TOUR_START_PART (1 or 2) starts the tour
  // and its cycle at that part instead.
  void Reset();
  // The part QSB_TOUR_START_PART names (0 when unset or not 0 to 2; a bad
  // value is reported once on standard error).
  static int StartPartFromEnvironment();
  // Once per frame of the running tour: a requested part change happens
  // here, then the current part earns one frame's share.
  void UpdateScore(float dt);
  void ArchiveScores();
  void SelectPartLists();
  // The player's z: fires the weather steps whose threshold it passed.
  void StepWeatherSchedule(float z);

  BOOL LoadPreloadList();
  BOOL SubmitPreload(CResourceManager* manager) { return m_preloader.Submit(manager); }
  void ReleasePreloaded() { m_preloader.ReleaseAll(); }
  CBenchResPreloader& GetPreloader() { return m_preloader; }
  const CBenchResPreloader& GetPreloader() const { return m_preloader; }

  void RequestPartChange() { m_partChangeRequested = 1; }
  int IsPartChangeRequested() const { return m_partChangeRequested; }
  int GetCurrentPart() const { return m_currentPart; }
  int GetStartPart() const { return m_startPart; }
  int GetNpcCount() const { return kNpcCount[m_currentPart]; }
  D3DXVECTOR4 GetStartPosition() const { return m_startPosition[m_currentPart]; }
  int GetStartDirection() const { return m_startDirection[m_currentPart]; }
  const SCharaLookRecord* GetPlayerLook() const;
  const SShipLookRecord* GetPlayerShip() const;
  const SNpcPlacement* NextNpcPlacement();
  const SCharaLookRecord* NextNpcLook();
  const SShipLookRecord* NextNpcShip();
  int GetWeatherStep() const { return m_weatherCursor; }

  int GetTotal() const { return m_total; }
  // Play starts: a total still unset (-1 after Reset) becomes 0.
  void StartScoring() {
    if (m_total < 0) m_total = 0;
  }
  int GetPreviousTotal() const { return m_previousTotal; }
  float GetPartScore(int part) const { return m_partScore[part]; }
  float GetPreviousPartScore(int part) const { return m_previousPartScore[part]; }

  void NoteSceneLoad() { ++m_sceneLoads; }
  int GetSceneLoadCount() const { return m_sceneLoads; }

 private:
  const SBenchmarkPartTables* PartTables(int part) const;

  int m_partChangeRequested = 0;
  int m_currentPart = 0;
  int m_startPart = 0;
  D3DXVECTOR4 m_startPosition[kPartCount];
  int m_startDirection[kPartCount] = {-73, 47, 0};
  const SBenchmarkTables* m_tables = nullptr;
  // Cursors: the part whose list they walk and the next index in it.
  int m_placementPart = 0, m_placementCursor = 0;
  int m_lookPart = 0, m_lookCursor = 0;
  int m_shipPart = 1, m_shipCursor = 0;
  int m_weatherCursor = 0;
  int m_windCounter = 0;
  // The player's z at the last schedule step of this part; none yet.
  bool m_haveLastZ = false;
  float m_lastZ = 0;
  int m_total = -1;
  int m_previousTotal = 0;
  float m_partScore[kPartCount] = {0, -1, -1};
  float m_previousPartScore[kPartCount] = {0, 0, 0};
  int m_sceneLoads = 0;
  CBenchResPreloader m_preloader;
};

// The process-wide session, built (and reset) on first use.
CBenchmarkSession& GetBenchmarkSession();
