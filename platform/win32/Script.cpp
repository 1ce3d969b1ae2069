// The input script: timed input events for unattended runs, replayed as
// real input (the same path as SDL input) into the foreground window. The
// format is described in README.md ("Scripted input").
#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <SDL.h>

#include "platform/win32/Sdl.h"
#include "platform/win32/UserState.h"

namespace win32::user {

namespace {

// One script command. at is the sum of all waits before it, command is lowercased, and line is
// kept for messages.
struct Event {
  DWORD at = 0;  // milliseconds after the script started
  std::string command;
  std::vector<std::string> args;
  int line = 0;
};

// events are in file order with non-decreasing times. next indexes the first event not yet run.
// start is taken at the first pump, not when parsing, so waits count from when input can first be
// delivered.
struct ScriptState {
  std::vector<Event> events;
  size_t next = 0;
  bool started = false;
  DWORD start = 0;
  // The window that was in the foreground when "deactivate" ran; the script
  // goes on through it until "activate" brings it back.
  HWND deactivated = nullptr;
};

std::mutex g_scriptMutex;
ScriptState g_script;
std::atomic<bool> g_active{false};
// Set by every start and stop, so a script started explicitly keeps the environment variable's
// script from being started later.
std::atomic<bool> g_envChecked{false};
// Message box results queued by "answer", taken first-in first-out by
// TakeScriptedMessageBoxAnswer.
std::deque<int> g_answers;
win32::ScreenshotHandler g_screenshot;
// Hooks by name. Like g_screenshot, this is only touched under g_scriptMutex.
std::map<std::string, win32::ScriptHook> g_hooks;

struct Name {
  const char* name;
  int value;
};

const Name kKeys[] = {
    {"BACK", VK_BACK},         {"BACKSPACE", VK_BACK}, {"TAB", VK_TAB},
    {"RETURN", VK_RETURN},     {"ENTER", VK_RETURN},   {"SHIFT", VK_SHIFT},
    {"CONTROL", VK_CONTROL},   {"CTRL", VK_CONTROL},   {"MENU", VK_MENU},
    {"ALT", VK_MENU},          {"PAUSE", VK_PAUSE},    {"CAPITAL", VK_CAPITAL},
    {"ESCAPE", VK_ESCAPE},     {"ESC", VK_ESCAPE},     {"SPACE", VK_SPACE},
    {"PRIOR", VK_PRIOR},       {"PAGEUP", VK_PRIOR},   {"NEXT", VK_NEXT},
    {"PAGEDOWN", VK_NEXT},     {"END", VK_END},        {"HOME", VK_HOME},
    {"LEFT", VK_LEFT},         {"UP", VK_UP},          {"RIGHT", VK_RIGHT},
    {"DOWN", VK_DOWN},         {"INSERT", VK_INSERT},  {"DELETE", VK_DELETE},
    {"LSHIFT", VK_LSHIFT},     {"RSHIFT", VK_RSHIFT},  {"LCONTROL", VK_LCONTROL},
    {"RCONTROL", VK_RCONTROL}, {"LMENU", VK_LMENU},    {"RMENU", VK_RMENU},
    {"MULTIPLY", VK_MULTIPLY}, {"ADD", VK_ADD},        {"SUBTRACT", VK_SUBTRACT},
    {"DECIMAL", VK_DECIMAL},   {"DIVIDE", VK_DIVIDE},
};

const Name kAnswers[] = {{"OK", IDOK},       {"CANCEL", IDCANCEL},     {"ABORT", IDABORT},
                         {"RETRY", IDRETRY}, {"IGNORE", IDIGNORE},     {"YES", IDYES},
                         {"NO", IDNO},       {"TRYAGAIN", IDTRYAGAIN}, {"CONTINUE", IDCONTINUE}};

// Base 0 accepts "0x0D" as 13 and reads "010" as octal 8. Any trailing character, such as in
// "12ms", makes it fail.
bool ParseInt(const std::string& s, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 0);
  if (*end) return false;
  *out = v;
  return true;
}

int ParseKey(std::string s) {
  // A single letter or digit is its own uppercase character code ("a" gives 'A'). Names are tried
  // next, with an optional VK_ prefix, then F1 to F12, NUMPAD0 to NUMPAD9 (uppercase prefix only),
  // then a raw code from 1 to 255. A result of 0 means unknown.
  if (s.size() == 1 && std::isalnum(static_cast<unsigned char>(s[0])))
    return std::toupper(static_cast<unsigned char>(s[0]));
  if (s.rfind("VK_", 0) == 0 || s.rfind("vk_", 0) == 0) s = s.substr(3);
  for (const Name& n : kKeys)
    if (strcasecmp(n.name, s.c_str()) == 0) return n.value;
  if ((s[0] == 'F' || s[0] == 'f') && s.size() <= 3) {
    long f;
    // "F5" gives VK_F1+4. "F13" fails the range check and then fails the plain number parse below,
    // so the result is 0.
    if (ParseInt(s.substr(1), &f) && f >= 1 && f <= 12) return static_cast<int>(VK_F1 + f - 1);
  }
  if (s.rfind("NUMPAD", 0) == 0 && s.size() == 7 && std::isdigit(static_cast<unsigned char>(s[6])))
    return VK_NUMPAD0 + (s[6] - '0');
  long v;
  if (ParseInt(s, &v) && v > 0 && v < 256) return static_cast<int>(v);
  return 0;
}

int ParseAnswer(std::string s) {
  // Accepts "IDYES", "yes" or a number from 1 to 99. It returns 0 otherwise, which CheckLine
  // rejects.
  if (s.rfind("ID", 0) == 0 || s.rfind("id", 0) == 0) s = s.substr(2);
  for (const Name& n : kAnswers)
    if (strcasecmp(n.name, s.c_str()) == 0) return n.value;
  long v;
  if (ParseInt(s, &v) && v > 0 && v < 100) return static_cast<int>(v);
  return 0;
}

// Checks a line's arguments; answers an error text or null.
const char* CheckLine(const std::string& cmd, const std::vector<std::string>& args) {
  long v;
  // Checks only that the arguments parse as numbers, with no range. It is used for the wheel
  // delta.
  auto ints = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
      if (i >= args.size() || !ParseInt(args[i], &v)) return false;
    return true;
  };
  // Client coordinates: what a mouse message can carry (16 bits each), so
  // that the window's origin added to them stays in range.
  auto coordinates = [&](size_t from) {
    for (size_t i = from; i < from + 2; ++i)
      if (i >= args.size() || !ParseInt(args[i], &v) || v < -32768 || v > 32767) return false;
    return true;
  };
  if (cmd == "key" || cmd == "keydown" || cmd == "keyup")
    return args.size() == 1 && ParseKey(args[0]) ? nullptr : "expects one key name (VK_RETURN, A, F1, 0x0D)";
  if (cmd == "char") return args.size() == 1 && !args[0].empty() ? nullptr : "expects one character";
  if (cmd == "text") return args.empty() ? "expects text" : nullptr;
  if (cmd == "move" || cmd == "click" || cmd == "rclick" || cmd == "mclick" || cmd == "dblclick" || cmd == "ldown" ||
      cmd == "lup" || cmd == "rdown" || cmd == "rup")
    return args.size() == 2 && coordinates(0) ? nullptr : "expects client coordinates X Y (-32768 to 32767)";
  // With the delta alone, the wheel turns at the current cursor position. X and Y are client
  // coordinates.
  if (cmd == "wheel")
    return (args.size() == 1 && ints(0, 1)) || (args.size() == 3 && ints(0, 1) && coordinates(1))
               ? nullptr
               : "expects DELTA [X Y]";
  if (cmd == "screenshot") return args.size() == 1 ? nullptr : "expects one file name";
  if (cmd == "answer") return args.size() == 1 && ParseAnswer(args[0]) ? nullptr : "expects IDOK, IDYES, IDNO, ...";
  if (cmd == "close" || cmd == "activate" || cmd == "deactivate" || cmd == "quit")
    return args.empty() ? nullptr : "takes no arguments";
  if (cmd == "print") return nullptr;
  if (cmd == "hook") return !args.empty() && !args[0].empty() ? nullptr : "expects a hook name and its text";
  return "unknown command";
}

