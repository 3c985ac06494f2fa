#!/bin/sh
# Makes the test books and validates them with epubcheck (Debian package
# epubcheck, run from its jar with java: its /usr/bin link needs binfmt
# support that containers lack). Exit status 77 (skipped) without epubcheck.
#
#   run_epubcheck.sh MAKE_BOOKS SAMPLES_DIR OUT_DIR
set -eu
make_books=$1 samples=$2 out=$3
jar=$(dpkg -L epubcheck 2>/dev/null | grep '/epubcheck\.jar$' | head -n 1 || true)
if [ -z "$jar" ] || ! command -v java >/dev/null 2>&1; then
  echo "epubcheck not installed (apt-get install epubcheck): skipped"
  exit 77
fi
"$make_books" "$samples" "$out"
# Deeply nested markup needs more stack than the default thread has.
exec java -Xss64m -cp "$jar" "$(dirname "$0")/CheckBooks.java" "$out"/*.epub
