// The benchmark's localisation record: the file beside the program and the key
// the decoder library deciphers it with. Shared by the program and the data set
// builder, which writes the file; the key obscures, it protects nothing.
#pragma once

#include "platform/win32/Win32Types.h"

namespace qsb {

// The enciphered localisation record beside the program.
inline constexpr const char* kLocalizeFileName = "QSOnline.id";
// The decoder key of the benchmark program (a fixed positive number).
inline constexpr DWORD kLocalizeKey = 0x2A1F0C37u;
// What the demo data set's record holds.
inline constexpr int kDemoCodePage = 932;
inline constexpr const char* kDemoTitle = "QS Online Benchmark";

}  // namespace qsb
