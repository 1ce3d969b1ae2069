// What the toolkit tests share: a window that records every notice it gets
// (and can run a hook inside any of them, to test re-entrancy), and a fixture
// that gives each test an empty window manager on an 800 x 600 screen with the
// clock and the cursor under its control.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Win32.h"
#include "ui/DxWindow.h"
#include "ui/DxWindowManager.h"

namespace uitest {

// Pt formats a point as "x,y", so (3, -4) becomes "3,-4"; every probe log line with a position
// uses this form, and tests compare whole lines.
inline std::string Pt(POINT p) {
  return std::to_string(p.x) + "," + std::to_string(p.y);
}

// The arguments follow RECT's field order (left, top, right, bottom), so Rect(10, 20, 110, 70) is
// 100 wide and 50 high at (10, 20).
inline RECT Rect(int l, int t, int r, int b) {
  return RECT{l, t, r, b};
}

inline POINT Point(int x, int y) {
  return POINT{x, y};
}

// A window that logs "name:Event detail" for its notices into a shared log.
// A hook stored under an event name runs at the end of that notice; it may
// destroy or delete the window (the window touches nothing after it).
class CProbeWindow : public CDxWindow {
 public:
  CProbeWindow(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}

  // Keyed by the exact event text that Note or RunHook gets, such as "LDown", "Wheel" or "Close";
  // an event with no entry just logs.
  std::map<std::string, std::function<void()>> hooks;
  SDxFrameMetrics metrics{};
  // CanClose returns this after logging "name:CanClose".
  BOOL canClose = TRUE;
  BOOL closeResult = TRUE;  // FALSE: Close refuses and destroys nothing
  // The value each mouse, wheel and key notice returns to its caller; the wheel answers FALSE
  // unless a test sets it.
  BOOL mouseAnswer = TRUE;
  BOOL wheelAnswer = FALSE;
  BOOL keyAnswer = TRUE;
  // FALSE refuses the mouse everywhere; TRUE leaves the answer to CDxWindow::AcceptsMouse for the
  // point.
  BOOL acceptsMouse = TRUE;
  BOOL topHitOnly = FALSE;

  const SDxFrameMetrics& GetFrameMetrics() const override { return metrics; }
  BOOL AcceptsMouse(POINT p) const override { return acceptsMouse && CDxWindow::AcceptsMouse(p); }
  BOOL IsTopHitOnly() const override { return topHitOnly; }

