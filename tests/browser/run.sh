#!/bin/sh
# Runs a browser test with node, or reports it skipped (exit status 77) when
# node, the npm packages of this folder (npm ci) or /usr/bin/chromium are
# missing. With --no-browser only node is needed.
#
#   run.sh [--no-browser] TEST.mjs ARGS...
cd "$(dirname "$0")" || exit 1
if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed"
  exit 77
fi
if [ "${1:-}" = --no-browser ]; then
  shift
  exec node "$@"
fi
if [ ! -d node_modules/playwright-core ]; then
  echo "skipped: the npm packages are not installed (run npm ci in tests/browser)"
  exit 77
fi
if [ ! -x "${CHROMIUM:-/usr/bin/chromium}" ]; then
  echo "skipped: chromium is not installed (apt-get install chromium)"
  exit 77
fi
exec node "$@"
