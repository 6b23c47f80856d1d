#!/bin/bash
# shell_setup_test.sh <wine state folder> <engine.exe> <qiv.lib> <setup_builder>
# A product whose setup (made by the setup builder, the native engine on)
# integrates with the shell and the settings, installed and removed for
# real in a prefix of its own: a shortcut (read back through IShellLinkW
# by tools/win/readlink.exe), a file type with two verbs (read back from
# the registry), environment values in every position, set once, replaced
# and kept expandable (read back, and their broadcasts counted by a
# top-level window of tools/win/settingwatch.exe), INI entries in all four
# modes, XML edits with a backup (which the uninstall leaves, as it
# leaves every immediate edit), and local copies and moves with their
# folder structure. Its
# uninstall (the same setup with REMOVE=TRUE) leaves the prefix's files and
# registry as they were before the install (tools/prefix_snapshot.py, its
# volatile list excluded).
#
# The "before" snapshot is taken after the prefix got what the product
# meets on the machine (a variable to extend, an INI file with a list,
# local files to copy) and after a first run of the setup that only ends
# (REPAIR=TRUE).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
state=${1:?wine state folder}
engine=${2:?engine}
library=${3:?qiv.lib}
builder=${4:?setup builder}
mkdir -p "$state"
state=$(cd "$state" && pwd)
tool="$root/tools/prefix_snapshot.py"
source "$root/tests/app/product_setup.sh"
prefix_session "$state" "$engine"
# The value of a registry value as reg.exe prints it ("<type> <data>").
reg_value() {
    run reg query "$1" /v "$2" ${3:+"$3"} 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p"
}
reg_default() {
    run reg query "$1" /ve ${2:+"$2"} 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p'
}

# ---- what the product meets on the machine ----
rm -rf "$c/QivShell" "$c/QivShellData" "$c/QivShellSource" "$c/QivShellSetup" "$state/snapshots"
mkdir -p "$c/QivShellData" "$c/QivShellSource/sub/deep"
printf '[Main]\r\nKeep=old\r\nList=a, b, c\r\n' >"$c/QivShellData/settings.ini"
printf 'alpha' >"$c/QivShellSource/a.txt"
printf 'beta' >"$c/QivShellSource/sub/b.txt"
printf 'gamma' >"$c/QivShellSource/sub/deep/c.txt"
printf 'left out' >"$c/QivShellSource/skip.log"
printf '<?xml version="1.0" encoding="UTF-8"?>\r\n<config><server name="old"/></config>\r\n' >"$c/QivShellData/config.xml"
cp "$c/QivShellData/config.xml" "$state/config.xml.original"
run reg add 'HKCU\Environment' /v QIV_SHELL_LIST /t REG_SZ /d base /f >/dev/null 2>&1
run reg add 'HKCU\Environment' /v QIV_SHELL_EXPAND /t REG_EXPAND_SZ /d '%SystemRoot%' /f >/dev/null 2>&1

