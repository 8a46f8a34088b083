// Xlib error hooks for a window another client destroys or kills (see x11_guard.h).
#include "x11_guard.h"

#include <SDL_syswm.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(KELVAST_HAVE_X11)
#include <X11/Xlib.h>
#define KELVAST_X11_GUARD 1
#endif

namespace pc::sdl {

#ifdef KELVAST_X11_GUARD
namespace {

std::atomic<unsigned long> g_window{0};  // the X window watched, 0 for none
std::atomic<bool> g_lost{false};
Display* g_display = nullptr;
int (*g_previous)(Display*, XErrorEvent*) = nullptr;
bool g_installed = false;

// Errors about our window once it is gone are expected (every request for it
// fails from then on); other errors go where they went before.
int on_error(Display* d, XErrorEvent* e) {
  const unsigned long w = g_window.load(std::memory_order_relaxed);
  const bool ours = w != 0 && e->resourceid == w && (e->error_code == BadWindow || e->error_code == BadDrawable);
  if (ours || g_lost.load(std::memory_order_relaxed)) {
    g_lost.store(true, std::memory_order_relaxed);
    return 0;
  }
  return g_previous != nullptr ? g_previous(d, e) : 0;
}

// The connection is gone. Xlib ends the process when this returns, and no
// further call on the display may be made: end here, with a line of our own
// and without the clean-up (destructors, the audio thread's join) that
// could wait for ever.
int on_io_error(Display*) {
  char line[160];
  const int n = std::snprintf(line, sizeof line, "%s: the connection to the display was lost (the window was killed)\n",
                              program_invocation_short_name);
  if (n > 0) {
    const ssize_t ignored = write(STDERR_FILENO, line, std::size_t(n) < sizeof line ? std::size_t(n) : sizeof line - 1);
    (void)ignored;
  }
  _exit(1);
}

}  // namespace

void watch_x11_window(SDL_Window* win) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (win == nullptr || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return;
  g_lost.store(false);
  g_display = info.info.x11.display;
  g_window.store(static_cast<unsigned long>(info.info.x11.window));
  if (!g_installed) {
    // Installed after the video library's own, which it keeps underneath.
    g_previous = XSetErrorHandler(on_error);
    XSetIOErrorHandler(on_io_error);
    g_installed = true;
  }
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void settle_x11() {
  // The video library may put Xlib's default handler back as it closes:
  // take the errors of requests made for the lost window here, first.
  if (g_lost.load() && g_display != nullptr) XSync(g_display, False);
}

void unwatch_x11_window() {
  if (!g_lost.load()) g_window.store(0);
  g_display = nullptr;
}

void note_x11_event(const SDL_Event& e) {
  if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr || e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  const unsigned long w = g_window.load();
  if (x.type == DestroyNotify && w != 0 && x.xdestroywindow.window == w) g_lost.store(true);
}

bool x11_window_lost() { return g_lost.load(std::memory_order_relaxed); }

#else

void watch_x11_window(SDL_Window*) {}
void settle_x11() {}
void unwatch_x11_window() {}
void note_x11_event(const SDL_Event&) {}
bool x11_window_lost() { return false; }

#endif

}  // namespace pc::sdl
