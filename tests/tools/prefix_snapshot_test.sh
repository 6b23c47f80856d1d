#!/bin/bash
# prefix_snapshot_test.sh <wine state folder>
# The prefix snapshot compare under Wine, in a prefix of its own (started
# and stopped here, so that no other test's changes reach the snapshots):
# each planted change of the table below is reported as exactly its lines,
# and is gone again once undone; what a real desktop start moves (the
# display adapter key of the volatile list, a volatile key that reg.exe
# cannot plant) is not reported, though the compare sees it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
state=${1:?wine state folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)
tool="$root/tools/prefix_snapshot.py"
shots="$state/snapshots"
"$root/scripts/wine-prefix.sh" start "$state" >/dev/null
trap '"$root/scripts/wine-prefix.sh" stop "$state"' EXIT
c="$state/pfx/drive_c"
wine_reg() { "$root/scripts/wine-run.sh" "$state" reg "$@" >/dev/null 2>&1 || { echo "reg $* failed" >&2; exit 1; }; }
rm -rf "$shots"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

python3 "$tool" snapshot "$state" "$shots/before"

# Compares the prefix with the first snapshot; the report must be exactly
# the expected lines (given in any order).
expect_report() {  # <case> <expected lines, one a line; empty for none>
    local name=$1 expected=$2 got rc=0
    python3 "$tool" snapshot "$state" "$shots/$name"
    got=$(python3 "$tool" compare "$shots/before" "$shots/$name") || rc=$?
    if [ "$(sort <<<"$got")" != "$(sort <<<"$expected")" ]; then
        fail "$name: reported"$'\n'"$got"$'\n'"expected"$'\n'"$expected"
    elif [ -n "$expected" ] && [ $rc -ne 1 ]; then
        fail "$name: compare ended with $rc on a difference"
    elif [ -z "$expected" ] && [ $rc -ne 0 ]; then
        fail "$name: compare ended with $rc without a difference"
    fi
}
sha() { sha256sum "$1" | cut -d' ' -f1; }

# ---- the planted changes: plant, expected report, undo ----
plant_added_file() { printf 'planted' >"$c/ProgramData/planted.txt"; }
expect_added_file() { echo "+ f ProgramData/planted.txt 7 $(sha "$c/ProgramData/planted.txt")"; }
undo_added_file() { rm "$c/ProgramData/planted.txt"; }

# The same size and modification time: only the content tells.
win_ini_copy="$state/win.ini.orig"
plant_changed_content() {
    cp -p "$c/windows/win.ini" "$win_ini_copy"
    tr 'a-z' 'A-Z' <"$win_ini_copy" >"$c/windows/win.ini"
    touch -r "$win_ini_copy" "$c/windows/win.ini"
}
expect_changed_content() {
    echo "~ f windows/win.ini $(stat -c %s "$c/windows/win.ini") $(sha "$c/windows/win.ini")" \
        "(was: f windows/win.ini $(stat -c %s "$win_ini_copy") $(sha "$win_ini_copy"))"
}
undo_changed_content() { cp -p "$win_ini_copy" "$c/windows/win.ini"; }

plant_removed_folder() { mv "$c/users/root/Favorites" "$state/Favorites.moved"; }
expect_removed_folder() { echo "- d users/root/Favorites"; }
undo_removed_folder() { mv "$state/Favorites.moved" "$c/users/root/Favorites"; }

plant_machine_value() { wine_reg add 'HKLM\Software\QivSnapshotTest' /v Planted /t REG_DWORD /d 7 /f; }
expect_machine_value() {
    printf '%s\n' "+ K HKEY_LOCAL_MACHINE\\Software\\QivSnapshotTest" \
        "+ V HKEY_LOCAL_MACHINE\\Software\\QivSnapshotTest\\Planted"$'\t'"dword:00000007"
}
undo_machine_value() { wine_reg delete 'HKLM\Software\QivSnapshotTest' /f; }

