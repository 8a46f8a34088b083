// Running a program of the virtual PC on this host, the part every executable
// shares: where it is shown (the terminal it was started from, or a desktop
// window), opening that backend, running the program on a machine there, and
// giving the terminal (with the program's last screen) or the window back.
#pragma once

#include <optional>
#include <string>

#include "pc/machine.h"
#include "pc/window.h"

namespace pc {

enum class Display { Terminal, Window };

// Whether the environment names a desktop display (DISPLAY or WAYLAND_DISPLAY).
bool display_available();

// Where a program that can use either is shown: the terminal when standard
// input and output are one, else a window when there is a display. Nothing
// when neither, with the reason in `why`.
std::optional<Display> choose_display(std::string* why);

// Runs `main_routine` on a machine shown on `display` (a window as `window`
// says). Returns how it ended, or nothing when the backend would not open,
// with the reason in `why`.
std::optional<ProgramEnd> run_on_host(Display display, const WindowOptions& window,
                                      int (*main_routine)(Machine&), std::string* why);

// For a program that can use either: runs it where choose_display says; a
// terminal that cannot show the screen (TERM unset or dumb) gives way to a
// window where there is a display, after a note on standard error
// ("NAME: why; showing a window instead").
std::optional<ProgramEnd> run_on_terminal_or_window(const char* name, const WindowOptions& window,
                                                    int (*main_routine)(Machine&), std::string* why);

}  // namespace pc
