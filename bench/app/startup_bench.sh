#!/bin/bash
# startup_bench.sh <windows build dir> [setup_builder] [rounds] [older build dir]
# Start-up of a trivial silent setup of the engine against NSIS's trivial
# silent installer, both under Wine in one run of runpeak.exe, which holds
# the desktop for all runs and takes turns between the two programs. The
# engine's setup has a one-file resource archive and one statement that
# ends the run; the NSIS installer has one empty section. Each round times
# a run of each (process start to end, nothing watching it) and then
# watches a second run of each for its peak working set and peak private
# memory. Prints the medians over the rounds (default 15) and the ratios.
# With an older build's folder (its qivengine.exe and qiv.lib), the same
# setup made from that engine runs in the same rounds as a third program.
# The setups stay in <build dir>/bench-startup.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?windows build dir}" && pwd)
builder=${2:-$root/build/windows/host-tools/setup_builder}
rounds=${3:-15}
older=${4:-}
work="$build/bench-startup"
rm -rf "$work"
mkdir -p "$work/res"
command -v makensis >/dev/null || { echo "makensis is not installed" >&2; exit 1; }

cat >"$work/trivial.setup" <<SETUP
title = Start-up
version = 1.0.0
publisher = Bench
language = English
setting CLOAK_DIALOG_LOADER = TRUE
> Terminate with Exit Code "0"
SETUP
echo "start-up" >"$work/res/readme.txt"
"$builder" --lang "$root/tools/demo/english.loc" --qivlib "$build/qiv.lib" --res "$work/res" \
    "$build/qivengine.exe" "$work/trivial.setup" "$work/engine.exe" >/dev/null
if [ -n "$older" ]; then
    # In a folder of its own: each engine loads the qiv.lib beside it.
    mkdir -p "$work/older"
    "$builder" --lang "$root/tools/demo/english.loc" --qivlib "$older/qiv.lib" --res "$work/res" \
        "$older/qivengine.exe" "$work/trivial.setup" "$work/older/engine.exe" >/dev/null
fi

cat >"$work/trivial.nsi" <<NSI
Name "Start-up"
OutFile "$work/nsis.exe"
RequestExecutionLevel user
SilentInstall silent
Section
SectionEnd
NSI
makensis -V1 "$work/trivial.nsi" >/dev/null

z() { echo "Z:${1//\//\\}"; }
printf 'engine "%s" /s\nNSIS "%s" /S\n' "$(z "$work/engine.exe")" "$(z "$work/nsis.exe")" >"$work/programs.txt"
if [ -n "$older" ]; then printf 'older "%s" /s\n' "$(z "$work/older/engine.exe")" >>"$work/programs.txt"; fi

wine_dir="$work/wine"
trap '"$root/scripts/wine-prefix.sh" stop "$wine_dir"' EXIT
"$root/scripts/wine-prefix.sh" start "$wine_dir" >/dev/null
# One round first warms the prefix and the file cache.
"$root/scripts/wine-run.sh" "$wine_dir" "$build/runpeak.exe" 1 "$(z "$work/programs.txt")" >/dev/null
"$root/scripts/wine-run.sh" "$wine_dir" "$build/runpeak.exe" "$rounds" "$(z "$work/programs.txt")" |
    tr -d '\r' >"$work/runs.txt"

if awk '$3 != 0 { print "run ended with exit code " $3 ": " $0; bad = 1 } END { exit !bad }' "$work/runs.txt" >&2; then
    exit 1
fi
median() {  # <kind> <label> <field>
    awk -v k="$1" -v l="$2" -v f="$3" '$1 == k && $2 == l { print $f }' "$work/runs.txt" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
awk -v n="$rounds" \
    -v et="$(median time engine 4)" -v ew="$(median memory engine 4)" -v ep="$(median memory engine 5)" \
    -v nt="$(median time NSIS 4)" -v nw="$(median memory NSIS 4)" -v np="$(median memory NSIS 5)" 'BEGIN {
    printf "rounds: %d (medians)\n", n
    printf "engine: wall %.1f ms, peak working set %.1f MB, peak private %.1f MB\n", et, ew / 1024, ep / 1024
    printf "NSIS:   wall %.1f ms, peak working set %.1f MB, peak private %.1f MB\n", nt, nw / 1024, np / 1024
    printf "ratio engine/NSIS: wall %.3f, peak working set %.3f, peak private %.3f\n", et / nt, ew / nw, ep / np
}'
if [ -n "$older" ]; then
    awk -v ot="$(median time older 4)" -v ow="$(median memory older 4)" -v op="$(median memory older 5)" \
        -v nt="$(median time NSIS 4)" -v nw="$(median memory NSIS 4)" -v np="$(median memory NSIS 5)" 'BEGIN {
        printf "older:  wall %.1f ms, peak working set %.1f MB, peak private %.1f MB\n", ot, ow / 1024, op / 1024
        printf "ratio older/NSIS:  wall %.3f, peak working set %.3f, peak private %.3f\n", ot / nt, ow / nw, op / np
    }'
fi