  BOOL OnLButtonDown(UINT, POINT p) override { return Mouse("LDown", p); }
  BOOL OnLButtonUp(UINT, POINT p) override { return Mouse("LUp", p); }
  BOOL OnLButtonDblClk(UINT, POINT p) override { return Mouse("LDbl", p); }
  BOOL OnRButtonDown(UINT, POINT p) override { return Mouse("RDown", p); }
  BOOL OnRButtonUp(UINT, POINT p) override { return Mouse("RUp", p); }
  BOOL OnRButtonDblClk(UINT, POINT p) override { return Mouse("RDbl", p); }
  BOOL OnMouseMove(UINT, POINT p) override { return Mouse("Move", p); }
  BOOL OnNcLButtonDown(UINT, POINT p) override { return Mouse("NcLDown", p); }
  BOOL OnNcLButtonUp(UINT, POINT p) override { return Mouse("NcLUp", p); }
  BOOL OnNcLButtonDblClk(UINT, POINT p) override { return Mouse("NcLDbl", p); }
  BOOL OnNcRButtonDown(UINT, POINT p) override { return Mouse("NcRDown", p); }
  BOOL OnNcRButtonUp(UINT, POINT p) override { return Mouse("NcRUp", p); }
  BOOL OnNcRButtonDblClk(UINT, POINT p) override { return Mouse("NcRDbl", p); }
  BOOL OnNcMouseMove(UINT, POINT p) override { return Mouse("NcMove", p); }
  BOOL OnMouseWheel(UINT, short delta, POINT p) override {
    // The answer is read before Note, because Note's hook may delete this window and the field
    // could not be read afterwards. Mouse, Key, CanClose and Close do the same.
    const BOOL answer = wheelAnswer;
    Note("Wheel", std::to_string(delta) + " " + Pt(p));
    return answer;
  }
  BOOL OnKeyDown(UINT code, UINT repeat, UINT flags) override { return Key("KeyDown", code, repeat, flags); }
  BOOL OnKeyUp(UINT code, UINT repeat, UINT flags) override { return Key("KeyUp", code, repeat, flags); }
  BOOL OnChar(UINT code, UINT repeat, UINT flags) override { return Key("Char", code, repeat, flags); }
  void OnCommand(int id, int code, int param) override {
    Note("Command", std::to_string(id) + "," + std::to_string(code) + "," + std::to_string(param));
  }
  void OnActivate(BOOL active) override { Note("Activate", std::to_string(active)); }
  void OnActivateApp(BOOL active) override { Note("ActivateApp", std::to_string(active)); }
  void OnShowWindow(int mode) override { Note("Show", std::to_string(mode)); }
  void OnEnable(BOOL enabled) override { Note("Enable", std::to_string(enabled)); }
  void OnSetFocus() override { Note("SetFocus"); }
  void OnKillFocus() override { Note("KillFocus"); }
  BOOL OnMouseEnter() override {
    Note("Enter");
    return TRUE;
  }
  BOOL OnMouseLeave() override {
    Note("Leave");
    return TRUE;
  }
  // Only gaining the hover is logged; losing it leaves no line and runs no hook.
  void OnHoverChanged(BOOL hovered) override {
    if (hovered) Note("Hovered");
  }
  void OnUpdate(DWORD elapsed) override { Note("Update", std::to_string(elapsed)); }
  void OnUpdateVisible(DWORD elapsed) override { Note("UpdateVisible", std::to_string(elapsed)); }
  void OnDraw() override { Note("Draw"); }
  void OnVScroll(int id) override { Note("VScroll", std::to_string(id)); }
  void OnHScroll(int id) override { Note("HScroll", std::to_string(id)); }
  void OnScreenSizeChanged() override { Note("ScreenSize"); }
  void OnTrackingEnd(DxTrackProc) override { Note("TrackingEnd"); }
  void OnDestroy() override {
    // Logs directly rather than through Note, so no "Destroy" hook runs here; the base OnDestroy
    // still runs after the line.
    m_log->push_back(m_name + ":Destroy");
    CDxWindow::OnDestroy();
  }
  BOOL CanClose() override {
    const BOOL answer = canClose;
    Note("CanClose");
    return answer;
  }
  // Logs "name:Close reason" with no hook at that point. When closeResult is FALSE it returns
  // before the base Close. Otherwise the "Close" hook runs after the base Close, and only the
  // saved answer is used after it.
  BOOL Close(int reason) override {
    const BOOL answer = closeResult;
    m_log->push_back(m_name + ":Close " + std::to_string(reason));
    if (!answer) return FALSE;
    CDxWindow::Close(reason);
    RunHook("Close");
    return answer;
  }

  const std::string& Name() const { return m_name; }

 protected:
  BOOL Mouse(const char* event, POINT p) {
    const BOOL answer = mouseAnswer;
    Note(event, Pt(p));
    return answer;
  }
  BOOL Key(const char* event, UINT code, UINT repeat, UINT flags) {
    const BOOL answer = keyAnswer;
    Note(event, std::to_string(code) + "," + std::to_string(repeat) + "," + std::to_string(flags));
    return answer;
  }
  // Logs, then runs the event's hook last: nothing of this object is used
  // after the hook.
  void Note(const std::string& event, const std::string& detail = "") {
    // For window "a", Note("Move", "5,6") logs "a:Move 5,6", and Note("SetFocus") with no detail
    // logs "a:SetFocus" with no trailing space.
    m_log->push_back(m_name + ":" + event + (detail.empty() ? "" : " " + detail));
    RunHook(event);
  }
  void RunHook(const std::string& event) {
    auto it = hooks.find(event);
    if (it == hooks.end()) return;
    // The hook is copied before the call, so it keeps running even if it erases itself from the
    // map or deletes the window that owns the map.
    std::function<void()> hook = it->second;
    hook();
  }

