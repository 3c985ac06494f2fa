#!/bin/sh
# Copies the README's screenshots into docs/ from where the browser geometry
# and web page tests wrote them, so that they show what the current build draws:
#
#   ctest --test-dir build/default -R 'browser_geometry|browser_page|browser_web'
#   docs/refresh-screenshots.sh [BUILD_DIR]      # default: build/default
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
shots=${1:-$root/build/default}/browser-artifacts
for pair in "geometry/every-construct-vertical-1200x900.png vertical.png" \
            "geometry/constructs-epub-vertical-text0001.png epub-vertical.png" \
            "vocabulary-vertical.png vocabulary-vertical.png" \
            "web/web.png web.png"; do
  set -- $pair
  if [ ! -f "$shots/$1" ]; then
    echo "refresh-screenshots: $shots/$1 is missing: run the browser tests first" >&2
    exit 1
  fi
  cp "$shots/$1" "$root/docs/$2"
  echo "docs/$2 <- $1"
done
