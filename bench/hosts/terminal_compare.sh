#!/bin/sh
# Holds the terminal host of two builds against each other and against its
# limit in one run: the intro in a fresh tmux server's 100x30 pane, in true
# colour and in 256 colours, the builds taking turns run by run; CPU of the
# program and of the tmux server from the scheduler's own account, and the
# bytes written (`tmux pipe-pane`), over RUN_SECONDS after a second to
# settle. The limit is bench/limits' terminal_replay writing the second
# build's own bytes, as it traced them, at the same times.
#
#   bench/hosts/terminal_compare.sh BEFORE_BIN AFTER_BIN   (RUNS=3, RUN_SECONDS=10)
set -eu
BEFORE=$(cd "$1" && pwd)
AFTER=$(cd "$2" && pwd)
RUNS=${RUNS:-3}
RUN_SECONDS=${RUN_SECONDS:-10}
WORK=$(mktemp -d /tmp/terminal_compare.XXXXXX)
SOCKET=""
trap '[ -n "$SOCKET" ] && tmux -L "$SOCKET" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
[ -x "$AFTER/terminal_replay" ] || { echo "no terminal_replay in $AFTER: build it first"; exit 1; }

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }

# One measurement: case, build, colours, command...; appends
# "case build colours program server bytes".
n=0
measure() {
  name=$1 build=$2 colours=$3
  shift 3
  n=$((n + 1))
  SOCKET=terminal_compare$$_$n
  ct=""
  [ "$colours" = truecolor ] && ct="COLORTERM=truecolor"
  tmux -L "$SOCKET" new-session -d -x 100 -y 30 \
    "env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM TERM=xterm-256color $ct $* 2>/dev/null"
  shell=$(tmux -L "$SOCKET" display -p '#{pane_pid}')
  server=$(tmux -L "$SOCKET" display -p '#{pid}')
  pid="" tries=0
  while [ -z "$pid" ] && [ $tries -lt 20 ]; do
    sleep 0.1
    tries=$((tries + 1))
    pid=$(cut -d' ' -f1 "/proc/$shell/task/$shell/children" 2>/dev/null || true)
  done
  pid=${pid:-$shell}
  tmux -L "$SOCKET" pipe-pane -o "cat >$WORK/pane.bytes"
  sleep 1
  a=$(cpu_ns "$pid") x=$(cpu_ns "$server") c=$(wc -c <"$WORK/pane.bytes")
  sleep "$RUN_SECONDS"
  b=$(cpu_ns "$pid") y=$(cpu_ns "$server") d=$(wc -c <"$WORK/pane.bytes")
  tmux -L "$SOCKET" pipe-pane
  echo "$name $build $colours $(((b - a) / RUN_SECONDS)) $(((y - x) / RUN_SECONDS)) $((d - c))" >>"$WORK/rows"
  tmux -L "$SOCKET" send-keys Escape
  tries=0
  while tmux -L "$SOCKET" has-session 2>/dev/null && [ $tries -lt 100 ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
  tmux -L "$SOCKET" kill-server 2>/dev/null || true
  SOCKET=""
}

run=1
while [ $run -le "$RUNS" ]; do
  for colours in truecolor 256; do
    measure intro before $colours "$BEFORE/intro" --terminal
    measure intro after $colours "QUAFFMETER_TERMINAL_TRACE=$WORK/trace" "$AFTER/intro" --terminal
    measure limit after $colours "$AFTER/terminal_replay" "$WORK/trace"
  done
  run=$((run + 1))
done

echo "before: $BEFORE"
echo "after:  $AFTER"
echo "$RUNS runs of $RUN_SECONDS s each, 100x30; CPU in % of one core, bytes a frame at 70.086 Hz (min / median / max)"
echo
awk -v s="$RUN_SECONDS" '
  function sort(a, n,   i, j, t) { for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j-1] > a[j]; --j) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
  function mmm(a, n, f,   m) { sort(a, n); m = n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2; return sprintf(f " / " f " / " f, a[1], m, a[n]) }
  function col(k, c, i,   r, v) { for (r = 1; r <= count[k]; ++r) v[r] = val[k, r, i]; return mmm(v, count[k], c) }
  function ratio(k1, k2, i,   r, v) { for (r = 1; r <= count[k1]; ++r) v[r] = val[k1, r, i] / val[k2, r, i]; return mmm(v, count[k1], "%.2f") }
  {
    k = $1 " " $2 " " $3; r = ++count[k]
    val[k, r, 1] = $4 / 1e7; val[k, r, 2] = $5 / 1e7; val[k, r, 3] = ($4 + $5) / 1e7; val[k, r, 4] = $6 / (s * 70.086)
  }
  END {
    print "| what | colours | program | tmux server | together | bytes a frame |"
    print "|---|---|---|---|---|---|"
    split("truecolor 256", depth, " ")
    for (j = 1; j <= 2; ++j) {
      split("intro before,intro after,limit after", cases, ",")
      for (c = 1; c <= 3; ++c) {
        k = cases[c] " " depth[j]
        printf "| %s | %s | %s | %s | %s | %s |\n", cases[c], depth[j], col(k, "%.2f", 1), col(k, "%.2f", 2), col(k, "%.2f", 3), col(k, "%.0f", 4)
      }
    }
    print ""
    print "ratios, run by run (min / median / max):"
    for (j = 1; j <= 2; ++j) {
      printf "  %-9s after / limit, together: %s\n", depth[j], ratio("intro after " depth[j], "limit after " depth[j], 3)
      printf "  %-9s after / before, together: %s\n", depth[j], ratio("intro after " depth[j], "intro before " depth[j], 3)
      printf "  %-9s after / before, bytes:    %s\n", depth[j], ratio("intro after " depth[j], "intro before " depth[j], 4)
    }
  }' "$WORK/rows"
