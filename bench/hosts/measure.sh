#!/bin/sh
# Measures the real hosts: CPU use (the X server's beside the window
# host's) and peak memory over ten seconds of a
# program waiting for a key and of one redrawing a band every frame, under
# the window host on Xvfb at its default window size and under the terminal
# host in tmux; then the time from a key reaching the host to the frame
# that shows it. The intro and drunk are measured too once they are built:
# the intro's CPU and memory, its frame loop watched for missed frames
# (`host_probe intro`), and its start-up to the first frame in the window
# (`first_frame`). In tmux the intro is held against its limit, the
# intro's own bytes written at the same times by bench/limits'
# terminal_replay, program and tmux server together.
#
#   bench/hosts/measure.sh [BIN_DIR]      (default: build/bin)
set -eu
BIN=$(cd "${1:-build/bin}" && pwd)
RUN_SECONDS=${RUN_SECONDS:-10}
STARTS=${STARTS:-10}
PROBE=$BIN/host_probe
WORK=$(mktemp -d /tmp/host_measure.XXXXXX)
XVFB=""
# Each tmux run gets a server of its own: a new session on the socket of
# a server that is still shutting down fails ("server exited unexpectedly").
TMUX_RUNS=0
TMUX_SOCKET=host_measure$$
trap 'tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true; [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null; rm -rf "$WORK"' EXIT

[ -x "$PROBE" ] || { echo "build host_probe first (cmake --build build --target host_probe)"; exit 1; }

# CPU time in nanoseconds so far, from the scheduler's own account.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { print s }'; }
peak_kb() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }

# Measures process $2 for RUN_SECONDS after a second to settle, and the
# display server $3 if given (what drawing costs it counts too); prints a row.
measure() {
  label=$1 pid=$2 server=${3:-}
  sleep 1
  a=$(cpu_ns "$pid") x=0 y=0
  [ -n "$server" ] && x=$(cpu_ns "$server")
  sleep "$RUN_SECONDS"
  b=$(cpu_ns "$pid" 2>/dev/null || true)
  [ -n "$server" ] && y=$(cpu_ns "$server")
  if [ -z "$b" ]; then
    echo "$label: the program ended before it was measured" >&2
    cat "$WORK"/*.err >&2 2>/dev/null || true
    exit 1
  fi
  awk -v l="$label" -v a="$a" -v b="$b" -v x="$x" -v y="$y" -v srv="$server" -v s="$RUN_SECONDS" \
    -v cpu="$WORK/cpu.txt" \
    -v m="$(peak_kb "$pid")" 'BEGIN {
      p = (b - a) / (s * 1e7); x = (y - x) / (s * 1e7)
      if (srv == "") printf "| %-44s | %6.2f %% |      - |      - | %6.1f MB |\n", l, p, m / 1024
      else printf "| %-44s | %6.2f %% | %6.2f %% | %6.2f %% | %6.1f MB |\n", l, p, x, p + x, m / 1024
      printf "%s\t%.4f\n", l, p + x >> cpu
    }'
}

echo "| what | CPU of one core | X or tmux server | together | peak memory |"
echo "|---|---|---|---|---|"

# The window host on a virtual X display.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
  XVFB=$!
  exec 3>&-
  while [ ! -s "$WORK/display" ]; do sleep 0.1; done
  export DISPLAY=":$(cat "$WORK/display")"
  # A user's remembered window settings play no part here.
  export XDG_CONFIG_HOME="$WORK/config"
  window_run() {  # label, program, key that ends it, command...
    label=$1 title=$2 quit=$3
    shift 3
    (cd "$WORK" && exec "$@" >/dev/null 2>"$WORK/window.err") &
    pid=$!
    w=$(xdotool search --sync --name "^$title\$" | head -n 1)
    xdotool windowfocus --sync "$w"
    measure "$label" "$pid" "$XVFB"
    if [ "$quit" = close ]; then kill -TERM "$pid"; else xdotool key "$quit"; fi
    if [ "$title" = intro ]; then
      # It keeps its end screen in the window until a key.
      w=$(xdotool search --sync --name "^$title has ended" | head -n 1)
      xdotool windowfocus --sync "$w"
      xdotool key space
    fi
    wait "$pid" || true
  }
  window_run "window, waiting for a key" host_probe Escape "$PROBE" wait
  window_run "window, a band redrawn every frame" host_probe Escape "$PROBE" band
  window_run "window, the band and eight colours cycled" host_probe Escape "$PROBE" cycle
  if [ -x "$BIN/intro" ]; then
    window_run "window, intro" intro Escape "$BIN/intro"
    window_run "window, intro, its frame loop watched" host_probe Escape "$PROBE" intro
    WINDOW_LOOP=$(cat "$WORK/window.err")
  fi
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
  if [ -x "$BIN/intro" ] && [ -x "$BIN/first_frame" ]; then
    STARTUP=$(cd "$WORK" && "$BIN/first_frame" --runs "$STARTS" "$BIN/intro")
  fi
  unset DISPLAY
else
  WINDOW_LATENCY="skipped: Xvfb and xdotool are not installed"
fi

# The terminal host in a tmux pane.
if command -v tmux >/dev/null; then
  # COLORS=256 runs it without true colour, as tmux and SSH usually are.
  new_pane() {  # command...: a fresh tmux server with one 100x30 pane running it
    TMUX_RUNS=$((TMUX_RUNS + 1))
    TMUX_SOCKET=host_measure$$_$TMUX_RUNS
    colorterm="COLORTERM=truecolor"
    [ "${COLORS:-}" = 256 ] && colorterm=""
    tmux -L "$TMUX_SOCKET" new-session -d -x 100 -y 30 \
      "env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM TERM=xterm-256color $colorterm $* 2>$WORK/terminal.err"
  }
  # Esc, then until the program has ended and its pane with it (the intro
  # takes its wipe first).
  end_pane() {
    tmux -L "$TMUX_SOCKET" send-keys Escape
    tries=0
    while tmux -L "$TMUX_SOCKET" has-session 2>/dev/null && [ $tries -lt 100 ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
    tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
  }
  terminal_run() {  # label, command...
    label=$1
    shift
    new_pane "$@"
    shell=$(tmux -L "$TMUX_SOCKET" display -p '#{pane_pid}')
    # The pane's shell starts the program as its child, or becomes it.
    pid="" tries=0
    while [ -z "$pid" ] && [ $tries -lt 20 ]; do
      sleep 0.1
      tries=$((tries + 1))
      pid=$(cut -d' ' -f1 "/proc/$shell/task/$shell/children" 2>/dev/null || true)
    done
    # What the program writes to the terminal while it is measured (the
    # second it settles in, and the run).
    tmux -L "$TMUX_SOCKET" pipe-pane -o "cat >$WORK/pane.bytes"
    # The tmux server's work follows what it is sent: it counts too.
    measure "$label" "${pid:-$shell}" "$(tmux -L "$TMUX_SOCKET" display -p '#{pid}')"
    tmux -L "$TMUX_SOCKET" pipe-pane
    sleep 0.3  # for the pipe to let go of the file
    awk -v l="$label" -v n="$(wc -c <"$WORK/pane.bytes")" -v s="$RUN_SECONDS" \
      'BEGIN { printf "  %s: %.0f bytes a frame\n", l, n / ((s + 1) * 70.086) }' >>"$WORK/bytes.txt"
    end_pane
  }
  terminal_run "terminal, waiting for a key" "$PROBE" wait
  terminal_run "terminal, a band redrawn every frame" "$PROBE" band
  if [ -x "$BIN/intro" ]; then
    # Each beside its limit: a program writing the intro's own bytes, as
    # the host traced them, at the same times.
    terminal_run "terminal, intro" "QUAFFMETER_TERMINAL_TRACE=$WORK/intro.trace" "$BIN/intro"
    if [ -x "$BIN/terminal_replay" ]; then
      terminal_run "terminal, limit: the intro's bytes replayed" "$BIN/terminal_replay" "$WORK/intro.trace"
    fi
    COLORS=256
    terminal_run "terminal, intro, 256 colours" "QUAFFMETER_TERMINAL_TRACE=$WORK/intro256.trace" "$BIN/intro"
    if [ -x "$BIN/terminal_replay" ]; then
      terminal_run "terminal, limit, 256 colours" "$BIN/terminal_replay" "$WORK/intro256.trace"
    fi
    COLORS=""
    terminal_run "terminal, intro, its frame loop watched" "$PROBE" intro
    TERMINAL_LOOP=$(cat "$WORK/terminal.err")
  fi
  new_pane "$PROBE" echo
  sleep 1
  for k in a b c d e f g h i j k l m n o p q r s t u v w x y z; do
    tmux -L "$TMUX_SOCKET" send-keys "$k"
    sleep 0.15
  done
  end_pane
  TERMINAL_LATENCY=$(cat "$WORK/terminal.err")
else
  TERMINAL_LATENCY="skipped: tmux is not installed"
fi

ratio() {  # what, host's label, limit's label
  awk -F '\t' -v w="$1" -v a="$2" -v b="$3" '$1 == a { x = $2 } $1 == b { y = $2 }
    END { if (x != "" && y > 0) printf "  %s: %.2f\n", w, x / y }' "$WORK/cpu.txt"
}
if [ -s "$WORK/cpu.txt" ] && grep -q "limit" "$WORK/cpu.txt"; then
  echo
  echo "the terminal host against its limit (program and tmux server together):"
  ratio "intro, true colour" "terminal, intro" "terminal, limit: the intro's bytes replayed"
  ratio "intro, 256 colours" "terminal, intro, 256 colours" "terminal, limit, 256 colours"
fi
if [ -s "$WORK/bytes.txt" ]; then
  echo
  echo "written to the terminal (at 70.086 frames a second):"
  cat "$WORK/bytes.txt"
fi
echo
echo "window:   $WINDOW_LATENCY"
echo "terminal: $TERMINAL_LATENCY"
if [ -n "${WINDOW_LOOP:-}${TERMINAL_LOOP:-}" ]; then
  echo
  echo "window:   ${WINDOW_LOOP:-not measured}"
  echo "terminal: ${TERMINAL_LOOP:-not measured}"
fi
if [ -n "${STARTUP:-}" ]; then
  echo
  echo "intro under the window host, from its start to its first frame:"
  echo "$STARTUP"
fi