// Waits only advance the clock: "wait 100", "key A", "wait 50", "click 1 2" gives a key at 100 ms
// and a click at 150 ms. A bad line is reported as origin:line on stderr and skipped, and the rest
// still runs.
ScriptState Parse(const std::string& text, const std::string& origin) {
  ScriptState script;
  std::istringstream in(text);
  std::string line;
  DWORD at = 0;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Everything from '#' on is dropped, even inside text or print.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string cmd;
    if (!(words >> cmd)) continue;
    for (char& c : cmd) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> args;
    // These keep the rest of the line as one argument, with leading blanks removed and inner
    // spaces kept.
    if (cmd == "text" || cmd == "print" || cmd == "hook") {
      // A hook's name, then (like text) the rest of the line.
      if (cmd == "hook") {
        std::string name;
        if (words >> name) args.push_back(name);
      }
      std::string rest;
      std::getline(words, rest);
      const auto first = rest.find_first_not_of(" \t");
      if (first != std::string::npos) args.push_back(rest.substr(first));
      // A hook given only a name still gets an empty text, so Execute can read args[1].
      if (cmd == "hook" && args.size() == 1) args.push_back(std::string());
    } else {
      for (std::string a; words >> a;) args.push_back(a);
    }
    if (cmd == "wait") {
      long ms;
      // Accepts 0 to 86400000 ms, which is one day.
      if (args.size() == 1 && ParseInt(args[0], &ms) && ms >= 0 && ms <= 86400000) {
        at += static_cast<DWORD>(ms);
      } else {
        std::fprintf(stderr, "%s:%d: wait expects milliseconds; line skipped\n", origin.c_str(), number);
      }
      continue;
    }
    if (const char* error = CheckLine(cmd, args)) {
      std::fprintf(stderr, "%s:%d: %s: %s; line skipped\n", origin.c_str(), number, cmd.c_str(), error);
      continue;
    }
    script.events.push_back(Event{at, cmd, std::move(args), number});
  }
  return script;
}

