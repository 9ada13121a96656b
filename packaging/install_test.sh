#!/bin/sh
# The install as a user meets it: installed into a scratch prefix, then used
# from an unrelated folder, then again after the whole tree has been moved.
#
#   install_test.sh BUILD_DIR SOURCE_DIR INSTALLED_FILES VERSION "MENU PROGRAMS" WEB_DIR WEB_SHARE
set -eu
build=$1 source=$2 list=$3 version=$4 menu=$5 web=$6 web_share=$7

. "$(dirname "$0")/test_common.sh"

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || {
  cat "$scratch/install.log" >&2
  exit 1
}

# Exactly the files the build means to install, nothing missing, nothing more.
wanted_files "$list" "$web" "$web_share" | sort >"$scratch/want"
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >"$scratch/have"
diff -u "$scratch/want" "$scratch/have" >&2 || fail "the installed files differ from the list"

# drunk to the gauge through the installed pcrun, from a folder that has
# nothing of ours: the closing screen only comes after the picture was drawn.
walk=$source/tests/e2e/drunk_walkthrough
for where in "$prefix" "$scratch/moved"; do
  [ "$where" = "$prefix" ] || mv "$prefix" "$where"
  elsewhere=$scratch/elsewhere
  rm -rf "$elsewhere" && mkdir "$elsewhere"
  status=0
  (cd "$elsewhere" && "$where/bin/pcrun" --script "$walk/script.pcrun" drunk >stdout) || status=$?
  [ "$status" = 0 ] || fail "pcrun from $where: status $status"
  for capture in stdout closing.txt end.txt; do
    cmp -s "$walk/expected/$capture" "$elsewhere/$capture" ||
      fail "pcrun from $where: $capture differs from the walk-through's"
  done
done
prefix=$scratch/moved

# Run: the command line, its status, what it writes to standard output and error.
run() {
  want_status=$1
  shift
  status=0
  "$@" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
  [ "$status" = "$want_status" ] || fail "$*: status $status, not $want_status"
}
expect_err() {
  printf '%s\n' "$1" | cmp -s - "$scratch/err" || fail "$2: stderr is: $(cat "$scratch/err")"
}

for program in $menu; do
  bin=$prefix/bin/$program
  run 0 "$bin" --help
  head -n 1 "$scratch/out" | grep -qx "Usage: $program \[OPTION\]\.\.\..*" ||
    fail "$program --help begins: $(head -n 1 "$scratch/out")"
  grep -q 'Exit status:' "$scratch/out" || fail "$program --help names no exit statuses"
  [ ! -s "$scratch/err" ] || fail "$program --help wrote to stderr"
  run 0 "$bin" --version
  printf '%s (quaffmeter) %s\n' "$program" "$version" | cmp -s - "$scratch/out" ||
    fail "$program --version says: $(cat "$scratch/out")"
  run 2 "$bin" --bogus
  expect_err "$program: unknown option '--bogus'; see '$program --help'" "$program --bogus"
  [ ! -s "$scratch/out" ] || fail "$program --bogus wrote to stdout"
  # No terminal: standard input is /dev/null, standard output a file.
  run 1 "$bin" --terminal
  expect_err "$program: cannot run in the terminal: standard input and output are not both a terminal" \
    "$program --terminal"
  run 1 env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --window
  expect_err "$program: cannot run in a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)" \
    "$program --window"
done
# drunk's help names the folder it looks in last, where it now lies.
run 0 "$prefix/bin/drunk" --help
tr -s ' \n' '  ' <"$scratch/out" | grep -qF "then in $prefix/share/quaffmeter " ||
  fail "drunk --help does not name $prefix/share/quaffmeter"

# Man pages render without a warning.
for page in "$prefix"/share/man/man1/*.1*.gz; do
  MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$scratch/page" 2>"$scratch/err" ||
    fail "man -l $page failed"
  [ ! -s "$scratch/err" ] || fail "man -l $page: $(cat "$scratch/err")"
  grep -q 'EXIT STATUS' "$scratch/page" || fail "$page has no EXIT STATUS"
done

# Every example of every man page, and the tutorial's commands, run as
# written: each exits 0.
/usr/bin/python3 "$source/packaging/man_examples.py" "$prefix" "$source/intro/data/README.md" >&2 ||
  fail "a man page's example or a tutorial command did not exit 0"

# The shipped intro's sources, copied where an author would start from
# them, pack to the very image intro plays; intro-pack's man page says
# where they lie.
sources=$prefix/share/quaffmeter/last-call
if [ -x "$prefix/bin/intro-pack" ]; then
  for f in intro.toml scroll.txt end_screen.txt end_screen.colours picture.png font.png; do
    [ -f "$sources/$f" ] || fail "$sources/$f is not installed"
  done
  cp -R "$sources" "$scratch/mine"
  run 0 "$prefix/bin/intro-pack" "$scratch/mine/intro.toml" "$scratch/mine.img"
  cmp -s "$scratch/mine.img" "$build/bin/last-call/last-call.img" ||
    fail "the installed intro sources do not pack to the shipped image"
  MANWIDTH=80 man -E UTF-8 -l "$prefix/share/man/man1/intro-pack.1.gz" 2>/dev/null |
    grep -q 'share/quaffmeter/last-call/' || fail "intro-pack's man page does not say where the sources lie"
fi

# Menu entries that desktops accept, with icons of the size their folder names.
for entry in "$prefix"/share/applications/*.desktop; do
  desktop-file-validate "$entry" >&2 || fail "$entry is not a valid desktop entry"
done
for icon in "$prefix"/share/icons/hicolor/*/apps/*.png; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
  [ "$dims" = "$size" ] || fail "$icon is $dims"
done

finish install
