// What the button controls paint, read back from their window's surface.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/win32/Gdi.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Win32.h"

namespace {

uint32_t Rgb(int sysColour) {
  const COLORREF c = GetSysColor(sysColour);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

class ButtonPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::RegisterDialogClasses();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = "ButtonPaintTop";
    RegisterClassA(&wc);
    m_top = CreateWindowExA(0, "ButtonPaintTop", "", WS_POPUP | WS_VISIBLE, 0, 0, 120, 80, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(m_top, nullptr);
  }
  void TearDown() override {
    if (m_top) DestroyWindow(m_top);
  }
  // A button of `style` at (x, y), 100 x 20, checked or not.
  HWND Button(DWORD style, int x, int y, bool checked) {
    HWND b = CreateWindowExA(0, "Button", "", WS_CHILD | WS_VISIBLE | style, x, y, 100, 20, m_top, nullptr, nullptr,
                             nullptr);
    if (b && checked) SendMessageA(b, BM_SETCHECK, BST_CHECKED, 0);
    return b;
  }
  void Paint() {
    win32::UpdateWindowTree(m_top);
    ASSERT_TRUE(win32::ReadWindowSurface(m_top, m_pixels, m_width, m_height));
  }
  uint32_t At(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }

  HWND m_top = nullptr;
  std::vector<uint32_t> m_pixels;
  int m_width = 0, m_height = 0;
};

// A radio button shows a round box (its corners stay the face colour, a
// check box's are its frame) with a round dot when checked.
TEST_F(ButtonPaint, RadioButtonsAreRoundWithADot) {
  ASSERT_NE(Button(BS_AUTORADIOBUTTON, 0, 0, true), nullptr);
  ASSERT_NE(Button(BS_RADIOBUTTON, 0, 20, false), nullptr);
  ASSERT_NE(Button(BS_AUTOCHECKBOX, 0, 40, true), nullptr);
  Paint();
  // The 13-pixel boxes sit in the middle of the 20-pixel rows: from y 3.
  const int top = 3;
  for (int row : {0, 20}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(At(0, row + top), Rgb(COLOR_BTNFACE)) << "a round box has no corner";
    EXPECT_EQ(At(11, row + top + 11), Rgb(COLOR_BTNFACE));
    EXPECT_EQ(At(5, row + top), Rgb(COLOR_BTNSHADOW)) << "the top of the ring";
    EXPECT_EQ(At(6, row + top + 11), Rgb(COLOR_BTNHIGHLIGHT)) << "the bottom of the ring";
    EXPECT_EQ(At(0, row + top + 5), Rgb(COLOR_BTNSHADOW)) << "the left of the ring";
    EXPECT_EQ(At(11, row + top + 6), Rgb(COLOR_BTNHIGHLIGHT)) << "the right of the ring";
  }
  // The dot: in the middle of the checked one only.
  for (int x : {5, 6})
    for (int y : {top + 5, top + 6}) {
      EXPECT_EQ(At(x, y), Rgb(COLOR_WINDOWTEXT)) << x << "," << y;
      EXPECT_EQ(At(x, 20 + y), Rgb(COLOR_WINDOW)) << x << "," << y;
    }
  EXPECT_EQ(At(3, top + 3), Rgb(COLOR_WINDOW)) << "the inside around the dot";
  // The check box keeps its square frame.
  EXPECT_EQ(At(0, 40 + top), Rgb(COLOR_BTNSHADOW));
  EXPECT_EQ(At(12, 40 + top + 12), Rgb(COLOR_BTNHIGHLIGHT));
}

}  // namespace
