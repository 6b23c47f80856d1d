#!/bin/bash
# kill_install.sh [--check] <wine state folder> <engine.exe> <qiv.lib> <setup_builder> <test servers folder> [points] [seed]
# The engine killed in the middle of an install, and what its uninstall
# leaves afterwards, in a prefix of its own.
#
# The product is the one of tests/app/install_uninstall_test.sh: a setup
# made by the setup builder (media in the "data" folder beside it) installs
# 2,000 files in nested folders and a COM server that registers itself into
# C:\QivProduct, writes a registry value, and Apply Changes fills the engine
# cache and writes the Add/Remove Programs entry. A normal install is timed
# first (and undone, the prefix compared before and after); the kill
# schedule then spreads <points> points (default 100, seed default 1) from
# the start of the run to that time, through the file copies and Apply
# Changes (tools/kill_test.sh). At each point the run is ended hard
# (TerminateProcess), tools/journal_coverage.py notes whether the undo
# journals on disk name every change the run had made (nothing / complete /
# partial:n/m / none:0/m), the setup's maintenance run uninstalls
# (/s REMOVE=TRUE MODIFY=FALSE; no next run rolls an interrupted install
# back, so the uninstall is the follow-up), and the prefix is compared with
# its state before the install.
#
# Prints the counts of clean and unclean points for each journal state and,
# for each unclean point, what was left (files under the product's folder,
# other files, registry keys and values) and the state its journals were in.
# The points and differences stay in <wine state folder>/run (points.txt,
# point-<n>.diff) and the summary in <wine state folder>/run/report.txt.
#
# Ends with 0 when every point ran; with --check (the ctest entry, a few
# points) it also fails when a point whose journals had reached the disk
# (state "nothing" or "complete") did not end clean, or when no point fell
# where the journals were complete. A full run outside the tests:
#   tests/app/kill_install.sh build/windows/wine-kill build/windows/qivengine.exe \
#       build/windows/qiv.lib build/windows/host-tools/setup_builder build/windows/test-servers
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check=false
if [ "${1:-}" = --check ]; then check=true; shift; fi
state=${1:?wine state folder}
engine=${2:?engine}
library=${3:?qiv.lib}
builder=${4:?setup builder}
servers=${5:?test servers folder}
points=${6:-100}
seed=${7:-1}
mkdir -p "$state"
state=$(cd "$state" && pwd)
engine=$(cd "$(dirname "$engine")" && pwd)/$(basename "$engine")
tool="$root/tools/prefix_snapshot.py"
"$root/scripts/wine-prefix.sh" start "$state" >/dev/null
trap '"$root/scripts/wine-prefix.sh" stop "$state"' EXIT
run() { "$root/scripts/wine-run.sh" "$state" "$@"; }
export QIV_BUILD_DIR=$(dirname "$engine")
c="$state/pfx/drive_c"

# ---- the setup: built outside the prefix, copied into it ----
product='{6C1E2A9B-4F3D-4B7A-8E21-5A9C3D7F1B64}'
work="$state/work"
rm -rf "$work" "$state/snapshots" "$c/QivSetup"
mkdir -p "$work/media" "$work/res" "$work/out"
python3 "$root/tools/make_file_sets.py" small "$work/media/files" 7 >/dev/null
cp "$servers/qiv_test_comserver.dll" "$work/media/"
printf 'resources\n' >"$work/res/readme.txt"
cat >"$work/product.setup" <<EOF
title = Qiv Kill Install
product code = $product
revision code = {0F4B8D2C-6A1E-4C93-B5D7-2E8A4C6F9B13}
version = 2.1.0
publisher = Qiv Tests
native folder "FILES" "files"
native file "SERVER" "qiv_test_comserver.dll" "bin"
> Set Variable "NATIVE_ENGINE" "TRUE"
> Set Variable "ALLUSERS" "TRUE"
> Set Variable "TARGETDIR" "C:\\QivProduct"
> If "REPAIR" "0" "TRUE" ""
>   Terminate Install
> End
> If "REMOVE" "0" "TRUE" ""
>   Apply Changes "" "RESULT" "FALSE" "TRUE"
> Else
>   [header=FILES] Install Files "" "" "\$TARGETDIR\$" "FALSE" "FALSE" "FALSE" "FALSE" "" "FALSE" "FALSE" "FALSE" "FALSE"
>   [header=SERVER] Install Files "" "" "\$TARGETDIR\$" "FALSE" "FALSE" "FALSE" "FALSE" "" "TRUE" "FALSE" "FALSE" "FALSE"
>   Write Registry "0" "2|" "Software\\QivProduct" "Installed" "yes" "TRUE" "FALSE"
>   Apply Changes "" "RESULT" "TRUE" "FALSE"
> End
> If "RESULT" "0" "COMPLETE" ""
>   Terminate Install
> End
> Terminate with Exit Code "7"
EOF
"$builder" --lang "$root/tools/demo/english.loc" --qivlib "$library" --data "$work/media" --res "$work/res" \
    "$engine" "$work/product.setup" "$work/out/setup.exe" >/dev/null
