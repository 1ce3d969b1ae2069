// Internal state of the window manager: window classes, windows, per-thread
// message queues, timers and hooks. Not for use outside platform/win32.
//
// Locking: one process-wide recursive mutex (State::mutex) guards the window
// and class tables, the focus/activation fields and the hook chains. Each
// queue has its own mutex for its message lists and timers; the global mutex
// may be held while a queue's is taken, never the other way round. No lock is
// ever held while a window procedure, hook or timer procedure runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/Win32.h"

struct SDL_Window;

namespace win32::user {

// Siblings in z-order, top first. A deque, so that a window placed at
// either end (creation, HWND_TOP, HWND_BOTTOM) or taken from the top (a
// parent's children destroyed in order) costs the same however many
// siblings there are: a dialog of 65,535 controls is made and destroyed in
// linear time.
using ZOrderList = std::deque<HWND>;

DWORD CurrentThreadId();

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSm = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH brush = nullptr;
  LPCSTR menuName = nullptr;  // points into menuNameText, or an integer id
  std::string menuNameText;
  std::vector<BYTE> extra;
  int windows = 0;
};

struct Queue;

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // null for top-level windows
  HWND owner = nullptr;
  LONG_PTR id = 0;  // control id of a child window
  HMENU menu = nullptr;
  HMENU sysMenu = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;
  std::string text;
  RECT rect{};        // window rectangle in the parent's client coordinates (screen for top-level)
  RECT normalRect{};  // restored rectangle, same coordinates
  POINT minPos{-1, -1};
  POINT maxPos{-1, -1};
  bool restoreToMaximized = false;
  bool messageOnly = false;
  ZOrderList children;  // z-order, top first
  DWORD threadId = 0;
  std::shared_ptr<Queue> queue;
  bool destroying = false;
  bool created = false;
  // Update region, kept as its bounding rectangle in client coordinates.
  bool hasUpdate = false;
  bool updateErase = false;
  RECT update{};
  HICON iconBig = nullptr;  // WM_SETICON
  HICON iconSmall = nullptr;
  SDL_Window* sdl = nullptr;
  // The window's picture covers the desktop (win32::SetFullScreenWindow):
  // with a display its SDL window does; `picture` is the size of what it
  // shows there, placed with its aspect kept.
  bool fullScreen = false;
  SIZE fullScreenPicture{0, 0};
  // The frame and place it had before, given back when it leaves full screen.
  DWORD styleBeforeFullScreen = 0;
  RECT rectBeforeFullScreen{};
};

struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  bool notify = false;  // SendNotifyMessage: nobody waits
  std::shared_ptr<Queue> sender;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  DWORD due = 0;
};

struct Queue {
  DWORD threadId = 0;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<MSG> input;
  std::deque<std::shared_ptr<SentMessage>> sent;
  // Whether `sent` holds a message (changed with it under the mutex; read
  // without it by pumps that look for sent messages).
  std::atomic<bool> hasSent{false};
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool alive = true;
  bool newInput = false;  // something arrived since the last WaitMessage check
  // QS_* kinds that arrived since the thread last looked at its queue
  // (GetMessage, PeekMessage, or a MsgWaitForMultipleObjects that woke on
  // them). Read without the mutex by waits on kernel objects.
  std::atomic<UINT> newKinds{0};

  // Owned by the queue's thread (guarded by State::mutex where other
  // threads read them).
  HWND active = nullptr;
  HWND focus = nullptr;
  BYTE keyState[256]{};
  LONG lastTime = 0;
  DWORD lastPos = 0;
  std::vector<std::shared_ptr<SentMessage>> receiving;  // messages being handled, innermost last
};

struct Hook {
  HHOOK handle = nullptr;
  int idHook = 0;
  HOOKPROC proc = nullptr;
  DWORD threadId = 0;  // 0: every thread
};

struct State {
  std::recursive_mutex mutex;
  std::unordered_map<UINT_PTR, std::unique_ptr<Window>> windows;
  ZOrderList topLevel;  // z-order, top first
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
  std::vector<Hook> hooks;
  UINT_PTR nextHandle = 0x10010;
  UINT_PTR nextHook = 0x20000;
  ATOM nextAtom = 0xC000;
  HWND foreground = nullptr;
  HWND capture = nullptr;
  bool activating = false;
};

State& GetState();

// The calling thread's queue, made on first use.
std::shared_ptr<Queue> CurrentQueue();
std::shared_ptr<Queue> FindQueue(DWORD threadId);

// Class lookup by name or atom; call with State::mutex held.
std::shared_ptr<WindowClass> FindClass(LPCSTR name);

