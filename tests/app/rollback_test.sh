#!/bin/bash
# rollback_test.sh <wine state folder> <engine.exe> <qiv.lib> <host tools folder>
# A run that is cancelled or fails in the middle of its file copies leaves
# the prefix as it was, in a prefix of its own: a setup made by the setup
# builder (6,000 small files in nested folders as its "data" media, a
# registry value, a progress page in its resource archive) installs
# through "Apply Changes" (or statement by statement with MODIFY=FALSE on
# the command line), and
#  - a real mouse click on the page's Cancel button once some hundred files
#    are in the target (tools/win/cancelclick.exe, which answers the
#    question with Yes and the "Setup cancelled" box with OK),
#  - a media file that is missing, in a silent run with NATIVE_ERROR=ABORT,
#  - a target that cannot be written (a folder holds the place of one of
#    the files), in a silent run with NATIVE_ERROR=ABORT, statement by
#    statement,
# each end in the rollback: no installed file, no registry value, no
# Add/Remove Programs entry and no engine cache stay; the prefix's files and
# registry are as before the run (tools/prefix_snapshot.py, its volatile
# list excluded). Through "Apply Changes" the script's RESULT is "CANCEL"
# with LASTERROR "Setup cancelled" (exit code 20); a failed statement ends
# the run at once, so that no later statement runs and the exit code is
# the run's own, 0.
#
# The "before" snapshot is taken after a first run of the same setup that
# only ends (REPAIR=TRUE): what any run of a program leaves in a prefix is
# then in both snapshots.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
state=${1:?wine state folder}
engine=${2:?engine}
library=${3:?qiv.lib}
tools=${4:?host tools folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)
snapshot="$root/tools/prefix_snapshot.py"
"$root/scripts/wine-prefix.sh" start "$state" >/dev/null
trap '"$root/scripts/wine-prefix.sh" stop "$state"' EXIT
run() { "$root/scripts/wine-run.sh" "$state" "$@"; }
c="$state/pfx/drive_c"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---- the setup: built outside the prefix, copied into it ----
work="$state/work"
rm -rf "$work" "$state/snapshots" "$c/QivRollbackSetup" "$c/QivRollback"
mkdir -p "$work/media/files" "$work/res" "$work/out"
for set in 1 2 3; do
    python3 "$root/tools/make_file_sets.py" small "$work/media/files/set$set" "$set" >/dev/null
done
total=$(find "$work/media/files" -type f | wc -l)
"$tools/form_compile" "$root/tests/app/fixtures/rollback/Progress.txt" "$work/res/Progress.dfm"
cat >"$work/product.setup" <<'EOF'
title = Qiv Rollback
product code = {2B7E4C19-8D3A-4F65-A0C2-6E1D9B3F5A78}
revision code = {C4A81F2E-5B6D-4E39-9A07-3F2C8D1B6E54}
version = 1.0
publisher = Qiv Tests
native folder "FILES" "files"
> Set Variable "NATIVE_ENGINE" "TRUE"
> Set Variable "ALLUSERS" "TRUE"
> Set Variable "TARGETDIR" "C:\QivRollback"
> Set Variable "ABORTONERROR" "TRUE"
> Set Variable "DELAYUNTIL_APPLYCHANGES" "TRUE"
> If "REPAIR" "0" "TRUE" ""
>   Terminate Install
> End
> If "MODIFY" "0" "FALSE" ""
>   Set Variable "DELAYUNTIL_APPLYCHANGES" "FALSE"
> End
> Write Registry "0" "2|" "Software\QivRollback" "Installed" "yes" "TRUE" "FALSE"
> Display Dialog "Progress" "" "FALSE" ""
> [header=FILES] Install Files "" "" "$TARGETDIR$" "FALSE" "FALSE" "FALSE" "FALSE" "" "FALSE" "FALSE" "FALSE" "FALSE"
> Apply Changes "" "RESULT" "TRUE" "FALSE"
> Hide Dialog
> If "RESULT" "0" "COMPLETE" ""
>   Terminate with Exit Code "10"
> End
> If "RESULT" "0" "CANCEL" ""
>   If "LASTERROR" "0" "Setup cancelled" ""
>     Terminate with Exit Code "20"
>   End
>   Terminate with Exit Code "21"
> End
> Terminate with Exit Code "22"
EOF
"$tools/setup_builder" --lang "$root/tools/demo/english.loc" --qivlib "$library" --data "$work/media" \
    --res "$work/res" "$engine" "$work/product.setup" "$work/out/setup.exe" >/dev/null
