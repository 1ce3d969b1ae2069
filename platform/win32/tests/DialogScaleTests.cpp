// Dialogs and windows with very many controls: a template may name up to
// 65,535 items, and making, walking and destroying them must stay linear in
// their number (the z-order list takes each new window at its top and gives
// the children up top first).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/win32/Win32.h"

namespace {

// An in-memory dialog template (DLGTEMPLATE) of `count` static controls, the
// extended style of control i given by `exStyle`.
std::vector<uint8_t> ManyControlsTemplate(WORD count, DWORD (*exStyle)(WORD)) {
  std::vector<uint8_t> bytes;
  auto dword = [&](DWORD v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  };
  auto word = [&](WORD v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  };
  dword(WS_POPUP);
  dword(0);
  word(count);
  for (int i = 0; i < 4; ++i) word(0);  // x, y, cx, cy
  word(0);                              // no menu
  word(0);                              // the dialog class
  word(0);                              // no caption
  for (WORD i = 0; i < count; ++i) {
    while (bytes.size() % 4) bytes.push_back(0);
    dword(WS_CHILD);
    dword(exStyle(i));
    for (int k = 0; k < 4; ++k) word(1);
    word(WORD(1000 + i));
    word(0xFFFF);
    word(0x0082);  // static
    word(0);       // no text
    word(0);       // no creation data
  }
  return bytes;
}

// Templates of as many controls as fit the 1 MB in-memory template limit.
// Making, walking and destroying them looks at each sibling-list entry a
// bounded number of times (the z-order counter): a control goes to the top of
// its siblings without a search, even when the template asks for topmost
// controls among the others (topmost applies to top-level windows only), and
// the children are destroyed top first.
struct ManyControls {
  const char* name;
  DWORD (*exStyle)(WORD index);
};

TEST(DialogScale, ThirtyThousandControlsAreMadeInOrderAndDestroyedInLinearWork) {
  constexpr WORD kCount = 30000;
  const ManyControls cases[] = {
      {"plain controls", [](WORD) -> DWORD { return 0; }},
      {"every other control topmost", [](WORD i) -> DWORD { return i % 2 ? WS_EX_TOPMOST : 0; }},
  };
  for (const ManyControls& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = ManyControlsTemplate(kCount, c.exStyle);
    ASSERT_LT(bytes.size(), size_t(1) << 20);
    const unsigned long beforeMaking = win32::ZOrderSteps();
    HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()),
                                             nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    const unsigned long making = win32::ZOrderSteps() - beforeMaking;
    EXPECT_LE(making, 2ul * kCount);
    // Every control exists and the siblings form one chain of kCount windows.
    EXPECT_NE(GetDlgItem(dialog, 1000), nullptr);
    EXPECT_NE(GetDlgItem(dialog, 1000 + kCount - 1), nullptr);
    HWND first = GetWindow(dialog, GW_CHILD);
    ASSERT_NE(first, nullptr);
    HWND last = GetWindow(first, GW_HWNDLAST);
    ASSERT_NE(last, nullptr);
    // The chain's ends are the first and the last control made, and walking
    // the children meets every control once.
    const int ends[2] = {GetDlgCtrlID(first), GetDlgCtrlID(last)};
    EXPECT_TRUE((ends[0] == 1000 && ends[1] == 1000 + kCount - 1) || (ends[1] == 1000 && ends[0] == 1000 + kCount - 1));
    int walked = 0;
    EnumChildWindows(
        dialog,
        [](HWND, LPARAM count) -> BOOL {
          ++*reinterpret_cast<int*>(count);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&walked));
    EXPECT_EQ(walked, kCount);
    const unsigned long beforeDestroying = win32::ZOrderSteps();
    EXPECT_TRUE(DestroyWindow(dialog));
    const unsigned long destroying = win32::ZOrderSteps() - beforeDestroying;
    EXPECT_LE(destroying, 2ul * kCount);
    std::cout << c.name << ": " << making << " z-order steps making, " << destroying << " destroying\n";
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(IsWindow(last));
  }
}

}  // namespace
