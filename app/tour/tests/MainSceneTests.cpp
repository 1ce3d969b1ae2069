// The main scene on a test scene whose game-core calls are recorded: the
// tour states and the frame's steps in order, the request period across the
// clock wrap, the spawn ids, the score display, the loading indicator, the
// input handlers, the queued-warning window and the field-file loaders.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/FrameServices.h"
#include "app/RenderSettings.h"
#include "app/SceneCamera.h"
#include "app/WindowPlacement.h"
#include "app/tour/BenchmarkNPC.h"
#include "app/tour/BenchmarkSession.h"
#include "app/tour/MainScene.h"
#include "core/BuiltinTables.h"
#include "core/DataFileReport.h"
#include "core/MemPack.h"
#include "game/GameCore.h"
#include "game/QSCharacter.h"
#include "game/QSMap.h"
#include "game/QSSeagull.h"
#include "render/DX3DDevice.h"
#include "render/Sprite.h"
#include "render/tests/ScriptedDirect3D.h"
#include "sound/SePlayer.h"
#include "tools/datagen/MapDataWriter.h"
#include "tools/datagen/SceneObjectWriter.h"
#include "ui/MessageWindow.h"
#include "ui/WarningMessageManager.h"

namespace {

using Log = std::vector<std::string>;

// Reports faded in or faded out from the fadedOut field alone, and never reports a fade in
// progress, so a test moves the scene past its fading-out wait by setting fadedOut directly;
// fadeInStarts counts how often the scene asked for a fade-in.
class FakeFade : public IScreenFadeService {
 public:
  void Update(float) override {}
  void Render() override {}
  void StartFadeIn() override { ++fadeInStarts; }
  void StartFadeOut() override {}
  BOOL IsFadingIn() const override { return 0; }
  BOOL IsFadedIn() const override { return !fadedOut; }
  BOOL IsFadedOut() const override { return fadedOut; }
  void SetFadedIn() override { fadedOut = 0; }
  void SetFadedOut() override { fadedOut = 1; }
  BOOL fadedOut = 0;
  int fadeInStarts = 0;
};

// Records each warning text shown and each warning id offered to the service's window; with
// windowOpens cleared the open is refused and the close callback is not kept, and TakeNextWarning
// always answers FALSE, so any queued warning the scene shows comes from CWarningMessageManager.
class FakeWarnings : public IWarningService {
 public:
  void ShowWarning(const std::u16string& text) override { shown.push_back(text); }
  BOOL TakeNextWarning(SWarningMessage&) override { return FALSE; }
  void ClearWarnings() override {}
  BOOL OpenWarningWindow(const SWarningMessage& warning, std::function<void()> closed) override {
    opened.push_back(warning.id);
    if (!windowOpens) return FALSE;
    onClosed = std::move(closed);
    return TRUE;
  }
  void CloseWarningWindow() override { ++closes; }
  std::vector<std::u16string> shown;
  std::vector<int> opened;
  BOOL windowOpens = TRUE;
  int closes = 0;
  std::function<void()> onClosed;
};

// EnterField answers fieldEntered, so a scene switching fields stays in that state until a test
// sets it; openSea chooses which field's scene the switch asks for.
class FakeGame : public IGameService {
 public:
  void RemoveAllCharacters() override { ++removals; }
  void PreparePlayerForCurrentPart() override {}
  BOOL EnterField() override { return fieldEntered; }
  BOOL IsCurrentFieldOpenSea() const override { return openSea; }
  BOOL InitShipData() override { return 1; }
  BOOL InitData() override { return 1; }
  void ReleaseData() override {}
  int removals = 0;
  BOOL fieldEntered = 0, openSea = 0;
};

// Writes Update and Reset into the scene's shared log, so camera steps show up in the frame's
// order, and counts ResetView calls and keeps every Rotate delta for the input tests.
class TestCamera : public CSceneCamera {
 public:
  TestCamera(CGameScene* scene, Log& log) : CSceneCamera(scene), m_log(log) {}
  void Update(float) override { m_log.push_back("camera"); }
  void Reset() override { m_log.push_back("camera reset"); }
  BOOL ResetView() override {
    ++resetViews;
    return 1;
  }
  void Rotate(const D3DXVECTOR4& deltas, int) override { rotations.push_back(deltas); }
  int resetViews = 0;
  std::vector<D3DXVECTOR4> rotations;

 private:
  Log& m_log;
};

// Every overridden frame step appends a fixed string to log, so a test checks a frame's order by
// comparing log with a list; the 800 x 600 screen rect is the size the drag tests divide by.
class TestScene : public CMainScene {
 public:
  TestScene() {
    // The TestCamera is put in m_camera so that every camera call the scene makes lands in this
    // test's log and counters.
    m_camera = new TestCamera(this, log);
    ::SetRect(&m_screenRect, 0, 0, 800, 600);
  }
  TestCamera* Camera() { return static_cast<TestCamera*>(m_camera); }
  void ClearCameraForTest() { m_camera = nullptr; }
  void SetScreen(int w, int h) { ::SetRect(&m_screenRect, 0, 0, w, h); }

  // createSucceeds set to 0 makes creation fail, which takes the scene out of its tour states.
  BOOL CreateSceneObjects() override {
    log.push_back("create objects");
    return createSucceeds;
  }
  void UpdateSceneObjects(float dt) override {
    log.push_back("scene objects");
    CMainScene::UpdateSceneObjects(dt);
  }
  void OnStartPlay() override {
    log.push_back("start play");
    CMainScene::OnStartPlay();
  }
  // Logged as "request kind id parameter", so "request 0 3 0" means kind 0, id 3, parameter 0.
  BOOL ForwardMessage(int kind, int id, int parameter) override {
    log.push_back("request " + std::to_string(kind) + " " + std::to_string(id) + " " + std::to_string(parameter));
    return 1;
  }

 protected:
  void ServeWarningWindow() override {
    log.push_back("warnings");
    CMainScene::ServeWarningWindow();
  }
  // The id is recorded even when the open is refused; the && skips the base call when
  // warningWindowOpens is 0, so the scene sees the same failure as a window that could not open.
  BOOL OpenQueuedWarningWindow(const SWarningMessage& warning, int id) override {
    openedWarnings.push_back(id);
    return warningWindowOpens && CMainScene::OpenQueuedWarningWindow(warning, id);
  }
  void UpdateListener() override { log.push_back("listener"); }
  void UpdateTourControllers(float) override { log.push_back("tour"); }
  void DrawLoadingIndicator(int elapsedMs) override {
    log.push_back("indicator " + std::to_string(elapsedMs));
    CMainScene::DrawLoadingIndicator(elapsedMs);
  }
  BOOL IsPreloading() override { return preloading; }
  BOOL HasPreloadFailures() override { return preloadFailed; }
  void AnnounceFieldCharacters(const std::vector<int>& ids) override { spawned = ids; }
  // Keeps the clock time of each call as well as the limit, so the period test can measure the gap
  // between request steps.
  void UpdateCharacterRequests(float, int limit) override {
    log.push_back("requests " + std::to_string(limit));
    requestTimes.push_back(::timeGetTime());
  }
  void UpdateCharacters(float) override { log.push_back("characters"); }
  void UpdatePlayerController(float) override { log.push_back("controller"); }
  BOOL IsPlayerInputEnabled() override { return playerInput; }
  void ForwardControllerInput(UINT, int, int) override { ++controllerInputs; }
  DWORD GetParameterFlags() override { return parameterFlags; }

