// A stand-in of the sound streaming library for the music player's tests:
// the same 24 entries by ordinal (or only the first 19), answering at once
// and logging every call; the test moves the streams on (a queued play
// starts, a fade ends) and the fake tells the player through its callback.
// The test reaches the fake's state through FakeSndStrGetControl, exported
// by name.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sndstr/SndStrLibrary.h"

struct FakeSndStrStream {
  void* block = nullptr;
  bool open = false;
  DWORD status = 0;
  SndStrCallback callback = nullptr;
  LPVOID user = nullptr;
  DWORD eventMask = 0x03;
  DWORD bufferFlags = 0;
  BOOL mute = FALSE;
  float master = 1.0f;
  float volume = 1.0f;
  int loops = 0;
  bool stopping = false;
};

struct FakeSndStrControl {
  std::mutex mutex;
  std::condition_variable changed;
  DWORD version = 0x102;
  std::vector<std::string> log;
  std::vector<FakeSndStrStream> streams;
  // While set, a Play call waits inside the library until it is cleared.
  bool holdPlay = false;
  bool inPlay = false;

  void Reset(DWORD newVersion) {
    std::lock_guard lock(mutex);
    version = newVersion;
    log.clear();
    streams.clear();
    holdPlay = false;
    inPlay = false;
  }

  // Waits (bounded) until `done` holds under the lock.
  bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), done);
  }
  bool WaitForLog(const std::string& entry, int ms = 10000) {
    return WaitUntil([&] { return HasLocked(entry); }, ms);
  }
  bool Has(const std::string& entry) {
    std::lock_guard lock(mutex);
    return HasLocked(entry);
  }
  bool HasLocked(const std::string& entry) const {
    for (const std::string& line : log)
      if (line == entry) return true;
    return false;
  }
  int CountPrefix(const std::string& prefix) {
    std::lock_guard lock(mutex);
    return CountLocked(prefix);
  }
  int CountLocked(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : log) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // Waits until `prefix` begins `n` entries of the log.
  bool WaitForCount(const std::string& prefix, int n, int ms = 10000) {
    return WaitUntil([&] { return CountLocked(prefix) >= n; }, ms);
  }

  // The queued (paused) play of stream `i` has started: the fake tells the
  // player.
  void StartQueued(int i) {
    Change(
        i, [](FakeSndStrStream& s) { s.status &= ~sndstr::kStatusNotStarted; }, 0x01);
  }
  // The fade of stream `i` has ended; a stop with a fade ends the play.
  void EndFade(int i) {
    Change(
        i,
        [](FakeSndStrStream& s) {
          s.status &= ~sndstr::kStatusFading;
          if (s.stopping) s.status = 0;
          s.stopping = false;
        },
        sndstr::kNotifyFadeDone);
  }

  void Change(int i, const std::function<void(FakeSndStrStream&)>& change, DWORD events) {
    SndStrCallback callback = nullptr;
    LPVOID user = nullptr;
    {
      std::lock_guard lock(mutex);
      if (i < 0 || i >= static_cast<int>(streams.size())) return;
      change(streams[i]);
      callback = streams[i].callback;
      user = streams[i].user;
    }
    if (callback) callback(user, events);
  }
};

extern "C" {
typedef FakeSndStrControl* (*FakeSndStrGetControlFn)();
}
