#!/bin/bash
# kill_install.sh [--check] <wine state folder> <engine.exe> <qiv.lib> <setup_builder> <test servers folder> [points] [seed]
# The engine killed in the middle of an install, and what its uninstall
# leaves afterwards, in a prefix of its own.
#
# The product is the one of tests/app/install_uninstall_test.sh: a setup
# made by the setup builder (media in the "data" folder beside it) installs
# 2,000 files in nested folders and a COM server that registers itself into
# C:\QivProduct, writes a registry value, and Apply Changes fills the engine
# cache and writes the Add/Remove Programs entry. Two normal installs are
# timed first (each undone, the prefix compared before and after), and
# watched for the moment their journal files first appear. The kill schedule then spreads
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
# killed run's support folder, other files, registry keys and values), the
# state its journals were in, and what of the left files and folders its
# journals had named (which the uninstall should have taken). The points,
# differences and journaled paths stay in <wine state folder>/run
# (points.txt, point-<n>.diff, point-<n>.journaled, verdicts.txt) and the
# summary in <wine state folder>/run/report.txt.
#
# Ends with 0 when every point ran. With --check (the ctest entry, a few
# points) the points are spread from the moment the journals first appear
# to a tenth past the end, and it fails when a point whose journals had
# reached the disk (state "nothing" or "complete") left anything but the
# killed run's support folder, when any point left a file or an emptied
# folder that its journals named, or when no point fell where the journals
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
source "$root/tests/app/product_setup.sh"
"$root/scripts/wine-prefix.sh" start "$state" >/dev/null
trap '"$root/scripts/wine-prefix.sh" stop "$state"' EXIT
run() { "$root/scripts/wine-run.sh" "$state" "$@"; }
export QIV_BUILD_DIR=$(dirname "$engine")
c="$state/pfx/drive_c"

# ---- the setup: built outside the prefix, copied into it ----
work="$state/work"
rm -rf "$work" "$state/snapshots" "$c/QivSetup"
build_product_setup "$work" "Qiv Kill Install" "$engine" "$library" "$builder" "$servers"
product=$product_code
cp -r "$work/out" "$c/QivSetup"
setup='C:\QivSetup\setup.exe'
uninstall="$setup /s REMOVE=TRUE MODIFY=FALSE"
exe() { echo "$QIV_BUILD_DIR/$1.exe"; }

# What any run of a program leaves (the archive library's work folder, the
# prefix's note of the program name) is there before the first snapshot.
run "$setup" /s REPAIR=TRUE >/dev/null 2>&1 || { echo "FAIL: the warm-up run ended with $?"; exit 1; }

# ---- calibration: whole installs timed, each undone ----
# A run is timed by killrun (from its start to its end) and watched from
# here for the first of the product's journal files; that moment, in
# killrun's time, is where the journals start to reach the disk. The first
# install after the prefix started is slower than the later ones: of two,
# the faster one sets the schedule.
timed_install() {
    python3 - "$root/scripts/wine-run.sh" "$state" "$(exe killrun)" "$setup" "$product" <<'PY'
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
    sys.exit("the install to time did not end with exit code 0 or wrote no journal")
whole = int(found.group(1))
# What the wall clock has more than killrun's is Wine starting it, mostly
# before the setup starts.
print(whole, max(0, min(whole, int((seen - start) * 1000 - (wall - whole)))))
PY
    local undone
    undone=$(run "$(exe runexit)" $uninstall 2>/dev/null | tr -d '\r')
    [ "$undone" = "exit code 0" ] || { echo "the uninstall after it answered \"$undone\"" >&2; return 1; }
}
python3 "$tool" snapshot "$state" "$state/snapshots/before"
first=$(timed_install) && second=$(timed_install) || { echo "FAIL: the calibration did not run"; exit 1; }
read -r whole journaled < <(printf '%s\n%s\n' "$first" "$second" | sort -n | head -n 1)
python3 "$tool" snapshot "$state" "$state/snapshots/after"
left=$(python3 "$tool" compare "$state/snapshots/before" "$state/snapshots/after") ||
    { echo "FAIL: whole installs and their uninstalls left:"$'\n'"$left"; exit 1; }
# The check's span runs a tenth past the end, so that a run a little slower
# than the timed one still has points after its journals appeared (those
# past its end see a whole install and its uninstall).
low=0 high=$whole
if $check; then low=$journaled high=$((whole + whole / 10)); fi
echo "a whole install takes $whole ms, its journals reach the disk from about $journaled ms:" \
    "$points points over $low to $high ms, seed $seed"