 public:
  Log log;
  std::vector<int> openedWarnings;
  BOOL warningWindowOpens = 1;
  BOOL createSucceeds = 1;
  BOOL preloading = 0;
  BOOL preloadFailed = 0;
  BOOL playerInput = 1;
  DWORD parameterFlags = 0;
  int controllerInputs = 0;
  std::vector<int> spawned;
  std::vector<DWORD> requestTimes;
};

// Services, the clock and the session for one test; the scene is started
// (state 6) with its draw links.
class MainSceneTest : public ::testing::Test {
 protected:
  // The fakes go into the frame services before the scene is made and started, so Start and every
  // later frame see only them; m_saved brings back whatever was there before.
  void SetUp() override {
    m_saved = GetFrameServices();
    GetFrameServices() = SFrameServices{};
    GetFrameServices().fade = &fade;
    GetFrameServices().warnings = &warnings;
    GetFrameServices().game = &game;
    GetBenchmarkSession().SetTables(nullptr);
    GetBenchmarkSession().Reset();
    GetBenchmarkNPC().userControl = 0;
    CWarningMessageManager::GetInstance()->Clear();
    SetMainWindowPlacement(0, 800, 600);
    // Start(0) puts the scene in its creating state; nothing more happens until the first Update.
    scene = new TestScene;
    scene->Start(0);
  }
  void TearDown() override {
    // Stop comes before delete, and the warning queue, session and NPC control are reset again so
    // no test leaks state into the next.
    scene->Stop();
    delete scene;
    CWarningMessageManager::GetInstance()->Clear();
    GetBenchmarkSession().Reset();
    GetBenchmarkNPC().userControl = 0;
    GetFrameServices() = m_saved;
  }
  // Runs frames until the scene is in state 5.
  void RunToPlay() {
    scene->Update(0.1f);  // 6 -> 7
    scene->Update(0.1f);  // 7 -> 8
    // Without this request the scene stays waiting for its field in state 8, as the state-table
    // test shows.
    scene->RequestStateRefresh();
    scene->Update(0.1f);  // 8 -> 5
    ASSERT_EQ(scene->GetState(), CMainScene::kRunning);
  }

