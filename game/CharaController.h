// Character controllers: what sits between a character's movement commands
// and the player's input. The land controller throttles movement commands to
// one per half second, makes a player who walks for more than a second run,
// stops a running walk before behaviour and emotion changes, and turns and
// zooms the land camera from the keyboard while the user steers it.
#pragma once

#include "app/TourWorld.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

class CQSCharacter;

class CCharaController {
 public:
  explicit CCharaController(CQSCharacter* character) : m_character(character) {}
  virtual ~CCharaController() = default;
  CCharaController(const CCharaController&) = delete;
  CCharaController& operator=(const CCharaController&) = delete;

  // 0: the controller takes the character's own commands (the land one).
  virtual int GetType() const = 0;
  virtual void Init() {}
  virtual void Update(float /*dt*/, int /*inputEnabled*/) {}
  virtual void Event4(int, int, int, int) {}
  virtual void Event5(int, int, int, int) {}
  virtual void Event6(int, int, int, int) {}
  virtual void Input(int, int, int, void* /*scene*/) {}
  virtual void Command(int) {}
  virtual BOOL Touch() { return 0; }

  CQSCharacter* GetCharacter() const { return m_character; }

 protected:
  CQSCharacter* m_character;
};

class CCharaControllerLand : public CCharaController, public ITourLandController {
 public:
  static constexpr DWORD kCommandInterval = 500;
  static constexpr DWORD kTouchInterval = 1000;
  static constexpr float kRunAfter = 1.0f;

  explicit CCharaControllerLand(CQSCharacter* character) : CCharaController(character) {}

  int GetType() const override { return 0; }
  void Init() override;
  // Advances the walk timer (the character runs after a second of walking),
  // reads the camera keys with input enabled (else stops the timer), then
  // IsReady.
  void Update(float dt, int inputEnabled) override;
  // Refreshes the issue time when it is more than a second old; 1.
  BOOL Touch() override;

  // A movement command: busy when it comes less than 500 ms after the last
  // accepted one, else accepted now. Times are wrap-safe tick differences.
  void SetCommand();
  // 1 when not busy (a busy controller clears once 500 ms have passed).
  BOOL IsReady();
  BOOL StopWalkTimer();
  BOOL SetEmotion(int emotion);
  BOOL SetBehaviour(int behaviour);
  // Hands the character a walk to `position` facing `direction` (normalised
  // here) at walk speed, then counts a command and starts the walk timer.
  void TurnTowards(const D3DXVECTOR4& position, const D3DXVECTOR4& direction, int walkFlag);
  // The tour's walk along a spline hands each point here.
  void FollowSplinePoint(const D3DXVECTOR4& position, const D3DXVECTOR4& direction, int flag) override {
    TurnTowards(position, direction, flag);
  }

  BOOL IsBusy() const { return m_busy; }
  float GetWalkTimer() const { return m_walkTimer; }
  DWORD GetIssueTime() const { return m_issueTime; }
  DWORD GetAcceptTime() const { return m_acceptTime; }

  // The camera bits that the held keys give (turn left 1, right 2, up 4,
  // down 8, zoom in 0x10, out 0x20), from the key map and the game
  // parameter flags.
  static int ReadCameraKeys();

 private:
  void UpdateCamera(float dt);

  DWORD m_issueTime = 0;
  BOOL m_busy = 0;
  DWORD m_acceptTime = 0;
  float m_walkTimer = -1.0f;
};
