#!/usr/bin/env bash
# The programs and the platform core must not reach a window system or the
# terminal: only pc/backends/ may include SDL, termios, terminal libraries or
# the browser's (emscripten) interfaces,
# and only the headless backend and the recorder (tools/record) the picture,
# sound and video libraries. With the bin/ directory as a second argument, the
# built programs are checked too: appform and intro load none of those, and
# only the program that uses a backend loads its libraries.
set -u
root=${1:?source dir}
bin=${2:-}
status=0

fail() {
  echo "$1"
  echo "$2"
  status=1
}

core="$root/appform $root/intro $root/pc/src $root/pc/include $root/tools/crunch $root/tools/picgen"
pattern='#[[:space:]]*include[[:space:]]*[<"](SDL|termios\.h|term\.h|curses\.h|ncurses|libtelnet|sys/ioctl\.h|pty\.h|X11/|emscripten)'
# shellcheck disable=SC2086
hits=$(grep -rnE "$pattern" $core "$root/pc/backends/headless" 2>/dev/null)
[ -z "$hits" ] || fail "host libraries used outside pc/backends/:" "$hits"

# Picture, sound and video files are written by the headless backend and the
# recorder's own outputs (tools/record), nowhere else.
recording='#[[:space:]]*include[[:space:]]*[<"](png\.h|sndfile\.h|gif_lib\.h|libav)'
hits=$(grep -rnE "$recording" "$root/appform" "$root/intro" "$root/pc" "$root/tools" 2>/dev/null |
  grep -v -e "^$root/pc/backends/headless/" -e "^$root/tools/record/")
[ -z "$hits" ] || fail "picture, sound or video libraries used outside the headless backend and the recorder:" "$hits"

# Program code uses the machine's program face only (pc/program.h): what the
# host does with the machine (pc/host.h) is for the executables in exe/.
host_calls='(\.|->)(vga|press|schedule|power_off|set_time_limit|advance_to|wall_time_of|speaker|speaker_events|frame_number|set_port_trace|set_dos_directory|backend)\('
hits=$(grep -rnE "$host_calls" "$root/appform" "$root/intro" --include='*.cpp' --include='*.h' 2>/dev/null | grep -v '/exe/')
[ -z "$hits" ] || fail "program code uses the host's face of the machine:" "$hits"

# Program code reads time only from the virtual clock.
clock='std::chrono|gettimeofday|clock_gettime|[^_a-z]time\(|SDL_GetTicks|usleep|nanosleep'
hits=$(grep -rnE "$clock" "$root/appform" "$root/intro" --include='*.cpp' --include='*.h' 2>/dev/null | grep -v '/exe/')
[ -z "$hits" ] || fail "program code reads the host clock:" "$hits"

# The libraries each built program loads (its link line as it ended up).
needed() { readelf -d "$1" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
check_program() {  # name, pattern of libraries it must not load
  local exe=$bin/$1 libs
  [ -x "$exe" ] || { fail "no program $exe to check" ""; return; }
  libs=$(needed "$exe" | grep -E "$2")
  [ -z "$libs" ] || fail "$1 loads libraries of a backend it does not use:" "$libs"
}
if [ -n "$bin" ]; then
  check_program appform 'libpng|libsndfile|libgif|libav|libsw'
  check_program intro 'libpng|libsndfile|libgif|libav|libsw|libtinfo|libncurses|libtelnet'
  check_program kelvast-crunch 'SDL|libtinfo|libncurses|libpng|libsndfile|libtelnet'
fi

[ "$status" -ne 0 ] || echo "layering ok"
exit "$status"
