// What the application tests share: a private profile and mutex folder for
// the whole test program, temporary folders, and recording stand-ins of the
// frame services.
#pragma once

#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/FrameServices.h"

namespace apptest {

// A temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// A name no other test of this run uses.
std::string UniqueName(const char* stem);

// Waits for the process to end, at most `limit`; a process still running
// then is killed. Answers its exit code, -1 when it did not end normally
// and -2 when it had to be killed.
int WaitForExit(pid_t pid, std::chrono::milliseconds limit);

// In a child between fork and exec: the run ends with the test program
// whose process is `parent`, however that ends (a crash, or CTest ending it
// at its time limit), so that no run outlives the test that started it.
// Inline, for test programs that link none of this support.
inline void EndWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
}

// The processes a test started. A failed assertion returns from the test
// before it has waited on every one of them: each process still in the set
// when the set goes is asked to end (SIGTERM), killed when it has not ended
// within `grace`, and reaped, so that no run outlives its test.
class ChildProcesses {
 public:
  explicit ChildProcesses(std::chrono::milliseconds grace = std::chrono::seconds(20)) : m_grace(grace) {}
  ~ChildProcesses() { EndAll(); }
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;
  // Takes `pid` into the set (a pid not above 0, a failed start, is not
  // kept); answers it.
  pid_t Add(pid_t pid);
  // WaitForExit for a process of the set, which leaves the set.
  int WaitForExit(pid_t pid, std::chrono::milliseconds limit);
  // Whether the process has ended; an ended process is reaped, leaves the
  // set and its exit code (as WaitForExit answers it) goes to `status`.
  bool HasEnded(pid_t pid, int* status = nullptr);
  // Ends and reaps every process still in the set.
  void EndAll();
  size_t Count() const { return m_pids.size(); }

 private:
  void Forget(pid_t pid);
  std::chrono::milliseconds m_grace;
  std::vector<pid_t> m_pids;
};

// Installs services for a scope and removes them afterwards.
class ScopedServices {
 public:
  explicit ScopedServices(const SFrameServices& services) : m_saved(GetFrameServices()) {
    GetFrameServices() = services;
  }
  ~ScopedServices() { GetFrameServices() = m_saved; }

 private:
  SFrameServices m_saved;
};

// A fade whose completion the test decides.
class FakeFade : public IScreenFadeService {
 public:
  void Update(float dt) override {
    updates.push_back(dt);
    if (log) log->push_back("fade");
  }
  void Render() override {}
  void StartFadeIn() override {
    ++fadeInStarts;
    fadingIn = !fadedIn;
    fadedOut = FALSE;
  }
  void StartFadeOut() override { ++fadeOutStarts; }
  BOOL IsFadingIn() const override { return fadingIn; }
  BOOL IsFadedIn() const override { return fadedIn; }
  BOOL IsFadedOut() const override { return fadedOut; }
  void SetFadedIn() override {
    ++setFadedIn;
    fadedIn = TRUE;
  }
  void SetFadedOut() override {
    ++setFadedOut;
    fadedOut = TRUE;
    fadedIn = FALSE;
  }

  BOOL fadingIn = FALSE, fadedIn = FALSE, fadedOut = FALSE;
  int fadeInStarts = 0, fadeOutStarts = 0, setFadedIn = 0, setFadedOut = 0;
  std::vector<float> updates;
  std::vector<std::string>* log = nullptr;
};

class FakeWarnings : public IWarningService {
 public:
  void ShowWarning(const std::u16string& text) override { shownWarnings.push_back(text); }
  BOOL TakeNextWarning(SWarningMessage& warning) override {
    if (queued.empty()) return FALSE;
    warning = queued.front();
    queued.erase(queued.begin());
    return TRUE;
  }
  void ClearWarnings() override { ++clears; }
  BOOL OpenWarningWindow(const SWarningMessage& warning, std::function<void()> closed) override {
    ++opens;
    shown = warning.text;
    if (!windowOpens) return FALSE;
    onClosed = std::move(closed);
    return TRUE;
  }
  void CloseWarningWindow() override { ++closes; }

