// The colour tables (data file 25, "PSCD": columns, rows, record count and
// size, the cell grid, the records), read and followed over a few cells.
#include <cstddef>
#include <cstdint>

#include "core/WinMemFile.h"
#include "sky/ColorManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CWinMemFile file(data, static_cast<DWORD>(size));
  CColorManager colours;
  colours.CreateFromFile(file);
  colours.Start(SColorCell{30, 12});
  for (SColorCell cell : {SColorCell{0, 0}, SColorCell{-1, 5}, SColorCell{63, 23}, SColorCell{70, 100}})
    colours.Update(cell, 0.5f);
  return 0;
}
