#!/bin/bash
# kill_test.sh <wine state folder> <out folder> <setup> <follow-up> [points] [seed] [[min ms-]max ms]
# Kills a setup at points of a seeded schedule and checks what a follow-up
# run leaves. <wine state folder> is a prefix that scripts/wine-prefix.sh
# started; <setup> and <follow-up> are Windows command lines (the follow-up
# is the setup's uninstall, or the next run that rolls back). The schedule
# spreads <points> points (default 100) over <min ms> (default 0) to
# <max ms> (default 2000) milliseconds: point slot k of n draws its delay
# from <seed> (default 1) within the k-th n-th of that span, and the slots
# run in a seeded order.
# For each point:
#   1. killrun.exe starts the setup and ends it hard after the delay (or
#      sees it end by itself first);
#   2. when $KILL_TEST_PROBE is set, that shell command runs (with the
#      point's number in $KILL_TEST_POINT) and the first word it prints is
#      kept as the point's probe (what the kill left on disk, e.g. whether
#      the journals got there); "-" without one;
#   3. runexit.exe runs the follow-up and reads its exit code;
#   4. a snapshot of the prefix (tools/prefix_snapshot.py) is compared
#      with the one taken before the first point: "clean" when nothing
#      but the volatile list moved, otherwise "unclean", the differences
#      are kept in <out folder>/point-<n>.diff and the prefix is put back:
#      what was only added is taken away again (prefix_snapshot.py revert,
#      checked by another compare), anything else from a copy taken before
#      the first point (wineserver restarted).
# The command lines are split at blanks (no part of them may hold one).
# Writes <out folder>/points.txt, one line a point:
#   <n> <delay ms> killed|ended <follow-up exit code> clean|unclean <differences> <probe>
# and prints a summary with the first lines of what each unclean point left.
# Ends with 0 when every point was run (clean or not), 1 otherwise.
# The build's killrun.exe and runexit.exe are taken from $QIV_BUILD_DIR
# (default build/windows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
state=$(cd "${1:?wine state folder}" && pwd)
mkdir -p "${2:?out folder}"
out=$(cd "$2" && pwd)
setup=${3:?setup command line}
follow_up=${4:?follow-up command line}
points=${5:-100}
seed=${6:-1}
span=${7:-2000}
min_ms=0
max_ms=$span
if [[ $span == *-* ]]; then min_ms=${span%-*} max_ms=${span#*-}; fi
build=$(cd "${QIV_BUILD_DIR:-$root/build/windows}" && pwd)
snapshot="$root/tools/prefix_snapshot.py"
export WINEPREFIX="$state/pfx" WINEDEBUG=-all
[ -f "$state/display" ] && export DISPLAY=$(cat "$state/display")
z() { echo "Z:${1//\//\\}"; }

# The output goes through a file: a process that the program left running
# would hold a pipe open, and the read would never end.
wine_run() {
    local rc=0
    wine "$@" </dev/null >"$out/wine-run.txt" || rc=$?
    tr -d '\r' <"$out/wine-run.txt"
    return $rc
}
restart_server() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    "$@"
    setsid wineserver -p </dev/null >/dev/null 2>&1
    setsid wine cmd /c exit </dev/null >/dev/null 2>&1
}

rm -rf "$out"/point-* "$out/baseline" "$out/now" "$out/saved-pfx"
# The copy is taken with the wineserver stopped, and the baseline after the
# restart, as every point that puts the prefix back restarts it.
restart_server cp -a "$state/pfx" "$out/saved-pfx"
python3 "$snapshot" snapshot "$state" "$out/baseline"
put_back() { rm -rf "$state/pfx" && cp -a "$out/saved-pfx" "$state/pfx"; }
# What a point only added goes again; when that is not all, or leaves a
# difference, the whole prefix is put back from the copy.
put_back_cheaply() {
    if python3 "$snapshot" revert "$state" "$out/baseline" "$out/now"; then
        python3 "$snapshot" snapshot "$state" "$out/now"
        python3 "$snapshot" compare "$out/baseline" "$out/now" >/dev/null && return 0
    fi
    restart_server put_back
}

delays=$(python3 -c "import random, sys
r, n, low = random.Random(int(sys.argv[1])), int(sys.argv[2]), int(sys.argv[3])
span = max(int(sys.argv[4]) - low, 0)
slots = [low + span * k // n + r.randrange(max(span * (k + 1) // n - span * k // n, 1)) for k in range(n)]
r.shuffle(slots)
print(' '.join(map(str, slots)))" "$seed" "$points" "$min_ms" "$max_ms")

: >"$out/points.txt"
n=0
for delay in $delays; do
    n=$((n + 1))
    killed=$(wine_run "$build/killrun.exe" "$delay" $setup) || { echo "kill_test: point $n: $killed" >&2; exit 1; }
    case $killed in killed*) how=killed ;; ended*) how=ended ;; *) echo "kill_test: point $n: $killed" >&2; exit 1 ;; esac
    probe=-
    if [ -n "${KILL_TEST_PROBE:-}" ]; then
        probe=$(KILL_TEST_POINT=$n bash -c "$KILL_TEST_PROBE" | awk 'NR == 1 { print $1 }') || true
        probe=${probe:-?}
    fi
    follow=$(wine_run "$build/runexit.exe" $follow_up) || true
    code=$(sed -n 's/^exit code \(-\{0,1\}[0-9]*\)$/\1/p' <<<"$follow" | tail -n 1)
    python3 "$snapshot" snapshot "$state" "$out/now"
    if python3 "$snapshot" compare "$out/baseline" "$out/now" >"$out/point-$n.diff"; then
        rm "$out/point-$n.diff"
        echo "$n $delay $how ${code:-none} clean 0 $probe" >>"$out/points.txt"
    else
        echo "$n $delay $how ${code:-none} unclean $(wc -l <"$out/point-$n.diff") $probe" >>"$out/points.txt"
        put_back_cheaply
    fi
done
rm -rf "$out/now"

awk '{ total++; if ($3 == "killed") killed++; else ended++; if ($5 == "clean") clean++; else unclean++ }
     END { printf "points: %d (killed %d, ended before the kill %d): clean %d, unclean %d\n",
                  total, killed, ended, clean, unclean }' "$out/points.txt"
while read -r point delay how code outcome count probe; do
    [ "$outcome" = unclean ] || continue
    echo "point $point ($how at $delay ms, probe $probe, follow-up exit code $code): $count differences, first:"
    head -n 5 "$out/point-$point.diff" | sed 's/^/    /'
done <"$out/points.txt"
