// Dialog templates in the binary resource format: each input parsed and,
// when it describes a dialog, the dialog made with its controls (headless),
// walked as the keyboard walks it, and destroyed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/win32/Win32.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QSB_HEADLESS", "1", 0);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  HWND dialog = win32::CreateDialogFromTemplate(GetModuleHandleA(nullptr), data, size, nullptr, nullptr, 0);
  if (dialog == nullptr) return 0;
  HWND control = nullptr;
  for (int i = 0; i < 4; ++i) control = GetNextDlgTabItem(dialog, control, FALSE);
  GetNextDlgGroupItem(dialog, control, TRUE);
  RECT rect = {0, 0, 10, 10};
  MapDialogRect(dialog, &rect);
  DestroyWindow(dialog);
  return 0;
}
