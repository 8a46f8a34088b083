# Sourced by the window tests: screenshots of the X screen.
#   shot NAME   the whole screen as $tmp/NAME.png and $tmp/NAME.ppm
# It also puts this folder on PYTHONPATH, so that the tests' Python checks can
# read the shots with "from ppm import read_ppm".
e2e_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export PYTHONPATH="$e2e_lib${PYTHONPATH:+:$PYTHONPATH}"

shot() {
  xwd -root -silent >"$tmp/$1.xwd" && convert "xwd:$tmp/$1.xwd" "$tmp/$1.png" && convert "$tmp/$1.png" "$tmp/$1.ppm"
}
