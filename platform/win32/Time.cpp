#include <atomic>
#include <ctime>

#include "platform/win32/Win32.h"

namespace {

std::atomic<win32::ITickSource*> g_tickSource{nullptr};

DWORD SystemMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Truncation to 32 bits is the wrap of the Windows counter.
  const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

DWORD Now() {
  if (win32::ITickSource* source = g_tickSource.load(std::memory_order_acquire)) return source->Now();
  return SystemMilliseconds();
}

}  // namespace

namespace win32 {

ITickSource* SetTickSource(ITickSource* source) {
  return g_tickSource.exchange(source, std::memory_order_acq_rel);
}

}  // namespace win32

DWORD WINAPI timeGetTime() {
  return Now();
}

DWORD WINAPI GetTickCount() {
  return Now();
}
