// The dialog manager and its controls, driven by scripted key and mouse
// input through a modal loop; "screenshot" lines of the script probe the
// dialog's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Sdl.h"
#include "platform/win32/Win32.h"

namespace {

// Snapshot of the dialog taken at each "screenshot" line of the input script. It holds the focused
// control's id (0 when nothing has the focus), the CB_GETCURSEL selections of combo boxes 101 and
// 103, whether 103's list is dropped, and the IsDlgButtonChecked states of 105 and 107. Every
// field is compared against the expected Probe, so a new field needs a value in every case.
struct Probe {
  int focus = 0;
  int quality = 0;  // selection of 101
  int level = 0;    // selection of 103
  bool dropped = false;
  int fast = 0;  // 105
  int slow = 0;  // 107
};

// One WM_COMMAND as the dialog procedure received it: the control id from the low word of wParam
// and the notification code from the high word. The defaulted == lets Contains match by value.
struct Notification {
  int id;
  int code;
  bool operator==(const Notification&) const = default;
};

// All WM_COMMANDs of the current run, in arrival order. Run clears it, so it holds only one
// script's notifications. It is global because the dialog procedure is a plain function pointer
// that has no way to reach test state.
std::vector<Notification> g_notes;
// Probes keyed by screenshot name; a name used twice in one script keeps only the later probe.
std::map<std::string, Probe> g_probes;
// At each probe: the push button that looks like the default (its style
// is BS_DEFPUSHBUTTON; 0 for none, -1 for more than one) and the dialog's
// default id.
std::map<std::string, std::pair<int, int>> g_defaults;

// WM_INITDIALOG fills combo 101 with three rows and combo 103 with four, then selects row 1 of 101
// and row 0 of 103. The expected probes (quality 1, level 0) start from these values. Returning
// TRUE lets the dialog manager set the initial focus, which the first probes expect on 101.
INT_PTR CALLBACK TestDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
  switch (msg) {
    case WM_INITDIALOG:
      for (const char* item : {"High", "Normal", "Low"})
        SendDlgItemMessageA(dialog, 101, CB_ADDSTRING, 0, (LPARAM)item);
      for (const char* item : {"None", "Low", "Middle", "High"})
        SendDlgItemMessageA(dialog, 103, CB_ADDSTRING, 0, (LPARAM)item);
      SendDlgItemMessageA(dialog, 101, CB_SETCURSEL, 1, 0);
      SendDlgItemMessageA(dialog, 103, CB_SETCURSEL, 0, 0);
      return TRUE;
    case WM_COMMAND:
      // The notification is recorded before EndDialog, so the click that ends the dialog is also
      // found in g_notes.
      g_notes.push_back({LOWORD(wParam), HIWORD(wParam)});
      // Only 201 and IDCANCEL end the dialog, and the dialog's result is that id. A click on 108
      // or a combo notification is recorded and leaves the dialog running.
      if (LOWORD(wParam) == 201 || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

// Linear search that ignores order and count, so a case can check only whether a notification
// happened, not in what sequence.
bool Contains(const std::vector<Notification>& all, Notification n) {
  for (const Notification& x : all)
    if (x == n) return true;
  return false;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs when the script reaches a screenshot line. It reads the state through the same messages
    // an application would use, so the probe sees what the controls report, not internal fields.
    m_previous = win32::SetScreenshotHandler([](HWND dialog, const std::string& name) {
      Probe p;
      HWND focus = GetFocus();
      p.focus = focus ? GetDlgCtrlID(focus) : 0;
      p.quality = static_cast<int>(SendDlgItemMessageA(dialog, 101, CB_GETCURSEL, 0, 0));
      p.level = static_cast<int>(SendDlgItemMessageA(dialog, 103, CB_GETCURSEL, 0, 0));
      p.dropped = SendDlgItemMessageA(dialog, 103, CB_GETDROPPEDSTATE, 0, 0) != 0;
      p.fast = static_cast<int>(IsDlgButtonChecked(dialog, 105));
      p.slow = static_cast<int>(IsDlgButtonChecked(dialog, 107));
      g_probes[name] = p;
      // Counts the push buttons whose style type is BS_DEFPUSHBUTTON. The first match stores its
      // id and a second turns the count into -1, so two buttons that both look like the default
      // show up as an error.
      int shown = 0;
      for (int id : {108, 201, IDCANCEL})
        if ((GetWindowLongA(GetDlgItem(dialog, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
          shown = shown == 0 ? id : -1;
      // The low word of DM_GETDEFID is the default id; the DC_HASDEFID flag in the high word is
      // dropped here.
      g_defaults[name] = {shown, LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0))};
      return true;
    });
  }
  void TearDown() override {
    // Stops a script that is still running when an assertion returned early, then puts back the
    // handler that was installed before the test.
    win32::StopInputScript();
    win32::SetScreenshotHandler(m_previous);
  }

  // Runs dialog 200 modally with `script` (a close box ends what the script
  // left open); answers the dialog's result.
  static INT_PTR Run(const std::string& script) {
    // Clears all three globals so that each case sees only its own probes and notifications.
    g_notes.clear();
    g_probes.clear();
    g_defaults.clear();
    // The appended "close" line makes DialogBoxParamA return even when the script leaves the
    // dialog open.
    win32::StartInputScriptText(script + "\nclose\n");
    const INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(200), nullptr, TestDialogProc, 0);
    // Stopping after the modal loop returns keeps unread script lines from reaching the next
    // dialog.
    win32::StopInputScript();
    return result;
  }

  // The centre of control `id` in the dialog's client coordinates ("X Y").
  static std::string Centre(int id, int dy = 0) {
    // Builds a throwaway modeless instance of dialog 200 just to measure it, because the modal one
    // exists only inside Run. The result is pasted after "click " in a script. dy moves the point
    // down; for example, Centre(103, 3 * rowHeight) lies three row heights below the centre of the
    // closed level list.
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(200), nullptr, TestDialogProc, 0);
    RECT rc{};
    GetWindowRect(GetDlgItem(dialog, id), &rc);
    POINT p{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 + dy};
    ScreenToClient(dialog, &p);
    DestroyWindow(dialog);
    return std::to_string(p.x) + " " + std::to_string(p.y);
  }

  // The handler that was active before SetUp; TearDown reinstalls it.
  win32::ScreenshotHandler m_previous;
};

TEST_F(DialogTest, KeysAndClicksMoveTheFocusChangeControlsAndEndTheDialog) {
  RECT level{};
  {
    // Measures the closed level list in a separate instance before any case runs, because scripts
    // cannot query sizes while they run.
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(200), nullptr, TestDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    GetClientRect(GetDlgItem(dialog, 103), &level);
    DestroyWindow(dialog);
  }
  // The dropped list's rows lie below the closed control, one row a text line.
  const int rowHeight = level.bottom;  // at least a row: the closed control is a row and its frame
  const std::string levelCentre = Centre(103);
  // Each case runs one script, then compares every field of each named probe. Each entry in notes
  // must be among the recorded notifications and each entry in absent must not be. In the first
  // case, Tab moves the focus 101, 103, 105, 107, 108, and the absent BN_SETFOCUS shows that the
  // disabled 106 was skipped.
  const struct {
    const char* name;
    std::string script;
    INT_PTR result;
    std::vector<std::pair<const char*, Probe>> probes;  // name, expected (fields checked: all)
    std::vector<Notification> notes;                    // must be among the notifications
    std::vector<Notification> absent;                   // must not be
  } cases[] = {
      {"Tab goes over the tab stops in template order and skips a disabled one",
       "screenshot a\nkey TAB\nscreenshot b\nkey TAB\nscreenshot c\nkey TAB\nscreenshot d\nkey TAB\nscreenshot e\n"
       "key ESCAPE",
       IDCANCEL,
       {{"a", {101, 1, 0, false, 0, 0}},
        {"b", {103, 1, 0, false, 0, 0}},
        {"c", {105, 1, 0, false, 0, 0}},
        {"d", {107, 1, 0, false, 0, 0}},
        {"e", {108, 1, 0, false, 0, 0}}},
       {{105, BN_SETFOCUS}, {105, BN_KILLFOCUS}, {IDCANCEL, BN_CLICKED}},
       {{106, BN_SETFOCUS}}},
      {"Shift+Tab goes back and wraps",
       "keydown SHIFT\nkey TAB\nkeyup SHIFT\nscreenshot a\nkey ESCAPE",
       IDCANCEL,
       {{"a", {IDCANCEL, 1, 0, false, 0, 0}}},
       {},
       {}},
      {"a label's mnemonic focuses the next control, a check box's focuses and clicks it",
       "keydown ALT\nkey L\nkeyup ALT\nscreenshot a\nkeydown ALT\nkey F\nkeyup ALT\nscreenshot b\nkey ESCAPE",
       IDCANCEL,
       {{"a", {103, 1, 0, false, 0, 0}}, {"b", {105, 1, 0, false, 1, 0}}},
       {{103, CBN_SETFOCUS}, {105, BN_SETFOCUS}, {105, BN_CLICKED}},
       {}},
      {"a disabled control's mnemonic does nothing",
       "keydown ALT\nkey O\nkeyup ALT\nscreenshot a\nkey ESCAPE",
       IDCANCEL,
       {{"a", {101, 1, 0, false, 0, 0}}},
       {},
       {{106, BN_CLICKED}, {106, BN_SETFOCUS}}},
      {"Space clicks a check box; arrows move within its group",
       "key TAB\nkey TAB\nkey SPACE\nscreenshot a\nkey DOWN\nscreenshot b\nkey SPACE\nkey SPACE\nkey SPACE\n"
       "screenshot c\nkey ESCAPE",
       IDCANCEL,
       {{"a", {105, 1, 0, false, 1, 0}}, {"b", {107, 1, 0, false, 1, 0}}, {"c", {107, 1, 0, false, 1, 1}}},
       {{105, BN_CLICKED}},
       {{107, BN_SETFOCUS}}},
      {"Up and Down change a closed list's selection",
       "key DOWN\nscreenshot a\nkey DOWN\nkey DOWN\nscreenshot b\nkey UP\nscreenshot c\nkey ESCAPE",
       IDCANCEL,
       {{"a", {101, 2, 0, false, 0, 0}}, {"b", {101, 2, 0, false, 0, 0}}, {"c", {101, 1, 0, false, 0, 0}}},
       {{101, CBN_SETFOCUS}, {101, CBN_SELCHANGE}},
       {}},
      {"F4 drops the list; Enter picks the row and keeps the dialog",
       "key TAB\nkey F4\nscreenshot a\nkey DOWN\nkey DOWN\nkey RETURN\nscreenshot b\nkey ESCAPE",
       IDCANCEL,
       {{"a", {103, 1, 0, true, 0, 0}}, {"b", {103, 1, 2, false, 0, 0}}},
       {{103, CBN_DROPDOWN}, {103, CBN_CLOSEUP}, {103, CBN_SELCHANGE}},
       {{201, BN_CLICKED}}},
      {"Alt+Down drops the list; Esc closes it unchanged and keeps the dialog",
       "key TAB\nkeydown ALT\nkey DOWN\nkeyup ALT\nscreenshot a\nkey DOWN\nkey ESCAPE\nscreenshot b\nkey ESCAPE",
       IDCANCEL,
       {{"a", {103, 1, 0, true, 0, 0}}, {"b", {103, 1, 0, false, 0, 0}}},
       {{103, CBN_DROPDOWN}, {103, CBN_CLOSEUP}},
       {{103, CBN_SELCHANGE}}},
      {"a click drops the list and a click on a row picks it",
       "click " + levelCentre + "\nscreenshot a\nclick " + Centre(103, rowHeight * 3) + "\nscreenshot b\nkey ESCAPE",
       IDCANCEL,
       {{"a", {103, 1, 0, true, 0, 0}}, {"b", {103, 1, 3, false, 0, 0}}},
       {{103, CBN_SETFOCUS}, {103, CBN_DROPDOWN}, {103, CBN_SELCHANGE}},
       {}},
      {"a click on a check box checks it, on a disabled one does nothing",
       "click " + Centre(107) + "\nclick " + Centre(106) + "\nscreenshot a\nkey ESCAPE",
       IDCANCEL,
       {{"a", {107, 1, 0, false, 0, 1}}},
       {{107, BN_CLICKED}},
       {{106, BN_CLICKED}}},
      {"Enter presses the default button", "key RETURN", 201, {}, {{201, BN_CLICKED}}, {}},
      {"Enter on a focused push button presses that one",
       "keydown ALT\nkey R\nkeyup ALT\nscreenshot a\nkey RETURN\nkey ESCAPE",
       IDCANCEL,
       {{"a", {108, 1, 0, false, 0, 0}}},
       {{108, BN_CLICKED}},
       {{201, BN_CLICKED}}},
      {"the close box is the cancel button", "close", IDCANCEL, {}, {{IDCANCEL, BN_CLICKED}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Run resets the globals and starts a fresh dialog, so the cases do not affect one another.
    EXPECT_EQ(Run(c.script), c.result);
    for (const auto& [name, want] : c.probes) {
      SCOPED_TRACE(name);
      // Stops this test when a probe was never taken, for example when the dialog ended before the
      // script reached that screenshot line.
      ASSERT_TRUE(g_probes.count(name));
      const Probe& got = g_probes[name];
      EXPECT_EQ(got.focus, want.focus);
      EXPECT_EQ(got.quality, want.quality);
      EXPECT_EQ(got.level, want.level);
      EXPECT_EQ(got.dropped, want.dropped);
      EXPECT_EQ(got.fast, want.fast);
      EXPECT_EQ(got.slow, want.slow);
    }
    // The id and code are printed because Contains reports only true or false.
    for (const Notification& n : c.notes) EXPECT_TRUE(Contains(g_notes, n)) << n.id << "/" << n.code;
    for (const Notification& n : c.absent) EXPECT_FALSE(Contains(g_notes, n)) << n.id << "/" << n.code;
  }
}

// As in Win32 dialogs: the push button with the focus looks like the
// default and Enter presses it; when the focus goes to a control that is
// not a push button the dialog's own default button takes the look back.
// The dialog's default id stays the same all along.
TEST_F(DialogTest, TheFocusedPushButtonIsTheDefault) {
  // For each probe, shown is the button that should look like the default. Every probe also
  // expects the default id to stay 201. In the first case, Alt+R gives the look to 108, and each
  // Tab passes it to whichever push button takes the focus. Tab from IDCANCEL gives the look back
  // to 201, which the note above this test ties to the focus reaching a control that is not a push
  // button.
  const struct {
    const char* name;
    std::string script;
    INT_PTR result;
    std::vector<std::pair<const char*, int>> shown;  // probe, the button that looks like the default
  } cases[] = {
      {"Tab over the push buttons and on to a list",
       "screenshot a\nkeydown ALT\nkey R\nkeyup ALT\nscreenshot b\nkey TAB\nscreenshot c\nkey TAB\nscreenshot d\n"
       "key TAB\nscreenshot e\nkey ESCAPE",
       IDCANCEL,
       {{"a", 201}, {"b", 108}, {"c", 201}, {"d", IDCANCEL}, {"e", 201}}},
      {"Enter on the focused cancel button presses it",
       "keydown SHIFT\nkey TAB\nkeyup SHIFT\nscreenshot a\nkey RETURN",
       IDCANCEL,
       {{"a", IDCANCEL}}},
      {"a click on a push button hands it the look, a click on a check box gives it back",
       "click " + Centre(108) + "\nscreenshot a\nclick " + Centre(107) + "\nscreenshot b\nkey RETURN",
       201,
       {{"a", 108}, {"b", 201}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.script), c.result);
    for (const auto& [name, shown] : c.shown) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(g_defaults.count(name));
      // Checks the look (first) and the dialog's default id (second) separately: the look moves
      // with the focus while the id does not.
      EXPECT_EQ(g_defaults[name].first, shown);
      EXPECT_EQ(g_defaults[name].second, 201);
    }
  }
}

TEST_F(DialogTest, TemplatesAreLaidOutInDialogUnitsOfTheirFont) {
  HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(200), nullptr, TestDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  // In dialog units, 4 across is one average character width and 8 down is one line height, so the
  // mapped rectangle gives the font's base units in pixels.
  RECT units{0, 0, 4, 8};
  ASSERT_TRUE(MapDialogRect(dialog, &units));
  // Base units of a 9-point font: a few pixels wide, a text line high.
  EXPECT_GE(units.right, 4);
  EXPECT_LE(units.right, 12);
  EXPECT_GE(units.bottom, 10);
  EXPECT_LE(units.bottom, 20);
  // The template's 200 by 150 dialog units, mapped through the same font, must give the client
  // size exactly.
  RECT client{}, expected{0, 0, 200, 150};
  GetClientRect(dialog, &client);
  MapDialogRect(dialog, &expected);
  EXPECT_EQ(client.right, expected.right);
  EXPECT_EQ(client.bottom, expected.bottom);
  // Controls at their template rectangles (the drop-down list is one row high).
  const struct {
    int id;
    RECT du;
    const char* cls;
    const char* text;
    DWORD style;
  } controls[] = {
      {100, {5, 5, 65, 13}, "Static", "&Quality:", SS_LEFT | WS_GROUP},
      {105, {12, 52, 92, 62}, "Button", "&Fast", BS_AUTOCHECKBOX | BS_NOTIFY | WS_TABSTOP | WS_GROUP},
      {106, {12, 64, 92, 74}, "Button", "&Off", BS_AUTOCHECKBOX | WS_DISABLED},
      {201, {80, 128, 130, 142}, "Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP},
      {101, {70, 4, 150, 0}, "ComboBox", "", CBS_DROPDOWNLIST | WS_TABSTOP},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.id);
    HWND h = GetDlgItem(dialog, c.id);
    ASSERT_NE(h, nullptr);
    RECT want = c.du;
    MapDialogRect(dialog, &want);
    RECT got{};
    GetWindowRect(h, &got);
    // Converts both corners from screen coordinates to the dialog's client coordinates, the frame
    // in which MapDialogRect places the template rectangles.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    if (c.du.bottom) {
      EXPECT_EQ(got.bottom, want.bottom);
    }
    char cls[32] = {}, text[64] = {};
    GetClassNameA(h, cls, sizeof cls);
    GetWindowTextA(h, text, sizeof text);
    EXPECT_STREQ(cls, c.cls);
    EXPECT_STREQ(text, c.text);
    // Only the listed style bits must be set; any other bits the control adds are ignored.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)) & c.style, c.style);
  }
  // DM_GETDEFID returns the default id in the low word and DC_HASDEFID in the high word.
  EXPECT_EQ(SendMessageA(dialog, DM_GETDEFID, 0, 0), MAKELONG(201, DC_HASDEFID));
  char caption[64] = {};
  GetWindowTextA(dialog, caption, sizeof caption);
  EXPECT_STREQ(caption, "Test dialog");
  DestroyWindow(dialog);

  // Without a font: the system font's 8 x 16 base units.
  dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(201), nullptr, nullptr, 0);
  // With 8 by 16 base units, one dialog unit maps to 8/4 = 2 pixels across and 16/8 = 2 pixels
  // down.
  ASSERT_NE(dialog, nullptr);
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 100);
  EXPECT_FALSE(IsWindowVisible(dialog));
  HWND custom = GetDlgItem(dialog, 300);
  EXPECT_EQ(GetWindowLongA(custom, GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
  EXPECT_EQ(GetWindowLongA(GetDlgItem(dialog, 301), GWL_STYLE) & SS_TYPEMASK, SS_CENTER);
  DestroyWindow(dialog);
}

// Malformed templates, registered as resources of this program.
std::vector<BYTE> Words(std::initializer_list<unsigned> words) {
  // Emits each value as a little-endian byte pair, low byte first; bits above 16 are dropped by
  // the BYTE cast.
  std::vector<BYTE> out;
  for (unsigned w : words) {
    out.push_back(static_cast<BYTE>(w & 0xFF));
    out.push_back(static_cast<BYTE>(w >> 8));
  }
  return out;
}

TEST_F(DialogTest, MalformedTemplatesMakeNoDialog) {
  // style (2 words), exStyle (2), count, x, y, cx, cy, menu, class, caption
  const std::vector<BYTE> good = Words({0, 0x8000, 0, 0, 1, 0, 0, 50, 20, 0, 0, 0,
                                        // one item: style, exStyle, x, y, cx, cy, id, class, text, data
                                        0, 0x5000, 0, 0, 1, 1, 20, 10, 7, 0xFFFF, 0x80, 0, 0});
  // Keeps only the first five words, which cuts the header off before its position and size words.
  std::vector<BYTE> truncatedHeader(good.begin(), good.begin() + 10);
  // Drops the last three words of the item, which ends the data in the middle of its class.
  std::vector<BYTE> truncatedItem(good.begin(), good.end() - 6);
  std::vector<BYTE> manyItems = good;
  // Per the layout comment, bytes 8 and 9 are the count word. Setting both to 0xFF claims 65,535
  // items while the data holds one.
  manyItems[8] = 0xFF;
  manyItems[9] = 0xFF;
  std::vector<BYTE> unknownClass = good;
  // The low byte of the item's predefined class word sits six bytes from the end, after the 0xFFFF
  // class marker.
  unknownClass[good.size() - 6] = 0x99;
  // Starts with 1, 0xFFFF, the leading words of an extended template, which the test expects to be
  // refused.
  std::vector<BYTE> extended = Words({1, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The caption words 'A' and 'B' are never followed by a 0 word before the data ends.
  std::vector<BYTE> unterminatedCaption = Words({0, 0x8000, 0, 0, 0, 0, 0, 50, 20, 0, 0, 'A', 'B'});
  std::vector<BYTE> hugeCreationData = good;
  // The last word, the creation-data size, becomes 0x7FFF bytes while nothing follows it.
  hugeCreationData[good.size() - 2] = 0xFF;
  hugeCreationData[good.size() - 1] = 0x7F;
  const struct {
    const char* name;
    const std::vector<BYTE>& bytes;
  } bad[] = {
      {"truncated header", truncatedHeader},
      {"truncated item", truncatedItem},
      {"more items than the data holds", manyItems},
      {"unknown predefined class", unknownClass},
      {"extended template", extended},
      {"caption without its end", unterminatedCaption},
      {"creation data past the end", hugeCreationData},
  };
  // The uncorrupted template must produce a dialog with control 7, so each failure below comes
  // from its corruption alone.
  HWND ok = win32::CreateDialogFromTemplate(GetModuleHandleA(nullptr), good.data(), good.size(), nullptr, nullptr, 0);
  EXPECT_NE(ok, nullptr);
  EXPECT_NE(GetDlgItem(ok, 7), nullptr);
  DestroyWindow(ok);
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(
        win32::CreateDialogFromTemplate(GetModuleHandleA(nullptr), b.bytes.data(), b.bytes.size(), nullptr, nullptr, 0),
        nullptr);
  }
  // A template resource that is missing makes no dialog either.
  EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), nullptr, nullptr, 0), -1);
}

}  // namespace