 public:
  // The clock is declared before the scope that installs it, so it is built first and outlives the
  // scope; it starts at 1000 ms and moves only when a test advances or sets it.
  win32::ManualTickSource clock{1000};
  win32::ScopedTickSource clockScope{&clock};
  FakeFade fade;
  FakeWarnings warnings;
  FakeGame game;
  TestScene* scene = nullptr;
  SFrameServices m_saved;
};

TEST_F(MainSceneTest, StatesRunFromCreationToTheNextFieldsScene) {
  struct Step {
    std::function<void(MainSceneTest&)> before;
    int state;
    const char* what;
  };
  // Each step runs its before action and then one 0.1 s frame, and the state after that frame must
  // match.
  const Step steps[] = {
      {[](MainSceneTest&) {}, CMainScene::kCreated, "objects created"},
      {[](MainSceneTest&) {}, CMainScene::kWaitField, "waiting for the field"},
      {[](MainSceneTest&) {}, CMainScene::kWaitField, "still waiting"},
      {[](MainSceneTest& t) { t.scene->RequestStateRefresh(); }, CMainScene::kRunning, "play starts"},
      {[](MainSceneTest&) {}, CMainScene::kRunning, "running"},
      {[](MainSceneTest& t) { t.scene->RequestFieldRefresh(); }, CMainScene::kFadingOut, "field change"},
      {[](MainSceneTest&) {}, CMainScene::kFadingOut, "fading"},
      {[](MainSceneTest& t) { t.fade.fadedOut = 1; }, CMainScene::kSwitching, "faded out"},
      {[](MainSceneTest&) {}, CMainScene::kSwitching, "field not entered yet"},
  };
  // Start alone leaves the scene in kCreating; the first Update creates the objects.
  EXPECT_EQ(scene->GetState(), CMainScene::kCreating);
  for (const Step& step : steps) {
    step.before(*this);
    scene->Update(0.1f);
    EXPECT_EQ(scene->GetState(), step.state) << step.what;
  }
  EXPECT_EQ(std::count(scene->log.begin(), scene->log.end(), "start play"), 1);
  // After the field-change request no "request 0 2 0" is forwarded and the request period stays 0,
  // so request stepping stopped with the fade-out.
  EXPECT_EQ(std::count(scene->log.begin(), scene->log.end(), "request 0 2 0"), 0);
  EXPECT_EQ(scene->GetRequestPeriod(), 0u) << "no request steps after the field change";
  game.fieldEntered = 1;
  game.openSea = 1;
  scene->log.clear();
  scene->Update(0.1f);
  // Once the field is entered and it is open sea, the switching frame forwards only kind 0, id 3
  // and logs nothing else.
  EXPECT_EQ(scene->log, Log{"request 0 3 0"}) << "the sea field's scene";
}

TEST_F(MainSceneTest, FailedCreationWarnsAndLeavesTheTourStates) {
  scene->createSucceeds = 0;
  scene->Update(0.1f);
  // A failed CreateSceneObjects lands in CBaseScene::kIdle with exactly one warning shown.
  EXPECT_EQ(scene->GetState(), CBaseScene::kIdle);
  EXPECT_EQ(warnings.shown.size(), 1u);
}

// Resources of the tour that failed to load (a damaged pack) end the wait
// as a failed creation does: the warning, no play, nothing drawn.
TEST_F(MainSceneTest, FailedPreloadsWarnOnceLoadingEndsInsteadOfPlaying) {
  scene->preloading = 1;
  scene->preloadFailed = 1;
  // With preloading the refresh request does not end the wait, and no warning shows while loading
  // continues.
  scene->Update(0.1f);
  scene->RequestStateRefresh();
  scene->Update(0.25f);
  EXPECT_EQ(scene->GetState(), CMainScene::kWaitField) << "still loading";
  EXPECT_TRUE(warnings.shown.empty());
  scene->preloading = 0;
  // The failure counts only once preloading reports done: then the scene goes idle, warns once, is
  // never marked created and never starts play.
  scene->Update(0.1f);
  EXPECT_EQ(scene->GetState(), CBaseScene::kIdle);
  EXPECT_EQ(warnings.shown.size(), 1u);
  EXPECT_FALSE(scene->IsCreated());
  EXPECT_EQ(std::count(scene->log.begin(), scene->log.end(), "start play"), 0);
  EXPECT_EQ(scene->GetIndicatorText(), nullptr) << "the indicator goes when loading ends";
}

// A data file that fails while the tour plays (a resource pack opened for
// its first effect) ends the play in the warning; one that failed before
// the scene started is not this scene's.
TEST_F(MainSceneTest, ADataFileFailingDuringPlayEndsInTheWarning) {
  // Reported before the scene restarts, so this failure is older than the scene's start and must
  // be ignored.
  ReportDataFileFailureOnce("main-scene-test/before.bin", "failed before the scene started");
  scene->Stop();
  scene->Start(0);
  RunToPlay();
  scene->Update(0.1f);
  EXPECT_EQ(scene->GetState(), CMainScene::kRunning);
  EXPECT_TRUE(warnings.shown.empty());
  // A report made while running ends play on the next frame with one warning.
  ReportDataFileFailureOnce("main-scene-test/during.bin", "failed while the tour played");
  scene->Update(0.1f);
  EXPECT_EQ(scene->GetState(), CBaseScene::kIdle);
  EXPECT_EQ(warnings.shown.size(), 1u);
}

TEST_F(MainSceneTest, SpawnAnnouncesThePlayerAndThePartsNpcs) {
  // One frame creates the objects and announces the characters: the player id first, then one id
  // per NPC of the session's part.
  scene->Update(0.1f);
  const int n = GetBenchmarkSession().GetNpcCount();
  ASSERT_EQ(static_cast<int>(scene->spawned.size()), n + 1);
  EXPECT_EQ(scene->spawned[0], 1);
  // NPC ids count from 0x01000000 + 101, so the n-th is 0x01000000 + 100 + n.
  EXPECT_EQ(scene->spawned[1], 0x01000000 + 101);
  EXPECT_EQ(scene->spawned[n], 0x01000000 + 100 + n);
  const struct {
    int player, count;
    std::vector<int> ids;
  } cases[] = {{1, 0, {1}}, {7, 2, {7, 0x01000065, 0x01000066}}, {1, -3, {1}}};
  for (const auto& c : cases) EXPECT_EQ(CMainScene::BuildSpawnIds(c.player, c.count), c.ids);
}

TEST_F(MainSceneTest, ReturnToStartWaitsForTheRunningState) {
  // Two frames take the scene to waiting for its field, state 8.
  scene->Update(0.1f);
  scene->Update(0.1f);
  scene->RequestReturnToStart();
  scene->Update(0.1f);
  EXPECT_EQ(scene->GetState(), CMainScene::kWaitField);
  EXPECT_TRUE(scene->GetRefreshFlags() & CMainScene::kRefreshReturnStart) << "pending in state 8";
  scene->RequestStateRefresh();
  scene->Update(0.1f);  // into 5 with the common block
  scene->log.clear();
  // The return request is served on the frame after play starts, and on that frame it replaces
  // every other step: the log holds only the forwarded request.
  scene->Update(0.1f);
  EXPECT_EQ(scene->log, Log{"request 0 1 0"}) << "nothing else that frame";
  EXPECT_FALSE(scene->GetRefreshFlags() & CMainScene::kRefreshReturnStart);

  // While fading out it stays pending too.
  scene->RequestFieldRefresh();
  scene->Update(0.1f);
  ASSERT_EQ(scene->GetState(), CMainScene::kFadingOut);
  scene->RequestReturnToStart();
  scene->log.clear();
  scene->Update(0.1f);
  // A return requested while fading out is not forwarded either.
  EXPECT_EQ(std::count(scene->log.begin(), scene->log.end(), "request 0 1 0"), 0);
}

TEST_F(MainSceneTest, PreloadingHoldsTheWaitAndDrawsOnlyTheIndicator) {
  scene->preloading = 1;
  scene->Update(0.1f);
  scene->RequestStateRefresh();
  for (int i = 0; i < 3; ++i) {
    scene->log.clear();
    // With dt 0.25 each waiting frame draws only the indicator, with 250 elapsed ms, and runs no
    // other step.
    scene->Update(0.25f);
    EXPECT_EQ(scene->GetState(), CMainScene::kWaitField);
    EXPECT_EQ(scene->log, Log{"indicator 250"});
    EXPECT_FALSE(scene->IsCreated()) << "not drawn until characters are stepped";
  }
  scene->preloading = 0;
  // Once preloading ends the next frame starts play, marks the scene created and removes the
  // indicator.
  scene->Update(0.1f);
  EXPECT_EQ(scene->GetState(), CMainScene::kRunning);
  EXPECT_TRUE(scene->IsCreated());
  EXPECT_EQ(scene->GetIndicatorText(), nullptr) << "the indicator goes when loading ends";
}

TEST_F(MainSceneTest, CommonBlockRunsInOrder) {
  RunToPlay();
  // Advancing 1000 ms makes the request step due in the next frame, so "requests 12" appears in
  // the list.
  clock.Advance(1000);
  scene->log.clear();
  scene->Update(0.1f);
  const Log expected = {"warnings",   "controller", "listener",      "requests 12",
                        "characters", "camera",     "scene objects", "tour"};
  EXPECT_EQ(scene->log, expected);
  EXPECT_EQ(fade.fadeInStarts, 1) << "the fade-in is asked for while running";
  EXPECT_EQ(GetBenchmarkSession().GetTotal(), 0) << "the unset total starts at 0";
}

TEST_F(MainSceneTest, RequestsAreSteppedEveryPeriodAcrossTheClockWrap) {
  // The clock starts 256 ms before it wraps; twenty 50 ms frames take it to 744 ms after the wrap,
  // below the 0x1000 bound checked at the end.
  clock.Set(0xFFFFFF00u);
  RunToPlay();
  scene->requestTimes.clear();
  // 50 ms frames over the wrap: a step whenever 250 ms have passed.
  for (int i = 0; i < 20; ++i) {
    clock.Advance(50);
    scene->Update(0.05f);
  }
  ASSERT_GE(scene->requestTimes.size(), 3u);
  // The wrap-safe difference counts one millisecond less across the wrap,
  // so that one interval takes a frame more.
  int longer = 0;
  for (size_t i = 1; i < scene->requestTimes.size(); ++i) {
    // Unsigned subtraction gives the true gap even across the wrap; a later time smaller than the
    // earlier one marks the interval that crossed it.
    const DWORD interval = scene->requestTimes[i] - scene->requestTimes[i - 1];
    const bool acrossWrap = scene->requestTimes[i] < scene->requestTimes[i - 1];
    // Normal steps come every five frames of 50 ms (250 ms); across the wrap the scene measures
    // 249 ms, so the step waits a sixth frame, 300 ms.
    EXPECT_EQ(interval, acrossWrap ? 300u : 250u) << i;
    longer += acrossWrap;
  }
  EXPECT_EQ(longer, 1);
  EXPECT_LT(scene->requestTimes.back(), 0x1000u) << "steps continue after the wrap";
}

TEST_F(MainSceneTest, ScoreDisplayShowsBothRunsFromTheSession) {
  CBenchmarkSession& session = GetBenchmarkSession();
  scene->RefreshHud();
  // Groups 0 to 3 are the archived run; before any archive each shows only its dash at place 4 and
  // no digits.
  for (int group = 0; group < 4; ++group) {
    SCOPED_TRACE(group);
    EXPECT_TRUE(scene->GetHudSprite(group, 4)->TestFlags(DPF_VISIBLE)) << "dash without a previous run";
    for (int place = 0; place < 4; ++place) EXPECT_FALSE(scene->GetHudSprite(group, place)->TestFlags(DPF_VISIBLE));
  }
  // Group 7 holds the current total; before scoring starts the total is negative and the row is
  // left untouched, so its dash stays hidden too.
  EXPECT_FALSE(scene->GetHudSprite(7, 4)->TestFlags(DPF_VISIBLE)) << "a negative total leaves the row alone";

  session.StartScoring();
  // 300 frames of 0.1 s give a positive total, so group 7 must show four digits matching
  // ComputeHudGroup with the current-total image base.
  for (int i = 0; i < 300; ++i) session.UpdateScore(0.1f);
  scene->RefreshHud();
  const int total = session.GetTotal();
  ASSERT_GT(total, 0);
  const SHudGroupView totalView = CMainScene::ComputeHudGroup(total, true, CMainScene::kDigitsCurrentTotal);
  for (int place = 0; place < 4; ++place) {
    EXPECT_TRUE(scene->GetHudSprite(7, place)->TestFlags(DPF_VISIBLE));
    EXPECT_EQ(scene->GetHudSprite(7, place)->GetImageID(), totalView.images[place]);
  }
  // Group 5 shows a dash for the part that has not run, while group 4, for the part running now,
  // has none.
  EXPECT_TRUE(scene->GetHudSprite(5, 4)->TestFlags(DPF_VISIBLE)) << "part 1 has not run: dash";
  EXPECT_FALSE(scene->GetHudSprite(4, 4)->TestFlags(DPF_VISIBLE));

  // Archiving moves the run into the first row: group 3 shows the old total with the
  // previous-total images and group 0 part 0's points in three places.
  session.ArchiveScores();
  scene->RefreshHud();
  const SHudGroupView previous = CMainScene::ComputeHudGroup(total, true, CMainScene::kDigitsPreviousTotal);
  for (int place = 0; place < 4; ++place)
    EXPECT_EQ(scene->GetHudSprite(3, place)->GetImageID(), previous.images[place]);
  const SHudGroupView part0 = CMainScene::ComputeHudGroup(static_cast<int>(session.GetPreviousPartScore(0)), false,
                                                          CMainScene::kDigitsPreviousPart);
  for (int place = 0; place < 3; ++place) EXPECT_EQ(scene->GetHudSprite(0, place)->GetImageID(), part0.images[place]);
  EXPECT_FALSE(scene->GetHudSprite(0, 3)->TestFlags(DPF_VISIBLE)) << "three-digit groups use three places";
}

TEST_F(MainSceneTest, StartingAgainMakesTheDisplayAgain) {
  GetBenchmarkSession().StartScoring();
  scene->RefreshHud();
  // A second Start rebuilds the display sprites and goes back to kCreating; after RefreshHud the
  // new sprites show the dash and the started total again.
  scene->Start(0);
  EXPECT_EQ(scene->GetState(), CMainScene::kCreating);
  scene->RefreshHud();
  EXPECT_TRUE(scene->GetHudSprite(0, 4)->TestFlags(DPF_VISIBLE));
  EXPECT_TRUE(scene->GetHudSprite(7, 0)->TestFlags(DPF_VISIBLE)) << "the current total shows again on new sprites";
}

TEST(MainSceneHud, GroupValuesAsTheyShow) {
  struct Case {
    int value;
    bool four;
    std::vector<int> digits;  // shown digits, place order; empty: dash
  };
  // Four-digit groups clamp at 9999 and pad with zeros (999 shows 0999, 10000 shows 9999);
  // three-digit groups clamp at 999 (1234 shows 999); any negative value shows only the dash.
  const Case cases[] = {
      {1234, true, {1, 2, 3, 4}}, {999, true, {0, 9, 9, 9}}, {10000, true, {9, 9, 9, 9}},
      {0, true, {0, 0, 0, 0}},    {7, false, {0, 0, 7}},     {999, false, {9, 9, 9}},
      {1234, false, {9, 9, 9}},   {-1, false, {}},           {-1, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + (c.four ? " four" : " three"));
    // With base 100, digit d uses image 100 + d, so 1234 uses images 101, 102, 103 and 104 in
    // place order.
    const SHudGroupView view = CMainScene::ComputeHudGroup(c.value, c.four, 100);
    EXPECT_EQ(view.dashShown, c.digits.empty());
    for (size_t place = 0; place < 4; ++place) {
      const bool shown = place < c.digits.size();
      EXPECT_EQ(view.digitShown[place], shown) << place;
      if (shown) {
        EXPECT_EQ(view.images[place], 100u + static_cast<DWORD>(c.digits[place])) << place;
      }
    }
  }
}

TEST_F(MainSceneTest, ScoreDisplayLayout) {
  struct Case {
    int group, place, x, y;
  };
  // Groups 0 and 3 sit in the first row (top 20 to 22), groups 5 and 7 in the second (top 52 to
  // 54); place 4 is the dash, placed between the digit places.
  const Case cases[] = {{0, 0, 107, 22}, {0, 3, 152, 22}, {0, 4, 119, 20}, {3, 0, 320, 20},
                        {3, 3, 374, 20}, {3, 4, 344, 20}, {5, 1, 194, 54}, {7, 4, 344, 52}};
  for (const Case& c : cases) {
    const RECT& r = scene->GetHudSprite(c.group, c.place)->GetRect();
    EXPECT_EQ(r.left, c.x) << c.group << "/" << c.place;
    EXPECT_EQ(r.top, c.y) << c.group << "/" << c.place;
  }
  EXPECT_EQ(scene->GetHudSprite(0, 4)->GetImageID(), CMainScene::kImageDashFirstRow);
  EXPECT_EQ(scene->GetHudSprite(4, 4)->GetImageID(), CMainScene::kImageDashSecondRow);
  EXPECT_EQ(scene->GetLabelSprite(2)->GetImageID(), CMainScene::kImageBadge);
  // The badge label sits 150 pixels left of the right edge, so it follows the width: 650 at 800,
  // 874 at 1024 after OnSize.
  EXPECT_EQ(scene->GetLabelSprite(2)->GetRect().left, 800 - 150);
  scene->Camera()->SetAspect(2.5f);
  scene->OnSize(1024, 768);
  EXPECT_EQ(scene->GetLabelSprite(2)->GetRect().left, 1024 - 150) << "laid out again on resize";
  // OnSize replaces the aspect set just before with GetAspectCorrection.
  EXPECT_EQ(scene->Camera()->GetAspect(), GetAspectCorrection()) << "the camera takes the aspect correction";
}

TEST(MainSceneIndicator, PhaseStaysWithinHalfATurnAfterLongStalls) {
  const struct {
    int phase;
    long long elapsed;
    int expected;
  } cases[] = {{0, 0, 0}, {100, 16, 84}, {10, 16, 174}, {0, 180, 0}, {5, 250, 115}, {0, 100000, 80}};
  for (const auto& c : cases)
    EXPECT_EQ(CMainScene::AdvanceIndicatorPhase(c.phase, c.elapsed), c.expected) << c.phase << " " << c.elapsed;
  EXPECT_EQ(CMainScene::IndicatorColor(0), D3DCOLOR_ARGB(255, 100, 255, 100));
  EXPECT_EQ(CMainScene::IndicatorColor(90), D3DCOLOR_ARGB(255, 227, 255, 227));
}

TEST_F(MainSceneTest, HomeKeyResetsTheViewOncePerPress) {
  const struct {
    UINT key, flags;
    int resets;
  } cases[] = {{VK_HOME, 0, 1}, {VK_HOME, 0x4000, 0}, {'A', 0, 0}};
  for (const auto& c : cases) {
    const int before = scene->Camera()->resetViews;
    EXPECT_TRUE(scene->OnKeyDown(c.key, 1, c.flags));
    EXPECT_EQ(scene->Camera()->resetViews - before, c.resets) << c.key << " " << c.flags;
  }
  EXPECT_TRUE(scene->OnKeyUp(VK_HOME, 1, 0));
}

TEST_F(MainSceneTest, RightClickAndDragNeedTourInput) {
  const int threshold = ::GetSystemMetrics(SM_CXDRAG);
  struct Case {
    int userControl, moveX;
    int resets, rotations;
  };
  // A press and release that moves no more than SM_CXDRAG counts as a click and resets the view;
  // one pixel more makes it a drag that rotates instead; without tour input neither happens.
  const Case cases[] = {{1, 0, 1, 0}, {1, threshold, 1, 0}, {1, threshold + 1, 0, 1}, {0, 0, 0, 0}, {0, 50, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.userControl) + " " + std::to_string(c.moveX));
    GetBenchmarkNPC().userControl = c.userControl;
    TestCamera* camera = scene->Camera();
    camera->rotations.clear();
    const int resets = camera->resetViews;
    scene->OnRButtonDown(MK_RBUTTON, 100, 100);
    if (c.moveX) scene->OnMouseMove(MK_RBUTTON, 100 + c.moveX, 100);
    scene->OnRButtonUp(0, 100 + c.moveX, 100);
    EXPECT_EQ(camera->resetViews - resets, c.resets);
    EXPECT_EQ(static_cast<int>(camera->rotations.size()), c.rotations);
    // Every case must end with no drag flags left set after the button comes up.
    EXPECT_EQ(scene->GetDragFlags(), 0u);
  }
}

