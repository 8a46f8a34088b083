#!/usr/bin/env bash
# The AppStream metainfo names the README's pictures as screenshots once the
# address they are published at is given (KELVAST_SCREENSHOT_URL), and none
# without it; a configure with an address that is not https is refused.
# Configures only, into scratch directories.
#   screenshots.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "screenshots: $*"; exit 1; }
configure() {  # configure DIR [ARGS...]
  local dir=$1; shift
  cmake -S "$src" -B "$dir" -DBUILD_TESTING=OFF "$@" >"$dir.log" 2>&1
}

url=https://example.org/kelvast/pictures
configure "$tmp/with" "-DKELVAST_SCREENSHOT_URL=$url" || fail "configure with an address failed: $(cat "$tmp/with.log")"
configure "$tmp/without" || fail "configure without an address failed: $(cat "$tmp/without.log")"
for app in intro appform; do
  with=$tmp/with/data/org.kelvast.$app.metainfo.xml without=$tmp/without/data/org.kelvast.$app.metainfo.xml
  grep -q screenshot "$without" && fail "$app names screenshots without an address"
  grep -q '@' "$without" "$with" && fail "$app's metainfo keeps a placeholder"
  # Every named picture is one of the README's, 640x480 as stated.
  names=$(sed -n "s|.*<image type=\"source\" width=\"640\" height=\"480\">$url/\([a-z]*\.png\)</image>.*|\1|p" "$with")
  [ -n "$names" ] || fail "$app names no screenshot"
  [ "$(grep -c '<screenshot type="default">' "$with")" = 1 ] || fail "$app has no single default screenshot"
  for n in $names; do
    [ -f "$src/docs/pictures/$n" ] || fail "$app names $n, which docs/pictures does not have"
    if command -v identify >/dev/null; then
      [ "$(identify -format '%wx%h' "$src/docs/pictures/$n")" = 640x480 ] || fail "docs/pictures/$n is not 640x480"
    fi
  done
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --pedantic "$with" >/dev/null || fail "$app's metainfo with screenshots is not valid"
  fi
done

for bad in http://example.org/p https://example.org/p/ 'https://example.org/a b' 'https://x/<p>'; do
  configure "$tmp/bad" "-DKELVAST_SCREENSHOT_URL=$bad" && fail "the address $bad was taken"
  grep -q 'KELVAST_SCREENSHOT_URL must be an https address' "$tmp/bad.log" || fail "no clear error for $bad"
  rm -rf "$tmp/bad"
done
echo "screenshots: named with an address, none without, bad addresses refused"
