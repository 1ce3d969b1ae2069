// What a program's start needs to tell its user about the platform: why it
// runs without a display when nothing asked for that, and which file stands
// for a named mutex (the lock a running instance holds).
#pragma once

#include <string>

namespace win32 {

// Why the process runs headless when the environment did not ask for it
// (QSB_HEADLESS=1, SDL_VIDEODRIVER=offscreen or dummy): "no display (...)"
// with the cause. Empty with a display and for a requested headless run.
std::string UnrequestedHeadlessReason();

// The file that stands for the named mutex `name` between processes (its
// holders keep a lock on it); empty for no name or an unusable folder.
std::string NamedMutexFile(const char* name);

}  // namespace win32
