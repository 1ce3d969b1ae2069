// Kernel part of the Win32 stand-in: errors, files, memory, threads and
// synchronisation, modules and resources, the registry profile, code pages, COM.
#pragma once

#include "platform/win32/Win32Types.h"

// Last-error codes (the values Windows documents).
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// The calling thread's last-error value, as GetLastError reports it.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);
#define ERROR_INVALID_NAME 123L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_NOT_LOCKED 158L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_NOT_OWNER 288L
#define ERROR_TIMEOUT 1460L
#define ERROR_DISK_FULL 112L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Overlapped input and output is not offered: calls that take one fail with
// ERROR_INVALID_PARAMETER when it is not null.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// ---------------------------------------------------------------------------
// Handles. Files, threads, events, mutexes and find searches share one
// process-wide handle table: CloseHandle and the wait functions take any of
// them.
// ---------------------------------------------------------------------------
BOOL WINAPI CloseHandle(HANDLE handle);
HANDLE WINAPI GetCurrentProcess();  // pseudo handle, (HANDLE)-1
HANDLE WINAPI GetCurrentThread();   // pseudo handle, (HANDLE)-2
DWORD WINAPI GetCurrentProcessId();
DWORD WINAPI GetCurrentThreadId();

// ---------------------------------------------------------------------------
// Files. Paths may use '\' or '/'; a backslash becomes '/' here. Paths that
// these calls hand out use '\' as on Windows, so code that looks for the last
// backslash of a path keeps working.
// ---------------------------------------------------------------------------
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_OVERLAPPED 0x40000000
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                          HANDLE templateFile);
// Reads up to `toRead` bytes; reaching the end of the file is no failure
// (TRUE with fewer bytes, 0 at the end).
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod);
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL WINAPI GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL WINAPI SetEndOfFile(HANDLE file);
BOOL WINAPI FlushFileBuffers(HANDLE file);

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;
typedef WIN32_FIND_DATAA WIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAA LPWIN32_FIND_DATA;

// The last path component may hold the wildcards '*' and '?'; names match
// without regard to letter case, as on Windows, and come in name order.
HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData);
BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA findData);
BOOL WINAPI FindClose(HANDLE find);

DWORD WINAPI GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);
DWORD WINAPI GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
BOOL WINAPI RemoveDirectoryA(LPCSTR pathName);
BOOL WINAPI DeleteFileA(LPCSTR fileName);
DWORD WINAPI GetFileAttributesA(LPCSTR fileName);

// ---------------------------------------------------------------------------
// Memory.
// ---------------------------------------------------------------------------
#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

// Blocks of the process heap are aligned to 16 bytes.
HANDLE WINAPI GetProcessHeap();
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T bytes);
// FALSE (ERROR_INVALID_PARAMETER) for a pointer that is not a live block of
// the heap; freeing null succeeds.
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID memory);
SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID memory);

// The run-time library's aligned blocks: the alignment is a power of two.
void* _aligned_malloc(size_t size, size_t alignment);
void _aligned_free(void* memory);

// ---------------------------------------------------------------------------
// Threads and synchronisation. Waits use the real clock (the tick source of
// timeGetTime does not drive them).
// ---------------------------------------------------------------------------
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define STILL_ACTIVE 259

#define CREATE_SUSPENDED 0x00000004

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define SYNCHRONIZE 0x00100000u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define MUTEX_MODIFY_STATE 0x00000001u
#define EVENT_ALL_ACCESS 0x001F0003u
#define EVENT_MODIFY_STATE 0x00000002u

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

// The thread object (and its exit code) stays until its last handle is closed.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES securityAttributes, SIZE_T stackSize,
                           LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                           LPDWORD threadId);
DWORD WINAPI ResumeThread(HANDLE thread);
[[noreturn]] void WINAPI ExitThread(DWORD exitCode);
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD WINAPI GetThreadId(HANDLE thread);
// Priorities below normal raise the thread's nice level; priorities above
// normal do so only where the system allows it. GetThreadPriority reports the
// priority that was set in either case.
BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
int WINAPI GetThreadPriority(HANDLE thread);

// The run-time library's thread start (a handle of the same kind).
typedef unsigned(WINAPI* _beginthreadex_proc_type)(void* parameter);
uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type startAddress, void* argList,
                         unsigned initFlag, unsigned* threadAddress);
void _endthreadex(unsigned exitCode);

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
void WINAPI Sleep(DWORD milliseconds);

// Events: manual-reset events stay set until reset; auto-reset events release
// one waiter and clear themselves. A name is shared within the process.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES securityAttributes, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE WINAPI OpenEventA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);