TEST_F(MainSceneTest, DragRotatesByHalfATurnPerClientSize) {
  GetBenchmarkNPC().userControl = 1;
  const struct {
    DWORD flags;
    float pitchSign, yawSign;
  } cases[] = {{0, 1, 1}, {CMainScene::kParamInvertPitch, -1, 1}, {CMainScene::kParamInvertYaw, 1, -1}};
  for (const auto& c : cases) {
    scene->parameterFlags = c.flags;
    scene->Camera()->rotations.clear();
    scene->OnRButtonDown(MK_RBUTTON, 400, 300);
    // Moving 200 of 800 and 150 of 600 pixels is a quarter of each size, so with half a turn per
    // size pitch and yaw are each pi * 150 / 600 = pi / 4.
    scene->OnMouseMove(MK_RBUTTON, 400 - 200, 300 - 150);  // a quarter of each size
    ASSERT_EQ(scene->Camera()->rotations.size(), 1u);
    const D3DXVECTOR4 r = scene->Camera()->rotations[0];
    // kParamInvertPitch flips only the pitch sign and kParamInvertYaw only the yaw sign.
    EXPECT_NEAR(r.x, c.pitchSign * 3.14159265f * 150 / 600, 1e-5) << c.flags;
    EXPECT_NEAR(r.y, c.yawSign * 3.14159265f * 200 / 800, 1e-5) << c.flags;
    // The second move to the same point still rotates, by zero pitch, because the drag origin
    // moved to the last position.
    scene->OnMouseMove(MK_RBUTTON, 200, 150);
    EXPECT_EQ(scene->Camera()->rotations.size(), 2u) << "the last position moved along";
    EXPECT_NEAR(scene->Camera()->rotations[1].x, 0.0f, 1e-6);
    scene->OnCancelMode();
    EXPECT_EQ(scene->GetDragFlags(), 0u);
  }
  scene->playerInput = 0;
  scene->Camera()->rotations.clear();
  scene->OnRButtonDown(MK_RBUTTON, 0, 0);
  // With player input off, even the button press starts no drag.
  EXPECT_EQ(scene->GetDragFlags(), 0u) << "no drag while the game takes no player input";
}

