// What a user does to a program's windows through the X server, for the
// tests that run the programs under a virtual X server (Xvfb):
//
//   qsb_x_window close PID   presses the close box of each shown top-level
//                            window of process PID: the window manager's
//                            WM_DELETE_WINDOW message, sent as a window
//                            manager sends it. Exit code 0 when a window
//                            was found, 1 when none.
//   qsb_x_window warp X Y    moves the pointer to X, Y of the screen.
//   qsb_x_window cursor      says how many pixels of the pointer's image
//                            show; exit code 0 when none (the pointer is
//                            hidden), 1 when some do. (Built with XFixes.)
//
// The display is DISPLAY's. Errors go to standard error with exit code 2.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#if defined(QSB_HAVE_XFIXES)
#include <X11/extensions/Xfixes.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The process id a window's _NET_WM_PID names, or 0.
long WindowPid(Display* display, Window window, Atom pidAtom) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32 && count == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

int Close(Display* display, long pid) {
  const Window root = DefaultRootWindow(display);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return 2;
  int sent = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (WindowPid(display, children[i], pidAtom) != pid) continue;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = children[i];
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, children[i], False, NoEventMask, &event);
    ++sent;
  }
  if (children) XFree(children);
  XSync(display, False);
  std::printf("%d window(s) asked to close\n", sent);
  return sent > 0 ? 0 : 1;
}

int PointerShows(Display* display) {
#if defined(QSB_HAVE_XFIXES)
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (!image) return 2;
  int shown = 0;
  for (int i = 0; i < int(image->width) * int(image->height); ++i)
    if (image->pixels[i] >> 24) ++shown;
  std::printf("%d pixel(s) of the pointer show\n", shown);
  XFree(image);
  return shown == 0 ? 0 : 1;
#else
  (void)display;
  std::fprintf(stderr, "qsb_x_window: built without XFixes\n");
  return 2;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
  const bool warp = argc == 4 && std::strcmp(argv[1], "warp") == 0;
  const bool cursor = argc == 2 && std::strcmp(argv[1], "cursor") == 0;
  if (!close && !warp && !cursor) {
    std::fprintf(stderr, "usage: qsb_x_window close PID | warp X Y | cursor\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "qsb_x_window: cannot open the display %s\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return 2;
  }
  int result = 0;
  if (close) {
    result = Close(display, std::atol(argv[2]));
  } else if (cursor) {
    result = PointerShows(display);
  } else {
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, std::atoi(argv[2]), std::atoi(argv[3]));
    XSync(display, False);
  }
  XCloseDisplay(display);
  return result;
}