// Mutexes: owned by a thread, recursively. A named mutex is seen by every
// process of the same user (the name is known while any process holds a
// handle to it): CreateMutexA then succeeds with ERROR_ALREADY_EXISTS and
// OpenMutexA finds it. Ownership is exclusive within one process.
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES securityAttributes, BOOL initialOwner, LPCSTR name);
HANDLE WINAPI OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
BOOL WINAPI ReleaseMutex(HANDLE mutex);

// Critical sections: recursive locks of the process.
typedef struct _RTL_CRITICAL_SECTION {
  void* DebugInfo;  // the lock itself, created by InitializeCriticalSection
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;  // owner's thread id
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION;

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);

// Interlocked operations: full barriers; the increment and decrement return
// the new value, the exchanges the previous one.
LONG WINAPI InterlockedIncrement(LONG volatile* addend);
LONG WINAPI InterlockedDecrement(LONG volatile* addend);
LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value);
LONG WINAPI InterlockedExchangeAdd(LONG volatile* addend, LONG value);
LONG WINAPI InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comperand);
PVOID WINAPI InterlockedExchangePointer(PVOID volatile* target, PVOID value);
PVOID WINAPI InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comperand);

// ---------------------------------------------------------------------------
// Modules. LoadLibraryA("X.dll") loads libX.so from the folder that the name
// gives, or from the program's folder when it gives none; other names are
// passed to the dynamic loader as they stand. A module's exports by ordinal
// are the table it defines with QSB_ORDINAL_EXPORTS (ModuleExports.h).
// ---------------------------------------------------------------------------
HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
BOOL WINAPI FreeLibrary(HMODULE module);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// ---------------------------------------------------------------------------
// Resources, compiled into each module by qsb_add_resources (CMake).
// ---------------------------------------------------------------------------
#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)

// A null module is the program itself.
HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC WINAPI FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
LPVOID WINAPI LockResource(HGLOBAL resourceData);
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);
BOOL WINAPI FreeResource(HGLOBAL resourceData);
// Strings of the string table; the narrow form converts to the active code
// page. LoadStringW with a size of 0 stores a pointer to the read-only text
// (not terminated) in the buffer and returns its length.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);

// ---------------------------------------------------------------------------
// The registry, as far as the profile of an application needs it: keys under
// HKEY_CURRENT_USER\Software\<key>\<title>\<section>, values REG_SZ,
// REG_DWORD and REG_BINARY. Each <key>\<title> is one INI-style file,
// $XDG_CONFIG_HOME/<key>/<title>.ini (default ~/.config), written atomically.
// ---------------------------------------------------------------------------
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

typedef DWORD REGSAM;
typedef LONG LSTATUS;

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, REGSAM desired,
                               LPSECURITY_ATTRIBUTES securityAttributes, HKEY* result, LPDWORD disposition);
LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, HKEY* result);
LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize);
LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName);
// Deletes a section key (with its values); a key with sub-keys is refused.
LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey);
LSTATUS WINAPI RegCloseKey(HKEY key);

// ---------------------------------------------------------------------------
// Text and code pages. The active code page (GetACP) is a setting of the
// process: $QSB_ACP when set, else 932; win32::SetActiveCodePage changes it.
// ---------------------------------------------------------------------------
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SORT_DEFAULT 0x0
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))

UINT WINAPI GetACP();
UINT WINAPI GetOEMCP();
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                               int wideLength);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                               int multiByteLength, LPCSTR defaultChar, LPBOOL usedDefaultChar);
BOOL WINAPI IsDBCSLeadByte(BYTE testChar);
BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
LPSTR WINAPI CharNextA(LPCSTR current);
LPSTR WINAPI CharPrevA(LPCSTR start, LPCSTR current);

int WINAPI lstrlenA(LPCSTR text);
int WINAPI lstrlenW(LPCWSTR text);
LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source);
LPSTR WINAPI lstrcpynA(LPSTR destination, LPCSTR source, int maxLength);
LPSTR WINAPI lstrcatA(LPSTR destination, LPCSTR source);
int WINAPI lstrcmpA(LPCSTR a, LPCSTR b);
// Compares without regard to the case of ASCII letters; the trail bytes of
// double-byte characters are compared as they stand.
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b);

LCID WINAPI GetSystemDefaultLCID();
LCID WINAPI GetUserDefaultLCID();
LANGID WINAPI GetSystemDefaultLangID();
LANGID WINAPI GetUserDefaultLangID();
LCID WINAPI GetThreadLocale();
BOOL WINAPI SetThreadLocale(LCID locale);

// ---------------------------------------------------------------------------
// COM start and end, counted per thread.
// ---------------------------------------------------------------------------
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)

HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
HRESULT WINAPI CoInitialize(LPVOID reserved);
void WINAPI CoUninitialize();