cp -r "$work/out" "$c/QivRollbackSetup"
setup='C:\QivRollbackSetup\setup.exe'
cancelclick="$(dirname "$engine")/cancelclick.exe"
logs="$state/logs"
rm -rf "$logs" && mkdir -p "$logs"
log() { echo "/l=Z:${logs//\//\\}/$1.log"; }
entry='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Qiv Rollback'

run "$setup" /s REPAIR=TRUE "$(log warmup)" >/dev/null 2>&1 || fail "the warm-up run ended with $?"

# Snapshots before and after a run; the case's name in each failure.
before() { python3 "$snapshot" snapshot "$state" "$state/snapshots/$1-before"; }
after() {
    python3 "$snapshot" snapshot "$state" "$state/snapshots/$1-after"
    left=$(python3 "$snapshot" compare "$state/snapshots/$1-before" "$state/snapshots/$1-after") ||
        fail "$1: the rollback left:"$'\n'"$(head -40 <<<"$left")"
    listed=$(run uninstaller --list 2>/dev/null | tr -d '\r') || true
    ! grep -q 'Qiv Rollback' <<<"$listed" || fail "$1: the uninstaller lists the product"
    [ ! -e "$c/QivRollback" ] || [ "$1" = blocked ] || fail "$1: the target folder stays"
    ! run reg query "$entry" /reg:32 >/dev/null 2>&1 || fail "$1: an Add/Remove Programs entry stays"
}

# ---- 1. a real click on Cancel while "Apply Changes" copies ----
before click
started=$(date +%s)
said=$(run "$cancelclick" 'C:\QivRollback' 300 "$setup" "$(log click)" 2>&1 | tr -d '\r') ||
    fail "click: cancelclick failed: $said"
echo "click: $(tr '\n' ';' <<<"$said") ($(($(date +%s) - started)) s)"
clicked=$(sed -n 's/^clicked at \([0-9]*\) files$/\1/p' <<<"$said")
most=$(sed -n 's/^most files \([0-9]*\)$/\1/p' <<<"$said")
[ -n "$clicked" ] || fail "click: no click on Cancel"
[ -n "$most" ] && [ "$most" -lt "$total" ] || fail "click: the copy was not cut short ($most of $total files)"
boxes=$(grep '^box ' <<<"$said" || true)
[ "$boxes" = $'box "Are you sure you want to cancel?"\nbox "Setup cancelled"' ] ||
    fail "click: the boxes were not the question and the cancel's report: $boxes"
grep -qx 'exit code 20' <<<"$said" || fail "click: not RESULT \"CANCEL\" with \"Setup cancelled\""
after click

# ---- 2. and 3. failures the script aborts on, in silent runs ----
# <case> <switches>: a silent run that must end with exit code <expected>.
silent_run() {
    local name=$1 expected=$2
    shift 2
    local rc=0
    run "$setup" /s NATIVE_ERROR=ABORT "$@" "$(log "$name")" >/dev/null 2>&1 || rc=$?
    [ $rc -eq "$expected" ] || fail "$name: exit code $rc, not $expected"
}

# The file that the copy (in name order) reaches after 5,900 others.
late=$(cd "$work/media" && find files -type f | LC_ALL=C sort | sed -n 5901p)
[ -n "$late" ] || fail "no late file in the media"

# A media file the table names is gone.
missing="$c/QivRollbackSetup/data/$late"
mv "$missing" "$work/missing.dat"
before missing
silent_run missing 20
after missing
mv "$work/missing.dat" "$missing"

# A folder where a late file goes: its copy fails; the folders that were
# there before stay, and nothing else.
mkdir -p "$c/QivRollback/${late#files/}"
before blocked
silent_run blocked 0 MODIFY=FALSE
after blocked
[ -d "$c/QivRollback/${late#files/}" ] || fail "blocked: the folder that was there went"
[ "$(find "$c/QivRollback" -type f | wc -l)" -eq 0 ] || fail "blocked: installed files stay"
rm -rf "$c/QivRollback"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "rollback: a click on Cancel, a missing media file and a target that cannot be written left the prefix as before"
