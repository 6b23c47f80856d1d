#!/bin/bash
# install_bench.sh <windows build dir> [setup_builder] [rounds]
# Silent installs of the two file sets of tools/make_file_sets.py (2,000
# files of 4 KB in nested folders, and 200 MiB of mixed files), side by
# side in one run of runpeak.exe under Wine, which holds the desktop for all
# runs and takes turns between the programs. For each set:
#   engine  a setup of the engine that installs the set, and its uninstall
#           (built by engine_setup below; skipped while it answers none)
#   NSIS    an NSIS installer of the same files (LZMA, solid) installing
#           into a folder, and its uninstaller, which deletes each file and
#           folder by name (run in place with _?=, so that it does not copy
#           itself to the temporary folder and end at once)
#   floor   write_floor.exe, which only reads the files from the media
#           folder and writes the same bytes into a folder
# Each round times one run of each program and watches a second one for
# its peak working set and peak private memory (see runpeak.exe). Before
# the rounds, one install of each is checked against the media, byte for
# byte. Prints the medians over the rounds (default 3) and the ratios.
# The media, the installers and the runs stay in <build dir>/bench-install;
# the media and the NSIS installers are made again only when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?windows build dir}" && pwd)
builder=${2:-$build/host-tools/setup_builder}
rounds=${3:-3}
work="$build/bench-install"
sets=(small mixed)
mkdir -p "$work"
command -v makensis >/dev/null || { echo "makensis is not installed" >&2; exit 1; }

z() { echo "Z:${1//\//\\}"; }
target() { echo "C:\\bench\\$1-$2"; }  # <set> <program>: the folder it installs into

# ---- engine hook ----------------------------------------------------------
# engine_setup <set> <media folder> <work folder> <target folder>
# Builds a setup of the engine (with $builder, the engine $build/qivengine.exe
# and $build/qiv.lib) that installs every file of <media folder> silently
# into <target folder> (a Windows path), and prints two lines: the Windows
# command line of the silent install and that of its silent uninstall.
# Answers 1 (and prints nothing) while the engine cannot install files: the
# engine's rows of the benchmark are then skipped.
engine_setup() {
    local set=$1 media=$2 out=$3 folder=$4
    local description="$out/$set.setup"
    mkdir -p "$out/res" "$out/setup"
    printf 'bench\n' >"$out/res/readme.txt"
    # The whole set under one header, as the one sub-folder "files" of the
    # setup's media (hard links: the set is not copied twice).
    rm -rf "$out/media" && mkdir -p "$out/media"
    cp -al "$media" "$out/media/files"
    cat >"$description" <<SETUP
title = Install Bench $set
version = 1.0
native folder "FILES" "files"
> Set Variable "NATIVE_ENGINE" "TRUE"
> Set Variable "TARGETDIR" "$folder"
> If "REMOVE" "0" "TRUE" ""
>   Apply Changes "" "RESULT" "FALSE" "TRUE"
> Else
>   [header=FILES] Install Files "" "" "\$TARGETDIR\$" "FALSE" "FALSE" "FALSE" "FALSE" "" "FALSE" "FALSE" "FALSE" "FALSE"
>   Apply Changes "" "RESULT" "TRUE" "FALSE"
> End
SETUP
    "$builder" --lang "$root/tools/demo/english.loc" --qivlib "$build/qiv.lib" --data "$out/media" \
        --res "$out/res" "$build/qivengine.exe" "$description" "$out/setup/setup.exe" >/dev/null || return 1
    local setup
    setup=$(z "$out/setup/setup.exe")
    printf '%s /s\n%s /s REMOVE=TRUE MODIFY=FALSE\n' "$setup" "$setup"
}
# ---- end of the engine hook -----------------------------------------------

# The media: made once (the content is fixed by the generator's seed).
for set in "${sets[@]}"; do
    if [ ! -f "$work/media/$set.done" ]; then
        rm -rf "$work/media/$set"
        python3 "$root/tools/make_file_sets.py" "$set" "$work/media/$set"
        touch "$work/media/$set.done"
    fi
done

