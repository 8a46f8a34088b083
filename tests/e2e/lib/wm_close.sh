# Sourced by the window tests: a small X client that asks a window to close as
# a window manager's close button does (WM_DELETE_WINDOW).
#   build_wm_close DEST   compiles it to DEST; fails without cc or X11 headers
#   DEST WINDOW_ID        sends the request
build_wm_close() {
  command -v cc >/dev/null || return 1
  cc -x c - -o "$1" -lX11 2>/dev/null <<'C'
#include <X11/Xlib.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  Display* d = XOpenDisplay(NULL);
  if (!d || argc < 2) return 1;
  XEvent e = {0};
  e.xclient.type = ClientMessage;
  e.xclient.window = (Window)strtoul(argv[1], NULL, 0);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  XCloseDisplay(d);
  return 0;
}
C
}

# Another X client destroying a window outright, as a misbehaving client or a
# window manager may.
#   build_destroy_window DEST   compiles it to DEST; fails without cc or X11 headers
#   DEST WINDOW_ID
build_destroy_window() {
  command -v cc >/dev/null || return 1
  cc -x c - -o "$1" -lX11 2>/dev/null <<'C'
#include <X11/Xlib.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  Display* d = XOpenDisplay(NULL);
  if (!d || argc < 2) return 1;
  XDestroyWindow(d, (Window)strtoul(argv[1], NULL, 0));
  XCloseDisplay(d);
  return 0;
}
C
}
