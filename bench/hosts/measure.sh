#!/bin/sh
# Measures the real hosts: CPU use and peak memory over ten seconds of a
# program waiting for a key and of one redrawing a band every frame, under
# the window host on Xvfb at its default window size and under the terminal
# host in tmux; then the time from a key reaching the host to the frame
# that shows it. The intro and drunk are measured too once they are built.
#
#   bench/hosts/measure.sh [BIN_DIR]      (default: build/bin)
set -eu
BIN=$(cd "${1:-build/bin}" && pwd)
RUN_SECONDS=${RUN_SECONDS:-10}
PROBE=$BIN/host_probe
WORK=$(mktemp -d /tmp/host_measure.XXXXXX)
XVFB=""
trap 'tmux -L host_measure kill-server 2>/dev/null || true; [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null; rm -rf "$WORK"' EXIT

[ -x "$PROBE" ] || { echo "build host_probe first (cmake --build build --target host_probe)"; exit 1; }

# CPU time in nanoseconds so far, from the scheduler's own account.
cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }
peak_kb() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }

# Measures process $2 for RUN_SECONDS after a second to settle; prints a row.
measure() {
  label=$1 pid=$2
  sleep 1
  a=$(cpu_ns "$pid")
  sleep "$RUN_SECONDS"
  b=$(cpu_ns "$pid")
  awk -v l="$label" -v a="$a" -v b="$b" -v s="$RUN_SECONDS" -v m="$(peak_kb "$pid")" \
    'BEGIN { printf "| %-44s | %6.2f %% | %6.1f MB |\n", l, (b - a) / (s * 1e7), m / 1024 }'
}

echo "| what | CPU of one core | peak memory |"
echo "|---|---|---|"

# The window host on a virtual X display.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
  XVFB=$!
  exec 3>&-
  while [ ! -s "$WORK/display" ]; do sleep 0.1; done
  export DISPLAY=":$(cat "$WORK/display")"
  window_run() {  # label, program, key that ends it, command...
    label=$1 title=$2 quit=$3
    shift 3
    (cd "$WORK" && exec "$@" >/dev/null 2>"$WORK/window.err") &
    pid=$!
    w=$(xdotool search --sync --name "^$title\$" | head -n 1)
    xdotool windowfocus --sync "$w"
    measure "$label" "$pid"
    if [ "$quit" = close ]; then kill -TERM "$pid"; else xdotool key "$quit"; fi
    wait "$pid" || true
  }
  window_run "window, waiting for a key" host_probe Escape "$PROBE" wait
  window_run "window, a band redrawn every frame" host_probe Escape "$PROBE" band
  window_run "window, the band and eight colours cycled" host_probe Escape "$PROBE" cycle
  [ -x "$BIN/intro" ] && window_run "window, intro" intro Escape "$BIN/intro"
  [ -x "$BIN/drunk" ] && window_run "window, drunk at its first screen" drunk close "$BIN/drunk"
  (cd "$WORK" && exec "$PROBE" echo >/dev/null 2>"$WORK/window.err") &
  pid=$!
  w=$(xdotool search --sync --name '^host_probe$' | head -n 1)
  xdotool windowfocus --sync "$w"
  sleep 1
  xdotool type --delay 150 abcdefghijklmnopqrstuvwxyz
  xdotool key Escape
  wait "$pid" || true
  WINDOW_LATENCY=$(cat "$WORK/window.err")
  unset DISPLAY
else
  WINDOW_LATENCY="skipped: Xvfb and xdotool are not installed"
fi

# The terminal host in a tmux pane.
if command -v tmux >/dev/null; then
  terminal_run() {  # label, command...
    label=$1
    shift
    tmux -L host_measure new-session -d -x 100 -y 30 \
      "env -u DISPLAY -u WAYLAND_DISPLAY COLORTERM=truecolor $* 2>$WORK/terminal.err"
    shell=$(tmux -L host_measure display -p '#{pane_pid}')
    pid=""
    while [ -z "$pid" ]; do sleep 0.1; pid=$(cat "/proc/$shell/task/$shell/children" 2>/dev/null | cut -d' ' -f1); done
    [ "$pid" = "$shell" ] || true
    measure "$label" "$pid"
    tmux -L host_measure send-keys Escape
    sleep 0.5
    tmux -L host_measure kill-server 2>/dev/null || true
  }
  terminal_run "terminal, waiting for a key" "$PROBE" wait
  terminal_run "terminal, a band redrawn every frame" "$PROBE" band
  [ -x "$BIN/intro" ] && terminal_run "terminal, intro" "$BIN/intro"
  tmux -L host_measure new-session -d -x 100 -y 30 \
    "env -u DISPLAY -u WAYLAND_DISPLAY $PROBE echo 2>$WORK/terminal.err"
  sleep 1
  for k in a b c d e f g h i j k l m n o p q r s t u v w x y z; do
    tmux -L host_measure send-keys "$k"
    sleep 0.15
  done
  tmux -L host_measure send-keys Escape
  sleep 0.5
  tmux -L host_measure kill-server 2>/dev/null || true
  TERMINAL_LATENCY=$(cat "$WORK/terminal.err")
else
  TERMINAL_LATENCY="skipped: tmux is not installed"
fi

echo
echo "window:   $WINDOW_LATENCY"
echo "terminal: $TERMINAL_LATENCY"
