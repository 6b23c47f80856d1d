#!/bin/bash
# statement_rate_bench.sh <windows build dir> [setup_builder] [passes]
# The statement rate of the engine against NSIS, both under Wine. The
# engine's setup counts a variable up with "Mathematics", tests it with an
# "If" and jumps back with "GoTo Label" (a "Label" starts each pass: four
# statements a pass); the NSIS installer does the same with IntOp and
# IntCmp (two instructions a pass; the jump is part of IntCmp). Both run
# silently through runexit.exe; each is also run for a single pass, and
# that run's time (process start, set-up, end) is taken off, so the rates
# count the loop only. Prints passes and statements per second of both and
# their ratio. The setups stay in <build dir>/bench-statement-rate.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?windows build dir}" && pwd)
builder=${2:-$root/build/windows/host-tools/setup_builder}
passes=${3:-1000000}
work="$build/bench-statement-rate"
rm -rf "$work"
mkdir -p "$work"
command -v makensis >/dev/null || { echo "makensis is not installed" >&2; exit 1; }

engine_setup() {  # <passes> <output.exe>
    cat >"$work/loop-$1.setup" <<SETUP
title = Statement Rate
version = 1.0.0
publisher = Bench
language = English
setting CLOAK_DIALOG_LOADER = TRUE
> Set Variable "I" "0"
> Set Variable "LIMIT" "$1"
> Label "LOOP"
> Mathematics "\$I\$" "1" "0" "I"
> If "\$LIMIT\$" "2" "\$I\$" ""
>   GoTo Label "LOOP"
> End
> Terminate with Exit Code "\$I\$"
SETUP
    "$builder" --lang "$root/tools/demo/english.loc" --qivlib "$build/qiv.lib" --res "$work/res" \
        "$build/qivengine.exe" "$work/loop-$1.setup" "$2" >/dev/null
}

nsis_setup() {  # <passes> <output.exe>
    cat >"$work/loop-$1.nsi" <<NSI
Name "Statement Rate"
OutFile "$2"
RequestExecutionLevel user
SilentInstall silent
Section
  StrCpy \$0 0
loop:
  IntOp \$0 \$0 + 1
  IntCmp \$0 $1 done loop done
done:
  SetErrorLevel \$0
SectionEnd
NSI
    makensis -V1 "$work/loop-$1.nsi" >/dev/null
}

# The engine wants its resource archive; one small file is enough.
mkdir -p "$work/res" && echo "statement rate" >"$work/res/readme.txt"
engine_setup "$passes" "$work/engine-loop.exe"
engine_setup 1 "$work/engine-once.exe"
nsis_setup "$passes" "$work/nsis-loop.exe"
nsis_setup 1 "$work/nsis-once.exe"

wine_dir="$work/wine"
trap '"$root/scripts/wine-prefix.sh" stop "$wine_dir"' EXIT
"$root/scripts/wine-prefix.sh" start "$wine_dir" >/dev/null
z() { echo "Z:${1//\//\\}"; }

# Seconds (with nanoseconds) that one silent run takes; checks the exit code
# the run hands back (the pass count).
timed_run() {  # <exe> <expected exit code> [arguments...]
    local exe=$1 expected=$2
    shift 2
    local start end out
    start=$(date +%s.%N)
    out=$("$root/scripts/wine-run.sh" "$wine_dir" "$build/runexit.exe" "$(z "$exe")" "$@" | tr -d '\r')
    end=$(date +%s.%N)
    grep -q "^exit code $expected\$" <<<"$out" || {
        echo "$(basename "$exe"): expected exit code $expected, got: $out" >&2
        exit 1
    }
    echo "$end - $start" | bc -l
}

# A first run of each warms the prefix and the file cache.
timed_run "$work/engine-once.exe" 1 /s >/dev/null
timed_run "$work/nsis-once.exe" 1 /S >/dev/null
engine_once=$(timed_run "$work/engine-once.exe" 1 /s)
engine_loop=$(timed_run "$work/engine-loop.exe" "$passes" /s)
nsis_once=$(timed_run "$work/nsis-once.exe" 1 /S)
nsis_loop=$(timed_run "$work/nsis-loop.exe" "$passes" /S)

awk -v n="$passes" -v el="$engine_loop" -v eo="$engine_once" -v nl="$nsis_loop" -v no="$nsis_once" 'BEGIN {
    et = el - eo; nt = nl - no
    if (et <= 0) et = 1e-9
    if (nt <= 0) nt = 1e-9
    ep = (n - 1) / et; np = (n - 1) / nt
    printf "passes: %d\n", n
    printf "engine: run %.3f s, single pass %.3f s, loop %.3f s: %.0f passes/s, %.0f statements/s (4 a pass)\n", el, eo, et, ep, 4 * ep
    printf "NSIS:   run %.3f s, single pass %.3f s, loop %.3f s: %.0f passes/s, %.0f instructions/s (2 a pass)\n", nl, no, nt, np, 2 * np
    printf "ratio engine/NSIS: passes %.3f, statements %.3f\n", ep / np, (4 * ep) / (2 * np)
}'
