// The appform executable: picks where the machine is shown (the terminal it
// was started from, else a window when a display is available), runs the
// program on it and gives the terminal back with the last screen visible.
#include <cstdio>
#include <optional>
#include <string>

#include "appform/main.h"
#include "pc/host_run.h"

int main() {
  std::string why;
  const std::optional<pc::Display> display = pc::choose_display(&why);
  std::optional<pc::ProgramEnd> end;
  if (display) {
    pc::WindowOptions options;
    options.title = "appform";
    options.window_class = "org.kelvast.appform";
    end = pc::run_on_host(*display, options, appform::AppformMain, &why);
  }
  if (!end) {
    std::fprintf(stderr, "appform: %s\n", why.c_str());
    return 1;
  }
  return end->code;
}
