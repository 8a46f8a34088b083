// When another X client destroys the window or kills the connection (a window
// manager's kill, for example), Xlib's default handlers print their own
// message and end the process from deep inside a library call. These handlers
// turn a destroyed window into a clean end of the session, and a lost
// connection into one line of ours and an immediate exit. Without X they do
// nothing.
#pragma once

#include <SDL.h>

namespace pc::sdl {

// Takes X errors for `win` (when it is an X window) from now on.
void watch_x11_window(SDL_Window* win);
// After the window is destroyed and before the video library closes.
void settle_x11();
// Stops looking at the window; the handlers stay, passing errors on.
void unwatch_x11_window();
// An event from the window system; notes the window's destruction.
void note_x11_event(const SDL_Event& e);
// True once the watched window was destroyed by someone else.
bool x11_window_lost();

}  // namespace pc::sdl
