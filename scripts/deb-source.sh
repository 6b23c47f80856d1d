#!/bin/bash
# deb-source.sh <source package> <folder>: fetches and unpacks a Debian
# source package into <folder>/<package> (once). The deb-src list is made
# from the machine's own apt sources (the same URIs with type deb-src) and
# kept, with its package lists, in a private state folder, so the
# machine's own apt configuration stays as it is.
set -euo pipefail
pkg=${1:?source package}
dest=${2:?folder}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
[ -f "$dest/$pkg/.unpacked" ] && exit 0

state="$dest/.apt"
mkdir -p "$state/parts" "$state/lists/partial"
: >"$state/sources.list"
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$state/sources.list"
fi
for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$state/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$state/parts/$(basename "$f")"
done
apt_opts=(-o "Dir::Etc::SourceList=$state/sources.list" -o "Dir::Etc::SourceParts=$state/parts"
          -o "Dir::State::Lists=$state/lists" -o "APT::Sandbox::User=root")
if [ ! -f "$state/.updated" ]; then
    apt-get "${apt_opts[@]}" update -q >/dev/null
    touch "$state/.updated"
fi
work="$dest/.fetch-$pkg"
rm -rf "$work" && mkdir -p "$work"
# The newest version first; a mirror may lack one (a security update, say),
# so every version the lists know is tried in turn.
fetched=""
for v in $(apt-cache "${apt_opts[@]}" showsrc "$pkg" 2>/dev/null | awk '/^Version:/{print $2}'); do
    rm -rf "$work" && mkdir -p "$work"
    if (cd "$work" && apt-get "${apt_opts[@]}" source -q "$pkg=$v" >/dev/null 2>&1); then
        fetched=$v
        break
    fi
done
if [ -z "$fetched" ]; then
    echo "deb-source: cannot fetch $pkg" >&2
    exit 1
fi
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
rm -rf "$dest/$pkg"
mv "$src" "$dest/$pkg"
rm -rf "$work"
touch "$dest/$pkg/.unpacked"
