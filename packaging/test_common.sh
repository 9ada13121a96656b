# What the install and package tests share, sourced by both: a scratch
# folder removed on every way out, and failures that are counted, so one
# run reports every fault it finds.
scratch=$(mktemp -d "/tmp/$(basename "$0" .sh).XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# The last line of a test: its verdict.
finish() {
  [ "$failures" = 0 ] || exit 1
  echo "$1: all checks passed"
}
# The files the install should hold: the build's list, with the page's
# folder when the web build has made it (the install takes it then).
#   wanted_files LIST WEB_DIR WEB_SHARE >OUT
wanted_files() {
  cat "$1"
  if [ -d "$2" ]; then
    (cd "$2" && find . -type f | sed "s|^\./|$3/|")
  fi
}