# An NSIS script of a set: installs the folder as it is, and uninstalls by
# naming each file and then each folder (deepest first), as an uninstaller
# that knows what it installed does.
nsis_script() {  # <set> <output.exe>
    local set=$1 media="$work/media/$1"
    cat <<NSI
Name "Install Bench $set"
OutFile "$2"
RequestExecutionLevel user
SilentInstall silent
SilentUnInstall silent
SetCompressor /SOLID lzma
InstallDir "C:\\bench\\$set-nsis"
Section
  SetOutPath "\$INSTDIR"
  File /r "$media/*"
  WriteUninstaller "\$INSTDIR\\uninst.exe"
SectionEnd
Section "Uninstall"
NSI
    (cd "$media" && find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|')
    echo '  Delete "$INSTDIR\uninst.exe"'
    (cd "$media" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|')
    echo '  RMDir "$INSTDIR"'
    echo 'SectionEnd'
}
for set in "${sets[@]}"; do
    nsis_script "$set" "$work/nsis-$set.exe" >"$work/nsis-$set.nsi.new"
    if [ ! -f "$work/nsis-$set.exe" ] || ! cmp -s "$work/nsis-$set.nsi.new" "$work/nsis-$set.nsi"; then
        echo "install_bench: compressing the $set set with makensis (LZMA, solid)" >&2
        makensis -V1 "$work/nsis-$set.nsi.new" >/dev/null
        mv "$work/nsis-$set.nsi.new" "$work/nsis-$set.nsi"
    else
        rm "$work/nsis-$set.nsi.new"
    fi
done

wine_dir="$work/wine"
trap '"$root/scripts/wine-prefix.sh" stop "$wine_dir"' EXIT
"$root/scripts/wine-prefix.sh" start "$wine_dir" >/dev/null
mkdir -p "$wine_dir/pfx/drive_c/bench"
run() { "$root/scripts/wine-run.sh" "$wine_dir" "$build/runexit.exe" "$@" | tr -d '\r'; }
drive_c() { local p=${1#C:\\}; echo "$wine_dir/pfx/drive_c/${p//\\//}"; }

# The programs of the list, in the order of a round; "clean" lines remove
# what a program left and are not reported.
list="$work/programs.txt"
: >"$list"
engine_sets=()
for set in "${sets[@]}"; do
    media=$(z "$work/media/$set")
    if commands=$(engine_setup "$set" "$work/media/$set" "$work/engine-$set" "$(target "$set" engine)"); then
        engine_sets+=("$set")
        printf '%s-engine %s\n%s-engine-uninstall %s\n' "$set" "$(sed -n 1p <<<"$commands")" \
            "$set" "$(sed -n 2p <<<"$commands")" >>"$list"
        echo "$set-clean cmd /c rd /s /q $(target "$set" engine)" >>"$list"
    fi
    cat >>"$list" <<LIST
$set-nsis "$(z "$work/nsis-$set.exe")" /S /D=$(target "$set" nsis)
$set-nsis-uninstall "$(target "$set" nsis)\\uninst.exe" /S _?=$(target "$set" nsis)
$set-clean cmd /c rd /s /q $(target "$set" nsis)
$set-floor "$(z "$build/write_floor.exe")" "$media" $(target "$set" floor)
$set-clean cmd /c rd /s /q $(target "$set" floor)
LIST
done
if [ ${#engine_sets[@]} -eq 0 ]; then
    echo "install_bench: the engine hook builds no setup yet: the engine's rows are skipped" >&2
fi

# One install of each is checked against the media before any timing; its
# uninstall must leave nothing but what the list's clean line removes.
check_install() {  # <set> <program> <install command line...>
    local set=$1 program=$2
    shift 2
    local out
    out=$("$root/scripts/wine-run.sh" "$wine_dir" "$build/runexit.exe" "$@" | tr -d '\r')
    grep -q '^exit code 0$' <<<"$out" || { echo "install_bench: $set-$program install: $out" >&2; exit 1; }
    diff -r -x uninst.exe "$work/media/$set" "$(drive_c "$(target "$set" "$program")")" >/dev/null ||
        { echo "install_bench: $set-$program installed other files than the media holds" >&2; exit 1; }
}
for set in "${sets[@]}"; do
    check_install "$set" nsis "$(z "$work/nsis-$set.exe")" /S "/D=$(target "$set" nsis)"
    run "$(target "$set" nsis)\\uninst.exe" /S "_?=$(target "$set" nsis)" >/dev/null
    left=$(cd "$(drive_c "$(target "$set" nsis)")" && find . -mindepth 1)
    [ "$left" = "./uninst.exe" ] || { echo "install_bench: NSIS uninstall of $set left: $left" >&2; exit 1; }
    rm -rf "$(drive_c "$(target "$set" nsis)")"
    check_install "$set" floor "$(z "$build/write_floor.exe")" "$(z "$work/media/$set")" "$(target "$set" floor)"
    rm -rf "$(drive_c "$(target "$set" floor)")"
done

# One round first warms the prefix and the file cache.
"$root/scripts/wine-run.sh" "$wine_dir" "$build/runpeak.exe" 1 "$(z "$list")" >/dev/null
"$root/scripts/wine-run.sh" "$wine_dir" "$build/runpeak.exe" "$rounds" "$(z "$list")" |
    tr -d '\r' >"$work/runs.txt"

# The programs' own output (write_floor's count) shares the stream.
if awk '($1 == "time" || $1 == "memory") && $3 != 0 && $2 !~ /-clean$/ {
        print "run ended with exit code " $3 ": " $0; bad = 1 } END { exit !bad }' "$work/runs.txt" >&2; then
    exit 1
fi
median() {  # <kind> <label> <field>
    awk -v k="$1" -v l="$2" -v f="$3" '$1 == k && $2 == l { print $f }' "$work/runs.txt" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "rounds: $rounds (medians; wall ms, peak working set MB, peak private MB)"
for set in "${sets[@]}"; do
    for label in engine engine-uninstall nsis nsis-uninstall floor; do
        t=$(median time "$set-$label" 4)
        [ -n "$t" ] || continue
        awk -v l="$set-$label" -v t="$t" -v w="$(median memory "$set-$label" 4)" -v p="$(median memory "$set-$label" 5)" \
            'BEGIN { printf "%-24s wall %9.1f ms  working set %7.1f MB  private %7.1f MB\n", l, t, w / 1024, p / 1024 }'
    done
    nt=$(median time "$set-nsis" 4) ft=$(median time "$set-floor" 4)
    awk -v s="$set" -v n="$nt" -v f="$ft" 'BEGIN { printf "%s: NSIS/floor wall %.3f\n", s, n / f }'
    if [[ " ${engine_sets[*]} " == *" $set "* ]]; then
        et=$(median time "$set-engine" 4)
        awk -v s="$set" -v e="$et" -v n="$nt" -v f="$ft" \
            -v ep="$(median memory "$set-engine" 5)" -v np="$(median memory "$set-nsis" 5)" \
            -v eu="$(median time "$set-engine-uninstall" 4)" -v nu="$(median time "$set-nsis-uninstall" 4)" 'BEGIN {
            printf "%s: NSIS/engine wall %.3f, engine/floor wall %.3f, engine/NSIS peak private %.3f, ", s, n / e, e / f, ep / np
            printf "engine/NSIS uninstall wall %.3f\n", eu / nu
        }'
    else
        echo "$set: engine skipped (no setup from the engine hook)"
    fi
done