TEST_F(MainSceneTest, WheelZoomsWithCtrlUnderTourInput) {
  const struct {
    int userControl;
    UINT flags;
    BOOL handled;
  } cases[] = {{1, MK_CONTROL, 1}, {1, 0, 0}, {0, MK_CONTROL, 0}};
  for (const auto& c : cases) {
    GetBenchmarkNPC().userControl = c.userControl;
    const float before = scene->Camera()->GetDistance();
    EXPECT_EQ(scene->OnMouseWheel(c.flags, -120, 0, 0), c.handled) << c.userControl << " " << c.flags;
    EXPECT_EQ(scene->Camera()->GetDistance() != before, c.handled != 0);
  }
}

TEST_F(MainSceneTest, QueuedWarningsShowOneByOneInTheScenesWindow) {
  CWarningMessageManager* manager = CWarningMessageManager::GetInstance();
  manager->Enqueue(u"first", 1);
  manager->Enqueue(u"second", 1);
  RunToPlay();
  // Two warnings were queued before play, but RunToPlay opens a window for only the first.
  ASSERT_EQ(scene->openedWarnings.size(), 1u);
  const int first = scene->openedWarnings[0];
  CErrorSceneWindow* window = scene->GetWarningWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsVisible());
  EXPECT_EQ(window->GetText(), u"first");
  EXPECT_TRUE(warnings.opened.empty()) << "the scene's own window, not the service's";
  scene->Update(0.1f);
  EXPECT_EQ(scene->openedWarnings.size(), 1u) << "one at a time";
  // Confirming closes the window and removes the queued warning.
  window->OnCommand(kMessageOkId, DXBN_CLICKED, 0);
  EXPECT_FALSE(window->IsLinked());
  EXPECT_EQ(manager->GetQueuedCount(), 1u);
  scene->Update(0.1f);
  // The next frame opens the second warning in the same window under a new id.
  ASSERT_EQ(scene->openedWarnings.size(), 2u);
  EXPECT_NE(scene->openedWarnings[1], first);
  EXPECT_EQ(window->GetText(), u"second");

  // A window that cannot open drops its warning.
  window->OnCommand(kMessageOkId, DXBN_CLICKED, 0);
  scene->warningWindowOpens = 0;
  manager->Enqueue(u"third", 1);
  // The refused open is recorded once; the warning is then dropped, so the second frame opens
  // nothing, the queue is empty and the held warning id goes back to 0.
  scene->Update(0.1f);
  scene->Update(0.1f);
  EXPECT_EQ(scene->openedWarnings.size(), 3u);
  EXPECT_EQ(manager->GetQueuedCount(), 0u);
  EXPECT_EQ(scene->GetQueuedWarning().id, 0);

  // Stopping the scene closes an open window without confirming it.
  scene->warningWindowOpens = 1;
  manager->Enqueue(u"fourth", 1);
  scene->Update(0.1f);
  ASSERT_TRUE(window->IsLinked());
  // Stopping unlinks the open window, but since it was not confirmed its warning stays queued.
  scene->Stop();
  EXPECT_FALSE(window->IsLinked());
  EXPECT_EQ(manager->GetQueuedCount(), 1u);
}

