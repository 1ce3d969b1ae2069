// qsb-datagen OUTDIR: writes the demo data set into OUTDIR.
#include <cstdio>
#include <string>

#include "tools/datagen/DataSet.h"

int main(int argc, char** argv) {
  // Exits with 2 on wrong usage, 1 when writing fails and 0 on success. argv[0] may be absent,
  // hence the fallback name.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n  writes the demo data set (OUTDIR/1000/...) into OUTDIR\n",
                 argc > 0 ? argv[0] : "qsb-datagen");
    return 2;
  }
  std::string error;
  // On false, error holds the reason, which is printed as given.
  if (!datagen::WriteDataSet(argv[1], error)) {
    std::fprintf(stderr, "qsb-datagen: %s\n", error.c_str());
    return 1;
  }
  std::printf("qsb-datagen: data set written to %s\n", argv[1]);
  return 0;
}
