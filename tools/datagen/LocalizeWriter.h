// Writers of the localisation record: the enciphered file the program reads
// beside itself, and the plain two-line text form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/win32/Win32Types.h"

namespace datagen {

// Writes the enciphered record (one line) to `path`.
bool WriteLocalizeFile(const std::filesystem::path& path, std::int32_t codePage, std::string_view title, DWORD key,
                       std::string& error);

// Writes the plain text form: the code page in decimal on line 1, the title on line 2.
bool WriteLocalizeTextFile(const std::filesystem::path& path, std::int32_t codePage, std::string_view title,
                           std::string& error);

}  // namespace datagen
