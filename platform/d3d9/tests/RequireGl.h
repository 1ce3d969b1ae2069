#pragma once
// What a test does when something it needs is missing from the machine
// (headless OpenGL 4.5, a device on the stand-in, the program's resource
// library): by default it is skipped, so that the suite still runs where
// no GL driver is installed. With QSB_REQUIRE_GL set (to anything but 0),
// as `make test` and CI do, it fails instead: there the pieces are always
// present, and a broken EGL set-up or device creation must not leave the
// suite green with its pixel tests skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace qsbtest {

inline bool GlRequired() {
  const char* value = std::getenv("QSB_REQUIRE_GL");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

inline std::string MissingText(const std::string& why) {
  return GlRequired() ? why + " (QSB_REQUIRE_GL is set, so this is a failure)" : why;
}

}  // namespace qsbtest

// Skips the current test, or fails it when QSB_REQUIRE_GL is set. Use where
// GTEST_SKIP would go (a test body or a fixture's SetUp). One expression
// (GoogleTest's own reporting helper), so it can stand alone after an `if`.
#define QSB_MISSING(why)                                                                                            \
  return ::testing::internal::AssertHelper(                                                                         \
             ::qsbtest::GlRequired() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip, \
             __FILE__, __LINE__, ::qsbtest::MissingText(why).c_str()) = ::testing::Message()
