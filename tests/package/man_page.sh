#!/usr/bin/env bash
# A manual page renders at 80 columns with no warning from man or groff, and
# has the sections a reader looks for.
#   man_page.sh PAGE
set -euo pipefail
page=$1
command -v man >/dev/null || { echo "man is not installed"; exit 77; }
err=$(mktemp)
trap 'rm -f "$err"' EXIT
text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$err")
if [ -s "$err" ]; then
  echo "$page: warnings:"
  cat "$err"
  exit 1
fi
# A program's page (section 1) and a file format's (section 5).
case "${page##*.}" in
  5*) sections=(NAME SYNOPSIS DESCRIPTION FILES EXAMPLES "SEE ALSO") ;;
  *) sections=(NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES) ;;
esac
for section in "${sections[@]}"; do
  grep -q "^$section\$" <<<"$text" || { echo "$page: no $section section"; exit 1; }
done
# Every line fits the width (a table or example too wide would not).
width=$(LC_ALL=C.UTF-8 wc -L <<<"$text")
[ "$width" -le 80 ] || { echo "$page: lines $width columns wide:"; LC_ALL=C.UTF-8 grep -E '^.{81}' <<<"$text"; exit 1; }
