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
# first (and undone, the prefix compared before and after), and watched for
# the moment its journal files first appear. The kill schedule then spreads
# <points> points (default 100, seed default 1) from the start of the run
# to its end, through the file copies and Apply Changes (tools/kill_test.sh).
# At each point the run is ended hard (TerminateProcess),
# tools/journal_coverage.py notes whether the undo journals on disk name
# every change the run had made (nothing / complete / partial:n/m /
# none:0/m), the setup's maintenance run uninstalls (/s REMOVE=TRUE
# MODIFY=FALSE; no next run rolls an interrupted install back, so the
# uninstall is the follow-up), and the prefix is compared with its state
# before the install.
#
# Prints the counts of clean and unclean points for each journal state and,
# for each unclean point, what was left (under the product's folder, the
# killed run's support folder, other files, registry keys and values) and
# the state its journals were in. The points and differences stay in
# <wine state folder>/run (points.txt, point-<n>.diff, verdicts.txt) and the
# summary in <wine state folder>/run/report.txt.
#
# Ends with 0 when every point ran. With --check (the ctest entry, a few
# points) the points are spread from the moment the journals first appear
# to a tenth past the end, and it fails when a point whose journals had
# reached the disk (state "nothing" or "complete") left anything but the
# killed run's support folder, or when no point fell where the journals
# were complete.
# A full run outside the tests (about 15 minutes):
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
# The run is timed by killrun (from its start to its end) and watched from
# here for the first of the product's journal files; that moment, in
# killrun's time, is where the journals start to reach the disk.
python3 "$tool" snapshot "$state" "$state/snapshots/before"
read -r whole journaled < <(python3 - "$root/scripts/wine-run.sh" "$state" "$(exe killrun)" "$setup" "$product" <<'PY'
import glob, os, re, subprocess, sys, time
runner, state, killrun, setup, product = sys.argv[1:]
pattern = os.path.join(state, "pfx", "drive_c", "ProgramData", "*", product + ".native.elements.log")
start, seen = time.monotonic(), None
process = subprocess.Popen([runner, state, killrun, "600000", setup, "/s"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
while process.poll() is None:
    if seen is None and glob.glob(pattern):
        seen = time.monotonic()
    time.sleep(0.002)
wall = (time.monotonic() - start) * 1000
found = re.search(r"ended after (\d+) ms with exit code 0", process.stdout.read())
if not found or seen is None:
    print("- -")
    sys.exit(0)
whole = int(found.group(1))
# What the wall clock has more than killrun's is Wine starting it, mostly
# before the setup starts.
print(whole, max(0, min(whole, int((seen - start) * 1000 - (wall - whole)))))
PY
)
[ "$whole" != - ] || { echo "FAIL: the install to time did not end with exit code 0 or wrote no journal"; exit 1; }
undone=$(run "$(exe runexit)" $uninstall 2>/dev/null | tr -d '\r')
[ "$undone" = "exit code 0" ] || { echo "FAIL: the uninstall after it answered \"$undone\""; exit 1; }
python3 "$tool" snapshot "$state" "$state/snapshots/after"
left=$(python3 "$tool" compare "$state/snapshots/before" "$state/snapshots/after") ||
    { echo "FAIL: a whole install and its uninstall left:"$'\n'"$left"; exit 1; }
# The check's span runs a tenth past the end, so that a run a little slower
# than the timed one still has points after its journals appeared (those
# past its end see a whole install and its uninstall).
low=0 high=$whole
if $check; then low=$journaled high=$((whole + whole / 10)); fi
echo "a whole install takes $whole ms, its journals reach the disk from about $journaled ms:" \
    "$points points over $low to $high ms, seed $seed"

# ---- the kill points ----
clsid='HKCR\CLSID\{5D3F1B2A-7C4E-4A61-9B0D-2E8F6A1C3B57}\InprocServer32'
export KILL_TEST_PROBE="python3 '$root/tools/journal_coverage.py' '$state' '$product' 'C:\\QivProduct' \
'HKLM\\Software\\QivProduct|Installed|' '$clsid||C:\\QivProduct\\bin\\qiv_test_comserver.dll'"
out="$state/run"
"$root/tools/kill_test.sh" "$state" "$out" "$setup /s" "$uninstall" "$points" "$seed" "$low-$high" >"$out.log" 2>&1 ||
    { cat "$out.log"; echo "FAIL: the kill test did not run every point"; exit 1; }

# ---- the report ----
# A killed run cannot remove its own support folder (%TEMP%\qiv<n>, which
# a run removes at its end), and no later run takes it: each point that
# left only that is counted apart from the points that left more.
python3 - "$out" >"$out/report.txt" <<'PY'
import collections, os, re, sys
out = sys.argv[1]
support = re.compile(r"users/[^/]+/Temp/qiv\d+(/.*)?", re.IGNORECASE)
rows = [line.split() for line in open(os.path.join(out, "points.txt"))]
verdicts, details = {}, []
for r in rows:
    verdicts[r[0]] = "clean"
    if r[4] != "unclean":
        continue
    left, examples = collections.Counter(), []
    for line in open(os.path.join(out, "point-%s.diff" % r[0])):
        sign, kind, rest = line[0], line[2], line[4:].rstrip("\n")
        path = rest.rsplit(" ", 2)[0] if kind == "f" else rest
        if kind not in "fdl":
            area = "registry"
        elif support.fullmatch(path):
            area = "support-folder"
        else:
            area = "product" if path.lower().split("/")[0] == "qivproduct" else "other"
        left[(sign, area, kind)] += 1
        if area not in ("product", "support-folder") and len(examples) < 4:
            examples.append(line.rstrip("\n")[:160])
    verdicts[r[0]] = "support" if {a for _, a, _ in left} == {"support-folder"} else "unclean"
    names = {"f": "files", "d": "folders", "l": "links", "K": "keys", "V": "values"}
    what = ", ".join("%s%d %s %s" % (s, n, a, names[k]) for (s, a, k), n in sorted(left.items()))
    details.append("point %s (%s at %s ms, journals %s, uninstall exit code %s): %s" %
                   (r[0], r[2], r[1], r[6], r[3], what))
    details += ["    " + e for e in examples]
journals = lambda r: r[6].split(":")[0]
table = collections.Counter((journals(r), verdicts[r[0]]) for r in rows)
print("points: %d (killed %d, ended before the kill %d): clean %d, only the support folder left %d, unclean %d"
      % (len(rows), sum(r[2] == "killed" for r in rows), sum(r[2] == "ended" for r in rows),
         *(sum(v == k for v in verdicts.values()) for k in ("clean", "support", "unclean"))))
print("journals at the kill: clean / only the support folder left / unclean")
for state in ("nothing", "complete", "partial", "none"):
    print("  %-8s %3d / %3d / %3d" % (state, *(table[(state, k)] for k in ("clean", "support", "unclean"))))
print("\n".join(details))
with open(os.path.join(out, "verdicts.txt"), "w") as f:
    for r in rows:
        f.write("%s %s %s %s %s\n" % (r[0], r[2], r[1], r[6], verdicts[r[0]]))
PY
cat "$out/report.txt"

if $check; then
    failures=0
    while read -r n how delay probe verdict; do
        case $probe:$verdict in
        nothing:unclean | complete:unclean)
            echo "FAIL: point $n ($how at $delay ms, journals $probe) left:"
            grep -v -i '/Temp/qiv[0-9]' "$out/point-$n.diff" | head -n 20
            failures=$((failures + 1)) ;;
        esac
    done <"$out/verdicts.txt"
    grep -q ' complete ' "$out/verdicts.txt" ||
        { echo "FAIL: no point fell where the journals were complete"; failures=$((failures + 1)); }
    [ $failures -eq 0 ] || exit 1
fi