TEST_F(MainSceneTest, LoopSoundBlocksAreCheckedAgainstTheFile) {
  CSePlayer player;
  scene->GetSoundList().SetPlayer(&player);
  datagen::Bytes file(8, 0);
  // Records with a first field below 6 add a point to that loop (loop 0 gets two, loop 3 one);
  // those with 0x8000 set are one-shot indices, of which only 0 and 1 are kept.
  const DWORD offset = datagen::AppendLoopSoundBlock(
      file, {{0, 1, 2, 3}, {3, 4, 5, 6}, {0, 7, 8, 9}, {0x8000, 0, 0, 0}, {0x8001, 0, 0, 0}, {0x8002, 0, 0, 0}});
  const int n = 6;
  struct Case {
    const char* what;
    std::int32_t offset, count;
    BOOL result;
  };
  // An offset of -1 means the file has no block, whatever the count; an empty block exactly at the
  // file's end is accepted; any part of the range outside the file, or a negative offset or count,
  // fails.
  const Case cases[] = {
      {"none", -1, 5, 1},
      {"whole block", static_cast<std::int32_t>(offset), n, 1},
      {"one record too many", static_cast<std::int32_t>(offset), n + 1, 0},
      {"offset past the end", static_cast<std::int32_t>(file.size()) + 1, 1, 0},
      {"negative offset", -2, 1, 0},
      {"negative count", static_cast<std::int32_t>(offset), -1, 0},
      {"huge count", static_cast<std::int32_t>(offset), 0x7FFFFFFF, 0},
      {"empty at the end", static_cast<std::int32_t>(file.size()), 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scene->LoadLoopSounds({c.offset, c.count}, file.data(), file.size()), c.result) << c.what;
  }
  // The one-shot sounds the table cases loaded are freed first, so the kept count seen below comes
  // from this single load.
  scene->GetSoundList().FreeAllSe();
  ASSERT_TRUE(scene->LoadLoopSounds({static_cast<std::int32_t>(offset), n}, file.data(), file.size()));
  const CSceneSoundList& list = scene->GetSoundList();
  ASSERT_EQ(list.GetLoopCount(), 6);
  EXPECT_EQ(list.GetLoop(0).GetSound(), 2307);
  EXPECT_EQ(list.GetLoop(0).GetPoints().size(), 2u);
  EXPECT_EQ(list.GetLoop(3).GetSound(), 2310);
  EXPECT_EQ(list.GetLoop(3).GetVolume(), 1.0f);
  EXPECT_EQ(list.GetLoop(1).GetSound(), 0xFFFF) << "a loop without points stays unset";
  EXPECT_EQ(list.GetKeptCount(), 2) << "one-shot indices other than 0 and 1 are skipped";

  datagen::Bytes bad;
  const DWORD badOffset = datagen::AppendLoopSoundBlock(bad, {{2, 0, 0, 0}, {6, 0, 0, 0}, {1, 0, 0, 0}});
  // Record 6 is outside 0..5, so loading stops there: loop 2's point stays and record 1 after it
  // is never read.
  EXPECT_FALSE(scene->LoadLoopSounds({static_cast<std::int32_t>(badOffset), 3}, bad.data(), bad.size()))
      << "a loop index outside 0..5 abandons the load";
  EXPECT_EQ(list.GetLoop(2).GetPoints().size(), 1u);
  EXPECT_EQ(list.GetLoop(1).GetSound(), 0xFFFF) << "nothing after the bad record";
  scene->GetSoundList().FreeAllSe();
  scene->GetSoundList().StopLoops();
  scene->GetSoundList().SetPlayer(nullptr);
}

