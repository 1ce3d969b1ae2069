// The score display's reader: images composed from the data set's pictures
// at the display's positions, the same pictures drawn by the render layer
// on the stand-in device, and the checks the end-to-end test makes of a
// sequence of readings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include <memory>

#include "app/WindowPlacement.h"
#include "app/tour/BenchmarkSession.h"
#include "app/tour/MainScene.h"
#include "app/tour/tests/support/HudReader.h"
#include "app/tour/tests/support/ScoreChecks.h"
#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/D3D9Ext.h"
#include "platform/d3d9/GlContext.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/DX3DDevice.h"
#include "render/QSDrawLink.h"
#include "render/QSGraphicManager.h"
#include "render/RenderDevice.h"
#include "render/Sprite.h"
#include "tools/datagen/GraphicSetWriter.h"

namespace {

namespace sd = datagen::score_display;
using hudread::GroupReading;

const hudread::DisplayPictures& Pictures() {
  static const hudread::DisplayPictures pictures = hudread::DemoDisplayPictures();
  return pictures;
}

// A back buffer of the display's size over a scene of some colour.
hudread::Image Backdrop(uint32_t colour) {
  hudread::Image image;
  image.width = 800;
  image.height = 96;
  image.pixels.assign(size_t(image.width) * size_t(image.height), colour);
  return image;
}

// What a group is expected to read as: a value, or -1 for the dash.
void ExpectGroup(const GroupReading& g, int expected, bool bright, const std::string& where) {
  SCOPED_TRACE(where);
  if (expected < 0) {
    EXPECT_EQ(g.kind, GroupReading::kDash);
  } else {
    ASSERT_EQ(g.kind, GroupReading::kValue);
    EXPECT_EQ(g.value, expected);
  }
  EXPECT_EQ(g.bright, bright);
}

struct RowCase {
  const char* name;
  int parts[3];
  int total;
  int shownParts[3];  // what the display shows
  int shownTotal;
};

const RowCase kRows[] = {
    {"all dashes", {-1, -1, -1}, -1, {-1, -1, -1}, -1},
    {"part 0 running", {12, -1, -1}, 12, {12, -1, -1}, 12},
    {"1234 over three parts", {400, 500, 334}, 1234, {400, 500, 334}, 1234},
    {"999 in a part", {999, 0, 5}, 1004, {999, 0, 5}, 1004},
    {"parts and total capped", {1500, 8000, 700}, 10200, {999, 999, 700}, 9999},
    {"10000 exactly", {3000, 3000, 4000}, 10000, {999, 999, 999}, 9999},
    {"every digit", {123, 456, 789}, 1368, {123, 456, 789}, 1368},
    {"zeros", {0, 0, 0}, 0, {0, 0, 0}, 0},
    {"a negative part", {87, -1, 90}, 177, {87, -1, 90}, 177},
};

TEST(HudReader, ReadsComposedRowsInBothShadesOverAnyBackground) {
  for (uint32_t background : {0xFF000000u, 0xFFFFFFFFu, 0xFF3070A0u}) {
    for (const RowCase& previous : kRows)
      for (const RowCase& current : {kRows[1], kRows[2], kRows[5], kRows[8]}) {
        SCOPED_TRACE(std::string(previous.name) + " / " + current.name);
        hudread::Image image = Backdrop(background);
        // The panel lies beneath the digits, as on screen.
        hudread::Blit(image, datagen::ScoreDisplayPicture(sd::kPanel), 4, 2);
        hudread::DrawRow(image, Pictures(), 0, previous.parts, previous.total);
        hudread::DrawRow(image, Pictures(), 1, current.parts, current.total);
        const hudread::DisplayReading reading = hudread::ReadDisplay(image, Pictures());
        ASSERT_TRUE(reading.Complete()) << reading.Describe();
        for (int p = 0; p < 3; ++p) {
          ExpectGroup(reading.rows[0].parts[p], previous.shownParts[p], false, "previous part");
          ExpectGroup(reading.rows[1].parts[p], current.shownParts[p], true, "current part");
        }
        ExpectGroup(reading.rows[0].total, previous.shownTotal, false, "previous total");
        ExpectGroup(reading.rows[1].total, current.shownTotal, true, "current total");
      }
  }
}

TEST(HudReader, NothingDrawnOrAnotherPictureIsUnreadable) {
  hudread::Image image = Backdrop(0xFF204060u);
  hudread::Blit(image, datagen::ScoreDisplayPicture(sd::kPanel), 4, 2);
  EXPECT_FALSE(hudread::ReadDisplay(image, Pictures()).Complete());
  // A row drawn one pixel off its place is not read as that row.
  const int parts[3] = {123, 45, 6};
  hudread::Image shifted = Backdrop(0xFF204060u);
  hudread::DrawRow(shifted, Pictures(), 0, parts, 174);
  std::vector<uint32_t> moved(shifted.pixels.size(), 0xFF204060u);
  for (int y = 0; y + 3 < shifted.height; ++y)
    for (int x = 0; x < shifted.width; ++x)
      moved[size_t(y + 3) * 800 + size_t(x)] = shifted.pixels[size_t(y) * 800 + size_t(x)];
  shifted.pixels = moved;
  const hudread::DisplayReading reading = hudread::ReadDisplay(shifted, Pictures());
  EXPECT_EQ(reading.rows[0].parts[0].kind, GroupReading::kUnreadable) << reading.Describe();
  // The data set's digits differ from one another by far more than the
  // reader's tolerance, in every size and shade.
  for (int shade = 0; shade < 2; ++shade)
    for (int a = 0; a < 10; ++a)
      for (int b = 0; b < 10; ++b) {
        if (a == b) continue;
        hudread::Image cell = Backdrop(0);
        hudread::Blit(cell, Pictures().partDigits[shade][a], 0, 0);
        hudread::Blit(cell, Pictures().totalDigits[shade][a], 20, 0);
        int differing = 0;
        for (int y = 1; y < sd::kPartDigitHeight - 1; ++y)
          for (int x = 1; x < sd::kPartDigitWidth - 1; ++x)
            differing += cell.pixels[size_t(y) * 800 + size_t(x)] != Pictures().partDigits[shade][b].At(x, y);
        EXPECT_GE(differing, 8) << a << " and " << b;
      }
}

// --- drawn by the render layer on the stand-in device ----------------------------------------

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The common set of the data set loaded by the render layer on a headless
// device, the display's sprites drawn from it, and the back buffer read.
class HudReaderOnDevice : public ::testing::Test {
 protected:
  static constexpr int kWidth = 400, kHeight = 80;

