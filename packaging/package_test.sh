#!/bin/sh
# The .deb as Debian sees it: built with CPack into a scratch folder, listed
# and unpacked with dpkg-deb, and checked by lintian.
#
#   package_test.sh BUILD_DIR INSTALLED_FILES WEB_DIR WEB_SHARE
set -eu
build=$1 list=$2 web=$3 web_share=$4

. "$(dirname "$0")/test_common.sh"

wanted_files "$list" "$web" "$web_share" >"$scratch/files"
list=$scratch/files

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  exit 1
}
deb=$(ls "$scratch"/out/*.deb)

# Every file, under /usr, both in the listing and unpacked.
sed 's|^|usr/|' "$list" | sort >"$scratch/want"
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort >"$scratch/listed"
diff -u "$scratch/want" "$scratch/listed" >&2 || fail "dpkg-deb --contents differs from the list"
dpkg-deb -x "$deb" "$scratch/root"
while read -r file; do
  [ -f "$scratch/root/usr/$file" ] || fail "usr/$file is not in the unpacked package"
done <"$list"

# Installable beside what Debian already has: no file that another package
# owns (intro(1) of manpages once was one).
while read -r file; do
  owner=$(dpkg-query -S "/usr/$file" 2>/dev/null | cut -d: -f1) || true
  [ -z "$owner" ] || [ "$owner" = quaffmeter ] || fail "/usr/$file belongs to $owner"
done <"$list"

# Dependencies found from the binaries, the binaries stripped.
depends=$(dpkg-deb --field "$deb" Depends)
case $depends in
  *libsdl2-2.0-0*libstdc++6* | *libstdc++6*libsdl2-2.0-0*) ;;
  *) fail "Depends is: $depends" ;;
esac
for bin in "$scratch"/root/usr/bin/*; do
  if readelf -S "$bin" | grep -q '\.symtab'; then fail "$bin is not stripped"; fi
done

# No error and no warning from lintian; its notes are for reading.
lintian --allow-root "$deb" >"$scratch/lintian" 2>&1 || true
if grep -E '^(E|W):' "$scratch/lintian" >&2; then fail "lintian objects"; fi

finish package