// Replaces any running script and drops answers still queued. Its clock starts again at the next
// pump, since started is false.
void Start(ScriptState script) {
  std::lock_guard<std::mutex> lock(g_scriptMutex);
  g_script = std::move(script);
  g_answers.clear();
  g_active = true;
  g_envChecked = true;
}

POINT ToScreen(HWND hwnd, const std::string& x, const std::string& y) {
  // The arguments were range-checked by CheckLine. The point is moved from client to screen
  // coordinates by the window's origin.
  POINT p{static_cast<LONG>(std::strtol(x.c_str(), nullptr, 0)), static_cast<LONG>(std::strtol(y.c_str(), nullptr, 0))};
  ClientToScreen(hwnd, &p);
  return p;
}

// Moves first so the press lands where the button is. Button 0 is left, 1 is right and 2 is
// middle.
void Click(HWND hwnd, POINT p, int button) {
  InjectMouseMove(hwnd, p);
  InjectMouseButton(hwnd, p, button, true);
  InjectMouseButton(hwnd, p, button, false);
}

void Execute(const Event& e, HWND fg) {
  const auto& a = e.args;
  const std::string& c = e.command;
  if (c == "key") {
    const int vk = ParseKey(a[0]);
    // A full press and release. keydown and keyup send only one half, so a key can be held across
    // other events.
    InjectKey(static_cast<UINT>(vk), true, 0, false);
    InjectKey(static_cast<UINT>(vk), false, 0, false);
  } else if (c == "keydown" || c == "keyup") {
    InjectKey(static_cast<UINT>(ParseKey(a[0])), c == "keydown", 0, false);
  } else if (c == "char") {
    // Sends only the first byte. text sends each byte of the line in turn.
    InjectChar(static_cast<unsigned char>(a[0][0]));
  } else if (c == "text") {
    for (char ch : a[0]) InjectChar(static_cast<unsigned char>(ch));
  } else if (c == "move") {
    InjectMouseMove(fg, ToScreen(fg, a[0], a[1]));
  } else if (c == "click" || c == "rclick" || c == "mclick") {
    Click(fg, ToScreen(fg, a[0], a[1]), c == "click" ? 0 : c == "rclick" ? 1 : 2);
  } else if (c == "dblclick") {
    const POINT p = ToScreen(fg, a[0], a[1]);
    Click(fg, p, 0);
    Click(fg, p, 0);
  } else if (c == "ldown" || c == "lup" || c == "rdown" || c == "rup") {
    const POINT p = ToScreen(fg, a[0], a[1]);
    InjectMouseMove(fg, p);
    // 'l' selects the left button and anything else the right; the suffix chooses press or
    // release.
    InjectMouseButton(fg, p, c[0] == 'l' ? 0 : 1, c.substr(1) == "down");
  } else if (c == "wheel") {
    POINT p{};
    if (a.size() == 3)
      p = ToScreen(fg, a[1], a[2]);
    else
      GetCursorPos(&p);
    InjectWheel(fg, p, static_cast<int>(std::strtol(a[0].c_str(), nullptr, 0)));
  } else if (c == "screenshot") {
    win32::ScreenshotHandler handler;
    {
      // The handler is copied under the lock and called after it is released, so it can itself
      // call SetScreenshotHandler without locking g_scriptMutex twice.
      std::lock_guard<std::mutex> lock(g_scriptMutex);
      handler = g_screenshot;
    }
    if (!handler)
      std::fprintf(stderr, "input script: screenshot %s: nothing can take screenshots (no handler registered)\n",
                   a[0].c_str());
    else if (!handler(fg, a[0]))
      std::fprintf(stderr, "input script: screenshot %s failed\n", a[0].c_str());
  } else if (c == "hook") {
    win32::ScriptHook hook;
    {
      std::lock_guard<std::mutex> lock(g_scriptMutex);
      const auto it = g_hooks.find(a[0]);
      if (it != g_hooks.end()) hook = it->second;
    }
    if (!hook)
      std::fprintf(stderr, "input script: hook %s: no such hook in this program\n", a[0].c_str());
    else if (!hook(fg, a.size() > 1 ? a[1] : std::string()))
      std::fprintf(stderr, "input script: hook %s failed\n", a[0].c_str());
  } else if (c == "answer") {
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    // Not used now: a later message box takes it through TakeScriptedMessageBoxAnswer.
    g_answers.push_back(ParseAnswer(a[0]));
  } else if (c == "close") {
    // A window that offers its own way out may grey its close box and
    // ignore it, as a user would find it: said, so that a run that goes on
    // after its script's close is explained.
    if (HMENU menu = GetSystemMenu(fg, FALSE)) {
      const UINT state = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
      // GetMenuState returns -1 when the menu has no close item, and that case is not reported.
      if (state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)))
        std::fprintf(stderr, "input script: line %d: close: the window's close box is greyed; it may ignore it\n",
                     e.line);
    }
    PostMessageA(fg, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (c == "quit") {
    // The desktop session asks the program to end: SDL's quit event, as
    // SDL queues it, where the display's events are read; headless, what
    // that event becomes.
    if (DisplayActiveOnThisThread()) {
      SDL_Event event{};
      event.type = SDL_QUIT;
      if (SDL_PushEvent(&event) < 0) std::fprintf(stderr, "input script: line %d: quit: %s\n", e.line, SDL_GetError());
    } else {
      RequestQuit();
    }
  } else if (c == "deactivate") {
    // Another program takes the foreground: the application loses the activation.
    if (GetForegroundWindow() == fg) {
      {
        std::lock_guard<std::mutex> lock(g_scriptMutex);
        g_script.deactivated = fg;
      }
      DeactivateApplication();
    }
  } else if (c == "activate") {
    // The user comes back to the program's window.
    HWND back;
    {
      std::lock_guard<std::mutex> lock(g_scriptMutex);
      back = g_script.deactivated;
      g_script.deactivated = nullptr;
    }
    // The window is brought back only if it still exists.
    if (back && IsWindow(back)) SetForegroundWindow(back);
  } else if (c == "print") {
    std::fprintf(stderr, "input script: %s\n", a.empty() ? "" : a[0].c_str());
  }
}

