// A second process for the named-mutex tests.
//   win32_mutex_probe open NAME    exit 0 when OpenMutexA finds NAME, 1 when not
//   win32_mutex_probe create NAME  exit 0 when CreateMutexA made it, 3 when it existed
//   win32_mutex_probe hold NAME    creates NAME, prints "ready", holds it until
//                                  standard input closes; exit 0, or 3 when it existed
//   win32_mutex_probe own NAME     opens NAME, waits to own it, prints "owned", owns
//                                  it until standard input closes, releases it; exit 0
#include <cstdio>
#include <cstring>

#include "platform/win32/Win32.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* name = argv[2];
  if (std::strcmp(argv[1], "open") == 0) {
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
    if (mutex == nullptr) return 1;
    CloseHandle(mutex);
    return 0;
  }
  if (std::strcmp(argv[1], "own") == 0) {
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
    if (mutex == nullptr || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) return 1;
    std::printf("owned\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    const bool released = ReleaseMutex(mutex);
    CloseHandle(mutex);
    return released ? 0 : 4;
  }
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) return 2;
  const int result = GetLastError() == ERROR_ALREADY_EXISTS ? 3 : 0;
  if (std::strcmp(argv[1], "hold") == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
  }
  CloseHandle(mutex);
  return result;
}
