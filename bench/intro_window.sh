#!/usr/bin/env bash
# Cost of the intro in a window under a private X server: frames per second,
# CPU (user + system over wall time) and peak resident memory of a 10-second
# real-time run, with the window at 640x480 and at its default size; then the
# CPU of each thread, from the scheduler's exact run time (a thread started
# during the run counts from its start; one that ended is not listed).
# Last, the intro at 640x480 against the floor of its present path
# (present_floor: the same 34-row band through the SDL window surface at the
# machine's 70.086 frames a second, nothing else), ROUNDS times each,
# alternated in the one X server, and the ratio of their CPU: of the sums,
# and the median and range of the rounds' own ratios. Given OTHER_BIN_DIR
# (another build), its intro runs in the same rounds too, against the same
# floor, for a before/after from one run; the two intros take turns at
# running first.
#   bench/intro_window.sh [BIN_DIR] [SECONDS] [ROUNDS] [OTHER_BIN_DIR]
set -u
bin=${1:-build/bin}
secs=${2:-10}
rounds=${3:-3}
other=${4:-}
. "$(dirname "$0")/../tests/e2e/lib/proc.sh"
require_tools Xvfb xdotool
tck=$(getconf CLK_TCK)

. "$(dirname "$0")/../tests/e2e/lib/xvfb.sh"
start_xvfb 1280x1024x24 || { echo "Xvfb did not start"; exit 1; }
trap stop_xvfb EXIT
export SDL_AUDIODRIVER=dummy KELVAST_STATS=1

threads() {  # one line per thread of $pid: id, name, nanoseconds run so far
  local t
  for t in /proc/"$pid"/task/*; do
    read -r ns _ <"$t/schedstat" 2>/dev/null || continue
    echo "${t##*/} $(tr -c '[:alnum:]\n' _ <"$t/comm") $ns"
  done
}

run() {  # run LABEL [SIZE]
  local label=$1 size=${2:-}
  local err; err=$(mktemp)
  KELVAST_WINDOW_SIZE=$size "$bin/intro" >/dev/null 2>"$err" &
  local pid=$!
  # Measure the steady state: from 4 s in (picture faded in) for $secs seconds.
  sleep 4
  local a b; a=$(mktemp) b=$(mktemp)
  local t0 j0; read -r t0 < <(date +%s.%N); j0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); threads >"$a"
  sleep "$secs"
  local t1 j1; read -r t1 < <(date +%s.%N); j1=$(awk '{print $14 + $15}' "/proc/$pid/stat"); threads >"$b"
  local hwm; hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  local wid; wid=$(xdotool search --name Kelvast 2>/dev/null | head -1)
  if [ -n "$wid" ]; then xdotool key --window "$wid" space; else xdotool key space; fi
  wait "$pid"
  local cpu; cpu=$(awk -v a="$j0" -v b="$j1" -v s="$t0" -v e="$t1" -v hz="$tck" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / (e - s) }')
  echo "$label: cpu ${cpu}% of one core over ${secs} s, peak RSS $((hwm / 1024)) MB ($hwm kB)"
  awk -v s="$t0" -v e="$t1" 'NR == FNR { run[$1] = $3; next }
    { d = $3 - ($1 in run ? run[$1] : 0); total += d
      line = line sprintf("%s%s %.2f%%", line == "" ? "" : ", ", $2, d / 1e7 / (e - s)) }
    END { printf "  per thread: %s (together %.2f%%)\n", line, total / 1e7 / (e - s) }' "$a" "$b"
  rm -f "$a" "$b"
  sed 's/^/  /' "$err"
  rm -f "$err"
}

run "640x480" 640x480
run "default size"

run_ns() {  # run_ns PID: nanoseconds its threads have run so far
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%d", t }'
}

cpu_of() {  # cpu_of PID: CPU of the process over $secs seconds, in % of one core
  local p=$1 t0 t1 n0 n1
  read -r t0 < <(date +%s.%N); n0=$(run_ns "$p")
  sleep "$secs"
  read -r t1 < <(date +%s.%N); n1=$(run_ns "$p")
  awk -v a="$n0" -v b="$n1" -v s="$t0" -v e="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e7 / (e - s) }'
}

stop_window() {  # stop_window PID NAME: a key to its window, then wait for it
  local wid; wid=$(xdotool search --name "$2" 2>/dev/null | head -1)
  if [ -n "$wid" ]; then xdotool key --window "$wid" space; else kill -TERM "$1"; fi
  wait "$1" 2>/dev/null
}

echo "intro against the floor of its present path, 640x480, ${rounds} rounds of ${secs} s each${other:+, with the intro of $other in the same rounds}:"
intro_sum=0 floor_sum=0 other_sum=0 intro_ratios="" other_ratios=""
intro_cpu() {  # intro_cpu BIN_DIR: CPU of its intro at 640x480 over $secs seconds
  KELVAST_WINDOW_SIZE=640x480 KELVAST_STATS=0 "$1/intro" >/dev/null 2>&1 &
  local p=$!
  sleep 4
  cpu_of "$p"
  stop_window "$p" Kelvast
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
# median and range of the ratios given, one a line
summary() { sort -n | awk '{ r[NR] = $1 } END { m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
  printf "median %.3f, range %.3f to %.3f over %d rounds", m, r[1], r[NR], NR }'; }
for r in $(seq "$rounds"); do
  # With another build, the intros take turns at running first.
  co=""
  if [ -n "$other" ] && [ $((r % 2)) -eq 0 ]; then co=$(intro_cpu "$other"); fi
  ci=$(intro_cpu "$bin")
  "$bin/present_floor" 640x480 >/dev/null 2>&1 &
  pid=$!
  sleep 4
  cf=$(cpu_of "$pid")
  stop_window "$pid" "present floor"
  line="  round $r: intro ${ci}%, floor ${cf}%, ratio $(ratio "$ci" "$cf")"
  intro_ratios="$intro_ratios $(ratio "$ci" "$cf")"
  if [ -n "$other" ]; then
    [ -n "$co" ] || co=$(intro_cpu "$other")
    line="$line; other intro ${co}%, ratio $(ratio "$co" "$cf")"
    other_ratios="$other_ratios $(ratio "$co" "$cf")"
    other_sum=$(awk -v a="$other_sum" -v b="$co" 'BEGIN { print a + b }')
  fi
  echo "$line"
  intro_sum=$(awk -v a="$intro_sum" -v b="$ci" 'BEGIN { print a + b }')
  floor_sum=$(awk -v a="$floor_sum" -v b="$cf" 'BEGIN { print a + b }')
done
awk -v i="$intro_sum" -v f="$floor_sum" -v n="$rounds" 'BEGIN {
  printf "intro %.3f%%, floor %.3f%% of one core on average: ratio %.3f\n", i / n, f / n, (f > 0 ? i / f : 0) }'
echo "  rounds' ratios: $(echo "$intro_ratios" | tr ' ' '\n' | grep . | summary)"
if [ -n "$other" ]; then
  awk -v o="$other_sum" -v f="$floor_sum" -v n="$rounds" 'BEGIN {
    printf "other intro %.3f%% of one core on average: ratio %.3f\n", o / n, (f > 0 ? o / f : 0) }'
  echo "  rounds' ratios: $(echo "$other_ratios" | tr ' ' '\n' | grep . | summary)"
fi