void CheckEnvironment() {
  // The exchange makes the check happen at most once, even if it is called from several threads.
  if (g_envChecked.exchange(true)) return;
  const char* path = std::getenv("QSB_INPUT_SCRIPT");
  if (path && *path) win32::StartInputScriptFile(path);
}

}  // namespace

bool ScriptActive() {
  return g_active.load();
}

// Runs nothing unless the target window belongs to the calling thread, so input goes only through
// the thread that owns that window.
void PumpInputScript() {
  CheckEnvironment();
  if (!g_active) return;
  HWND fg = GetForegroundWindow();
  if (!fg) {
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    fg = g_script.deactivated;  // the program is in the background for a while
  }
  if (!fg || !IsWindow(fg) || GetWindowThreadProcessId(fg, nullptr) != CurrentThreadId()) return;
  // Due events run one after another, each once the program has taken the
  // input of the one before (as a user's next key goes where the last one
  // moved the focus).
  auto queue = CurrentQueue();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(queue->mutex);
      // Waits while earlier input is still unread. The next call goes on from here.
      if (!queue->input.empty()) return;
    }
    Event e;
    {
      std::lock_guard<std::mutex> lock(g_scriptMutex);
      const DWORD now = GetTickCount();
      if (!g_script.started) {
        g_script.started = true;
        g_script.start = now;
      }
      // Unsigned subtraction survives the tick counter wrapping: with start 0xFFFFFFF0 and now
      // 0x10, elapsed is 0x20, or 32 ms.
      const DWORD elapsed = now - g_script.start;
      if (g_script.next >= g_script.events.size() || g_script.events[g_script.next].at > elapsed) return;
      e = g_script.events[g_script.next++];
    }
    fg = GetForegroundWindow();
    if (!fg) fg = GetActiveWindow();
    if (!fg) {
      std::lock_guard<std::mutex> lock(g_scriptMutex);
      fg = g_script.deactivated;
    }
    if (!fg) {
      std::fprintf(stderr, "input script: line %d: no window to take the input\n", e.line);
      // The event is already taken from the script, so it is dropped rather than tried again.
      continue;
    }
    Execute(e, fg);
  }
}