# ---- the kill points ----
out="$state/run"
clsid='HKCR\CLSID\{5D3F1B2A-7C4E-4A61-9B0D-2E8F6A1C3B57}\InprocServer32'
export KILL_TEST_PROBE="python3 '$root/tools/journal_coverage.py' --list \"$out/point-\$KILL_TEST_POINT.journaled\" \
'$state' '$product' 'C:\\QivProduct' \
'HKLM\\Software\\QivProduct|Installed|' '$clsid||C:\\QivProduct\\bin\\qiv_test_comserver.dll'"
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
verdicts, details, journaled_left = {}, [], collections.defaultdict(list)
for r in rows:
    verdicts[r[0]] = "clean"
    if r[4] != "unclean":
        continue
    left, examples, paths = collections.Counter(), [], []
    for line in open(os.path.join(out, "point-%s.diff" % r[0])):
        sign, kind, rest = line[0], line[2], line[4:].rstrip("\n")
        path = rest.rsplit(" ", 2)[0] if kind == "f" else rest
        if kind not in "fdl":
            area = "registry"
        elif support.fullmatch(path):
            area = "support-folder"
        else:
            area = "product" if path.lower().split("/")[0] == "qivproduct" else "other"
            paths.append((kind, "c:\\" + path.replace("/", "\\").lower()))
        left[(sign, area, kind)] += 1
        if area not in ("product", "support-folder") and len(examples) < 4:
            examples.append(line.rstrip("\n")[:160])
    # What the journals named at the kill and is still there: a file, or a
    # folder with nothing left in it (a folder that still holds what the
    # journals did not name stays by right).
    named = set()
    listing = os.path.join(out, "point-%s.journaled" % r[0])
    if os.path.exists(listing):
        named = {tuple(line.rstrip("\n").lower().split(" ", 1)) for line in open(listing)}
    for kind, path in paths:
        holds = any(other.startswith(path + "\\") for _, other in paths)
        if (kind == "f" and ("file", path) in named) or (kind == "d" and ("folder", path) in named and not holds):
            journaled_left[r[0]].append(path)
    verdicts[r[0]] = "support" if {a for _, a, _ in left} == {"support-folder"} else "unclean"
    names = {"f": "files", "d": "folders", "l": "links", "K": "keys", "V": "values"}
    what = ", ".join("%s%d %s %s" % (s, n, a, names[k]) for (s, a, k), n in sorted(left.items()))
    details.append("point %s (%s at %s ms, journals %s, uninstall exit code %s): %s" %
                   (r[0], r[2], r[1], r[6], r[3], what))
    if journaled_left[r[0]]:
        details.append("    left although the journals named them: %d, first %s" %
                       (len(journaled_left[r[0]]), journaled_left[r[0]][0]))
    details += ["    " + e for e in examples]
journals = lambda r: r[6].split(":")[0]
table = collections.Counter((journals(r), verdicts[r[0]]) for r in rows)
print("points: %d (killed %d, ended before the kill %d): clean %d, only the support folder left %d, unclean %d"
      % (len(rows), sum(r[2] == "killed" for r in rows), sum(r[2] == "ended" for r in rows),
         *(sum(v == k for v in verdicts.values()) for k in ("clean", "support", "unclean"))))
print("journals at the kill: clean / only the support folder left / unclean")
for state in ("nothing", "complete", "partial", "none"):
    print("  %-8s %3d / %3d / %3d" % (state, *(table[(state, k)] for k in ("clean", "support", "unclean"))))
print("points that left what their journals named: %d" % sum(1 for r in rows if journaled_left[r[0]]))
print("\n".join(details))
with open(os.path.join(out, "verdicts.txt"), "w") as f:
    for r in rows:
        f.write("%s %s %s %s %s %d\n" % (r[0], r[2], r[1], r[6], verdicts[r[0]], len(journaled_left[r[0]])))
PY
cat "$out/report.txt"

if $check; then
    failures=0
    while read -r n how delay probe verdict named_left; do
        case $probe:$verdict in
        nothing:unclean | complete:unclean)
            echo "FAIL: point $n ($how at $delay ms, journals $probe) left:"
            grep -v -i '/Temp/qiv[0-9]' "$out/point-$n.diff" | head -n 20
            failures=$((failures + 1)) ;;
        *)
            [ "$named_left" -eq 0 ] ||
                { echo "FAIL: point $n ($how at $delay ms) left $named_left of what its journals named"; failures=$((failures + 1)); } ;;
        esac
    done <"$out/verdicts.txt"
    grep -q ' complete ' "$out/verdicts.txt" ||
        { echo "FAIL: no point fell where the journals were complete"; failures=$((failures + 1)); }
    [ $failures -eq 0 ] || exit 1
fi
