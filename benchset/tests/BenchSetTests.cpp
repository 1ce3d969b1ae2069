// The settings program run headless through the real stand-ins: the modal
// dialog is driven by scripted input (one event after another, each once
// the dialog took the one before), and "screenshot" lines of the script
// probe the dialog's state at that point.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/RenderSettings.h"
#include "benchset/OptionDescription.h"
#include "benchset/QSBenchSetApp.h"
#include "benchset/Resource.h"
#include "platform/d3d9/AdapterProfile.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Win32.h"

namespace {

namespace fs = std::filesystem;

// The five combo boxes and three check boxes that each probe records: combo boxes through
// CB_GETCURSEL, which gives -1 when nothing is selected, and check boxes through
// IsDlgButtonChecked.
const int kCombos[] = {IDC_2DTEX, IDC_3DTEX, IDC_ANTIALIAS, IDC_OCEANTEX, IDC_MAXLOD};
const int kChecks[] = {IDC_MIPMAP, IDC_LENS, IDC_NODXT};

// What the dialog showed at one "screenshot" line.
struct Probe {
  // Row-major with width * height entries, as Pixel() indexes it: at width 400, the pixel (3, 2)
  // is entry 803.
  std::vector<uint32_t> pixels;  // the dialog's surface, 0x00RRGGBB
  int width = 0;
  int height = 0;
  // One rectangle for each id from IDC_LABEL_2DTEX through IDC_BACK, so the tests can look up with
  // .at() only ids inside that range.
  std::map<int, RECT> rects;  // controls in the dialog's client coordinates
  RECT dialogUnits{};         // 235 x 239 dialog units in pixels
  // The control id of the window that has the focus, or 0 when no window has it.
  int focus = 0;
  std::string text;  // control 1015, UTF-8
  std::map<int, int> selection;
  std::map<int, int> check;
  std::map<int, bool> enabled;
};

// One profile entry, used both to seed the profile and to state what a test expects to read back.
struct Value {
  const char* section;
  const char* key;
  int value;
};

// The values of a profile file, section by section ("[section]key=value"
// lines, sorted); sections without values do not count.
std::string ReadFile(const fs::path& path) {
  // If the file does not exist the stream fails, no line is read and the result is empty; the test
  // that compares files asserts first that it is not empty.
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> values;
  std::string section;
  for (std::string line; std::getline(in, line);) {
    // A header line has no '=' and is not kept itself, so a section with no values leaves no
    // trace.
    if (!line.empty() && line[0] == '[') section = line;
    // The value takes the last header seen as its prefix: "2dtex=2" under "[render_s]" becomes
    // "[render_s]2dtex=2". A value before any header gets no prefix.
    if (line.find('=') != std::string::npos) values.push_back(section + line);
  }
  // Sorting makes two files equal when they hold the same values in any order, so a comparison
  // shows changed values but not reordered lines.
  std::sort(values.begin(), values.end());
  std::string out;
  for (const std::string& v : values) out += v + "\n";
  return out;
}

// Each test gets a new temporary config folder, so the profile starts out absent, and its own
// screenshot handler, which TearDown takes away again.
class BenchSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qsb_benchset_XXXXXX";
    // mkdtemp writes the created folder's name into pattern in place, which is why pattern is
    // copied into m_dir only after this.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // The profile file is placed under XDG_CONFIG_HOME; m_profile names the file that the VELK
    // registry key yields there.
    setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    // The folder is relative, so it is created in the process's working directory.
    fs::create_directories("benchset-screenshots");
    setenv("QSB_SCREENSHOT_DIR", "benchset-screenshots", 1);
    m_profile = m_dir / "VELK" / "QS Online Benchmark.ini";
    // The first device of the process registers the device's screenshot
    // handler: one run first, so that the probe below replaces it.
    static bool primed = false;
    // Because the flag is static, only the first test of the process pays for this extra run,
    // which opens the dialog and ends it with Esc.
    if (!primed) {
      primed = true;
      Run("key ESCAPE\n");
    }
    // The handler captures this, so it must be replaced before the fixture goes away; TearDown
    // puts the earlier handler back.
    m_previous = win32::SetScreenshotHandler([this](HWND window, const std::string& name) {
      Probe p;
      HWND focus = GetFocus();
      p.focus = focus ? GetDlgCtrlID(focus) : 0;
      // GetDlgItemTextA cuts a description longer than the 1023 characters the buffer can hold.
      char text[1024] = {};
      GetDlgItemTextA(window, IDC_DESCRIPTION, text, sizeof text);
      // The dialog's text is in the ANSI code page; converting it lets the tests compare it with
      // UTF-8 literals.
      p.text = win32::AnsiToUtf8(text);
      for (int id : kCombos) p.selection[id] = static_cast<int>(SendDlgItemMessageA(window, id, CB_GETCURSEL, 0, 0));
      for (int id : kChecks) p.check[id] = static_cast<int>(IsDlgButtonChecked(window, id));
      for (int id : {IDC_DEFAULT, IDC_DECIDE, IDC_BACK}) p.enabled[id] = IsWindowEnabled(GetDlgItem(window, id));
      // The window tree is painted before the surface is read, so the pixels match the state that
      // the probe recorded above.
      win32::UpdateWindowTree(window);
      win32::ReadWindowSurface(window, p.pixels, p.width, p.height);
      for (int id = IDC_LABEL_2DTEX; id <= IDC_BACK; ++id) {
        RECT rc{};
        GetWindowRect(GetDlgItem(window, id), &rc);
        // With a count of 2 the RECT is treated as two POINTs (left/top and right/bottom) and both
        // are moved from screen to client coordinates.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rc), 2);
        p.rects[id] = rc;
      }
      // MapDialogRect converts dialog units through the dialog's font; the paint test compares the
      // result with the surface size.
      p.dialogUnits = RECT{0, 0, 235, 239};
      MapDialogRect(window, &p.dialogUnits);
      // A later screenshot with the same name replaces this probe.
      m_probes[name] = p;
      // The picture too, in the test's output folder.
      if (m_previous) m_previous(window, name);
      // The hook runs after the probe was taken, so the changes it makes, such as cleared
      // selections, show up only in what happens next.
      if (m_onProbe) m_onProbe(window, name);
      return true;
    });
  }
  void TearDown() override {
    // A script left running by a test that stopped early must not feed the next test.
    win32::StopInputScript();
    win32::SetScreenshotHandler(m_previous);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(m_dir, ec);
  }

  // A separate application object with the same registry key writes the values. ASSERT_TRUE here
  // returns only from Seed, not from the test.
  static void Seed(const std::vector<Value>& values) {
    CQSBenchSetApp app;
    app.SetRegistryKey("VELK");
    for (const Value& v : values) ASSERT_TRUE(app.WriteProfileInt(v.section, v.key, v.value));
  }
  static int ProfileInt(const char* section, const char* key) {
    CQSBenchSetApp app;
    app.SetRegistryKey("VELK");
    // The default of -99 tells a missing key apart from every value the tests store.
    return static_cast<int>(app.GetProfileInt(section, key, -99));
  }

  // Runs the program's start-up with `script` (a close box at its end ends a
  // dialog the script left open); `after` sees the application before it exits.
  void Run(const std::string& script, const std::function<void(CQSBenchSetApp&)>& after = {}) {
    // Cleared, so that At() sees only the screenshots of this run.
    m_probes.clear();
    CQSBenchSetApp app;
    // The trailing close ends any dialog the script left open, so InitInstance always returns.
    win32::StartInputScriptText(script + "\nclose\n");
    ::testing::internal::CaptureStderr();
    // The whole modal dialog runs inside InitInstance; the tests expect it to answer FALSE.
    EXPECT_FALSE(app.InitInstance());
    // The warnings of this run, which the device-check and write-failure tests search.
    m_stderr = ::testing::internal::GetCapturedStderr();
    // The callback runs before ExitInstance, while the application's device and settings still
    // exist.
    if (after) after(app);
    app.ExitInstance();
    win32::StopInputScript();
    // The main window's end posted WM_QUIT; the next run starts clean.
    MSG msg;
    // Drained, so that the WM_QUIT of this run cannot end the next run's dialog at once.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  const Probe& At(const std::string& name) {
    // For a missing name, operator[] inserts an empty Probe. Its empty maps make later .at() calls
    // throw, and gtest reports that as a failure.
    EXPECT_TRUE(m_probes.count(name)) << "no probe " << name;
    return m_probes[name];
  }

  fs::path m_dir;
  fs::path m_profile;
  std::map<std::string, Probe> m_probes;
  std::function<void(HWND, const std::string&)> m_onProbe;
  std::string m_stderr;
  win32::ScreenshotHandler m_previous;
};

