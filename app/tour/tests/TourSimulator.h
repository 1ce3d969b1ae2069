// A headless run of the whole tour: simulated characters and ships that do
// what the tour's actions ask of them, a game core that serves the player
// and then every waiting NPC in each 250 ms request pass (in an order the
// test chooses), part changes through ApplyFieldNotify with the program's
// screen fade (out before the field changes, in once it has), and
// a scene camera that follows the player. The session, the controllers, the
// actions and the compiled-in tours are the program's own; the frame runs
// the main scene's common block in its order at a fixed dt.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/SceneCamera.h"
#include "app/TourWorld.h"
#include "app/tour/BenchmarkNPC.h"
#include "app/tour/BenchmarkSession.h"
#include "app/tour/CompiledTours.h"
#include "core/KeyCurve.h"
#include "core/WinMemFile.h"
#include "core/WorldCoord.h"
#include "land/LandFieldHeader.h"
#include "land/NavMesh.h"
#include "render/DX3DDevice.h"
#include "render/ScreenFade.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/LandWriter.h"

namespace toursim {

// The demo town's navigation mesh, built once per process.
inline CNavMesh* TownMesh() {
  static std::unique_ptr<CNavMesh> mesh = [] {
    auto m = std::make_unique<CNavMesh>();
    datagen::LandFieldContent content;
    std::string error;
    if (!datagen::BuildDemoTownLandField(content, error)) return m;
    const datagen::Bytes bytes = datagen::BuildLandFieldFile(content);
    CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
    SLandFieldHeader header;
    if (ReadLandFieldHeader(file, header) && SeekLandSection(file, header.navMeshOffset)) m->Load(file);
    return m;
  }();
  return mesh.get();
}

// A character of the field: walks toward its target at its speed, sails
// along its sea path, and remembers what the tour asked of it.
class SimCharacter final : public ITourCharacter, public ITourLandController, public ITourShipModel {
 public:
  SimCharacter(int id, bool player, bool atSea, const D3DXVECTOR4& at, int directionStep)
      : position(at), target(at), m_id(id), m_player(player), m_atSea(atSea) {
    // As the game turns a placement's direction step into its facing.
    DirectionToVec(&direction, directionStep);
    Ground();
    target = position;
  }

