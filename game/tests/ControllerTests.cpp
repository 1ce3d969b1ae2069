/*
 * Exercises the player's land controller with a manual 32-bit tick clock set 0x100 ticks before it
 * wraps. The tests cover command throttling and the issue-time refresh across the wrap, a walk
 * that becomes a run, behaviour and emotion changes that stop it, and camera turning and zoom from
 * the key table. The fixture builds a fake ground, makes character 1 ready at (200, 0, 200) with a
 * land controller, and deletes that controller before the base fixture tears down.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/KeyStates.h"
#include "app/SceneCamera.h"
#include "game/CharaController.h"
#include "game/tests/GameTestSupport.h"
#include "platform/mfc/Mfc.h"
#include "platform/win32/UserState.h"
#include "platform/win32/Win32.h"

namespace {

using gametest::GameCoreTest;

// Keeps its eye 2000 from the target and never moves itself, so the angle and distance changes
// below come from the controller alone.
class TestCamera : public CSceneCamera {
 public:
  TestCamera() : CSceneCamera(nullptr) {
    m_eye = D3DXVECTOR4(0, 0, 2000, 1);
    m_target = D3DXVECTOR4(0, 0, 0, 1);
    m_distance = 2000.0f;
  }
  void Update(float) override {}
  float GetMinDistance() const override { return 100.0f; }
};

class ControllerTest : public GameCoreTest {
 protected:
  void SetUp() override {
    GameCoreTest::SetUp();
    scene.BuildGround(20, 20);
    me = core->GetOrCreateCharacter(1);
    me->MarkReadyBaseInfo();
    me->MarkReadyPosition();
    me->SetPositionAndDirection(D3DXVECTOR4(200, 0, 200, 1), D3DXVECTOR4(0, 0, 1, 0));
    me->CreateController(1);
    land = me->GetLandController();
    ASSERT_NE(land, nullptr);
  }
  void TearDown() override {
    me->DeleteController();
    GameCoreTest::TearDown();
  }

  // The clock sits just before the 32-bit wrap.
  win32::ManualTickSource clock{0xFFFFFF00u};
  // Declared after clock, so it is built after the clock it points at and destroyed before it.
  win32::ScopedTickSource scopedClock{&clock};
  gametest::FakeScene scene;
  gametest::FakeTour tour;
  CQSCharacter* me = nullptr;
  CCharaControllerLand* land = nullptr;
};

// Commands are spaced by 500 ticks, counted through the wrap. From 0xFFFFFF00 the clock reads 0x2C
// at +300, the controller is still not ready at +499 and is ready at +500. The next accepted
// command has the time 0xFFFFFF00 + 500.
TEST_F(ControllerTest, CommandsAreThrottledAcrossTheClockWrap) {
  land->SetCommand();
  EXPECT_FALSE(land->IsBusy());
  EXPECT_EQ(land->GetAcceptTime(), 0xFFFFFF00u);
  clock.Advance(300);  // wraps past zero
  land->SetCommand();
  EXPECT_TRUE(land->IsBusy());
  EXPECT_FALSE(land->IsReady());
  clock.Advance(199);
  EXPECT_FALSE(land->IsReady());
  clock.Advance(1);
  EXPECT_TRUE(land->IsReady());
  EXPECT_EQ(land->GetIssueTime(), 0xFFFFFF00u);
  land->SetCommand();
  EXPECT_FALSE(land->IsBusy());
  EXPECT_EQ(land->GetAcceptTime(), 0xFFFFFF00u + 500u);

  // Touch refreshes an issue time older than a second, also across the wrap.
  const DWORD issued = land->GetIssueTime();
  // After 1000 ticks Touch leaves the issue time alone; at 1001 it sets the issue time to the
  // clock.
  clock.Advance(1000);
  land->Touch();
  EXPECT_EQ(land->GetIssueTime(), issued);
  clock.Advance(1);
  land->Touch();
  EXPECT_EQ(land->GetIssueTime(), clock.Now());
}

TEST_F(ControllerTest, AWalkOfMoreThanASecondTurnsIntoARun) {
  land->TurnTowards(D3DXVECTOR4(6000, 0, 6000, 1), D3DXVECTOR4(0, 0, 1, 0), 1);
  ASSERT_TRUE(me->IsMoving());
  EXPECT_FLOAT_EQ(me->GetCurrentSpeed(), 400.0f);
  EXPECT_GE(land->GetWalkTimer(), 0.0f);
  // After 0.6 seconds of walking the target speed is still 400; after 1.2 seconds it is 560.
  for (int i = 0; i < 6; ++i) {
    me->UpdateController(0.1f, 1);
    me->Update(0.1f);
  }
  EXPECT_FLOAT_EQ(me->GetTargetSpeed(), 400.0f);
  for (int i = 0; i < 6; ++i) {
    me->UpdateController(0.1f, 1);
    me->Update(0.1f);
  }
  EXPECT_FLOAT_EQ(me->GetTargetSpeed(), 560.0f);
  // Input switched off stops the timer; stopping the walk stops the player.
  me->UpdateController(0.1f, 0);
  EXPECT_EQ(land->GetWalkTimer(), -1.0f);
  me->StopControllerWalk();
  EXPECT_FALSE(me->IsMoving());
  EXPECT_EQ(me->GetCurrentSpeed(), 0.0f);

  // Behaviour and emotion changes stop a walk first.
  land->TurnTowards(D3DXVECTOR4(6000, 0, 6000, 1), D3DXVECTOR4(0, 0, 1, 0), 1);
  EXPECT_TRUE(me->SetEmotionChecked(3));
  EXPECT_FALSE(me->IsMoving());
  EXPECT_EQ(me->GetRequestedEmotion(), 3);
  land->TurnTowards(D3DXVECTOR4(6000, 0, 6000, 1), D3DXVECTOR4(0, 0, 1, 0), 1);
  EXPECT_TRUE(me->SetBehaviourChecked(4));
  EXPECT_FALSE(me->IsMoving());
  EXPECT_EQ(me->GetBehaviour(), 4);
  // With condition 12, SetBehaviourChecked refuses the change, so behaviour 4 stays.
  me->AddCondition(12);
  EXPECT_FALSE(me->SetBehaviourChecked(5));
  EXPECT_EQ(me->GetBehaviour(), 4);
}

TEST_F(ControllerTest, CameraKeysTurnAndZoom) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "GameControllerTest";
  // The injected keys go to this focused popup window, and each key call pumps the queue so the
  // key is handled before the next check.
  RegisterClassExA(&wc);
  HWND window =
      CreateWindowExA(0, "GameControllerTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(InitKeyTable());
  CWinApp app("Controller Test");
  CWnd main;
  ASSERT_TRUE(main.Attach(window));
  app.m_pMainWnd = &main;
  SetFocus(window);
  auto key = [&](UINT vk, bool down) {
    win32::user::InjectKey(vk, down, 0, false);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  };
  TestCamera camera;
  scene.camera = &camera;

  // Ctrl with key kinds 0 and 2: left and up at 60 degrees a second.
  key(VK_CONTROL, true);
  RecordKeyDown(GetKeyKindCode(0));
  RecordKeyDown(GetKeyKindCode(2));
  // Kinds 0 and 2 read as 1 | 4; with the game-parameter flags 8192 and 4096 set, they read as 2 |
  // 8.
  EXPECT_EQ(CCharaControllerLand::ReadCameraKeys(), 1 | 4);
  GetGameParameter()->SetFlag(8192 | 4096, 1);
  EXPECT_EQ(CCharaControllerLand::ReadCameraKeys(), 2 | 8);
  GetGameParameter()->SetFlag(8192 | 4096, 0);
  land->Update(0.5f, 1);
  // 0.5 s at 60 degrees a second, in radians, is about 0.5236.
  const float step = 0.5f * 60.0f * 0.017453292f;
  EXPECT_NEAR(camera.GetAngles().x, step, 1e-5f);
  EXPECT_NEAR(camera.GetAngles().y, step, 1e-5f);
  // Without the tour's user camera the keys do nothing.
  tour.userControl = 0;
  land->Update(0.5f, 1);
  EXPECT_NEAR(camera.GetAngles().y, step, 1e-5f);
  tour.userControl = 1;

  // Without Ctrl: key kind 11 zooms in by dt x the eye distance.
  key(VK_CONTROL, false);
  // Clears the recorded keys and rebuilds the table so only kind 11 is down.
  ClearKeyMaps();
  ASSERT_TRUE(InitKeyTable());
  RecordKeyDown(GetKeyKindCode(11));
  EXPECT_EQ(CCharaControllerLand::ReadCameraKeys(), 0x20);
  land->Update(0.25f, 1);
  // 2000 - 0.25 x 2000 = 1500.
  EXPECT_NEAR(camera.GetDistance(), 1500.0f, 1e-3f);

  ClearKeyMaps();
  // The main window pointer and the CWnd are let go before the window is destroyed.
  app.m_pMainWnd = nullptr;
  main.Detach();
  DestroyWindow(window);
}

}  // namespace