# ---- the setup ----
work="$state/work"
rm -rf "$work" && mkdir -p "$work/out" "$work/res"
printf 'resources\n' >"$work/res/readme.txt"
statements=(
    # The shortcut: icon 2 of notepad, maximised (show state 1).
    'Create Shortcut "C:\windows\notepad.exe" "Qiv Shell Tool" "C:\QivShell\Menu" "The Qiv shell tool" "/p ""a b.txt""" "C:\windows" "C:\windows\notepad.exe" "2" "1"'
    # A file type of the machine (switch 4) with two verbs.
    'Create File Type "Qiv.ShellDoc" "C:\QivShell\app.exe" "Qiv Shell Document" "C:\QivShell\app.exe|TRUE" "1" ".qivsd" """open,%1"",""print,/p"""'
    # Environment values: replaced (a new one of the machine), after and
    # before the old value, kept expandable, set only when missing.
    'Set Environment "QIV_SHELL_NEW" "first" "0" "2" "TRUE" "TRUE"'
    'Set Environment "QIV_SHELL_LIST" ";after" "0" "1" "TRUE" "FALSE"'
    'Set Environment "QIV_SHELL_LIST" "before;" "0" "0" "TRUE" "FALSE"'
    'Set Environment "QIV_SHELL_EXPAND" "\qiv" "0" "1" "TRUE" "FALSE"'
    'Set Environment "QIV_SHELL_ONCE" "once" "1" "1" "TRUE" "FALSE"'
    # INI entries: written (0), kept (1), written and deleted (0, 2), two
    # items put first (3) and the second of them taken out again (4).
    'Edit INI File "C:\QivShellData" "settings.ini" "0" "Main" "Name" "Qiv"'
    'Edit INI File "C:\QivShellData" "settings.ini" "1" "Main" "Keep" "new"'
    'Edit INI File "C:\QivShellData" "settings.ini" "0" "Main" "Temp" "x"'
    'Edit INI File "C:\QivShellData" "settings.ini" "2" "Main" "Temp" ""'
    'Edit INI File "C:\QivShellData" "settings.ini" "3" "Main" "List" "n"'
    'Edit INI File "C:\QivShellData" "settings.ini" "3" "Main" "List" "x"'
    'Edit INI File "C:\QivShellData" "settings.ini" "4" "Main" "List" "x"'
    # XML edits: an attribute changed after a numbered backup copy, and an
    # element added.
    'Edit XML File "C:\QivShellData\config.xml" "UTF-8" "0" "config\server" "" """name,new""" "1" "FALSE" "TRUE" "TRUE"'
    'Edit XML File "C:\QivShellData\config.xml" "UTF-8" "0" "config\feature" "on" "" "2" "FALSE" "TRUE" "FALSE"'
    # Local files: copied with their sub-folders, one under a new name,
    # and a copy moved on.
    'Copy/Move Local Files "C:\QivShellSource" "*.txt" "C:\QivShell\Copies" "" "TRUE" "|TRUE"'
    'Copy/Move Local Files "C:\QivShellSource" "a.txt" "C:\QivShell\Renamed" "renamed.txt" "TRUE" ""'
    'Copy/Move Local Files "C:\QivShellSource" "*.txt" "C:\QivShell\Staging" "" "TRUE" "|TRUE"'
    'Copy/Move Local Files "C:\QivShell\Staging" "*.txt" "C:\QivShell\Moved" "" "FALSE" "|TRUE"'
)
{
    cat <<'EOF'
title = Qiv Shell Setup
product code = {2B7D9F1A-3C5E-4A6B-9D8C-7E1F2A3B4C5D}
revision code = {8E6C4A2B-1D3F-4B5A-A7C9-0D2E4F6A8B1C}
version = 1.0
publisher = Qiv Tests
EOF
    maintained_script 'C:\QivShell' "${statements[@]}"
} >"$work/product.setup"
"$builder" --lang "$root/tools/demo/english.loc" --qivlib "$library" --res "$work/res" "$engine" "$work/product.setup" \
    "$work/out/setup.exe" >/dev/null
cp -r "$work/out" "$c/QivShellSetup"
setup='C:\QivShellSetup\setup.exe'
logs="$state/logs"
rm -rf "$logs" && mkdir -p "$logs"
log() { echo "/l=Z:${logs//\//\\}/$1.log"; }

run "$setup" /s REPAIR=TRUE "$(log warmup)" >/dev/null 2>&1 || fail "the warm-up run ended with $?"
python3 "$tool" snapshot "$state" "$state/snapshots/before"

# ---- install, with a window that counts the environment broadcasts ----
watched=$(run "$(winepath_of settingwatch)" "$setup" /s "$(log install)" 2>/dev/null | tr -d '\r') || true
grep -qx 'exit code 0' <<<"$watched" || fail "the install did not complete: $watched"
grep -qx 'environment broadcasts 5' <<<"$watched" || fail "not one broadcast for each of the 5 changes: $watched"

# The shortcut, as the shell link reads it back; the show command as the
# file's header holds it (Wine's link object reads every one back as 1).
link=$(run "$(winepath_of readlink)" 'C:\QivShell\Menu\Qiv Shell Tool.lnk' 2>/dev/null | tr -d '\r') || true
expected_link='target C:\windows\notepad.exe
arguments /p "a b.txt"
folder C:\windows\
description The Qiv shell tool
icon C:\windows\notepad.exe,2
file show 3'
[ "$(grep -v '^show ' <<<"$link")" = "$expected_link" ] || fail "the shortcut reads back as:"$'\n'"$link"

