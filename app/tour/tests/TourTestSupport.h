// Recording stand-ins of the world the tour drives: characters with their
// ship models and land controllers, the game core that holds them, the
// weather, the balloons and a scene camera. Every call goes into one log in
// call order, so a test states the whole conversation it expects.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/FrameServices.h"
#include "app/SceneCamera.h"
#include "app/TourWorld.h"
#include "app/tour/BenchmarkNPC.h"
#include "app/tour/BenchmarkSession.h"
#include "core/KeyCurve.h"

namespace tourtest {

using Log = std::vector<std::string>;

// Formats with %g, so whole numbers print without a decimal point and fractions keep theirs: 1
// gives "1" and 0.5 gives "0.5". This keeps the expected log lines short. snprintf truncates
// rather than overruns the 32-byte buffer.
inline std::string Num(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}
// Writes all four components in x y z w order, so a point (w 1) and a direction (w 0) read
// differently in the log; for example (0, 0, 1, 0) gives "(0 0 1 0)".
inline std::string Vec(const D3DXVECTOR4& v) {
  return "(" + Num(v.x) + " " + Num(v.y) + " " + Num(v.z) + " " + Num(v.w) + ")";
}

// Each effect call is logged under the owning character's name with every argument, so a test can
// check the exact parameters of a broadside or a hit.
class FakeShip : public ITourShipModel {
 public:
  explicit FakeShip(Log& log, std::string name) : m_log(log), m_name(std::move(name)) {}
  void StopAllEffects() override { m_log.push_back(m_name + " ship StopAllEffects"); }
  void AddHitEffect(int a, int b, int c, int d, int e, int f, int g, int flag) override {
    m_log.push_back(m_name + " ship AddHitEffect " + std::to_string(a) + " " + std::to_string(b) + " " +
                    std::to_string(c) + " " + std::to_string(d) + " " + std::to_string(e) + " " + std::to_string(f) +
                    " " + std::to_string(g) + " " + std::to_string(flag));
  }
  void AddShotEffect(int row, int a, int b, int c, const D3DXVECTOR4& aim, int flag) override {
    m_log.push_back(m_name + " ship AddShotEffect " + std::to_string(row) + " " + std::to_string(a) + " " +
                    std::to_string(b) + " " + std::to_string(c) + " " + Vec(aim) + " " + std::to_string(flag));
  }

 private:
  // Refers to the log shared by all fakes of a scope; that log must outlive this object.
  Log& m_log;
  std::string m_name;
};

// Each followed point goes both into the shared log and into points, so a test can read the walked
// path back without parsing strings.
class FakeLand : public ITourLandController {
 public:
  explicit FakeLand(Log& log) : m_log(log) {}
  void FollowSplinePoint(const D3DXVECTOR4& p, const D3DXVECTOR4& v, int flag) override {
    m_log.push_back("land Follow " + Vec(p) + " " + Vec(v) + " " + std::to_string(flag));
    points.push_back(p);
  }
  std::vector<D3DXVECTOR4> points;

 private:
  Log& m_log;
};

// Setters and commands are logged with the prefix "c<id>". The getters are not, except
// GetSplinePath, so reads by the tour add little to the expected conversation.
class FakeCharacter final : public ITourCharacter {
 public:
  // m_name is declared above ship and land, and members are initialised in declaration order, so
  // the name exists before the ship takes a copy of it. Moving those members above m_name would
  // hand the ship an unconstructed string.
  FakeCharacter(Log& log, int id, D3DXVECTOR4 position)
      : position(position), m_log(log), m_id(id), m_name("c" + std::to_string(id)), ship(log, m_name), land(log) {}

