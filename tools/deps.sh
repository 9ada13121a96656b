#!/bin/sh
# Installs the Debian packages that building and testing need, when any is missing.
# As root it installs them directly; otherwise it prints the one command to run.
set -eu

packages="cmake make g++ pkg-config clang libclang-rt-14-dev \
libgtest-dev libgmock-dev libbenchmark-dev \
libsdl2-dev libx11-dev libxext-dev libxdamage-dev libpng-dev libgif-dev libwebp-dev libimagequant-dev \
libtomlplusplus-dev zlib1g-dev \
console-data console-setup-linux xvfb xdotool tmux xterm imagemagick \
dpkg-dev lintian man-db manpages desktop-file-utils \
emscripten node-acorn esbuild chromium chromium-driver python3-selenium time"

# npm comes with some builds of Node.js; Debian ships it on its own.
command -v npm >/dev/null 2>&1 || packages="$packages npm"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "Missing packages:$missing"
  echo "Run: sudo apt-get install -y$missing"
  exit 1
fi