cp -r "$work/out" "$c/QivSetup"
setup='C:\QivSetup\setup.exe'
uninstall="$setup /s REMOVE=TRUE MODIFY=FALSE"
exe() { echo "$QIV_BUILD_DIR/$1.exe"; }

# What any run of a program leaves (the archive library's work folder, the
# prefix's note of the program name) is there before the first snapshot.
run "$setup" /s REPAIR=TRUE >/dev/null 2>&1 || { echo "FAIL: the warm-up run ended with $?"; exit 1; }

# ---- calibration: a whole install timed, then undone ----
python3 "$tool" snapshot "$state" "$state/snapshots/before"
timed=$(run "$(exe killrun)" 600000 $setup /s 2>/dev/null | tr -d '\r')
whole=$(sed -n 's/^ended after \([0-9]*\) ms with exit code 0$/\1/p' <<<"$timed")
[ -n "$whole" ] || { echo "FAIL: the install to time answered \"$timed\""; exit 1; }
undone=$(run "$(exe runexit)" $uninstall 2>/dev/null | tr -d '\r')
[ "$undone" = "exit code 0" ] || { echo "FAIL: the uninstall after it answered \"$undone\""; exit 1; }
python3 "$tool" snapshot "$state" "$state/snapshots/after"
left=$(python3 "$tool" compare "$state/snapshots/before" "$state/snapshots/after") ||
    { echo "FAIL: a whole install and its uninstall left:"$'\n'"$left"; exit 1; }
echo "a whole install takes $whole ms: $points points over 0 to $whole ms, seed $seed"

# ---- the kill points ----
clsid='HKCR\CLSID\{5D3F1B2A-7C4E-4A61-9B0D-2E8F6A1C3B57}\InprocServer32'
export KILL_TEST_PROBE="python3 '$root/tools/journal_coverage.py' '$state' '$product' 'C:\\QivProduct' \
'HKLM\\Software\\QivProduct|Installed|' '$clsid||C:\\QivProduct\\bin\\qiv_test_comserver.dll'"
out="$state/run"
"$root/tools/kill_test.sh" "$state" "$out" "$setup /s" "$uninstall" "$points" "$seed" "$whole" >"$out.log" 2>&1 ||
    { cat "$out.log"; echo "FAIL: the kill test did not run every point"; exit 1; }

# ---- the report ----
python3 - "$out" "$state" >"$out/report.txt" <<'PY'
import collections, os, sys
out = sys.argv[1]
rows = [line.split() for line in open(os.path.join(out, "points.txt"))]
def journals(probe):
    return probe.split(":")[0]
table = collections.Counter((journals(r[6]), r[4]) for r in rows)
print("points: %d (killed %d, ended before the kill %d): clean %d, unclean %d" % (
    len(rows), sum(r[2] == "killed" for r in rows), sum(r[2] == "ended" for r in rows),
    sum(r[4] == "clean" for r in rows), sum(r[4] == "unclean" for r in rows)))
for state in ("nothing", "complete", "partial", "none"):
    print("  journals %-8s clean %3d  unclean %3d" % (state, table[(state, "clean")], table[(state, "unclean")]))
for r in rows:
    if r[4] != "unclean":
        continue
    left = collections.Counter()
    examples = []
    for line in open(os.path.join(out, "point-%s.diff" % r[0])):
        sign, kind, rest = line[0], line[2], line[4:].rstrip("\n")
        if kind in "fdl":
            area = "product files" if rest.lower().startswith("qivproduct") else "other files"
        else:
            area = "registry"
        left[(sign, area, kind)] += 1
        if len(examples) < 3 and not rest.lower().startswith("qivproduct/"):
            examples.append(line.rstrip("\n")[:160])
    what = ", ".join("%s%d %s %s" % (s, n, a, {"f": "files", "d": "folders", "l": "links", "K": "keys",
                                               "V": "values"}[k]) for (s, a, k), n in sorted(left.items()))
    print("point %s (%s at %s ms, journals %s, uninstall exit code %s): %s" % (r[0], r[2], r[1], r[6], r[3], what))
    for e in examples:
        print("    " + e)
PY
cat "$out/report.txt"

if $check; then
    failures=0
    while read -r n delay how code outcome count probe; do
        case $probe in
        nothing | complete)
            [ "$outcome" = clean ] || { echo "FAIL: point $n ($how at $delay ms, journals $probe) left:"; head -n 20 "$out/point-$n.diff"; failures=$((failures + 1)); } ;;
        esac
    done <"$out/points.txt"
    grep -q ' complete$' "$out/points.txt" ||
        { echo "FAIL: no point fell where the journals were complete"; failures=$((failures + 1)); }
    [ $failures -eq 0 ] || exit 1
fi