  void SetUp() override {
    if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = "HudReaderOnDevice";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "HudReaderOnDevice", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    d3d9::SetAdapterProfiles({d3d9::MakeAdapterProfile("default")});
    device = new C3DDevice;
    DWORD error = 0;
    ASSERT_TRUE(device->Create(window, window, nullptr, &error)) << std::hex << error;
    SetRenderDevice(device);
    char path[] = "/tmp/tour-hud-setXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const datagen::Bytes bytes = datagen::BuildGraphicSetFile(datagen::DemoCommonGraphics());
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    setPath = path;
    link.SetRect(RECT{0, 0, kWidth, kHeight});
  }
  void TearDown() override {
    link.RemoveAll(1);
    graphics.reset();
    if (!setPath.empty()) std::remove(setPath.c_str());
    SetRenderDevice(nullptr);
    if (device) {
      device->Close();
      delete device;
    }
    d3d9::SetAdapterProfiles({});
    if (window) DestroyWindow(window);
    UnregisterClassA("HudReaderOnDevice", nullptr);
  }

  // Loads the common set at a texture setting (0 high to 2 low).
  bool LoadSet(int setting) {
    struct Manager : CQSGraphicManager {
      std::string path;
      int setting = 0;
      CQSGraphic* NewCommonGraphic() override {
        auto* set = new CGraphicCommon;
        set->SetPath(path);
        set->SetTextureSetting(setting);
        return set;
      }
    };
    graphics.reset();  // one manager at a time: it is the process's instance
    auto manager = std::make_unique<Manager>();
    manager->path = setPath;
    manager->setting = setting;
    const bool ok = manager->CreateCommonGraphic();
    graphics = std::move(manager);
    return ok;
  }