TEST_F(MainSceneTest, PlacedEffectBlocksAreCheckedAgainstTheFile) {
  datagen::Bytes file(4, 0);
  D3DXMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  const DWORD offset =
      datagen::AppendPlacedEffectBlock(file, {{0, identity}, {20, identity}, {21, identity}, {0xFFFFFFFF, identity}});
  struct Case {
    const char* what;
    std::int32_t offset, count;
    BOOL result;
  };
  // Each record is a code and a matrix; codes outside 0..20, here 21 and 0xFFFFFFFF, are skipped,
  // while a count that runs past the file fails.
  const Case cases[] = {
      {"none", -1, 0, 1},
      {"whole block (codes outside 0..20 skipped)", static_cast<std::int32_t>(offset), 4, 1},
      {"matrices cut short", static_cast<std::int32_t>(offset), 5, 0},
      {"offset past the end", static_cast<std::int32_t>(file.size()) + 4, 1, 0},
      {"huge count", static_cast<std::int32_t>(offset), 0x7FFFFFFF, 0},
      {"negative count", static_cast<std::int32_t>(offset), -4, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scene->LoadPlacedEffects({c.offset, c.count}, file.data(), file.size()), c.result) << c.what;
  // A null file fails even for a one-record range at offset 0.
  EXPECT_FALSE(scene->LoadPlacedEffects({0, 1}, nullptr, 0));
}

TEST(MainSceneCursor, ArrowWhileTheTourRunsOrWaitsForItsField) {
  const struct {
    int state, cursor;
  } cases[] = {{0, 1}, {3, 1}, {4, 1}, {5, 0}, {6, 1}, {7, 1}, {8, 0}, {9, 1}, {10, 1}};
  for (const auto& c : cases) EXPECT_EQ(CMainScene::CursorForState(c.state), c.cursor) << c.state;
}

TEST_F(MainSceneTest, ScreenRayAndGroundPickFollowTheCamera) {
  TestCamera* camera = scene->Camera();
  // The eye at (0, 100, -100) looks at the origin along (0, -1, 1) / sqrt 2, so the screen
  // centre's ray points there too.
  camera->SetEyeTarget(D3DXVECTOR4(0, 100, -100, 1), D3DXVECTOR4(0, 0, 0, 1));
  const POINT centre{400, 300};
  D3DXVECTOR4 nearPoint, farPoint, ground;
  ASSERT_TRUE(scene->GetScreenRay(centre, &nearPoint, &farPoint));
  const float n = camera->GetNear(), f = camera->GetFar();
  const float s = 1.0f / std::sqrt(2.0f);
  // The near point lies n along that direction from the eye, at y = 100 - n / sqrt 2 and z = -100
  // + n / sqrt 2; tolerances scale with the distance.
  EXPECT_NEAR(nearPoint.y, 100 - s * n, 1e-2f * n + 1e-3f);
  EXPECT_NEAR(nearPoint.z, -100 + s * n, 1e-2f * n + 1e-3f);
  EXPECT_NEAR(farPoint.y, 100 - s * f, 1e-2f * f);
  EXPECT_NEAR(farPoint.x, 0.0f, 1e-2f * f);
  EXPECT_EQ(nearPoint.w, camera->GetEye().w);
  // The centre ray meets the y = 0 plane at the origin, which is the look-at target.
  ASSERT_TRUE(scene->PickGroundPlane(centre, &ground));
  EXPECT_NEAR(ground.x, 0.0f, 0.5f);
  EXPECT_NEAR(ground.y, 0.0f, 0.5f);
  EXPECT_NEAR(ground.z, 0.0f, 0.5f);

  TestScene cameraless;
  delete cameraless.Camera();
  cameraless.ClearCameraForTest();
  // With no camera the ground pick and the screen ray both fail.
  EXPECT_FALSE(cameraless.PickGroundPlane(centre, &ground));
  EXPECT_FALSE(cameraless.GetScreenRay(centre, &nearPoint, &farPoint));
}

TEST_F(MainSceneTest, ThreeDPassSetsItsStatesOrClearsWhileFadedOut) {
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device(&direct3D);
  DWORD error = 0;
  ASSERT_TRUE(device.Create(nullptr, nullptr, nullptr, &error));
  d3d9::RecordingDevice* recorder = direct3D.LastDevice();
  ASSERT_NE(recorder, nullptr);
  // The sampler's LOD bias takes the bit pattern of -1.0f as a DWORD, so the expected text is that
  // integer.
  const std::string bias = std::to_string(std::bit_cast<DWORD>(-1.0f));
  for (BOOL fadedOut : {1, 0}) {
    fade.fadedOut = fadedOut;
    recorder->ClearCalls();
    EXPECT_TRUE(scene->Render3D(&device));
    const auto clears = recorder->CallsOf("Clear");
    ASSERT_EQ(clears.size(), 1u) << fadedOut;
    // Flags 7 are target, depth and stencil together, cleared to colour 0, depth 1 and stencil 0,
    // whether faded out or not.
    EXPECT_EQ(clears[0], "Clear(0, null, 7, 0, 1, 0)");
    int biased = 0;
    for (const std::string& call : recorder->CallsOf("SetSamplerState"))
      biased += call.find(", " + std::to_string(D3DSAMP_MIPMAPLODBIAS) + ", " + bias + ")") != std::string::npos;
    // Faded out, the pass only clears; otherwise eight sampler stages get the bias and culling is
    // turned off.
    EXPECT_EQ(biased, fadedOut ? 0 : 8) << "every sampler gets the LOD bias -1";
    EXPECT_EQ(device.GetStateBlock().cullMode == D3DCULL_NONE, !fadedOut);
  }
  device.Close();
}

// While its warning shows, a scene draws black behind it and nothing of
// its own 3-D pass, whatever its own clear would draw (a land scene that
// could not be made clears to its bright haze).
TEST_F(MainSceneTest, TheWarningShowsOnBlack) {
  class HazeScene : public TestScene {
   public:
    void Clear(CDX3DDevice* device) override {
      if (device) device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFFF0F0F0, 1.0f, 0);
    }
  };
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device(&direct3D);
  DWORD error = 0;
  ASSERT_TRUE(device.Create(nullptr, nullptr, nullptr, &error));
  d3d9::RecordingDevice* recorder = direct3D.LastDevice();
  ASSERT_NE(recorder, nullptr);
  fade.fadedOut = 0;
  HazeScene haze;
  haze.SetState(CBaseScene::kWarningShowing);
  recorder->ClearCalls();
  // In kWarningShowing, Render issues the black clear instead of the override's bright one and
  // never reaches the 3-D pass.
  EXPECT_TRUE(haze.Render(&device));
  const auto clears = recorder->CallsOf("Clear");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0], "Clear(0, null, 7, 0, 1, 0)");
  EXPECT_TRUE(recorder->CallsOf("SetSamplerState").empty()) << "no 3-D pass";
  device.Close();
}

TEST_F(MainSceneTest, CreateTakesOverTheDeviceAndStartsBothEffectManagers) {
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device(&direct3D);
  DWORD error = 0;
  ASSERT_TRUE(device.Create(nullptr, nullptr, nullptr, &error));
  // Light 0 is on before Create so that the light-mask check shows Create turned it off.
  device.LightEnable(0, TRUE);
  auto* created = new TestScene;
  ASSERT_TRUE(created->Create(&device, nullptr, 0));
  EXPECT_FALSE(created->IsCreated()) << "not drawn before its characters are stepped";
  // Create sets the device's own frame clear to 0 and installs the scene's camera.
  EXPECT_EQ(device.FrameClearFlags(), 0u) << "the scene clears for itself";
  EXPECT_EQ(device.GetCamera(), static_cast<CCamera*>(created->Camera()));
  EXPECT_EQ(device.GetLightEnableMask(), 0u);
  EXPECT_GT(created->GetEffectManager().GetDrawList().GetBucketCount(), 0u);
  EXPECT_GT(created->GetFoamEffectManager().GetDrawList().GetBucketCount(), 0u);
  created->Destroy();
  // With a null device Create fails before the effect managers start.
  EXPECT_FALSE(scene->Create(nullptr, nullptr, 0)) << "without a device the effect managers cannot start";
  device.Close();
}

// The texture-set ids each effect manager asked for.
std::set<DWORD> g_mainAsked, g_foamAsked;
C3DResource* MainGetter(int kind, DWORD id) {
  if (kind == 0) g_mainAsked.insert(id);
  return nullptr;
}
C3DResource* FoamGetter(int kind, DWORD id) {
  if (kind == 0) g_foamAsked.insert(id);
  return nullptr;
}
// Effects whose table entry has 0xFFFF in either half of resourceIds use no texture set and are
// left out; others map their upper half onto kTextureSetResourceBase.
std::set<DWORD> TextureSetsOf(std::initializer_list<int> effects) {
  std::set<DWORD> ids;
  for (int effect : effects) {
    SEffectTableEntry entry{};
    if (GetEffectTableEntry(effect, &entry) && (entry.resourceIds >> 16) != 0xFFFF &&
        (entry.resourceIds & 0xFFFF) != 0xFFFF)
      ids.insert(CEffectManager::kTextureSetResourceBase | (entry.resourceIds >> 16));
  }
  return ids;
}