int TakeScriptedMessageBoxAnswer() {
  std::lock_guard<std::mutex> lock(g_scriptMutex);
  // 0 means no scripted answer is waiting.
  if (g_answers.empty()) return 0;
  const int a = g_answers.front();
  g_answers.pop_front();
  return a;
}

}  // namespace win32::user

namespace win32 {

ScreenshotHandler SetScreenshotHandler(ScreenshotHandler handler) {
  std::lock_guard<std::mutex> lock(user::g_scriptMutex);
  // Gives back the previous handler. Passing an empty handler removes it.
  std::swap(handler, user::g_screenshot);
  return handler;
}

ScriptHook SetScriptHook(const std::string& name, ScriptHook hook) {
  std::lock_guard<std::mutex> lock(user::g_scriptMutex);
  ScriptHook previous;
  const auto it = user::g_hooks.find(name);
  if (it != user::g_hooks.end()) {
    previous = std::move(it->second);
    user::g_hooks.erase(it);
  }
  // An empty hook only removes the name. The hook previously registered under that name, or an
  // empty one, is returned.
  if (hook) user::g_hooks.emplace(name, std::move(hook));
  return previous;
}

bool StartInputScriptFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "input script %s: cannot be read\n", path.c_str());
    // A failed file also counts as the environment check, so QSB_INPUT_SCRIPT is not tried
    // afterwards.
    user::g_envChecked = true;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // The whole file is read as bytes. Lines that fail to parse are reported but do not make this
  // return false.
  user::Start(user::Parse(text.str(), path));
  return true;
}

bool StartInputScriptText(const std::string& text) {
  user::Start(user::Parse(text, "input script"));
  return true;
}

// Also marks the environment as checked, so a stopped run does not start the file named by
// QSB_INPUT_SCRIPT afterwards.
void StopInputScript() {
  std::lock_guard<std::mutex> lock(user::g_scriptMutex);
  user::g_script = user::ScriptState{};
  user::g_answers.clear();
  user::g_active = false;
  user::g_envChecked = true;
}

bool IsInputScriptRunning() {
  std::lock_guard<std::mutex> lock(user::g_scriptMutex);
  // Goes false once the last event has been taken, even if answers are still queued.
  return user::g_active && user::g_script.next < user::g_script.events.size();
}

}  // namespace win32