  // Adds the sprites the display shows for one row.
  void AddRow(int row, const int parts[3], int total) {
    const DWORD partBase = row == 0 ? sd::kPartDigitsPrevious : sd::kPartDigitsCurrent;
    const DWORD totalBase = row == 0 ? sd::kTotalDigitsPrevious : sd::kTotalDigitsCurrent;
    auto add = [&](int group, int value) {
      if (value < 0) {
        const hudread::Cell dash = hudread::DashCell(row, group);
        link.AddSprite(row == 0 ? sd::kDashPrevious : sd::kDashCurrent, dash.x, dash.y, 2, 0xFFFFFFFF);
        return;
      }
      const std::vector<hudread::Cell> cells = hudread::DigitCells(row, group);
      int v = value;
      for (size_t place = cells.size(); place-- > 0;) {
        link.AddSprite((group == 3 ? totalBase : partBase) + DWORD(v % 10), cells[place].x, cells[place].y, 2,
                       0xFFFFFFFF);
        v /= 10;
      }
    };
    for (int group = 0; group < 3; ++group) add(group, parts[group]);
    add(3, total);
  }

  // Draws the link (the fixture's own unless told), presents the frame and
  // reads the screenshot of it.
  hudread::Image Draw(CQSDrawLink* drawn = nullptr) {
    if (drawn == nullptr) drawn = &link;
    IDirect3DDevice9* d = device->GetD3DDevice();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF306090, 1.0f, 0);
    drawn->UpdateAll(0);
    drawn->Draw();
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const std::string path = setPath + ".png";
    hudread::Image image;
    std::string error;
    EXPECT_TRUE(d3d9::WriteScreenshot(d, path));
    EXPECT_TRUE(hudread::LoadPng(path, image, error)) << error;
    std::remove(path.c_str());
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
    return image;
  }

  HWND window = nullptr;
  C3DDevice* device = nullptr;
  std::string setPath;
  std::unique_ptr<CQSGraphicManager> graphics;
  CQSDrawLink link;
};

TEST_F(HudReaderOnDevice, ReadsTheDataSetsPicturesAsTheRenderLayerDrawsThem) {
  const int previous[3] = {87, 999, 0}, current[3] = {5, -1, -1};
  for (int setting : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "texture setting " << setting);
    ASSERT_TRUE(LoadSet(setting));
    link.RemoveAll(1);
    link.AddSprite(sd::kPanel, 4, 2, 1, 0xFFFFFFFF);
    link.AddSprite(sd::kTotalCaption, 260, 2, 1, 0xFFFFFFFF);
    AddRow(0, previous, 1086);
    AddRow(1, current, 5);
    const hudread::DisplayReading reading = hudread::ReadDisplay(Draw(), Pictures());
    ASSERT_TRUE(reading.Complete()) << reading.Describe();
    for (int p = 0; p < 3; ++p) {
      ExpectGroup(reading.rows[0].parts[p], previous[p], false, "previous part");
      ExpectGroup(reading.rows[1].parts[p], current[p], true, "current part");
    }
    ExpectGroup(reading.rows[0].total, 1086, false, "previous total");
    ExpectGroup(reading.rows[1].total, 5, true, "current total");
  }
}