  int GetId() const override { return m_id; }
  // Only id 1 counts as the player, the same id GetMyCharacter looks up.
  BOOL IsPlayer() const override { return m_id == 1; }
  D3DXVECTOR4 GetPosition() const override { return position; }
  D3DXVECTOR4 GetTargetPosition() const override { return target; }
  void GetInterpolatedPose(D3DXVECTOR4* p, D3DXVECTOR4* d) const override {
    *p = position;
    *d = direction;
  }
  void SetCurrentPosition(const D3DXVECTOR4& p) override {
    Say("SetPosition " + Vec(p));
    position = p;
  }
  void SetCurrentDirection(const D3DXVECTOR4& d) override {
    Say("SetDirection " + Vec(d));
    direction = d;
  }
  // Only the target is stored. The fake never walks, so position stays where the test put it.
  void MoveTo(const D3DXVECTOR4& t, const D3DXVECTOR4& d, float speed, int turnOnly) override {
    Say("MoveTo " + Vec(t) + " " + Vec(d) + " " + Num(speed) + " " + std::to_string(turnOnly));
    target = t;
  }
  // Logged only; neither position nor direction changes, unlike SetCurrentPosition and
  // SetCurrentDirection.
  void SetPositionAndDirection(const D3DXVECTOR4& p, const D3DXVECTOR4& d) override {
    Say("Face " + Vec(p) + " " + Vec(d));
  }
  void SetBehaviour(int id) override { Say("Behaviour " + std::to_string(id)); }
  void SetEmotion(int id) override { Say("Emotion " + std::to_string(id)); }
  // Logs the step and moves nothing.
  void Update(float dt) override { Say("Update " + Num(dt)); }
  void SetLookAtCharacter(int id) override { Say("LookAt " + std::to_string(id)); }
  void SetLookAtPosition(const D3DXVECTOR4& d) override { Say("LookAtPosition " + Vec(d)); }
  void ClearLookAt() override { Say("ClearLookAt"); }
  CKeyCurve* GetSplinePath() override {
    Say("GetSplinePath");
    return &path;
  }
  void SetSplineStart(const D3DXVECTOR4& p, float heading) override {
    Say("SplineStart " + Vec(p) + " " + Num(heading));
  }
  void BuildShipSpline(float interval, const void*, int count) override {
    Say("BuildShipSpline " + Num(interval) + " " + std::to_string(count));
  }
  void SetSeaMoveMode(int mode) override { Say("SeaMoveMode " + std::to_string(mode)); }
  void SetMotion(int motion) override { Say("Motion " + std::to_string(motion)); }
  void SetShipMoveState(int state) override { Say("ShipMoveState " + std::to_string(state)); }
  void SetShipEffectFlag(int on) override { Say("ShipEffectFlag " + std::to_string(on)); }
  void StartStateEffect(int id) override { Say("StateEffect " + std::to_string(id)); }
  void SetTroubleBits(DWORD bits) override { Say("Trouble " + std::to_string(bits)); }
  // Reports success only for a nonzero height, so leaving height at 0 makes the query fail.
  BOOL GetModelHeight(float* h) const override {
    *h = height;
    return height != 0;
  }
  // Clearing hasShip or hasLand makes the matching getter return null.
  ITourShipModel* GetShipModel() override { return hasShip ? &ship : nullptr; }
  ITourLandController* GetLandController() override { return hasLand ? &land : nullptr; }

  D3DXVECTOR4 position;
  // Faces +z until a test or SetCurrentDirection changes it.
  D3DXVECTOR4 direction{0, 0, 1, 0};
  D3DXVECTOR4 target{0, 0, 0, 1};
  float height = 0;
  bool hasShip = true, hasLand = true;
  CKeyCurve path;

 private:
  void Say(const std::string& text) { m_log.push_back(m_name + " " + text); }
  Log& m_log;
  int m_id;
  std::string m_name;

 public:
  FakeShip ship;
  FakeLand land;
};

class FakeGameCore : public ITourGameCore {
 public:
  explicit FakeGameCore(Log& log) : m_log(log) {}
  // Add replaces any character already under that id, and the unique_ptr destroys the old one, so
  // pointers to it become invalid.
  FakeCharacter& Add(int id, D3DXVECTOR4 position = D3DXVECTOR4(0, 0, 0, 1)) {
    auto& slot = characters[id];
    slot = std::make_unique<FakeCharacter>(m_log, id, position);
    return *slot;
  }
  ITourCharacter* GetMyCharacter() override { return FindCharacter(1); }
  ITourCharacter* FindCharacter(int id) override {
    const auto it = characters.find(id);
    return it == characters.end() ? nullptr : it->second.get();
  }
  // As the game core does, the field change starts the fade-out.
  void ApplyFieldNotify(int fieldId) override {
    m_log.push_back("ApplyFieldNotify " + std::to_string(fieldId));
    // The fade starts only when a fade service is installed in the frame services; otherwise only
    // the log line is written.
    if (IScreenFadeService* fade = GetFrameServices().fade) fade->StartFadeOut();
  }
  D3DXVECTOR4 ComputeShotTarget(const D3DXVECTOR4& from, const D3DXVECTOR4& to, int highArc) override {
    m_log.push_back("ComputeShotTarget " + Vec(from) + " " + Vec(to) + " " + std::to_string(highArc));
    // Returns a fixed, recognisable vector, which a test can look for in later log lines.
    return D3DXVECTOR4(1, 2, 3, 0);
  }
  void SetParameterFlag(DWORD flag, BOOL on) override {
    m_log.push_back("SetParameterFlag " + std::to_string(flag) + " " + std::to_string(on));
  }
  std::map<int, std::unique_ptr<FakeCharacter>> characters;

 private:
  Log& m_log;
};

class FakeWeather : public ITourWeather {
 public:
  explicit FakeWeather(Log& log) : m_log(log) {}
  void SetWeather(int mode, int kind, int wind) override {
    m_log.push_back("SetWeather " + std::to_string(mode) + " " + std::to_string(kind) + " " + std::to_string(wind));
  }
  void SetGlobalWind(const D3DXVECTOR4& d, BYTE speed) override {
    m_log.push_back("SetGlobalWind " + Vec(d) + " " + std::to_string(speed));
  }

