#!/usr/bin/env bash
# The word hidden in the intro's picture can be read: the depth recovered from
# a recorded frame (each pixel's distance to the pixel it repeats) is given to
# an OCR engine, which must read KELVAST.
set -euo pipefail
bin=${1:?usage: intro_hidden_word.sh BIN_DIR}
[ -x "$bin/kelvast-record" ] && [ -x "$bin/intro_depth_map" ] || { echo "no record or intro_depth_map in $bin"; exit 77; }
if ! command -v tesseract >/dev/null 2>&1; then
  echo "skipped: tesseract is not installed (Debian package tesseract-ocr); scripts/install-deps installs it"
  exit 77
fi
if ! tesseract --list-langs 2>/dev/null | grep -qx eng; then
  echo "skipped: tesseract has no English data (Debian package tesseract-ocr-eng)"
  exit 77
fi
if "$bin/kelvast-record" intro --time 1 2>&1 | grep -q 'unknown program'; then exit 77; fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$bin/kelvast-record" intro --time 11 --shot 10:"$out/frame.png" >"$out/log"
"$bin/intro_depth_map" "$out/frame.png" "$out/depth.png"
# One line of text; only capital letters can occur.
read_word=$(tesseract "$out/depth.png" stdout --psm 7 -c tessedit_char_whitelist=ABCDEFGHIJKLMNOPQRSTUVWXYZ 2>/dev/null | tr -d '[:space:]')
if [ "$read_word" != KELVAST ]; then
  echo "the OCR engine read \"$read_word\" from the recovered depth, not KELVAST"
  exit 1
fi
echo ok