  int GetId() const override { return m_id; }
  BOOL IsPlayer() const override { return m_player; }
  D3DXVECTOR4 GetPosition() const override { return position; }
  D3DXVECTOR4 GetTargetPosition() const override { return target; }
  void GetInterpolatedPose(D3DXVECTOR4* p, D3DXVECTOR4* d) const override {
    *p = position;
    *d = direction;
  }
  void SetCurrentPosition(const D3DXVECTOR4& p) override { position = p; }
  void SetCurrentDirection(const D3DXVECTOR4& d) override { direction = d; }
  // Walks to the target along the town's mesh route when it lies more than
  // a few steps away (a route is searched again only for a new target).
  void MoveTo(const D3DXVECTOR4& t, const D3DXVECTOR4& d, float s, int) override {
    speed = s;
    if (std::fabs(d.x) + std::fabs(d.z) > 1e-6f) direction = d;
    const bool newGoal = std::hypot(t.x - target.x, t.z - target.z) > 200.0f;
    target = t;
    if (m_atSea) return;
    if (!newGoal && !route.empty()) return;
    route.clear();
    if (std::hypot(t.x - position.x, t.z - position.z) <= 400.0f) return;
    std::vector<CPosition2D> found;
    if (TownMesh()->FindPath(CPosition2D::FromWorld(position), CPosition2D::FromWorld(t), found)) {
      for (std::size_t i = 1; i < found.size(); ++i) route.push_back(found[i].ToWorld());
      ++routesFound;
    } else {
      ++routesMissing;
    }
  }
  void SetPositionAndDirection(const D3DXVECTOR4& p, const D3DXVECTOR4& d) override {
    position = p;
    direction = d;
  }
  void SetBehaviour(int) override {}
  void SetEmotion(int e) override { lastEmotion = e; }
  void Update(float dt) override {
    if (m_atSea) {
      // As the game sails a ship: along its path at the path's time, on
      // past the last key at the end speed.
      if (sailing && path.GetCount() > 0) {
        sailTime += dt;
        if (const SCurveKey* key = path.FindKey(sailTime)) {
          D3DXVECTOR4 p;
          key->EvaluateKey(&p, sailTime);
          const D3DXVECTOR4 before = position;
          position = D3DXVECTOR4(p.x, 0, p.z, 1);
          if (std::hypot(position.x - before.x, position.z - before.z) > 1e-3f)
            direction = D3DXVECTOR4(std::sin(p.y), 0, std::cos(p.y), 0);
        }
      }
      return;
    }
    float step = speed * dt;
    while (step > 0) {
      const D3DXVECTOR4 goal = route.empty() ? target : route.front();
      const float dx = goal.x - position.x, dz = goal.z - position.z;
      const float distance = std::hypot(dx, dz);
      if (distance <= step) {
        position.x = goal.x;
        position.z = goal.z;
        step -= distance;
        if (route.empty()) break;
        route.erase(route.begin());
      } else {
        position.x += dx * step / distance;
        position.z += dz * step / distance;
        break;
      }
    }
    Ground();
  }
  void SetLookAtCharacter(int) override {}
  void SetLookAtPosition(const D3DXVECTOR4&) override { lookedAtCamera = true; }
  void ClearLookAt() override {}
  CKeyCurve* GetSplinePath() override { return &path; }
  void SetSplineStart(const D3DXVECTOR4&, float) override {}
  void BuildShipSpline(float, const void*, int) override {}
  void SetSeaMoveMode(int) override {}
  void SetMotion(int) override {}
  void SetShipMoveState(int state) override {
    sailing = state == 2;
    sailTime = 0;
  }
  void SetShipEffectFlag(int) override {}
  void StartStateEffect(int) override {}
  void SetTroubleBits(DWORD) override {}
  BOOL GetModelHeight(float* height) const override {
    *height = 150;
    return 1;
  }
  ITourShipModel* GetShipModel() override { return m_atSea ? this : nullptr; }
  ITourLandController* GetLandController() override { return m_player && !m_atSea ? this : nullptr; }

  // The land controller: the player stands where the walk puts it.
  void FollowSplinePoint(const D3DXVECTOR4& p, const D3DXVECTOR4& v, int) override {
    position = D3DXVECTOR4(p.x, 0, p.z, 1);
    target = position;
    if (std::fabs(v.x) + std::fabs(v.z) > 1e-6f) direction = v;
    Ground();
  }
  // The ship model.
  void StopAllEffects() override {}
  void AddHitEffect(int, int, int, int, int, int, int, int) override { ++hits; }
  void AddShotEffect(int, int, int, int, const D3DXVECTOR4&, int) override { ++shots; }

  D3DXVECTOR4 position, target, direction;
  float speed = 0;
  CKeyCurve path;
  bool sailing = false;
  float sailTime = 0;
  bool lookedAtCamera = false;
  int lastEmotion = -1;
  int hits = 0, shots = 0;
  std::vector<D3DXVECTOR4> route;  // corners still to pass, then the target
  int routesFound = 0, routesMissing = 0;