user_value=$(grep -m1 $'^V HKEY_CURRENT_USER\\\\Control Panel\\\\Desktop\\\\CaretWidth\t' "$shots/before/hkcu.txt")
plant_user_value() { wine_reg add 'HKCU\Control Panel\Desktop' /v CaretWidth /t REG_DWORD /d 3 /f; }
expect_user_value() {
    echo "~ V HKEY_CURRENT_USER\\Control Panel\\Desktop\\CaretWidth"$'\t'"dword:00000003 (was: $user_value)"
}
undo_user_value() { wine_reg add 'HKCU\Control Panel\Desktop' /v CaretWidth /t REG_DWORD /d "${user_value##*:}" /f; }

for case in added_file changed_content removed_folder machine_value user_value; do
    "plant_$case"
    expect_report "$case" "$(expect_$case)"
    "undo_$case"
done
expect_report undone ""

# revert takes back what was only added: a folder tree with files, a new
# key with a value, and new values in keys that were there (a name with
# backslashes, the default value of a new subkey's parent is not touched).
mkdir -p "$c/QivPlanted/a/b"
printf 'one' >"$c/QivPlanted/a/one.txt"
printf 'two' >"$c/QivPlanted/a/b/two.txt"
wine_reg add 'HKLM\Software\QivSnapshotTest\Sub' /v Planted /d x /f
wine_reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDlls' /v 'C:\QivPlanted\a\one.txt' \
    /t REG_DWORD /d 1 /f
wine_reg add 'HKCU\Control Panel\Desktop' /v QivPlanted /d y /f
python3 "$tool" snapshot "$state" "$shots/added"
rc=0
python3 "$tool" revert "$state" "$shots/before" "$shots/added" || rc=$?
[ $rc -eq 0 ] || fail "revert of additions ended with $rc"
expect_report reverted ""
# A change or a removal is not an addition: revert leaves everything.
printf 'added' >"$c/QivPlanted.txt"
plant_changed_content
python3 "$tool" snapshot "$state" "$shots/changed"
rc=0
python3 "$tool" revert "$state" "$shots/before" "$shots/changed" || rc=$?
[ $rc -eq 1 ] || fail "revert of a change ended with $rc, not 1"
[ -f "$c/QivPlanted.txt" ] || fail "revert of a change took the added file all the same"
undo_changed_content
rm "$c/QivPlanted.txt"
expect_report untouched ""

# A real desktop start moves nothing beyond the volatile list. (Whether it
# moves anything depends on whether the last desktop had ended, so the
# entries of the list are checked on written snapshots below.)
"$root/scripts/wine-run.sh" "$state" rundll32 user32.dll,GetDesktopWindow >/dev/null 2>&1
expect_report desktop ""

# The volatile list on written snapshots: each row is an entry added to a
# copy of the first snapshot's file, and whether the compare ignores it.
video='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Video'
volatile_rows=(
    "hklm.txt|K $video\{53c540ec-57da-4492-9acf-04f82e439f3d}|ignored"
    "hklm.txt|V $video\{53C540EC-57DA-4492-9ACF-04F82E439F3D}\0000\GraphicsDriver"$'\t'"\"winex11.drv\"|ignored"
    "hklm.txt|K $video\Planted|reported"
    "hklm.txt|K ${video}X\{53c540ec-57da-4492-9acf-04f82e439f3d}|reported"
    "hkcu.txt|K ${video/HKEY_LOCAL_MACHINE/HKEY_CURRENT_USER}\{53c540ec-57da-4492-9acf-04f82e439f3d}|reported"
    "files.txt|d windows/{53c540ec-57da-4492-9acf-04f82e439f3d}|reported"
)
for row in "${volatile_rows[@]}"; do
    IFS='|' read -r file line outcome <<<"$row"
    rm -rf "$shots/written" && cp -r "$shots/before" "$shots/written"
    printf '%s\n' "$line" >>"$shots/written/$file"
    got=$(python3 "$tool" compare "$shots/before" "$shots/written") || true
    if [ "$outcome" = ignored ] && [ -n "$got" ]; then fail "volatile row $line: reported $got"; fi
    if [ "$outcome" = reported ] && [ "$got" != "+ $line" ]; then fail "volatile row $line: reported \"$got\""; fi
done

if [ $failures -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "prefix snapshot: every planted change reported, the volatile ones ignored"