TEST_F(MainSceneTest, PlacedFoamEffectsGoToTheFoamManagerWhileBeachWavesAreOn) {
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device(&direct3D);
  DWORD error = 0;
  ASSERT_TRUE(device.Create(nullptr, nullptr, nullptr, &error));
  auto* created = new TestScene;
  ASSERT_TRUE(created->Create(&device, nullptr, 0));
  created->GetEffectManager().SetResourceGetter(&MainGetter);
  created->GetFoamEffectManager().SetResourceGetter(&FoamGetter);
  D3DXMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  // Codes 5 and 6 are the foam effects 6 and 7, code 2 effect 3; 21 is
  // skipped.
  datagen::Bytes file;
  const DWORD offset =
      datagen::AppendPlacedEffectBlock(file, {{5, identity}, {6, identity}, {2, identity}, {21, identity}});
  const SRenderSettings saved = GetRenderSettings().GetEffective();
  const std::set<DWORD> foam = TextureSetsOf({6, 7});
  const std::set<DWORD> other = TextureSetsOf({3});
  ASSERT_FALSE(foam.empty());
  ASSERT_FALSE(other.empty());
  // With oceanWave on, the foam effects' sets are asked only by the foam manager and effect 3's by
  // the main one; with it off the main manager asks for every set and the foam manager for none.
  for (int wave : {1, 0}) {
    GetRenderSettings().GetEffective().oceanWave = wave;
    g_mainAsked.clear();
    g_foamAsked.clear();
    EXPECT_TRUE(created->LoadPlacedEffects({static_cast<std::int32_t>(offset), 4}, file.data(), file.size()));
    std::set<DWORD> all = foam;
    all.insert(other.begin(), other.end());
    EXPECT_EQ(g_foamAsked, wave ? foam : std::set<DWORD>{}) << wave;
    EXPECT_EQ(g_mainAsked, wave ? other : all) << wave;
  }
  // The effective render settings are global, so they are put back before the scene is destroyed.
  GetRenderSettings().GetEffective() = saved;
  created->Destroy();
  device.Close();
}

// The surface-effect pass clears the target to transparent black and draws
// the foam manager with its blend mode 0 turned into "add over, covering";
// each update lights both managers' particles with the scene's sun.
TEST_F(MainSceneTest, SurfaceEffectsDrawTheFoamManagerAndTheSunLightsBothManagers) {
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device(&direct3D);
  DWORD error = 0;
  ASSERT_TRUE(device.Create(nullptr, nullptr, nullptr, &error));
  d3d9::RecordingDevice* recorder = direct3D.LastDevice();
  ASSERT_NE(recorder, nullptr);
  auto* created = new TestScene;
  ASSERT_TRUE(created->Create(&device, nullptr, 0));
  CEffectDevice& foam = created->GetFoamEffectManager().GetEffectDevice();
  // The foam manager's mode 0 is read before the pass so the test can show the pass changed it.
  const auto before = foam.GetBlendModeEntry(0);
  EXPECT_NE(before.source, DWORD(D3DBLEND_ONE)) << "the default mode 0 is not the foam's";
  recorder->ClearCalls();
  created->RenderSurfaceEffects(&device);
  const auto clears = recorder->CallsOf("Clear");
  ASSERT_EQ(clears.size(), 1u);
  // Flag 1 clears only the target, to colour 0, transparent black.
  EXPECT_EQ(clears[0], "Clear(0, null, 1, 0, 1, 0)");
  const auto entry = foam.GetBlendModeEntry(0);
  EXPECT_EQ(entry.op, DWORD(D3DBLENDOP_ADD));
  EXPECT_EQ(entry.source, DWORD(D3DBLEND_ONE));
  EXPECT_EQ(entry.destination, DWORD(D3DBLEND_INVSRCALPHA));
  EXPECT_EQ(created->GetEffectManager().GetEffectDevice().GetBlendModeEntry(0).source, before.source)
      << "the scene's own manager keeps its mode 0";

  // One update copies the sun's colour into both managers' effect devices.
  created->UpdateSceneObjects(0.1f);
  const CParallelLight* sun = created->GetSunLight();
  ASSERT_NE(sun, nullptr);
  for (CEffectManager* manager : {&created->GetEffectManager(), &created->GetFoamEffectManager()}) {
    const D3DXVECTOR4& colour = manager->GetEffectDevice().GetLightColor();
    EXPECT_FLOAT_EQ(colour.x, sun->GetColor().r);
    EXPECT_FLOAT_EQ(colour.y, sun->GetColor().g);
    EXPECT_FLOAT_EQ(colour.z, sun->GetColor().b);
  }
  created->Destroy();
  device.Close();
}

TEST_F(MainSceneTest, RenderDrawsNothingWhileFadedOut) {
  fade.fadedOut = 1;
  // While faded out, Render returns TRUE even with a null device, and the scene camera stays the
  // current camera.
  EXPECT_TRUE(scene->Render(nullptr));
  EXPECT_EQ(scene->GetCamera(), scene->GetSceneCamera());
  EXPECT_EQ(scene->GetCamera(), static_cast<CCamera*>(scene->Camera()));
}

// The start of play makes the field's seagulls, every frame flies them and
// the scene's stop lets them go.
TEST_F(MainSceneTest, PlayStartsTheFieldsSeagullsAndTheStopReleasesThem) {
  CQSMap& map = GetGameCore()->GetMap();
  // The map belongs to the global game core, so it is cleared here and again at the end, and the
  // play time is reset, so no later test sees field 77.
  map.Clear();
  datagen::MapFieldDef harbour;
  harbour.name = u"H";
  harbour.id = 77;
  harbour.kind = 1;
  datagen::Bytes fields;
  ASSERT_TRUE(datagen::BuildMapFieldContent({harbour}, fields));
  CMemPack stream(fields.data(), static_cast<DWORD>(fields.size()));
  ASSERT_TRUE(map.Load(stream));
  // One closed path of five points, starting and ending at (0, 500, 0); its second point is at x
  // 1000, z 0.
  map.Find(77)->seagullPaths = {
      {{0, 500, 0, 1}, {1000, 500, 0, 1}, {1000, 500, 750, 1}, {0, 500, 750, 1}, {0, 500, 0, 1}}};
  ASSERT_TRUE(map.SelectField(77));
  // No gulls exist before play starts; RunToPlay's start of play makes one per path of the
  // selected field.
  EXPECT_EQ(scene->GetSeagulls().GetList().GetCount(), 0u);
  RunToPlay();
  ASSERT_EQ(scene->GetSeagulls().GetList().GetCount(), 1u);
  auto* gull = static_cast<CQSChildSeagull*>(scene->GetSeagulls().GetList().GetAt(0));
  GetGameCore()->GetMyCharacter()->GetClock().SetPlayTime(2857);  // the second corner
  scene->Update(0.1f);
  EXPECT_NEAR(gull->GetWorldMatrix()._41, 1000.0f, 1.0f);
  EXPECT_NEAR(gull->GetWorldMatrix()._43, 0.0f, 1.0f);
  // Stop releases every gull; Start(0) then leaves the scene started again for TearDown's Stop.
  scene->Stop();
  EXPECT_EQ(scene->GetSeagulls().GetList().GetCount(), 0u);
  scene->Start(0);
  GetGameCore()->GetMyCharacter()->GetClock().SetPlayTime(0);
  map.Clear();
}

}  // namespace
