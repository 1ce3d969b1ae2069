// The terrain world cell grid "LGB" (data file 26).
#include <cstddef>
#include <cstdint>

#include "core/WinMemFile.h"
#include "land/LODWorldGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CWinMemFile file(data, static_cast<DWORD>(size));
  CLODWorldGrid grid;
  if (grid.Read(file)) {
    grid.PartId(-1, 0);
    grid.PartId(grid.Width() + 3, grid.Height() - 1);
  }
  return 0;
}
