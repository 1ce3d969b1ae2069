// Helpers of the program's start: paths beside the executable and the check
// for a running instance.
#pragma once

#include <string>

#include "platform/win32/Win32.h"

// The executable's folder (with its last backslash), then `subFolder` with a
// backslash added when it lacks one, then `file`.
void BuildModulePath(LPCSTR file, std::string& out, LPCSTR subFolder = nullptr);

// 1 when a mutex of that name exists; the window of `className` (when given
// and found) is then restored if minimised and brought forward.
BOOL IsAlreadyRunning(LPCSTR mutexName, LPCSTR className);
// Brings the window of `className` (restored when minimised) forward.
void BringInstanceForward(LPCSTR className);

// Writes one line "<program>: <text>" on standard error: the detail of a
// start-up failure (which file or folder, and why) beside the message the
// user sees, which keeps its own text and code.
void PrintStartupDetail(const std::string& text);
