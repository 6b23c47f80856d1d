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

# The archive URIs of apt's configuration (one-line lists and deb822
# sources), in the order apt reads them.
archive_uris() {
    awk '$1 == "deb-src" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; break } }' \
        "$state/sources.list"
    cat "$state"/parts/*.sources 2>/dev/null | awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }'
}

# Fallback when no version the machine's lists know can be fetched (a
# mirror may have dropped an old suite's files): the package's entry in the
# unstable suite's source index, its files fetched from the pool and each
# checked against the index's SHA256. A complete set is unpacked with
# dpkg-source; when the mirror serves only the upstream tarball (the .dsc
# or the Debian patches missing), that tarball is unpacked as it is, and
# its version is kept in .version since there is no debian/changelog.
# Prints the version fetched.
fetch_from_unstable() {
    local uri index entry dir version file sum got
    for uri in $(archive_uris); do
        uri=${uri%/}
        index="$state/unstable-Sources"
        curl -fsSL "$uri/dists/sid/main/source/Sources.xz" 2>/dev/null | xz -dc >"$index" 2>/dev/null || continue
        entry=$(awk -v p="$pkg" 'BEGIN { RS = ""; FS = "\n" } { for (i = 1; i <= NF; i++)
                    if ($i == "Package: " p) { print; exit } }' "$index")
        [ -n "$entry" ] || continue
        dir=$(awk '/^Directory:/ { print $2 }' <<<"$entry")
        version=$(awk '/^Version:/ { print $2 }' <<<"$entry")
        rm -rf "$work" && mkdir -p "$work/files"
        got=()
        while read -r sum _ file; do
            curl -fsSL -o "$work/files/$file" "$uri/$dir/$file" 2>/dev/null || { rm -f "$work/files/$file"; continue; }
            if [ "$(sha256sum "$work/files/$file" | cut -d' ' -f1)" != "$sum" ]; then
                echo "deb-source: $file does not match the index's SHA256" >&2
                return 1
            fi
            got+=("$file")
        done < <(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3' <<<"$entry")
        local dsc="" orig=""
        for file in "${got[@]}"; do
            case "$file" in
                *.dsc) dsc=$file ;;
                *.orig.tar.*) orig=$file ;;
            esac
        done
        if [ -n "$dsc" ] && [ ${#got[@]} -eq "$(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3' <<<"$entry" | wc -l)" ]; then
            (cd "$work" && dpkg-source -x --no-check "files/$dsc" >/dev/null) || return 1
        elif [ -n "$orig" ]; then
            mkdir -p "$work/$pkg-$version"
            tar -xf "$work/files/$orig" -C "$work/$pkg-$version" --strip-components=1 || return 1
            echo "$version" >"$work/$pkg-$version/.version"
        else
            continue
        fi
        rm -rf "$work/files"
        echo "$version"
        return 0
    done
    return 1
}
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
    fetched=$(fetch_from_unstable) || { echo "deb-source: cannot fetch $pkg" >&2; exit 1; }
fi
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
rm -rf "$dest/$pkg"
mv "$src" "$dest/$pkg"
rm -rf "$work"
touch "$dest/$pkg/.unpacked"
