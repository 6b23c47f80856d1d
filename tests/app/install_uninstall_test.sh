#!/bin/bash
# install_uninstall_test.sh <wine state folder> <engine.exe> <qiv.lib> <setup_builder> <test servers folder>
# A product installed and removed for real, in a prefix of its own: a setup
# made by the setup builder (its media in the "data" folder beside it)
# installs 2,000 files in nested folders, a COM server that registers
# itself, a registry value, and its Add/Remove Programs entry; a second run
# of the same setup with REMOVE=TRUE uninstalls it, and the prefix's files
# and registry are as they were before the install (tools/prefix_snapshot.py,
# its volatile list excluded). Then another product over a file that
# another process holds (tools/win/holdrun.exe): the file is replaced only
# at the next restart and the run ends with the reboot exit code 3010.
#
# The "before" snapshot is taken after a first run of the same setup that
# only ends (REPAIR=TRUE, which this script takes for "do nothing"): what
# any run of a program leaves in a prefix (the archive library's work
# folder, the prefix's note of the program name) is then in both snapshots.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
state=${1:?wine state folder}
engine=${2:?engine}
library=${3:?qiv.lib}
builder=${4:?setup builder}
servers=${5:?test servers folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)
tool="$root/tools/prefix_snapshot.py"
source "$root/tests/app/product_setup.sh"
"$root/scripts/wine-prefix.sh" start "$state" >/dev/null
trap '"$root/scripts/wine-prefix.sh" stop "$state"' EXIT
run() { "$root/scripts/wine-run.sh" "$state" "$@"; }
# A Windows-side tool of the build (tools/win), by its Unix path.
winepath_of() { echo "$(dirname "$engine")/$1.exe"; }
c="$state/pfx/drive_c"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---- the setup: built outside the prefix, copied into it ----
work="$state/work"
rm -rf "$work" "$state/snapshots" "$c/QivSetup"
build_product_setup "$work" "Qiv Install Uninstall" "$engine" "$library" "$builder" "$servers"
cp -r "$work/out" "$c/QivSetup"
setup='C:\QivSetup\setup.exe'
# The runs' logs lie outside the prefix's drive (the snapshots do not see them).
logs="$state/logs"
rm -rf "$logs" && mkdir -p "$logs"
log() { echo "/l=Z:${logs//\//\\}/$1.log"; }

run "$setup" /s REPAIR=TRUE "$(log warmup)" >/dev/null 2>&1 || fail "the warm-up run ended with $?"
python3 "$tool" snapshot "$state" "$state/snapshots/before"

# ---- install ----
rc=0
run "$setup" /s "$(log install)" >/dev/null 2>&1 || rc=$?
[ $rc -eq 0 ] || fail "the install ended with exit code $rc"
count=$(find "$c/QivProduct" -type f 2>/dev/null | wc -l) || true
[ "$count" -eq 2001 ] || fail "the install left $count files, not 2,001"
if ! diff -r "$work/media/files" "$c/QivProduct" -x bin -q >/dev/null; then
    fail "the installed files differ from the media"
fi
cmp -s "$work/media/qiv_test_comserver.dll" "$c/QivProduct/bin/qiv_test_comserver.dll" ||
    fail "the COM server was not installed"
clsid='HKCR\CLSID\{5D3F1B2A-7C4E-4A61-9B0D-2E8F6A1C3B57}\InprocServer32'
run reg query "$clsid" >/dev/null 2>&1 || fail "the COM server's class key is missing"
run reg query 'HKLM\Software\QivProduct' /v Installed /reg:32 >/dev/null 2>&1 || fail "the registry value is missing"
entry='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Qiv Install Uninstall'
run reg query "$entry" /v UninstallString /reg:32 >/dev/null 2>&1 || fail "no Add/Remove Programs entry"
listed=$(run uninstaller --list 2>/dev/null | tr -d '\r') || true
grep -q 'Qiv Install Uninstall' <<<"$listed" || fail "the uninstaller does not list the product: $listed"

# ---- uninstall: the same setup, a maintenance run ----
rc=0
run "$setup" /s REMOVE=TRUE MODIFY=FALSE "$(log uninstall)" >/dev/null 2>&1 || rc=$?
[ $rc -eq 0 ] || fail "the uninstall ended with exit code $rc"
python3 "$tool" snapshot "$state" "$state/snapshots/after"
left=$(python3 "$tool" compare "$state/snapshots/before" "$state/snapshots/after") ||
    fail "the uninstall left:"$'\n'"$left"

# ---- a target in use: installed under a temporary name, replaced at restart ----
# Another product whose one file is held open by another process while it
# installs: the old file stays, the new one waits in the engine cache, the
# replacement is scheduled (PendingFileRenameOperations) and the script
# ends with the reboot exit code that its "REBOOT" result asks for.
rm -rf "$work/locked" "$c/QivLocked" "$c/QivSetupLocked"
mkdir -p "$work/locked/media" "$work/locked/out" "$c/QivLocked"
printf 'the new library' >"$work/locked/media/lib.dll"
printf 'the old library' >"$c/QivLocked/lib.dll"
cat >"$work/locked/product.setup" <<'EOF2'
title = Qiv Locked Target
product code = {9A2D4E6F-1B3C-4D5E-8F70-A1B2C3D4E5F6}
revision code = {3C5E7A9B-2D4F-4A6B-8C0D-E1F2A3B4C5D6}
version = 1.0
native file "LOCKED" "lib.dll" ""
> Set Variable "NATIVE_ENGINE" "TRUE"
> Set Variable "TARGETDIR" "C:\QivLocked"
> Set Variable "NATIVE_OVERWRITE" "ALWAYS"
> Set Variable "NATIVE_OVERWRITE_OLDER" "TRUE"
> [header=LOCKED] Install Files "" "" "$TARGETDIR$" "FALSE" "FALSE" "FALSE" "FALSE" "" "FALSE" "FALSE" "FALSE" "FALSE"
> Apply Changes "" "RESULT" "TRUE" "FALSE"
> If "RESULT" "0" "REBOOT" ""
>   Terminate with Exit Code "3010"
> End
> Terminate with Exit Code "7"
EOF2
"$builder" --lang "$root/tools/demo/english.loc" --qivlib "$library" --data "$work/locked/media" --res "$work/res" \
    "$engine" "$work/locked/product.setup" "$work/locked/out/setup.exe" >/dev/null
cp -r "$work/locked/out" "$c/QivSetupLocked"
pending='HKLM\System\CurrentControlSet\Control\Session Manager'
run reg delete "$pending" /v PendingFileRenameOperations /f >/dev/null 2>&1 || true
held=$(run "$(winepath_of holdrun)" 'C:\QivLocked\lib.dll' 'C:\QivSetupLocked\setup.exe' /s "$(log locked)" 2>/dev/null |
    tr -d '\r') || true
[ "$held" = "exit code 3010" ] || fail "the run over a target in use answered \"$held\", not exit code 3010"
[ "$(cat "$c/QivLocked/lib.dll")" = "the old library" ] || fail "the file in use was written over"
renames=$(run reg query "$pending" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r') || true
grep -qi 'QivLocked\\lib.dll' <<<"$renames" || fail "no replacement scheduled at restart: $renames"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "install and uninstall: 2,001 files, the COM server, the value and the entry came and went"