 private:
  std::string m_name;
  // Not owned: it points at the fixture's log, which lives longer than every window Make creates.
  std::vector<std::string>* m_log;
};

// A button that logs its command-relevant notices as well.
class CProbeButton : public CDxButton {
 public:
  CProbeButton(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
  void OnChecked() override { m_log->push_back(m_name + ":Checked"); }
  void OnUnchecked() override { m_log->push_back(m_name + ":Unchecked"); }

 private:
  std::string m_name;
  std::vector<std::string>* m_log;
};

// Each test gets a fresh window manager, the fixture's clock as the tick source, and one shared
// log for all probes.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetTickSource returns the source it replaces; TearDown puts that source back, so the manual
    // clock only affects this test.
    m_previousClock = win32::SetTickSource(&clock);
    manager = CDxWindowManager::GetInstance();
    // The manager is one shared instance, so windows left by an earlier test are destroyed and the
    // main window is cleared first.
    manager->DestroyAllWindows();
    manager->SetMainWindow(nullptr);
    manager->SetScreenSize(800, 600);
    ::SetCursorPos(799, 599);
  }
  void TearDown() override {
    // The manager destroys the windows while their objects still exist; the owning vectors are
    // cleared only after that.
    manager->DestroyAllWindows();
    windows.clear();
    buttons.clear();
    win32::SetTickSource(m_previousClock);
  }

  // A window owned by the test (deleted at its end).
  CProbeWindow* Make(const std::string& name) {
    // Each window logs into this fixture's log through its address.
    windows.push_back(std::make_unique<CProbeWindow>(name, &log));
    return windows.back().get();
  }
  CProbeWindow* TopLevel(const std::string& name, RECT rect, DWORD style = 0, CDxWindow* parent = nullptr) {
    CProbeWindow* w = Make(name);
    // Creates a top-level window with id 0. The parent, when given, is passed through unchanged.
    w->Create(rect, DXWK_TOPLEVEL, style, 0, parent);
    return w;
  }
  CProbeWindow* Child(const std::string& name, CDxWindow* parent, RECT rect, DWORD style = 0, int id = 0) {
    CProbeWindow* w = Make(name);
    w->Create(rect, DXWK_CHILD, style, id, parent);
    return w;
  }
  CProbeButton* Button(const std::string& name, CDxWindow* parent, RECT rect, DWORD style = 0, int id = 0) {
    buttons.push_back(std::make_unique<CProbeButton>(name, &log));
    buttons.back()->Create(rect, style, id, parent);
    return buttons.back().get();
  }
  // Deletes a window the test owns (as an owner does after a callback).
  void Delete(CDxWindow* w) {
    // The matching slot is reset to null, not erased, so the other slots keep their places. A
    // pointer the test does not own matches no slot, and the call does nothing.
    for (auto& owned : windows)
      if (owned.get() == w) owned.reset();
    for (auto& owned : buttons)
      if (owned.get() == w) owned.reset();
  }
  // Log lines that start with `prefix`.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  bool Logged(const std::string& line) const {
    for (const std::string& l : log)
      if (l == line) return true;
    return false;
  }

  // The manual clock starts at tick 1000.
  win32::ManualTickSource clock{1000};
  CDxWindowManager* manager = nullptr;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<CProbeWindow>> windows;
  std::vector<std::unique_ptr<CProbeButton>> buttons;

 private:
  // The tick source that was in use before this test; TearDown restores it.
  win32::ITickSource* m_previousClock = nullptr;
};

}  // namespace uitest
