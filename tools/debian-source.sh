#!/bin/sh
# debian-source.sh CACHE SOURCE BINARY: unpacks Debian's source package
# SOURCE into CACHE and prints the folder it is in. The version is the one
# of the installed binary package BINARY, so that the web build compiles
# what the native build links; where the archive no longer has that one,
# the archive's newest of the package.
#
# The source entries are made from the entries apt already uses for
# binary packages (the same archives, suites, components and keys) and
# handed to apt by option, with lists and downloads of their own under
# CACHE: the system's sources and lists are never touched.
set -eu

cache=$1 source=$2 binary=$3
version=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null) || {
  echo "$binary is not installed (tools/deps.sh installs it)" >&2
  exit 1
}
# Folder names go without the epoch ("1:"): make cannot take a colon.
named=$source-${version#*:}
done_stamp=$cache/$named.unpacked
if [ -f "$done_stamp" ]; then
  cat "$done_stamp"
  exit 0
fi

apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc"
list=$apt_dir/etc/sources.sources
{
  # deb822 entries: each stanza whose Types has deb, as deb-src.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         {
           src = 0
           for (i = 1; i <= NF; ++i) if ($i ~ /^Types:.*(^|[ \t:])deb([ \t]|$)/) src = 1
           if (!src) next
           for (i = 1; i <= NF; ++i) {
             if ($i ~ /^#/) continue
             if ($i ~ /^Types:/) print "Types: deb-src"; else print $i
           }
           print ""
         }' "$f"
  done
  # One-line entries, written as stanzas too.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\{1,\}//p' "$f" | while read -r first rest; do
      options=""
      case $first in
        \[*) options=$first; first=${rest%% *}; rest=${rest#* } ;;
      esac
      suite=${rest%% *}
      components=${rest#"$suite"}
      echo "Types: deb-src"
      echo "URIs: $first"
      echo "Suites: $suite"
      [ -n "${components# }" ] && echo "Components:$components"
      case $options in
        *signed-by=*) key=${options#*signed-by=}; echo "Signed-By: ${key%%[] ]*}" ;;
      esac
      echo
    done
  done
} >"$list"

apt_options="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$apt_dir/etc \
-o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir/cache -o Debug::NoLocking=1 \
-o APT::Sandbox::User=root -qq"
# The lists are fetched again once a day at most.
if ! find "$apt_dir/lists" -name '*Sources*' -mtime -1 | grep -q .; then
  # shellcheck disable=SC2086
  apt-get $apt_options update >&2 || echo "some source lists could not be fetched" >&2
fi

work=$cache/$named
rm -rf "$work"
mkdir -p "$work"
# shellcheck disable=SC2086
(cd "$work" && apt-get $apt_options source "$source=$version" >&2) ||
  (cd "$work" && apt-get $apt_options source "$source" >&2) || {
  rm -rf "$work"
  echo "Debian's source package $source cannot be had" >&2
  exit 1
}
# The one folder dpkg-source unpacked.
for d in "$work"/*/; do
  [ -d "$d" ] && echo "${d%/}" >"$done_stamp"
done
[ -f "$done_stamp" ] || {
  echo "apt-get source $source unpacked no folder" >&2
  exit 1
}
cat "$done_stamp"
