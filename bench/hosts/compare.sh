#!/bin/sh
# Holds the window host of two builds against each other in one run: the
# shipped intro, and the same intro with the colours of its whole picture
# cycling, each under a fresh Xvfb (1280x1024, the window at its default
# 960x720), the builds taking turns run by run, so that a drift of the
# shared machine falls on both. CPU is counted for the program and for the
# X server, from the scheduler's own account, over RUN_SECONDS after a
# second to settle. Prints min, median and max of each, and the ratio of
# the second build to the first, run by run.
#
# Where AFTER_BIN has window_limit (bench/limits/), each run also measures
# the window's speed of light beside them: the second build's intro writes
# its rect trace (QUAFFMETER_WINDOW_TRACE) while it is measured, and
# window_limit replays that trace under a fresh Xvfb, and for the cycling
# intro pushes the whole window every frame (--whole); the ratios of both
# builds to the limit follow.
#
#   bench/hosts/compare.sh BEFORE_BIN AFTER_BIN     (RUNS=5, RUN_SECONDS=10)
#
# Either build may be the same as the other, to see the noise.
set -eu
BEFORE=$(cd "$1" && pwd)
AFTER=$(cd "$2" && pwd)
RUNS=${RUNS:-5}
RUN_SECONDS=${RUN_SECONDS:-10}
WORK=$(mktemp -d /tmp/host_compare.XXXXXX)
XVFB=""
trap '[ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null; rm -rf "$WORK"' EXIT

for b in "$BEFORE" "$AFTER"; do
  [ -x "$b/intro" ] || { echo "no intro in $b: build it first"; exit 1; }
done
command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
  { echo "needs Xvfb and xdotool"; exit 1; }

# The whole picture's colours (1 to 27: wall, mortar, wood, glass, beer,
# foam, bottles) rotating every frame, beside what the scroll text cycles.
"$AFTER/intro-pack" --unpack "$AFTER/last-call/last-call.img" "$WORK/src" >/dev/null
sed -i 's/^cycle_stack = .*/cycle_stack = [{ first = 1, end = 28, delay = 0 }]/' "$WORK/src/intro.toml"
"$AFTER/intro-pack" "$WORK/src/intro.toml" "$WORK/cycling.img" >/dev/null

cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { print s }'; }

# One measurement: build, case name, window name, command...; appends
# "case build process server".
measure() {
  build=$1 name=$2 title=$3
  shift 3
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
  XVFB=$!
  exec 3>&-
  while [ ! -s "$WORK/display" ]; do sleep 0.1; done
  (cd "$WORK" && DISPLAY=":$(cat "$WORK/display")" exec "$@" >/dev/null 2>"$WORK/err") &
  pid=$!
  w=$(DISPLAY=":$(cat "$WORK/display")" xdotool search --sync --name "^$title\$" | head -n 1)
  DISPLAY=":$(cat "$WORK/display")" xdotool windowfocus --sync "$w"
  sleep 1
  a=$(cpu_ns "$pid") x=$(cpu_ns "$XVFB")
  sleep "$RUN_SECONDS"
  b=$(cpu_ns "$pid") y=$(cpu_ns "$XVFB")
  echo "$name $build $(((b - a) / RUN_SECONDS)) $(((y - x) / RUN_SECONDS))" >>"$WORK/rows"
  # Ended as a window manager would close it: the window may stay after
  # the program, showing its last text screen.
  kill -TERM "$pid"
  wait "$pid" || true
  kill "$XVFB"
  wait "$XVFB" 2>/dev/null || true
  XVFB=""
  : >"$WORK/display"
}

run=1
while [ $run -le "$RUNS" ]; do
  for build in before after; do
    bin=$BEFORE
    [ $build = after ] && bin=$AFTER
    measure $build intro intro env QUAFFMETER_WINDOW_TRACE="$WORK/trace.$build" "$bin/intro"
    measure $build cycling intro "$bin/intro" "$WORK/cycling.img"
  done
  if [ -x "$AFTER/window_limit" ]; then
    measure limit intro window_limit "$AFTER/window_limit" "$WORK/trace.after"
    measure limit cycling window_limit "$AFTER/window_limit" --whole "$WORK/trace.after"
  fi
  run=$((run + 1))
done

echo "before: $BEFORE"
echo "after:  $AFTER"
echo "$RUNS runs of $RUN_SECONDS s each, CPU in % of one core (min / median / max)"
echo
awk '
  function sort(a, n,   i, j, t) { for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j-1] > a[j]; --j) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
  function mmm(a, n,   m) { sort(a, n); m = n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2; return sprintf("%.2f / %.2f / %.2f", a[1], m, a[n]) }
  function col(c, b, k,   i, v) { for (i = 1; i <= count[c, b]; ++i) v[i] = val[c, b, i, k]; return mmm(v, count[c, b]) }
  function ratio(c, d, bc, bd,   i, v) { for (i = 1; i <= count[c, bc]; ++i) v[i] = val[c, bc, i, 3] / val[d, bd, i, 3]; return mmm(v, count[c, bc]) }
  {
    n = ++count[$1, $2]
    val[$1, $2, n, 1] = $3 / 1e7; val[$1, $2, n, 2] = $4 / 1e7; val[$1, $2, n, 3] = ($3 + $4) / 1e7
  }
  END {
    print "| what | build | program | X server | together |"
    print "|---|---|---|---|---|"
    split("intro cycling", cases, " ")
    split("before after limit", builds, " ")
    for (k = 1; k <= 2; ++k) for (j = 1; j <= 3; ++j) {
      b = builds[j]
      if (!count[cases[k], b]) continue
      printf "| %s | %s | %s | %s | %s |\n", cases[k] == "intro" ? "intro" : "intro, whole picture cycling", b, col(cases[k], b, 1), col(cases[k], b, 2), col(cases[k], b, 3)
    }
    print ""
    print "ratios of the together figures, run by run (min / median / max):"
    printf "  intro, after / before:                  %s\n", ratio("intro", "intro", "after", "before")
    printf "  cycling intro, after / before:          %s\n", ratio("cycling", "cycling", "after", "before")
    printf "  cycling / plain intro, before:          %s\n", ratio("cycling", "intro", "before", "before")
    printf "  cycling / plain intro, after:           %s\n", ratio("cycling", "intro", "after", "after")
    if (count["intro", "limit"]) {
      printf "  intro, before / limit:                  %s\n", ratio("intro", "intro", "before", "limit")
      printf "  intro, after / limit:                   %s\n", ratio("intro", "intro", "after", "limit")
      printf "  cycling intro, before / whole limit:    %s\n", ratio("cycling", "cycling", "before", "limit")
      printf "  cycling intro, after / whole limit:     %s\n", ratio("cycling", "cycling", "after", "limit")
    }
  }' "$WORK/rows"
