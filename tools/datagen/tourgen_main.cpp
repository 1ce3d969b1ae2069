// qsb-tourgen SOURCE DIR: writes the tours' compiled-in tables (C++ source)
// to SOURCE, normally app/tour/TourTableData.cpp, and the same tables as
// tour text files into DIR, normally app/tour/tables.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/datagen/TourTablesGenerator.h"

namespace {

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "qsb-tourgen: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE DIR\n  writes app/tour/TourTableData.cpp and app/tour/tables/*.txt\n",
                 argc > 0 ? argv[0] : "qsb-tourgen");
    return 2;
  }
  if (!WriteText(argv[1], datagen::GenerateTourTablesSource())) return 1;
  for (const auto& [name, text] : datagen::GenerateTourTableTexts())
    if (!WriteText(std::string(argv[2]) + "/" + name, text)) return 1;
  return 0;
}