// The main scene's own score display, drawn from the data set's pictures,
// reads back as the session's scores: the scene and the reader agree on
// every place and shade.
TEST_F(HudReaderOnDevice, ReadsTheMainScenesOwnDisplay) {
  ASSERT_TRUE(LoadSet(0));
  SetMainWindowPlacement(0, kWidth, kHeight);
  CBenchmarkSession& session = GetBenchmarkSession();
  session.SetTables(nullptr);
  session.Reset();
  session.StartScoring();
  for (int i = 0; i < 2000; ++i) session.UpdateScore(0.1f);
  session.ArchiveScores();  // the previous run: part 0's points
  for (int i = 0; i < 700; ++i) session.UpdateScore(0.1f);
  auto shown = [](float points) { return points > 0.0f ? static_cast<int>(points) : -1; };

  auto scene = std::make_unique<CMainScene>();
  scene->Start(0);
  scene->RefreshHud();
  const hudread::DisplayReading reading = hudread::ReadDisplay(Draw(scene->GetSceneLink()), Pictures());
  ASSERT_TRUE(reading.Complete()) << reading.Describe();
  for (int p = 0; p < 3; ++p) {
    ExpectGroup(reading.rows[0].parts[p], shown(session.GetPreviousPartScore(p)), false, "previous part");
    ExpectGroup(reading.rows[1].parts[p], shown(session.GetPartScore(p)), true, "current part");
  }
  ExpectGroup(reading.rows[0].total, session.GetPreviousTotal(), false, "previous total");
  ExpectGroup(reading.rows[1].total, session.GetTotal(), true, "current total");
  EXPECT_GT(session.GetTotal(), 0);
  scene->Stop();
  scene.reset();
  session.Reset();
}

// --- checks of a run's readings ----------------------------------------------------------------

const hudread::References kReferences{{98.76, 179.56, 78.4}};

// A row reading from shown values (-1: the dash).
hudread::RowReading Row(std::initializer_list<int> parts, int total, bool bright) {
  hudread::RowReading row;
  int i = 0;
  for (int v : parts) {
    row.parts[i].kind = v < 0 ? GroupReading::kDash : GroupReading::kValue;
    row.parts[i].value = v;
    row.parts[i].bright = bright;
    ++i;
  }
  row.total.kind = total < 0 ? GroupReading::kDash : GroupReading::kValue;
  row.total.value = total;
  row.total.bright = bright;
  return row;
}

// A tour simulated frame by frame: each frame earns the running part
// 100 / (30 x reference) (the session's rule), or, for the faulty
// variant, that much per 1/30 s of clock time at `msPerFrame` (a
// time-based score). Screenshots every `every` frames.
std::vector<hudread::Observation> SimulatedRun(const long partFrames[3], bool timeBased, long every,
                                               long framesAfterWrap) {
  std::vector<hudread::Observation> out;
  double scores[3] = {0, -1, -1}, previous[3] = {-1, -1, -1};
  int previousTotal = 0;
  long frame = 0;
  auto shown = [](double s) { return s < 0 ? -1 : int(s); };
  auto snap = [&] {
    hudread::Observation o;
    o.name = "shot" + std::to_string(out.size());
    o.frame = frame;
    int total = 0;
    for (double s : scores) total += s < 0 ? 0 : int(s);
    o.reading.rows[0] = previousTotal <= 0
                            ? Row({-1, -1, -1}, -1, false)
                            : Row({shown(previous[0]), shown(previous[1]), shown(previous[2])}, previousTotal, false);
    o.reading.rows[1] = Row({shown(scores[0]), shown(scores[1]), shown(scores[2])}, total, true);
    out.push_back(o);
  };
  const double perFrame = timeBased ? 3.0 : 1.0;  // 100 ms frames: three 1/30 s ticks each
  for (int part = 0; part < 3; ++part)
    for (long f = 0; f < partFrames[part]; ++f) {
      if (scores[part] < 0) scores[part] = 0;
      scores[part] += perFrame * 100.0 / kReferences.seconds[part] / 30.0;
      ++frame;
      if (frame % every == 0) snap();
    }
  // The wrap: archived, part 0 again from 0.
  previousTotal = 0;
  for (int p = 0; p < 3; ++p) {
    previous[p] = scores[p];
    previousTotal += int(scores[p]);
  }
  scores[0] = 0;
  scores[1] = scores[2] = -1;
  for (long f = 0; f < framesAfterWrap; ++f) {
    scores[0] += perFrame * 100.0 / kReferences.seconds[0] / 30.0;
    ++frame;
    if (frame % every == 0) snap();
  }
  return out;
}