// Window lookups; call with State::mutex held.
Window* Find(HWND hwnd);
Window* FindChecked(HWND hwnd);  // sets ERROR_INVALID_WINDOW_HANDLE when missing
HWND RootOf(HWND hwnd);

// Geometry (State::mutex held).
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu);
RECT ClientRectInParent(const Window& w);
POINT ClientOriginOnScreen(const Window& w);
RECT ScreenRect(const Window& w);

// Calls a window's procedure, on this thread, without locks.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Queue operations.
void PostToQueue(const std::shared_ptr<Queue>& q, const MSG& msg, bool input);
void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD privateData);
void RemoveMessagesFor(HWND hwnd);
void DeliverSentMessages(const std::shared_ptr<Queue>& q);
void WakeQueue(const std::shared_ptr<Queue>& q);
// Records that messages of the QS_* kinds `kinds` arrived in `q` and wakes
// threads waiting in MsgWaitForMultipleObjects. Call without q's mutex.
void NoteArrival(Queue& q, UINT kinds);

class WindowFilter;

// Timers (Timer.cpp); called with the queue's mutex held.
bool TakeDueTimer(Queue& q, const WindowFilter& filter, UINT min, UINT max, bool remove, MSG* out);
void RemoveTimersFor(HWND hwnd);
bool TimerExists(HWND hwnd, UINT_PTR id, TIMERPROC proc);
// Milliseconds until the next timer of the queue falls due (~0u: none).
DWORD NextTimerDelay(Queue& q);

// Positioning (Window.cpp).
#define SWP_STATECHANGED 0x8000  // internal: the minimised/maximised state changed
BOOL SetWindowPosInternal(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
void DefWindowPosChanged(HWND hwnd, const WINDOWPOS* wp);

// Activation and focus (Focus.cpp).
void ActivateWindow(HWND hwnd, int how);
void DeactivateApplication();
void ForgetWindowFocus(HWND hwnd);

// The window filter of GetMessage/PeekMessage: null (everything), -1
// (thread messages only) or a window with its descendants.
class WindowFilter {
 public:
  explicit WindowFilter(HWND filter);
  bool Match(HWND hwnd) const;

 private:
  HWND m_filter;
  std::vector<HWND> m_set;
};

// Input (Input.cpp).
void ApplyKeyStateOnRemoval(Queue& q, const MSG& msg);
void InjectKey(UINT vk, bool down, UINT scanCode, bool extended);
void InjectChar(unsigned ch);
void InjectMouseMove(HWND topLevel, POINT screen);
void InjectMouseButton(HWND topLevel, POINT screen, int button, bool down);
void InjectWheel(HWND topLevel, POINT screen, int delta);
void SetCursorPosInternal(POINT screen);
void OnMouseMessageRetrieved(const MSG& msg);

// Quit requests from outside (QuitRequest.cpp): runs the installed handler
// when a request is pending and this is the installing thread.
void DeliverQuitRequest();

// Display (Display.cpp): SDL windows and events.
bool DisplayActiveOnThisThread();
void PumpDisplayEvents();
// Creates, moves, shows or hides the SDL window behind `hwnd` to follow it;
// a hidden window gets one only when `create` is set.
void SyncSdlWindow(HWND hwnd, bool create = false);
// A window's SDL window goes in two steps. With the window lock held, the
// window record lets go of it: the answer is the SDL window to destroy
// (null when there is none, or when this is not the display thread, which
// alone may destroy it). After the lock is released, the surface observers
// let go of it and it is destroyed: they take locks of their own (a
// device's), which are held while windows are called, so they are never
// called with the window lock held.
SDL_Window* DetachSdlWindow(Window& w);
void DestroyDetachedSdlWindow(HWND hwnd, SDL_Window* surface);
RECT WorkArea();
void SetSdlTitle(HWND hwnd);
void SetSdlCursorVisible(bool visible);
void WarpSdlMouse(POINT screen);

// Script (Script.cpp).
void PumpInputScript();
bool ScriptActive();
int TakeScriptedMessageBoxAnswer();  // 0: none queued

// Dialogs (Dialog.cpp): the dialog class, registered once.
void RegisterDialogClassOnce();
// The focus in `dialog` moves to `focus` (null: out of it): a push button
// that takes it looks like the default button, and when the focus goes to
// anything else the dialog's default button takes that look back. Nothing
// when `dialog` is no dialog.
void HandOffDefaultButton(HWND dialog, HWND focus);

// Hooks (Hook.cpp).
LRESULT CallHooks(int idHook, int code, WPARAM wParam, LPARAM lParam, bool* called);

}  // namespace win32::user