 private:
  Log& m_log;
};

class FakeBalloons : public ITourBalloons {
 public:
  explicit FakeBalloons(Log& log) : m_log(log) {}
  void ShowPlateBalloon(int id, const std::u16string& text) override {
    // Each char16_t is narrowed to a char, so only ASCII text reads back unchanged.
    m_log.push_back("Balloon " + std::to_string(id) + " " + std::string(text.begin(), text.end()));
  }

 private:
  Log& m_log;
};

// A scene camera that records the operations the tour calls.
class alignas(16) FakeCamera : public CSceneCamera {
 public:
  explicit FakeCamera(Log& log) : CSceneCamera(nullptr), m_log(log) {}
  // Unlike the other overrides, it does not call the base, so a frame's camera update changes
  // nothing.
  void Update(float dt) override { m_log.push_back("camera Update " + Num(dt)); }
  // Logs, then forwards to the base, so the base camera state still changes and later operations
  // see it.
  void Zoom(float delta) override {
    m_log.push_back("camera Zoom " + Num(delta));
    CSceneCamera::Zoom(delta);
  }
  void Rotate(const D3DXVECTOR4& d, int flag) override {
    m_log.push_back("camera Rotate " + Vec(d) + " " + std::to_string(flag));
    CSceneCamera::Rotate(d, flag);
  }
  void SetAngles(const D3DXVECTOR4& a, int flag) override {
    m_log.push_back("camera SetAngles " + Vec(a));
    CSceneCamera::SetAngles(a, flag);
  }
  void SetDistance(float d) override {
    m_log.push_back("camera SetDistance " + Num(d));
    CSceneCamera::SetDistance(d);
  }
  // Both fixed-view calls only log and never reach the base camera.
  void StartFixedView(float ex, float ey, float ez, float dx, float dy, float dz, int ms) override {
    m_log.push_back("camera StartFixedView " + Vec(D3DXVECTOR4(ex, ey, ez, 1)) + " " + Vec(D3DXVECTOR4(dx, dy, dz, 0)) +
                    " " + std::to_string(ms));
  }
  void EndFixedView(int v) override { m_log.push_back("camera EndFixedView " + std::to_string(v)); }
  void SetEyeTarget(const D3DXVECTOR4& eye, const D3DXVECTOR4& target) override {
    m_log.push_back("camera SetEyeTarget " + Vec(eye) + " " + Vec(target));
    CSceneCamera::SetEyeTarget(eye, target);
  }

 private:
  Log& m_log;
};

// QSB_TOUR_START_PART for the cases of one test, given back as it was
// (set or not) when the scope ends.
class StartPartScope {
 public:
  // Records whether the variable was set at all, since unset and set-to-empty are different states
  // to give back.
  StartPartScope() {
    const char* saved = std::getenv(kName);
    m_wasSet = saved != nullptr;
    if (saved) m_saved = saved;
  }
  ~StartPartScope() { Restore(); }
  StartPartScope(const StartPartScope&) = delete;
  StartPartScope& operator=(const StartPartScope&) = delete;
  // `value` null: unset.
  void Set(const char* value) {
    // Uses POSIX setenv with overwrite 1, which replaces any existing value.
    if (value)
      setenv(kName, value, 1);
    else
      unsetenv(kName);
  }
  // Back to the value before the scope.
  void Restore() { Set(m_wasSet ? m_saved.c_str() : nullptr); }

 private:
  static constexpr const char* kName = "QSB_TOUR_START_PART";
  bool m_wasSet = false;
  std::string m_saved;
};

// Installs the fakes for a test and starts the tour and the session over;
// everything is removed again afterwards.
class TourWorldScope {
 public:
  // log is declared before the fakes, so it is constructed before them and destroyed after them,
  // and their references to it stay valid for their whole life.
  TourWorldScope() : game(log), weather(log), balloons(log), camera(log) {
    m_saved = GetTourWorld();
    GetTourWorld() = STourWorld{&game, &weather, &balloons};
    CBenchmarkNPC& npc = GetBenchmarkNPC();
    npc.SetBuilders(STourBuilders{});
    npc.SetCamera(&camera);
    npc.Reset();
    // Drops any tables a previous test left before the session resets.
    GetBenchmarkSession().SetTables(nullptr);
    GetBenchmarkSession().Reset();
    // Cleared last, so calls made through the fakes during the resets are not part of what a test
    // expects.
    log.clear();
  }
  ~TourWorldScope() {
    CBenchmarkNPC& npc = GetBenchmarkNPC();
    // Teardown runs while the fakes still exist and are still installed. Builders and camera are
    // then cleared, so the globals keep no pointer into this scope.
    npc.Teardown();
    npc.SetBuilders(STourBuilders{});
    npc.SetCamera(nullptr);
    GetTourWorld() = m_saved;
  }
  TourWorldScope(const TourWorldScope&) = delete;
  TourWorldScope& operator=(const TourWorldScope&) = delete;

  Log log;
  FakeGameCore game;
  FakeWeather weather;
  FakeBalloons balloons;
  FakeCamera camera;

 private:
  // The world that was installed before this scope, put back by the destructor.
  STourWorld m_saved;
};

}  // namespace tourtest