# The file type, in the machine's classes of the 32-bit view.
classes='HKLM\SOFTWARE\Classes'
for pair in ".qivsd|REG_SZ Qiv.ShellDoc" "Qiv.ShellDoc|REG_SZ Qiv Shell Document" \
    'Qiv.ShellDoc\DefaultIcon|REG_SZ C:\QivShell\app.exe,1' \
    'Qiv.ShellDoc\Shell\open\Command|REG_SZ "C:\QivShell\app.exe" %1' \
    'Qiv.ShellDoc\Shell\print\Command|REG_SZ "C:\QivShell\app.exe" /p'; do
    key=${pair%%|*} want=${pair#*|}
    got=$(reg_default "$classes\\$key" /reg:32)
    [ "$got" = "$want" ] || fail "$key holds \"$got\", not \"$want\""
done

# The environment values.
session='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
for check in "$session|QIV_SHELL_NEW|REG_SZ first" 'HKCU\Environment|QIV_SHELL_LIST|REG_SZ before;base;after' \
    'HKCU\Environment|QIV_SHELL_EXPAND|REG_EXPAND_SZ %SystemRoot%\qiv' 'HKCU\Environment|QIV_SHELL_ONCE|REG_SZ once'; do
    IFS='|' read -r key name want <<<"$check"
    got=$(reg_value "$key" "$name")
    [ "$got" = "$want" ] || fail "$name holds \"$got\", not \"$want\""
done

# The INI entries.
ini=$(tr -d '\r' <"$c/QivShellData/settings.ini")
for line in 'Keep=old' 'Name=Qiv' 'List=n, a, b, c'; do
    grep -qx "$line" <<<"$ini" || fail "settings.ini lacks \"$line\":"$'\n'"$ini"
done
! grep -q '^Temp=' <<<"$ini" || fail "settings.ini still holds the deleted key:"$'\n'"$ini"

# The copies and the moves, with their folder structure.
for pair in 'Copies/a.txt|alpha' 'Copies/sub/b.txt|beta' 'Copies/sub/deep/c.txt|gamma' 'Renamed/renamed.txt|alpha' \
    'Moved/a.txt|alpha' 'Moved/sub/b.txt|beta' 'Moved/sub/deep/c.txt|gamma'; do
    file=${pair%%|*} want=${pair#*|}
    [ "$(cat "$c/QivShell/$file" 2>/dev/null)" = "$want" ] || fail "C:\\QivShell\\$file is not the copy of its source"
done
[ ! -e "$c/QivShell/Copies/skip.log" ] || fail "a file outside the mask was copied"
left=$(find "$c/QivShell/Staging" -type f 2>/dev/null | wc -l)
[ "$left" -eq 0 ] || fail "the move left $left files in the staging folder"

# The XML edits, and the backup made before the first of them.
xml=$(tr -d '\r\n' <"$c/QivShellData/config.xml")
grep -q '<server name="new" */>' <<<"$xml" || fail "config.xml's server was not changed: $xml"
grep -q '<feature>on</feature>' <<<"$xml" || fail "config.xml has no new feature element: $xml"
cmp -s "$c/QivShellData/config.xml.backup. 0" "$state/config.xml.original" ||
    fail "config.xml.backup. 0 is not the file as it was before the edits"
[ ! -e "$c/QivShellData/config.xml.backup. 1" ] || fail "the second edit made a backup it was not asked for"

# ---- uninstall: the same setup, a maintenance run ----
rc=0
run "$setup" /s REMOVE=TRUE MODIFY=FALSE "$(log uninstall)" >/dev/null 2>&1 || rc=$?
[ $rc -eq 0 ] || fail "the uninstall ended with exit code $rc"
# "Edit XML File" acts at once and is not undone by the uninstall: its
# edit and its backup stay, and are put back by hand before the comparison
# so that anything else left over still shows.
grep -q '<feature>on</feature>' "$c/QivShellData/config.xml" || fail "the uninstall changed config.xml"
mv "$c/QivShellData/config.xml.backup. 0" "$c/QivShellData/config.xml"
python3 "$tool" snapshot "$state" "$state/snapshots/after"
left=$(python3 "$tool" compare "$state/snapshots/before" "$state/snapshots/after") ||
    fail "the uninstall left:"$'\n'"$left"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "shell setup: the shortcut, the file type, 5 environment changes, the INI entries and the copies came and went; the XML edits were made after a backup"