// ---------------------------------------------------------------------------
// Profile to controls and back.
// ---------------------------------------------------------------------------

struct LoadCase {
  const char* name;
  std::vector<Value> seed;
  // Only the ids listed here are checked.
  std::map<int, int> selection;  // expected selections at start
  std::map<int, int> check;
  // Each entry is read back with ProfileInt after Enter has saved.
  std::vector<Value> saved;  // expected profile after Enter
};

TEST_F(BenchSetTest, ProfileValuesSelectTheControlsAndEnterSavesThemBack) {
  // The antialias combo's index is not the stored value: a stored 4 selects index 2 and is saved
  // back as 4, while a stored 8 has no item, selects index 0 and is saved as 0.
  const LoadCase cases[] = {
      {"antialias 8 has no entry: the first is selected and 0 saved",
       {{"render_s", "antialias", 8}},
       {{IDC_ANTIALIAS, 0}},
       {},
       {{"render_s", "antialias", 0}}},
      {"maxlod 3 selects the fourth item",
       {{"render_d", "maxlod", 3}, {"render_s", "maxlod", 3}},
       {{IDC_MAXLOD, 3}},
       {},
       {{"render_s", "maxlod", 3}}},
      {"values out of range are clamped",
       {{"render_s", "2dtex", 9}, {"render_s", "3dtexsize", -4}, {"render_s", "ocean_tex", 5}},
       {{IDC_2DTEX, 2}, {IDC_3DTEX, 0}, {IDC_OCEANTEX, 1}},
       {},
       {{"render_s", "2dtex", 2}, {"render_s", "3dtexsize", 0}, {"render_s", "ocean_tex", 1}}},
      {"every option",
       {{"render_s", "2dtex", 0},
        {"render_s", "3dtexsize", 2},
        {"render_s", "antialias", 4},
        {"render_s", "ocean_tex", 1},
        {"render_s", "mipmap", 0},
        {"render_s", "lens", 1},
        {"render_s", "dxt", 1}},
       {{IDC_2DTEX, 0}, {IDC_3DTEX, 2}, {IDC_ANTIALIAS, 2}, {IDC_OCEANTEX, 1}},
       {{IDC_MIPMAP, 0}, {IDC_LENS, 1}, {IDC_NODXT, 1}},
       {{"render_s", "2dtex", 0},
        {"render_s", "3dtexsize", 2},
        {"render_s", "antialias", 4},
        {"render_s", "ocean_tex", 1},
        {"render_s", "mipmap", 0},
        {"render_s", "lens", 1},
        {"render_s", "dxt", 1}}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Each case starts from an empty profile, so values seeded by the case before cannot leak into
    // it.
    fs::remove(m_profile, ec);
    Seed(c.seed);
    Run("screenshot start\nkey RETURN\n");
    const Probe& p = At("start");
    // The focus starts on the first combo box.
    EXPECT_EQ(p.focus, IDC_2DTEX);
    for (const auto& [id, sel] : c.selection) EXPECT_EQ(p.selection.at(id), sel) << id;
    for (const auto& [id, state] : c.check) EXPECT_EQ(p.check.at(id), state) << id;
    for (const Value& v : c.saved) EXPECT_EQ(ProfileInt(v.section, v.key), v.value) << v.key;
  }
}

TEST_F(BenchSetTest, ChangedControlsAreSavedByTheDecideButtonAndByEnter) {
  Seed({{"render_s", "2dtex", 0},
        {"render_s", "3dtexsize", 0},
        {"render_s", "antialias", 0},
        {"render_s", "ocean_tex", 0},
        {"render_s", "mipmap", 1},
        {"render_s", "lens", 0},
        {"render_s", "dxt", 0}});
  // 1001 down; 1003 down twice; 1005 down (2x); 1007 down; 1009 to "none";
  // Space on the three check boxes; Tab to 1017 and Space.
  const std::string changes =
      "key DOWN\nkey TAB\nkey DOWN\nkey DOWN\nkey TAB\nkey DOWN\nkey TAB\nkey DOWN\nkey TAB\nkey HOME\n"
      "key TAB\nkey SPACE\nkey TAB\nkey SPACE\nkey TAB\nkey SPACE\nscreenshot changed\n";
  // Two ways to finish: from IDC_NODXT two Tabs reach the button with id 1017 and Space presses
  // it, or Enter saves from where the focus is.
  for (const char* finish : {"key TAB\nkey TAB\nkey SPACE\n", "key RETURN\n"}) {
    SCOPED_TRACE(finish);
    Run(changes + finish);
    // After the three Spaces the focus is on the last check box, the starting point for both
    // finishes.
    EXPECT_EQ(At("changed").focus, IDC_NODXT);
    EXPECT_EQ(ProfileInt("render_s", "2dtex"), 1);
    EXPECT_EQ(ProfileInt("render_s", "3dtexsize"), 2);
    // The antialias combo moved down once to index 1, which is saved as 2.
    EXPECT_EQ(ProfileInt("render_s", "antialias"), 2);
    EXPECT_EQ(ProfileInt("render_s", "ocean_tex"), 1);
    // HOME selects the first maxlod item, which is saved as 0.
    EXPECT_EQ(ProfileInt("render_s", "maxlod"), 0);
    // mipmap was seeded as 1, and Space toggled it to 0; lens and dxt went from 0 to 1 in the same
    // way.
    EXPECT_EQ(ProfileInt("render_s", "mipmap"), 0);
    EXPECT_EQ(ProfileInt("render_s", "lens"), 1);
    EXPECT_EQ(ProfileInt("render_s", "dxt"), 1);
    // Seeded again, so the second finish starts from the same values as the first.
    Seed({{"render_s", "2dtex", 0},
          {"render_s", "3dtexsize", 0},
          {"render_s", "antialias", 0},
          {"render_s", "ocean_tex", 0},
          {"render_s", "mipmap", 1},
          {"render_s", "lens", 0},
          {"render_s", "dxt", 0}});
  }
}

TEST_F(BenchSetTest, NothingSelectedSavesZero) {
  Seed({{"render_s", "maxlod", 3}, {"render_s", "2dtex", 2}});
  m_onProbe = [](HWND window, const std::string& name) {
    if (name != "clear") return;
    // With no item selected, CB_GETCURSEL answers -1 when the dialog saves; the test expects 0 to
    // be written for it.
    SendDlgItemMessageA(window, IDC_MAXLOD, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SendDlgItemMessageA(window, IDC_2DTEX, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  };
  Run("screenshot clear\nkey RETURN\n");
  EXPECT_EQ(ProfileInt("render_s", "maxlod"), 0);
  EXPECT_EQ(ProfileInt("render_s", "2dtex"), 0);
}

TEST_F(BenchSetTest, GoingBackEscapeTheCloseBoxAndDefaultsThenBackWriteNothing) {
  Seed({{"render_s", "2dtex", 2}, {"render_s", "antialias", 2}, {"render_s", "mipmap", 0}});
  // Taken after seeding, so every case below must leave exactly these values.
  const std::string before = ReadFile(m_profile);
  ASSERT_FALSE(before.empty());
  // Eight Tabs from the first combo box reach the button with id 1016; two more Tabs reach 1018.
  const std::string toDefault = "key TAB\nkey TAB\nkey TAB\nkey TAB\nkey TAB\nkey TAB\nkey TAB\nkey TAB\n";
  const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"1018", toDefault + "key TAB\nkey TAB\nkey SPACE\n"},
      {"Esc", "key DOWN\nkey ESCAPE\n"},
      {"close box", "key DOWN\nclose\n"},
      {"1016 then 1018", "key DOWN\n" + toDefault + "key SPACE\nscreenshot reset\nkey TAB\nkey TAB\nkey SPACE\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.script);
    EXPECT_EQ(ReadFile(m_profile), before);
  }
  // 1016 showed the device's recommended values without saving them.
  SRenderSettings recommended{};
  // A run that only asks the application for the recommended settings, so the next run can compare
  // the dialog against them.
  Run("screenshot none\nkey ESCAPE\n",
      [&](CQSBenchSetApp& app) { EXPECT_TRUE(app.GetRecommendedSettings(&recommended)); });
  Run("key DOWN\n" + toDefault + "key SPACE\nscreenshot reset\nkey ESCAPE\n");
  // Pressing 1016 selects the recommended tex2D value as the combo index, without saving it.
  EXPECT_EQ(At("reset").selection.at(IDC_2DTEX), recommended.tex2D);
  EXPECT_EQ(At("reset").check.at(IDC_MIPMAP), recommended.mipmap);
  EXPECT_EQ(ReadFile(m_profile), before);
}

// ---------------------------------------------------------------------------
// Descriptions of the focused option.
// ---------------------------------------------------------------------------

TEST_F(BenchSetTest, TheFocusedOptionIsDescribedWithThisMachinesRecommendation) {
  std::string script = "screenshot 0\n";
  // One probe for each of the eight options, taken at the start and after each Tab.
  for (int i = 1; i < 8; ++i) script += "key TAB\nscreenshot " + std::to_string(i) + "\n";
  // The tab order, which the focus of probe i must follow.
  const int order[] = {IDC_2DTEX, IDC_3DTEX, IDC_ANTIALIAS, IDC_OCEANTEX, IDC_MAXLOD, IDC_MIPMAP, IDC_LENS, IDC_NODXT};

  d3d9::AdapterProfile noDxt = d3d9::MakeAdapterProfile("default");
  // Without DXT3 among the texture formats, the recommendation for the dxt option changes.
  std::erase(noDxt.textureFormats, D3DFMT_DXT3);
  const struct {
    const char* name;
    d3d9::AdapterProfile adapter;
    const char* dxtText;
  } cases[] = {
      {"DXT3 offered", d3d9::MakeAdapterProfile("default"),
       "圧縮テクスチャを使用するかどうかを設定します。使用しないとテクスチャが美しく表示されます（推奨：使用する）"},
      {"no DXT3", noDxt,
       "圧縮テクスチャを使用するかどうかを設定します。使用しないとテクスチャが美しく表示されます（推奨：使用しない）  "
       " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The adapter list lasts for this case only.
    d3d9::ScopedAdapterProfiles adapters({c.adapter});
    SRenderSettings recommended{};
    // ASSERT_TRUE inside the lambda returns only from the lambda.
    Run(script + "key ESCAPE\n", [&](CQSBenchSetApp& app) { ASSERT_TRUE(app.GetRecommendedSettings(&recommended)); });
    for (int i = 0; i < 8; ++i) {
      const Probe& p = At(std::to_string(i));
      EXPECT_EQ(p.focus, order[i]);
      CString expected;
      // The expected text is built by the same function from the same recommended settings the
      // program used.
      GetOptionDescription(&recommended, expected, order[i]);
      EXPECT_EQ(p.text, win32::AnsiToUtf8(static_cast<LPCSTR>(expected))) << order[i];
    }
    // The literal pins the exact text, trailing spaces included.
    EXPECT_EQ(At("7").text, c.dxtText);
    // antialias and lens have no recommendation, so their text is the same in both cases.
    EXPECT_EQ(At("2").text, "ポリゴンの縁を滑らかにする処理を行うかどうかを設定します");
    EXPECT_EQ(At("6").text, "レンズフレアを描画するかどうかを設定します");
  }
}

TEST(OptionDescriptionTest, EachOptionTakesItsRecommendationFromItsOwnSettingWithinItsRun) {
  auto load = [](UINT id) {
    CString s;
    s.LoadString(id);
    return std::string(static_cast<LPCSTR>(s));
  };
  SRenderSettings r{};
  // The expected text is the description string followed at once by the recommendation string. For
  // example, tex2D 1 gives 2001 then 2003, and a value with no case of its own, such as oceanTex
  // 2, adds nothing.
  const struct {
    int option;
    std::function<void(SRenderSettings&)> set;
    UINT description;
    UINT recommendation;  // 0: none
  } cases[] = {
      {IDC_2DTEX, [](SRenderSettings& s) { s.tex2D = -1; }, 2001, 2002},
      {IDC_2DTEX, [](SRenderSettings& s) { s.tex2D = 1; }, 2001, 2003},
      {IDC_2DTEX, [](SRenderSettings& s) { s.tex2D = 7; }, 2001, 2004},
      // The model textures' recommendation follows "3dtexsize", not "2dtex".
      {IDC_3DTEX, [](SRenderSettings& s) { s.tex2D = 0, s.tex3DSize = 2; }, 2005, 2008},
      {IDC_3DTEX, [](SRenderSettings& s) { s.tex2D = 2, s.tex3DSize = 1; }, 2005, 2007},
      {IDC_3DTEX, [](SRenderSettings& s) { s.tex3DSize = 0; }, 2005, 2006},
      {IDC_ANTIALIAS, [](SRenderSettings&) {}, 2016, 0},
      {IDC_OCEANTEX, [](SRenderSettings& s) { s.oceanTex = 0; }, 2050, 2051},
      {IDC_OCEANTEX, [](SRenderSettings& s) { s.oceanTex = 1; }, 2050, 2052},
      {IDC_OCEANTEX, [](SRenderSettings& s) { s.oceanTex = 2; }, 2050, 0},
      {IDC_MAXLOD, [](SRenderSettings& s) { s.maxLod = 0; }, 2064, 2065},
      {IDC_MAXLOD, [](SRenderSettings& s) { s.maxLod = 2; }, 2064, 2067},
      {IDC_MAXLOD, [](SRenderSettings& s) { s.maxLod = 200; }, 2064, 2068},
      {IDC_MIPMAP, [](SRenderSettings& s) { s.mipmap = 1; }, 2009, 2011},
      {IDC_MIPMAP, [](SRenderSettings& s) { s.mipmap = 0; }, 2009, 2010},
      {IDC_LENS, [](SRenderSettings&) {}, 2059, 0},
      {IDC_NODXT, [](SRenderSettings& s) { s.dxt = 1; }, 2012, 2013},
      {IDC_NODXT, [](SRenderSettings& s) { s.dxt = 0; }, 2012, 2014},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.option << " -> " << c.recommendation);
    // Reset for each case, so that a field set by an earlier case cannot choose the
    // recommendation.
    r = SRenderSettings{};
    c.set(r);
    CString text;
    GetOptionDescription(&r, text, c.option);
    EXPECT_EQ(std::string(static_cast<LPCSTR>(text)),
              load(c.description) + (c.recommendation ? load(c.recommendation) : ""));
    // Non-empty strings keep the concatenation check from passing with nothing loaded.
    EXPECT_FALSE(load(c.description).empty());
    if (c.recommendation) {
      EXPECT_FALSE(load(c.recommendation).empty());
    }
    // Without a known recommendation only the description.
    GetOptionDescription(nullptr, text, c.option);
    EXPECT_EQ(std::string(static_cast<LPCSTR>(text)), load(c.description));
  }
  // An id that is not an option empties the text instead of leaving the old one.
  CString text = "stale";
  GetOptionDescription(&r, text, IDC_DEFAULT);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(win32::AnsiToUtf8(load(2013)), "（推奨：使用しない）   ");
}

// ---------------------------------------------------------------------------
// A failed device check.
// ---------------------------------------------------------------------------

TEST_F(BenchSetTest, AFailedDeviceCheckWarnsLoadsNothingAndSavesNothing) {
  d3d9::AdapterProfile unusable = d3d9::MakeAdapterProfile("default");
  // With no display formats and no modes the adapter cannot qualify, and the check reports
  // 82000003.
  unusable.displayFormats.clear();
  unusable.modes.clear();
  const struct {
    const char* name;
    bool missing;
    std::vector<d3d9::AdapterProfile> adapters;
    const char* code;
  } cases[] = {
      {"no Direct3D 9", true, {}, "(82000001)"},
      {"no adapter qualifies", false, {unusable}, "(82000003)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(m_profile, ec);
    std::unique_ptr<d3d9::ScopedDirect3DMissing> missing;
    // Created per case and destroyed at the end of the iteration, so the other case sees Direct3D
    // again.
    if (c.missing) missing = std::make_unique<d3d9::ScopedDirect3DMissing>();
    std::unique_ptr<d3d9::ScopedAdapterProfiles> adapters;
    if (!c.adapters.empty()) adapters = std::make_unique<d3d9::ScopedAdapterProfiles>(c.adapters);
    Run("screenshot start\nkey RETURN\nscreenshot after_enter\nkey ESCAPE\n");
    EXPECT_NE(m_stderr.find("The graphics device of this computer is not suitable for the benchmark."),
              std::string::npos);
    EXPECT_NE(m_stderr.find(c.code), std::string::npos) << m_stderr;
    const Probe& start = At("start");
    // Only the back button stays usable, and no combo box has a selection, because nothing was
    // loaded.
    EXPECT_FALSE(start.enabled.at(IDC_DEFAULT));
    EXPECT_FALSE(start.enabled.at(IDC_DECIDE));
    EXPECT_TRUE(start.enabled.at(IDC_BACK));
    for (int id : kCombos) EXPECT_EQ(start.selection.at(id), -1);
    // Enter saved nothing and left the dialog open; Esc ended it.
    EXPECT_TRUE(m_probes.count("after_enter"));
    // Enter wrote nothing, so the profile that was removed above never comes back.
    EXPECT_FALSE(fs::exists(m_profile));
  }
}

TEST_F(BenchSetTest, AFailedProfileWriteKeepsTheDialogOpenAndWarns) {
  Seed({{"render_s", "2dtex", 1}});
  // A folder where the profile file should be: the write cannot replace it.
  fs::remove(m_profile);
  // A folder at the profile's path makes the save fail, which keeps the dialog open for the next
  // screenshot.
  fs::create_directory(m_profile);
  Run("key RETURN\nscreenshot still_open\nkey ESCAPE\n");
  EXPECT_TRUE(m_probes.count("still_open"));
  EXPECT_NE(m_stderr.find("The settings could not be saved."), std::string::npos) << m_stderr;
}

// ---------------------------------------------------------------------------
// Across the programs: the benchmark reads what the settings program saved.
// ---------------------------------------------------------------------------

TEST_F(BenchSetTest, TheBenchmarksSettingsReadWhatWasSaved) {
  Seed({{"render_s", "2dtex", 0}, {"render_s", "antialias", 0}, {"render_s", "maxlod", 0}});
  // The first combo box goes down twice to 2, antialias down once to index 1 (stored as 2), and
  // maxlod down twice to 2; Space toggles mipmap, and Enter saves.
  Run("key DOWN\nkey DOWN\nkey TAB\nkey TAB\nkey DOWN\nkey TAB\nkey TAB\nkey DOWN\nkey DOWN\nkey TAB\nkey SPACE\nkey "
      "RETURN\n",
      [](CQSBenchSetApp& app) {
        // The benchmark's start: its own settings object reads the profile.
        CRenderSettings benchmark;
        // A second settings object, created the way the benchmark creates its own, reads the
        // profile the dialog has just written.
        benchmark.LoadAll(app.GetDevice());
        const SRenderSettings& p = benchmark.GetProfile();
        EXPECT_EQ(p.tex2D, 2);
        EXPECT_EQ(p.antialias, 2);
        EXPECT_EQ(p.maxLod, 2);
        // Fields the script left alone are compared with whatever the profile now holds.
        EXPECT_EQ(p.mipmap, ProfileInt("render_s", "mipmap"));
        EXPECT_EQ(p.tex3DSize, ProfileInt("render_s", "3dtexsize"));
        EXPECT_EQ(p.dxt, ProfileInt("render_s", "dxt"));
        EXPECT_EQ(p.lens, ProfileInt("render_s", "lens"));
      });
  EXPECT_EQ(ProfileInt("render_s", "2dtex"), 2);
}

// ---------------------------------------------------------------------------
// Pixels of the dialog, from its surface.
// ---------------------------------------------------------------------------

constexpr uint32_t kFace = 0xD4D0C8, kHighlight = 0x0A246A;

// No bounds check: CountIn clamps its rectangle, and the other callers stay inside width and
// height.
uint32_t Pixel(const Probe& p, int x, int y) {
  return p.pixels[static_cast<size_t>(y) * p.width + x];
}

// Dark when the channel sum is under 288, a mean under 96. kHighlight sums to 152 and is dark;
// kFace sums to 620 and is not.
bool Dark(uint32_t c) {
  return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 96;
}

// The rectangle is clamped to the surface. A partly outside rectangle counts only its inside
// pixels, and an empty or inverted one counts 0.
int CountIn(const Probe& p, RECT r, const std::function<bool(uint32_t)>& pred) {
  int n = 0;
  for (int y = std::max<int>(0, r.top); y < std::min<int>(p.height, r.bottom); ++y)
    for (int x = std::max<int>(0, r.left); x < std::min<int>(p.width, r.right); ++x) n += pred(Pixel(p, x, y)) ? 1 : 0;
  return n;
}

TEST_F(BenchSetTest, TheDialogIsPaintedFromItsTemplate) {
  Seed({{"render_s", "maxlod", 3}, {"render_s", "mipmap", 0}});
  // Alt+M checks the mipmap box through its mnemonic. Alt+D followed by F4 drops the maxlod list;
  // the first Esc closes the list and the second ends the dialog.
  Run("screenshot start\nkey TAB\nscreenshot tab\nkeydown ALT\nkey M\nkeyup ALT\nscreenshot checked\n"
      "key SPACE\nscreenshot unchecked\nkeydown ALT\nkey D\nkeyup ALT\nkey F4\nscreenshot dropped\nkey ESCAPE\n"
      "screenshot described\nkey ESCAPE\n");
  const Probe& start = At("start");
  // The client area is the template's size in the font's dialog units.
  EXPECT_EQ(start.width, start.dialogUnits.right);
  EXPECT_EQ(start.height, start.dialogUnits.bottom);
  // Every control lies inside the dialog, and every label shows its text.
  for (const auto& [id, rc] : start.rects) {
    SCOPED_TRACE(id);
    EXPECT_GE(rc.left, 0);
    EXPECT_GE(rc.top, 0);
    EXPECT_LE(rc.right, start.width);
    EXPECT_LE(rc.bottom, start.height);
  }
  for (int id : {IDC_LABEL_2DTEX, IDC_LABEL_3DTEX, IDC_LABEL_ANTIALIAS, IDC_LABEL_OCEANTEX, IDC_LABEL_MAXLOD,
                 IDC_GROUP_3D, IDC_MIPMAP, IDC_LENS, IDC_GROUP_DXT, IDC_NODXT, IDC_DEFAULT, IDC_DECIDE, IDC_BACK})
    EXPECT_GT(CountIn(start, start.rects.at(id), Dark), 20) << id;
  // The focus mark (the highlighted field) follows Tab.
  auto highlighted = [](const Probe& p, int id) {
    return CountIn(p, p.rects.at(id), [](uint32_t c) { return c == kHighlight; });
  };
  EXPECT_GT(highlighted(start, IDC_2DTEX), 0);
  EXPECT_EQ(highlighted(start, IDC_3DTEX), 0);
  const Probe& tab = At("tab");
  EXPECT_EQ(highlighted(tab, IDC_2DTEX), 0);
  EXPECT_GT(highlighted(tab, IDC_3DTEX), 0);
  // Checking a box changes only the box (its mnemonic checked it, Space
  // unchecks it; the focus stays on it).
  const Probe& checked = At("checked");
  const Probe& unchecked = At("unchecked");
  // Both surfaces must be the same size for the pixel-by-pixel comparison below.
  ASSERT_EQ(unchecked.pixels.size(), checked.pixels.size());
  EXPECT_EQ(checked.check.at(IDC_MIPMAP), 1);
  EXPECT_EQ(unchecked.check.at(IDC_MIPMAP), 0);
  const RECT box = checked.rects.at(IDC_MIPMAP);
  // The check box is 13 pixels square and centred vertically in the control: a control 17 pixels
  // high puts the box 2 pixels below its top.
  const int boxTop = box.top + ((box.bottom - box.top) - 13) / 2;
  int changed = 0;
  for (int y = 0; y < checked.height; ++y)
    for (int x = 0; x < checked.width; ++x)
      if (Pixel(checked, x, y) != Pixel(unchecked, x, y)) {
        ++changed;
        // Every changed pixel must lie in the box at the control's left edge, so the label and the
        // rest of the dialog did not change.
        EXPECT_TRUE(x >= box.left && x < box.left + 13 && y >= boxTop && y < boxTop + 13) << x << "," << y;
      }
  EXPECT_GT(changed, 0);
  // 1009 dropped: four rows below it, the fourth ("high", selected) highlighted.
  const Probe& dropped = At("dropped");
  const RECT combo = dropped.rects.at(IDC_MAXLOD);
  int bottom = combo.bottom;
  while (bottom < dropped.height && Dark(Pixel(dropped, combo.left, bottom))) ++bottom;  // the list's frame
  // The list's height without its one-pixel frame lines at top and bottom.
  const int inner = bottom - combo.bottom - 2;
  ASSERT_GT(inner, 0);
  // Four items of equal height: an inner height of 64 gives rows of 16, and the fourth band then
  // runs from 49 to 65 pixels below the combo box.
  EXPECT_EQ(inner % 4, 0);
  const int row = inner / 4;
  for (int r = 0; r < 4; ++r) {
    const RECT band{combo.left + 1, combo.bottom + 1 + r * row, combo.right - 1, combo.bottom + 1 + (r + 1) * row};
    const int lit = CountIn(dropped, band, [](uint32_t c) { return c == kHighlight; });
    // Only the fourth row, the seeded maxlod 3, is highlighted.
    if (r == 3) {
      EXPECT_GT(lit, 0);
    } else {
      EXPECT_EQ(lit, 0) << r;
    }
  }
  // The description of 1009 wraps inside its rectangle.
  const Probe& described = At("described");
  const RECT text = described.rects.at(IDC_DESCRIPTION);
  std::vector<int> rows;
  for (int y = text.top; y < text.bottom; ++y)
    if (CountIn(described, RECT{text.left, y, text.right, y + 1}, Dark) > 0) rows.push_back(y);
  ASSERT_FALSE(rows.empty());
  // The text spans more than 12 of the template's 239 dialog units in height: with a client height
  // of 478 pixels, that is more than 24 pixels.
  EXPECT_GT(rows.back() - rows.front(), (start.dialogUnits.bottom * 12) / 239) << "more than one line";
  // Nothing dark lies to the right of the rectangle, so the text wrapped instead of running past
  // it.
  EXPECT_EQ(CountIn(described, RECT{text.right, text.top, described.width, text.bottom}, Dark), 0);
  // Between the description and the buttons everything is plain face colour, so no text spilled
  // out below.
  EXPECT_EQ(CountIn(described, RECT{text.left, text.bottom, text.right, described.rects.at(IDC_DEFAULT).top},
                    [](uint32_t c) { return c != kFace; }),
            0);
}

}  // namespace