 private:
  void Ground() {
    if (!m_atSea) position.y = datagen::DemoTownGroundHeight(position.x, position.z);
    position.w = 1;
  }
  int m_id;
  bool m_player, m_atSea;
};

// The camera of the scene: follows the player from behind and above.
class alignas(16) SimCamera : public CSceneCamera {
 public:
  SimCamera() : CSceneCamera(nullptr) {}
  void Update(float) override {
    if (!follow) return;
    const D3DXVECTOR4 p = follow->GetPosition();
    SetEyeTarget(D3DXVECTOR4(p.x - 300, p.y + 400, p.z - 600, 1), p);
  }
  ITourCharacter* follow = nullptr;
};

struct Observations {
  // Tour time (from the part's first frame) at which each part asked for
  // the next, and the frames each part ran.
  std::vector<float> warpTimes;
  std::vector<int> frames;
  std::vector<std::pair<int, int>> weather;  // kind, wind speed
  std::vector<float> shotDistances;          // shooter to target, per broadside
  std::vector<int> npcControllers;           // per part
  std::vector<std::string> faults;
  // UpdateScore calls per part over the cycle (up to the archive).
  int scoreFrames[3] = {0, 0, 0};
  float partScores[3] = {0, 0, 0};
  int finalWaves = 0;
  int routesFound = 0, routesMissing = 0;  // mesh routes of the town walkers
  int tour2Npc4Actions = -1;               // as its controller was made
  int nearTriggersLeft = 0;
  // The two ships of the voyage that came closest (centre to centre), and
  // when (tour time of the part).
  struct Closest {
    float distance = 1e30f;
    int a = 0, b = 0;
    float time = 0;
  } closestShips;
};

// The whole world and the frame loop.
class TourSimulator : public ITourGameCore, public ITourWeather, public ITourBalloons {
 public:
  // order: 0 serves waiting NPCs in id order; otherwise a shuffle seeded by it.
  explicit TourSimulator(std::uint32_t order) : m_order(order), m_random(order) {
    m_saved = GetTourWorld();
    GetTourWorld() = STourWorld{this, this, this};
    InstallCompiledTours();
    GetBenchmarkNPC().SetCamera(&camera);
    GetBenchmarkSession().Reset();
    GetBenchmarkNPC().Reset();
    if (!m_screenFade.Create(&m_fadeDevice)) seen.faults.push_back("the screen fade was not created");
    StartField();
  }
  ~TourSimulator() {
    GetBenchmarkNPC().Teardown();
    GetBenchmarkNPC().SetBuilders(STourBuilders{});
    GetBenchmarkNPC().SetCamera(nullptr);
    GetBenchmarkSession().SetTables(nullptr);
    GetTourWorld() = m_saved;
  }
  TourSimulator(const TourSimulator&) = delete;
  TourSimulator& operator=(const TourSimulator&) = delete;

  // ITourGameCore
  ITourCharacter* GetMyCharacter() override { return FindCharacter(1); }
  ITourCharacter* FindCharacter(int id) override {
    auto it = m_characters.find(id);
    return it == m_characters.end() ? nullptr : it->second.get();
  }
  void ApplyFieldNotify(int) override {
    m_characters.clear();
    m_waiting.clear();
    camera.follow = nullptr;
    m_state = kFadingOut;
    m_screenFade.StartFadeOut();
  }
  D3DXVECTOR4 ComputeShotTarget(const D3DXVECTOR4& from, const D3DXVECTOR4& to, int) override {
    seen.shotDistances.push_back(std::hypot(to.x - from.x, to.z - from.z));
    return D3DXVECTOR4(0, 1, 0, 0);
  }
  void SetParameterFlag(DWORD, BOOL) override {}
  // ITourWeather
  void SetWeather(int, int kind, int windSpeed) override {
    if (m_atSea && m_state == kRunning) seen.weather.push_back({kind, windSpeed});
  }
  void SetGlobalWind(const D3DXVECTOR4&, BYTE) override {}
  // ITourBalloons
  void ShowPlateBalloon(int, const std::u16string&) override { ++balloons; }

  // Runs frames until the tour is back at part 0 (one whole cycle), at most
  // maxFrames.
  void RunCycle(float dt, int maxFrames) {
    m_dt = dt;
    for (int frame = 0; frame < maxFrames && !m_cycleDone; ++frame) Frame();
    if (!m_cycleDone) seen.faults.push_back("the cycle did not end");
  }

  Observations seen;
  SimCamera camera;
  int balloons = 0;

 private:
  enum { kWaitField, kRunning, kFadingOut };

  void StartField() {
    const int part = GetBenchmarkSession().GetCurrentPart();
    m_atSea = part == 1;
    m_waiting.clear();
    m_waiting.push_back(1);
    for (int i = 1; i <= GetBenchmarkSession().GetNpcCount(); ++i) m_waiting.push_back(0x01000000 + 100 + i);
    m_state = kWaitField;
    m_sinceRequests = 1e9f;
    m_partTime = 0;
    m_partFrames = 0;
    m_partStarted = false;
  }

