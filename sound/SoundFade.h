// SSoundFade: the linear fade of the sound code (the master fade, the effect
// player's switch and all-effects fades, its loop channels' level fades),
// stepped by the millisecond tick count.
#pragma once

#include "platform/win32/Win32Types.h"

struct SSoundFade {
  DWORD duration = 0;  // milliseconds; 0: no fade runs
  DWORD startTick = 0;
  float from = 0.0f;
  float to = 0.0f;
  float current = 0.0f;
  BOOL held = FALSE;

  // Starts a fade from the current value to `target` over `ms` (at once for
  // 0) at tick `now`.
  void Start(float target, DWORD ms, DWORD now) {
    held = TRUE;
    duration = ms;
    from = current;
    to = target;
    current = ms != 0 ? from : target;
    held = FALSE;
    startTick = now;
  }

  // Advances the fade to tick `now`; TRUE when the value changed. The
  // elapsed time is an unsigned difference, so the tick counter's wrap is
  // harmless.
  BOOL Step(DWORD now) {
    if (held || duration == 0) return FALSE;
    const DWORD elapsed = now - startTick;
    float value;
    if (elapsed < duration) {
      value = from + (to - from) * static_cast<float>(elapsed) / static_cast<float>(duration);
    } else {
      value = to;
      duration = 0;
    }
    if (value == current) return FALSE;
    current = value;
    return TRUE;
  }

  BOOL IsRunning() const { return duration != 0; }
};
