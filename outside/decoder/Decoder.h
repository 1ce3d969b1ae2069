// The localisation decoder library (libVELKtlbm.so): turns the enciphered
// localisation record into its binary form. The program links it and calls
// these five entry points by name.
#pragma once

#include "platform/win32/Win32Types.h"

#if defined(QSB_BUILDING_DECODER)
#define VELKTLBM_API extern "C" __attribute__((visibility("default")))
#else
#define VELKTLBM_API extern "C"
#endif

// Deciphers `text` with `key`. On success returns TRUE and hands back, in
// *decodedText, a NUL-terminated decoded text owned by the library (release
// it with Func0203). On failure returns FALSE and sets *decodedText to null.
VELKTLBM_API BOOL Func0202(LPCSTR text, DWORD key, LPSTR* decodedText);

// The size in bytes of the binary record for a decoded text of `length`
// bytes, the terminator counted (callers pass strlen + 1). 0 when no record
// can come from a text of that length (shorter than the code page, or longer
// than the longest text Func0102 accepts).
VELKTLBM_API int Func0104(int length);

// Writes the binary record of `decodedText` into `buffer` of `size` bytes:
// i32 code page, title length (1, 3 or 7 bytes), title. TRUE on success;
// FALSE for a malformed text, a null buffer or a buffer too small.
VELKTLBM_API BOOL Func0102(LPCSTR decodedText, LPVOID buffer, int size);

// Releases a decoded text of Func0202 (null is allowed).
VELKTLBM_API void Func0203(LPSTR decodedText);

// Receives the program's start time (timeGetTime at start-up). The library
// keeps it; nothing in the record depends on it.
VELKTLBM_API void Func0301(DWORD startTime);

// The start time last passed to Func0301 (0 before any call): for tests.
VELKTLBM_API DWORD DecoderStartTime();