  // One request pass: the player first, then every waiting NPC.
  void ServeRequests() {
    if (m_waiting.empty()) return;
    CBenchmarkSession& session = GetBenchmarkSession();
    std::vector<int> order = m_waiting;
    m_waiting.clear();
    auto playerAt = std::find(order.begin(), order.end(), 1);
    if (playerAt != order.end()) {
      order.erase(playerAt);
      const D3DXVECTOR4 start = session.GetStartPosition();
      Add(1, true, start, session.GetStartDirection());
      session.GetPlayerLook();
      session.GetPlayerShip();
    }
    if (m_order != 0) std::shuffle(order.begin(), order.end(), m_random);
    for (int id : order) {
      const SNpcPlacement* p = session.NextNpcPlacement();
      if (m_atSea)
        session.NextNpcShip();
      else
        session.NextNpcLook();
      if (!p) {
        seen.faults.push_back("no placement for NPC " + std::to_string(id));
        continue;
      }
      Add(id, false, D3DXVECTOR4(p->x, p->y, p->z, 1), p->direction);
    }
    CBenchmarkNPC& npc = GetBenchmarkNPC();
    if (npc.tourIndex == 2 && npc.controllerCount > 4) {
      seen.tour2Npc4Actions = npc.GetController(4)->GetActionCount();
    }
  }

  void Add(int id, bool player, const D3DXVECTOR4& at, int direction) {
    m_characters[id] = std::make_unique<SimCharacter>(id, player, m_atSea, at, direction);
    if (player) camera.follow = m_characters[id].get();
    GetBenchmarkNPC().SetupTour(id);
    if (player) m_state = kRunning;
  }

  void Frame() {
    CBenchmarkSession& session = GetBenchmarkSession();
    CBenchmarkNPC& npc = GetBenchmarkNPC();
    if (m_state == kWaitField) {
      ServeRequests();
      if (m_state != kRunning) return;
    }
    // The common block.
    if (m_state == kRunning) {
      m_sinceRequests += m_dt * 1000.0f;
      if (m_sinceRequests >= 250.0f) {
        m_sinceRequests = 0;
        ServeRequests();
      }
    }
    for (auto& [id, c] : m_characters) {
      c->Update(m_dt);
      if (id == 1 && m_atSea) session.StepWeatherSchedule(c->position.z);
    }
    if (m_atSea && m_state == kRunning) MeasureShipDistances();
    camera.Update(m_dt);
    // The fade steps with the frame time; its tile needs only the back
    // buffer's size, which a device wrapper that was never created answers.
    m_screenFade.Update(&m_fadeDevice, m_dt);
    const bool switchField = m_state == kFadingOut && m_screenFade.IsFadedOut();
    const int partBefore = session.GetCurrentPart();
    if (npc.nextTourRequested && session.IsPartChangeRequested()) EndOfPart();
    session.UpdateScore(m_dt);
    if (session.GetCurrentPart() == 0 && partBefore == 2) {
      // The cycle's scores were archived; part 0 starts again.
      for (int i = 0; i < 3; ++i) {
        seen.scoreFrames[i] = m_scoreFrames[i];
        seen.partScores[i] = session.GetPreviousPartScore(i);
        m_scoreFrames[i] = 0;
      }
    }
    ++m_scoreFrames[session.GetCurrentPart()];
    npc.NextCameraTour();
    npc.UpdateAll(m_dt);
    if (session.GetCurrentPart() == partBefore && m_state == kRunning) {
      ++m_partFrames;
      m_partTime += m_dt;
    }
    CheckIndexes();
    if (switchField) {
      if (session.GetCurrentPart() == 0) m_cycleDone = true;
      StartField();
      m_screenFade.StartFadeIn();
    }
  }

