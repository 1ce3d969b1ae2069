// Window classes: registration, lookup by name (case-insensitive, as
// Windows compares class names) or by atom, and class data.
#include <strings.h>

#include <cstring>

#include "platform/win32/UserState.h"

namespace win32::user {

namespace {

bool IsAtomName(LPCSTR name) {
  // Values below 0x10000 are an atom packed into the pointer, as MAKEINTATOM produces, not the
  // address of a string; a null pointer also counts as one.
  return reinterpret_cast<ULONG_PTR>(name) < 0x10000;
}

}  // namespace

// Finds a class by name or atom (State::mutex held). The instance is not
// compared: classes of this process are visible to all its modules.
std::shared_ptr<WindowClass> FindClass(LPCSTR name) {
  // Null is neither a name nor an atom, so nothing matches; without this check a null would be
  // tested as atom 0 against every class.
  if (!name) return nullptr;
  State& s = GetState();
  // A linear scan in registration order; registration refuses duplicates, so at most one class can
  // match a given name.
  for (auto& c : s.classes) {
    if (IsAtomName(name)) {
      // The low word of the pointer is the atom: (LPCSTR)0xC001 matches the class whose atom is
      // 0xC001.
      if (c->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))) return c;
    } else if (strcasecmp(c->name.c_str(), name) == 0) {
      return c;
    }
  }
  return nullptr;
}

}  // namespace win32::user

using namespace win32::user;

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  // Rejects a missing structure, a wrong cbSize, a missing name or procedure, and extra byte
  // counts outside 0..40000 for either the class or its windows.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbClsExtra < 0 ||
      wc->cbWndExtra < 0 || wc->cbClsExtra > 40000 || wc->cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A class must be registered under a real string; atom-form names are accepted only for lookup.
  if (IsAtomName(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  State& s = GetState();
  // Recursive so that code holding this lock can call functions here that take it again, as
  // SetClassLongPtrA does through GetClassLongPtrA; FindClass relies on it being held.
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  if (FindClass(wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->name = wc->lpszClassName;
  // Atoms come from a counter that only increases, so unregistering a class never hands its atom
  // to a later registration.
  c->atom = s.nextAtom++;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->clsExtra = wc->cbClsExtra;
  c->wndExtra = wc->cbWndExtra;
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->iconSm = wc->hIconSm;
  c->cursor = wc->hCursor;
  c->brush = wc->hbrBackground;
  // An atom-form menu name, null included, is kept as the pointer value; a string is copied into
  // the class so that menuName, handed back by GetClassInfoExA and GetClassLongPtrA, stays valid
  // after the caller's buffer is gone.
  if (IsAtomName(wc->lpszMenuName)) {
    c->menuName = wc->lpszMenuName;
  } else {
    c->menuNameText = wc->lpszMenuName;
    c->menuName = c->menuNameText.c_str();
  }
  // Class extra bytes start zeroed and sized exactly cbClsExtra; they are what the non-negative
  // indices of GetClassLongPtrA and SetClassLongPtrA address.
  c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
  s.classes.push_back(c);
  return c->atom;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Widens to the extended form with cbSize set and no small icon, so all validation happens in
  // RegisterClassExA.
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof(ex);
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassExA(&ex);
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE /*instance*/) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  auto c = FindClass(className);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Removal is refused while any window of the class still exists.
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  std::erase(s.classes, c);
  return TRUE;
}

BOOL WINAPI GetClassInfoExA(HINSTANCE /*instance*/, LPCSTR className, LPWNDCLASSEXA wc) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  auto c = FindClass(className);
  // A null output structure is reported with the same error as an unknown class.
  if (!c || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbClsExtra = c->clsExtra;
  wc->cbWndExtra = c->wndExtra;
  wc->hInstance = c->instance;
  wc->hIcon = c->icon;
  wc->hIconSm = c->iconSm;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->brush;
  wc->lpszMenuName = c->menuName;
  // The name pointer stays valid while the class is registered.
  wc->lpszClassName = c->name.c_str();
  // Windows answers the class atom.
  return c->atom;
}

BOOL WINAPI GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASSA wc) {
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof(ex);
  // Reuses the extended query and copies back every field the short structure has, leaving wc
  // untouched on failure.
  const BOOL ok = GetClassInfoExA(instance, className, &ex);
  if (ok && wc) {
    wc->style = ex.style;
    wc->lpfnWndProc = ex.lpfnWndProc;
    wc->cbClsExtra = ex.cbClsExtra;
    wc->cbWndExtra = ex.cbWndExtra;
    wc->hInstance = ex.hInstance;
    wc->hIcon = ex.hIcon;
    wc->hCursor = ex.hCursor;
    wc->hbrBackground = ex.hbrBackground;
    wc->lpszMenuName = ex.lpszMenuName;
    wc->lpszClassName = ex.lpszClassName;
  }
  return ok;
}

int WINAPI GetClassNameA(HWND hwnd, LPSTR name, int size) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  Window* w = FindChecked(hwnd);
  if (!w || !name || size <= 0) return 0;
  // Truncates to leave room for the terminator: with size 4 and class Button, n is 3, the buffer
  // holds But and 3 is returned; the count never includes the terminator.
  const int n = std::min<int>(size - 1, static_cast<int>(w->cls->name.size()));
  std::memcpy(name, w->cls->name.data(), static_cast<size_t>(n));
  name[n] = 0;
  return n;
}