  std::vector<SWarningMessage> queued;
  BOOL windowOpens = TRUE;
  int opens = 0, closes = 0, clears = 0;
  std::u16string shown;
  std::vector<std::u16string> shownWarnings;
  std::function<void()> onClosed;
};

class FakeGame : public IGameService {
 public:
  void RemoveAllCharacters() override { ++removals; }
  void PreparePlayerForCurrentPart() override { ++preparations; }
  BOOL EnterField() override { return fieldEntered; }
  BOOL IsCurrentFieldOpenSea() const override { return openSea; }
  BOOL InitShipData() override { return shipDataLoads; }
  BOOL InitData() override {
    ++dataLoads;
    return dataLoads > dataFailAfter ? FALSE : TRUE;
  }
  void ReleaseData() override { ++dataReleases; }

  int dataLoads = 0, dataReleases = 0, dataFailAfter = 1 << 30;
  int removals = 0, preparations = 0;
  BOOL fieldEntered = FALSE, openSea = FALSE;
  BOOL shipDataLoads = TRUE;
};

// The tour as the frame and the scenes call it; the session reads answer a
// part-0 start without records.
class FakeTour : public ITourService {
 public:
  void ResetTour() override {
    ++tourResets;
    if (log) log->push_back("tour reset");
  }
  void SubmitPreloadList() override { ++preloadSubmissions; }
  BOOL IsPreloaderBusy() const override {
    ++busyQueries;
    return preloaderBusy;
  }
  BOOL LoadPreloadList() override {
    ++preloadLoads;
    if (log) log->push_back("tour load");
    return TRUE;
  }
  void ReleasePreloaded() override {
    ++preloadReleases;
    if (log) log->push_back("tour release");
  }
  int GetCurrentPart() const override { return 0; }
  D3DXVECTOR4 GetStartPosition() const override { return D3DXVECTOR4(0, 0, 0, 1); }
  int GetStartDirection() const override { return 0; }
  int GetNpcCount() const override { return 0; }
  const SNpcPlacement* NextNpcPlacement() override { return nullptr; }
  const SCharaLookRecord* NextNpcLook() override { return nullptr; }
  const SShipLookRecord* NextNpcShip() override { return nullptr; }
  const SCharaLookRecord* GetPlayerLook() const override { return nullptr; }
  const SShipLookRecord* GetPlayerShip() const override { return nullptr; }
  void StepWeatherSchedule(float) override {}
  void NoteSceneLoad() override {}
  void AddController(int) override {}
  int GetCameraReference(int*, D3DXVECTOR4*) override { return 0; }
  int GetUserControl() const override { return 0; }
  int GetFollowCamera() const override { return 0; }

  int tourResets = 0, preloadSubmissions = 0, preloadLoads = 0, preloadReleases = 0;
  mutable int busyQueries = 0;
  BOOL preloaderBusy = FALSE;
  std::vector<std::string>* log = nullptr;
};

class FakeStartWindow : public IStartWindowService {
 public:
  BOOL Create(const RECT& rect) override {
    ++creates;
    created = rect;
    open = canCreate;
    if (open) result = kNone;
    return canCreate;
  }
  void Show() override { ++shows; }
  void Close() override {
    ++closes;
    open = FALSE;
  }
  BOOL IsOpen() const override { return open; }
  int GetResult() const override { return result; }
  BOOL OpenOptions(int mode) override {
    optionsMode = mode;
    optionsOpen = optionsCanOpen;
    return optionsCanOpen;
  }
  BOOL IsOptionsOpen() const override { return optionsOpen; }
  int GetOptionsDecision() const override { return decision; }
  void CloseOptions() override { optionsOpen = FALSE; }

  BOOL canCreate = TRUE, open = FALSE, optionsCanOpen = TRUE, optionsOpen = FALSE;
  int creates = 0, shows = 0, closes = 0, result = kNone, optionsMode = -1, decision = 0;
  RECT created{};
};

}  // namespace apptest
