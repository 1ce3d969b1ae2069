/*
 * Writes the localisation record to disk, either as the single enciphered line or as the code page
 * and title on two plain lines. Both forms go through one helper that truncates the file and
 * writes the bytes unchanged.
 */
#include "tools/datagen/LocalizeWriter.h"

#include <fstream>

#include "outside/decoder/LocalizeCipher.h"

namespace datagen {

namespace {

bool WriteText(const std::filesystem::path& path, const std::string& text, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // The stream is checked after close, so a failed flush is reported along with a failed write.
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace

bool WriteLocalizeFile(const std::filesystem::path& path, std::int32_t codePage, std::string_view title, DWORD key,
                       std::string& error) {
  return WriteText(path, velk::EncipherLocalizeRecord(codePage, title, key) + "\n", error);
}

bool WriteLocalizeTextFile(const std::filesystem::path& path, std::int32_t codePage, std::string_view title,
                           std::string& error) {
  return WriteText(path, std::to_string(codePage) + "\n" + std::string(title) + "\n", error);
}

}  // namespace datagen