ULONG_PTR WINAPI GetClassLongPtrA(HWND hwnd, int index) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  Window* w = FindChecked(hwnd);
  if (!w) return 0;
  WindowClass& c = *w->cls;
  switch (index) {
    case GCLP_MENUNAME:
      return reinterpret_cast<ULONG_PTR>(c.menuName);
    case GCLP_HBRBACKGROUND:
      return reinterpret_cast<ULONG_PTR>(c.brush);
    case GCLP_HCURSOR:
      return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON:
      return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM:
      return reinterpret_cast<ULONG_PTR>(c.iconSm);
    case GCLP_HMODULE:
      return reinterpret_cast<ULONG_PTR>(c.instance);
    case GCL_CBWNDEXTRA:
      return static_cast<ULONG_PTR>(c.wndExtra);
    case GCL_CBCLSEXTRA:
      return static_cast<ULONG_PTR>(c.clsExtra);
    case GCLP_WNDPROC:
      return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_STYLE:
      return c.style;
    default:
      // Non-negative indices are byte offsets into the class extra bytes and need a whole
      // ULONG_PTR inside them: with 16 extra bytes on a 64-bit build, offsets 0 through 8 work and
      // 9 fails.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
        ULONG_PTR v;
        // memcpy reads at any byte offset with no alignment requirement.
        std::memcpy(&v, c.extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

ULONG_PTR WINAPI SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  Window* w = FindChecked(hwnd);
  if (!w) return 0;
  // Read before the change to answer the previous value; the nested call re-locks the recursive
  // mutex and fails the same way for a bad index.
  const ULONG_PTR old = GetClassLongPtrA(hwnd, index);
  WindowClass& c = *w->cls;
  switch (index) {
    case GCLP_HBRBACKGROUND:
      c.brush = reinterpret_cast<HBRUSH>(value);
      break;
    case GCLP_HCURSOR:
      c.cursor = reinterpret_cast<HCURSOR>(value);
      break;
    case GCLP_HICON:
      c.icon = reinterpret_cast<HICON>(value);
      break;
    case GCLP_HICONSM:
      c.iconSm = reinterpret_cast<HICON>(value);
      break;
    case GCLP_WNDPROC:
      c.proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GCL_STYLE:
      c.style = static_cast<UINT>(value);
      break;
    // Indices that are only readable (menu name, module, extra byte counts) are negative, so they
    // end here and fail with ERROR_INVALID_INDEX.
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
        std::memcpy(c.extra.data() + index, &value, sizeof value);
        break;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
  // A zero return is ambiguous: it is both the failure result and the answer when the old value
  // was 0.
  return old;
}