  void MeasureShipDistances() {
    Observations::Closest& closest = seen.closestShips;
    for (auto a = m_characters.begin(); a != m_characters.end(); ++a)
      for (auto b = std::next(a); b != m_characters.end(); ++b) {
        const D3DXVECTOR4 &p = a->second->position, &q = b->second->position;
        const float d = std::hypot(p.x - q.x, p.z - q.z);
        if (d < closest.distance) closest = {d, a->first, b->first, m_partTime};
      }
  }

  // Before the part changes: what the part's run leaves to check.
  void EndOfPart() {
    CBenchmarkNPC& npc = GetBenchmarkNPC();
    const int part = GetBenchmarkSession().GetCurrentPart();
    seen.warpTimes.push_back(m_partTime);
    seen.frames.push_back(m_partFrames);
    seen.npcControllers.push_back(npc.controllerCount - 1);
    for (const auto& [id, c] : m_characters) {
      seen.routesFound += c->routesFound;
      seen.routesMissing += c->routesMissing;
    }
    for (int i = 1; i < npc.controllerCount; ++i) {
      CNPC_Controller* c = npc.GetController(i);
      if (c && c->current && c->current->GetType() == kActionNearTrigger) ++seen.nearTriggersLeft;
    }
    if (part != 1) {
      ++seen.finalWaves;
      for (int i = 0; i < npc.controllerCount; ++i) {
        auto* c = static_cast<SimCharacter*>(FindCharacter(npc.GetControllerCharacterId(i)));
        if (c && !c->lookedAtCamera)
          seen.faults.push_back("part " + std::to_string(part) + ": controller " + std::to_string(i) +
                                " did not look at the camera");
      }
    }
  }

  // Every controller index that a current action names is one that exists.
  void CheckIndexes() {
    CBenchmarkNPC& npc = GetBenchmarkNPC();
    auto check = [&](int index, const char* what) {
      if (index >= npc.controllerCount)
        seen.faults.push_back(std::string(what) + " names controller " + std::to_string(index) + " of " +
                              std::to_string(npc.controllerCount));
    };
    auto inspect = [&](const CScriptedActions* a) {
      if (!a) return;
      switch (a->GetType()) {
        case kActionHeadTurn:
        case kActionTargetMessage:
        case kActionShipShot:
        case kActionCameraReference:
        case kActionCameraInterpolate:
          break;
        default:
          return;
      }
      if (auto* h = dynamic_cast<const NPC_HEAD_TURN*>(a)) check(h->target, "head turn");
      if (auto* m = dynamic_cast<const NPC_TARGET_MESSAGE*>(a)) check(m->speaker, "message");
      if (auto* s = dynamic_cast<const SHIP_SET_SHOT_EFFECT*>(a)) {
        check(s->target, "broadside");
        check(s->shooter, "broadside");
      }
      if (auto* h = dynamic_cast<const SHIP_SET_HIT_EFFECT*>(a)) check(h->ship, "hit");
      if (auto* r = dynamic_cast<const CAMERA_CHANGE_REFERENCE_ID*>(a)) check(r->reference, "reference");
      if (auto* r = dynamic_cast<const CAMERA_INTERPOLATE_REF_ID*>(a)) {
        check(r->from, "reference");
        check(r->to, "reference");
      }
    };
    if (m_state != kRunning) return;
    for (int i = 0; i < npc.controllerCount; ++i)
      if (CNPC_Controller* c = npc.GetController(i)) inspect(c->current);
    if (npc.cameraController) inspect(npc.cameraController->current);
  }

  std::uint32_t m_order;
  std::mt19937 m_random;
  STourWorld m_saved;
  std::map<int, std::unique_ptr<SimCharacter>> m_characters;
  std::vector<int> m_waiting;
  bool m_atSea = false;
  int m_state = kWaitField;
  float m_dt = 1.0f / 30.0f;
  float m_sinceRequests = 0;
  C3DDevice m_fadeDevice;
  CScreenFade m_screenFade;
  float m_partTime = 0;
  int m_partFrames = 0;
  bool m_partStarted = false;
  bool m_cycleDone = false;
  int m_scoreFrames[3] = {0, 0, 0};
};

}  // namespace toursim
