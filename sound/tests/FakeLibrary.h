// The fake streaming library loaded for a test, its state reset; held while
// the test runs so that the players' loads and unloads share that state.
#pragma once

#include <gtest/gtest.h>

#include "platform/win32/Win32.h"
#include "sound/tests/fake/FakeSndStr.h"

namespace soundtest {

struct FakeLibrary {
  HMODULE module = nullptr;
  FakeSndStrControl* control = nullptr;

  explicit FakeLibrary(DWORD version = 0x102, const char* name = "FakeSndStr.dll") {
    module = LoadLibraryA(name);
    EXPECT_NE(module, nullptr) << name;
    if (!module) return;
    auto get = reinterpret_cast<FakeSndStrGetControlFn>(GetProcAddress(module, "FakeSndStrGetControl"));
    EXPECT_NE(get, nullptr);
    if (get) control = get();
    if (control) control->Reset(version);
  }
  ~FakeLibrary() {
    if (module) FreeLibrary(module);
  }
  FakeLibrary(const FakeLibrary&) = delete;
  FakeLibrary& operator=(const FakeLibrary&) = delete;

  std::vector<std::string> Log() {
    std::lock_guard lock(control->mutex);
    return control->log;
  }
  // The log entries that start with `prefix`, in order.
  std::vector<std::string> Entries(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : Log())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
};

}  // namespace soundtest
