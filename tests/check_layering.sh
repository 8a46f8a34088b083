#!/usr/bin/env bash
# The programs and the platform core must not reach a window system or the
# terminal: only pc/backends/ may include SDL, termios or terminal libraries,
# or the browser's (emscripten) interfaces.
set -u
root=${1:?source dir}
pattern='#[[:space:]]*include[[:space:]]*[<"](SDL|termios\.h|term\.h|curses\.h|ncurses|termkey|sys/ioctl\.h|pty\.h|X11/|emscripten)'
hits=$(grep -rnE "$pattern" "$root/appform" "$root/intro" "$root/pc/src" "$root/pc/include" 2>/dev/null)
if [ -n "$hits" ]; then
  echo "host libraries used outside pc/backends/:"
  echo "$hits"
  exit 1
fi
# Program code reads time only from the virtual clock.
clock='std::chrono|gettimeofday|clock_gettime|[^_a-z]time\(|SDL_GetTicks|usleep|nanosleep'
hits=$(grep -rnE "$clock" "$root/appform" "$root/intro" --include='*.cpp' --include='*.h' 2>/dev/null | grep -v '/exe/')
if [ -n "$hits" ]; then
  echo "program code reads the host clock:"
  echo "$hits"
  exit 1
fi
echo "layering ok"
