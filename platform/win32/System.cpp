// System information, MulDiv, debugger output and the performance counter.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/win32/Kernel.h"

// Zeroes the whole structure first, so every field not set below reads 0; a null pointer is
// ignored.
void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
  if (info == nullptr) return;
  std::memset(info, 0, sizeof(*info));
#if defined(__x86_64__) || defined(__i386__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
  info->dwProcessorType = 586;  // PROCESSOR_INTEL_PENTIUM
  info->wProcessorLevel = 6;
#elif defined(__aarch64__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#else
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
  const long page = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when it cannot tell the page size, and 4096 is used then.
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(0x10000));
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(0x7FFEFFFF));
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  if (processors < 1) processors = 1;
  if (processors > 32) processors = 32;  // a 32-bit process sees at most 32
  info->dwNumberOfProcessors = static_cast<DWORD>(processors);
  // The 32 case keeps the shift below the width of a 32-bit DWORD_PTR; otherwise one bit is set
  // per processor, so 4 processors give (1 << 4) - 1 = 0xF.
  info->dwActiveProcessorMask = processors == 32 ? 0xFFFFFFFFu : ((DWORD_PTR{1} << processors) - 1);
  info->dwAllocationGranularity = 65536;
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = 5;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 2600;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  return TRUE;
}

// Answers -1 for a zero denominator or a result outside int. The product is taken in 64 bits so
// number * numerator cannot overflow, and a negative denominator moves its sign onto the product
// so the rounding sees d > 0: MulDiv(7, 1, -2) gives product -7 and d 2, then -((7 + 1) / 2) = -4.
int WINAPI MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = static_cast<long long>(number) * numerator;
  long long d = denominator;
  if (d < 0) {
    d = -d;
    product = -product;
  }
  // Round half away from zero.
  const long long result = product >= 0 ? (product + d / 2) / d : -((-product + d / 2) / d);
  if (result > 0x7FFFFFFFLL || result < -0x7FFFFFFFLL - 1) return -1;
  return static_cast<int>(result);
}

void WINAPI OutputDebugStringA(LPCSTR text) {
  // Read once, on the first call, so later changes to the environment have no effect; only the
  // exact value 1 turns output on.
  static const bool enabled = [] {
    const char* value = std::getenv("QSB_DEBUG_OUTPUT");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  if (enabled && text != nullptr) std::fputs(text, stderr);
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Counts 100-nanosecond units, matching the 10000000 per second that QueryPerformanceFrequency
  // reports: 2 s plus 500 ns reads 20000005.
  count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100;
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  frequency->QuadPart = 10000000LL;
  return TRUE;
}