// ---------------------------------------------------------------------------
// Special folders: "My Documents" is $XDG_DOCUMENTS_DIR or ~/Documents, the
// application data folder $XDG_CONFIG_HOME or ~/.config.
// ---------------------------------------------------------------------------
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0

BOOL WINAPI SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);
HRESULT WINAPI SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path);

// ---------------------------------------------------------------------------
// System information.
// ---------------------------------------------------------------------------
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF
#define VER_PLATFORM_WIN32_NT 2

typedef struct _SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

// The program was built for 32-bit x86 Windows, so on an x86 machine (32 or
// 64 bits) it sees what such a program sees there: PROCESSOR_ARCHITECTURE_INTEL.
void WINAPI GetSystemInfo(LPSYSTEM_INFO systemInfo);

// Ends the process at once with `exitCode`: open C streams are flushed, but
// no static destructors or exit handlers run (as no module's clean-up code
// runs on Windows for a process that ends this way).
[[noreturn]] void WINAPI ExitProcess(UINT exitCode);

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

// An NT-family system (version 5.1, build 2600); the size field must be set.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA versionInfo);

// (a * b) / c with a 64-bit product, rounded half away from zero; -1 when c is
// 0 or the result does not fit in 32 bits.
int WINAPI MulDiv(int number, int numerator, int denominator);

// A message for a debugger: written to standard error when $QSB_DEBUG_OUTPUT
// is 1, else dropped (as on Windows without a debugger).
void WINAPI OutputDebugStringA(LPCSTR text);

// A monotonic counter of 10 MHz.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// ---------------------------------------------------------------------------
// Seams of this stand-in for the other stand-ins and for tests.
// ---------------------------------------------------------------------------
#include <functional>
#include <string>
#include <string_view>

namespace win32 {

// Sets the active code page that GetACP reports and CP_ACP means; false
// (nothing changed) for a code page that cannot be converted.
bool SetActiveCodePage(UINT codePage);
bool IsCodePageSupported(UINT codePage);
// Narrow text of the active code page as UTF-8 (what SDL and the terminal
// take); bytes that do not convert become U+30FB or '?' as
// MultiByteToWideChar substitutes them.
std::string AnsiToUtf8(std::string_view text);

// A Windows path as a POSIX one: '\' becomes '/'.
std::string ToPosixPath(std::string_view path);
// A POSIX path as this stand-in hands paths out: '/' becomes '\'.
std::string ToWindowsPath(std::string_view path);
// The program's own folder (of /proc/self/exe), POSIX form, ending in '/'.
std::string ProgramFolder();

// The bytes of a resource of a module (null: the program), or an empty view.
// Type and name are integer resources or strings, as FindResourceA takes them.
std::string_view FindResourceBytes(HMODULE module, LPCSTR type, LPCSTR name);

// The module whose resources the application framework reads ("the
// resource module"): the program itself until changed.
HMODULE GetResourceModule();
void SetResourceModule(HMODULE module);

// The profile store behind the registry calls, for the framework's profile
// functions: values of <key>\<title>\<section>.
bool ProfileGetValue(std::string_view key, std::string_view title, std::string_view section, std::string_view name,
                     DWORD* type, std::string* bytes);
bool ProfileSetValue(std::string_view key, std::string_view title, std::string_view section, std::string_view name,
                     DWORD type, std::string_view bytes);
// The file that holds <key>\<title>.
std::string ProfileFilePath(std::string_view key, std::string_view title);
// How many times a profile file has been parsed in this process: a file is
// parsed again only when it changed, so reading values costs no parse.
unsigned long ProfileParseCount();
// One safe file-name component made of any text (no separators, no "." or
// "..", no control characters).
std::string SafeFileNameComponent(std::string_view text);

// Waits like WaitForMultipleObjects, and also ends when `ready` answers true
// (the result is then WAIT_OBJECT_0 + count). `ready` is asked under the wait
// lock, and without it while the wait watches for a change before sleeping.
// Whoever makes `ready` true calls NotifyWaiters afterwards; what `ready`
// reads is stored through a sequentially consistent atomic (NotifyWaiters
// looks for blocked waits without the lock). The message queue builds
// MsgWaitForMultipleObjects on this.
DWORD WaitForObjectsOr(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                       const std::function<bool()>& ready);
void NotifyWaiters();

// The settle step of tests that drive threads with a manual clock: take a
// mark before signalling events (or posting messages), then SettleSince
// waits until every other thread that returned from a wait since the mark
// is blocked in a wait again and no blocked thread could go on. It waits on
// the wait functions' own notifications (it never sleeps) and gives up
// after `maxMilliseconds` of real time: false when the threads did not
// settle (one may be blocked on something else than a wait, or busy).
std::uint64_t SettleMark();
bool SettleSince(std::uint64_t mark, DWORD maxMilliseconds);

}  // namespace win32