TEST(ScoreChecks, AFrameCountedTourPassesAndATimeBasedOneDoesNot) {
  const long frames[3] = {988, 1796, 784};  // the reference times at 10 frames per second
  const auto good = SimulatedRun(frames, false, 50, 120);
  const auto goodProblems = hudread::CheckScores(good, kReferences, true);
  EXPECT_TRUE(goodProblems.empty()) << goodProblems.front();
  const auto timed = hudread::CheckScores(SimulatedRun(frames, true, 50, 120), kReferences, true);
  ASSERT_FALSE(timed.empty());
  EXPECT_NE(timed.front().find("rose by"), std::string::npos) << timed.front();
  // Cut before the wrap, the run passes only when no wrap is expected.
  const std::vector<hudread::Observation> partZero(good.begin(), good.begin() + 10);
  EXPECT_TRUE(hudread::CheckScores(partZero, kReferences, false).empty());
  EXPECT_FALSE(hudread::CheckScores(partZero, kReferences, true).empty());
}

TEST(ScoreChecks, EachFaultOfASequenceIsNamed) {
  const long frames[3] = {300, 300, 300};
  const auto run = SimulatedRun(frames, false, 60, 120);
  ASSERT_TRUE(hudread::CheckScores(run, kReferences, true).empty());
  struct Case {
    const char* name;
    void (*spoil)(std::vector<hudread::Observation>&);
    const char* expected;
  };
  const Case cases[] = {
      {"a total that is not the sum",
       [](std::vector<hudread::Observation>& r) { r[2].reading.rows[1].total.value += 1; }, "not the sum"},
      {"a falling part",
       [](std::vector<hudread::Observation>& r) {
         r[3].reading.rows[1].parts[0].value -= 5;
         r[3].reading.rows[1].total.value -= 5;
       },
       "fell"},
      {"a row in the wrong shade",
       [](std::vector<hudread::Observation>& r) { r[1].reading.rows[0].total.bright = true; }, "not muted"},
      {"an unreadable group",
       [](std::vector<hudread::Observation>& r) { r[4].reading.rows[1].parts[2].kind = GroupReading::kUnreadable; },
       "cannot be read"},
      {"a finished part that moves",
       [](std::vector<hudread::Observation>& r) {
         // Shot 7 is in part 1 (frames 420 and 480): part 0 grows.
         r[7].reading.rows[1].parts[0].value += 1;
         r[7].reading.rows[1].total.value += 1;
       },
       "changed while"},
      {"a finished cycle with a part of 0",
       [](std::vector<hudread::Observation>& r) {
         hudread::RowReading& last = r.back().reading.rows[0];
         last.total.value -= last.parts[2].value;
         last.parts[2].value = 0;
       },
       "not above 0"},
      {"no restart from part 0",
       [](std::vector<hudread::Observation>& r) {
         hudread::RowReading& now = r[r.size() - 2].reading.rows[1];  // the first after the wrap
         now.parts[1].kind = GroupReading::kValue;
         now.parts[1].value = 0;
       },
       "restart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spoiled = run;
    c.spoil(spoiled);
    const auto problems = hudread::CheckScores(spoiled, kReferences, true);
    ASSERT_FALSE(problems.empty());
    bool named = false;
    for (const std::string& p : problems) named = named || p.find(c.expected) != std::string::npos;
    EXPECT_TRUE(named) << problems.front();
  }
}

}  // namespace
