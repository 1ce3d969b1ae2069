// qsb-tablegen FILE: writes the program's built-in tables (C++ source) to
// FILE, normally core/BuiltinTableData.cpp.
#include <cstdio>
#include <fstream>

#include "tools/datagen/BuiltinTablesGenerator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n  writes the built-in tables (core/BuiltinTableData.cpp)\n",
                 argc > 0 ? argv[0] : "qsb-tablegen");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << datagen::GenerateBuiltinTablesSource();
  out.close();
  if (!out) {
    std::fprintf(stderr, "qsb-tablegen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
