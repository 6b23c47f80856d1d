#!/bin/bash
# msi_package_edit_test.sh <wine state folder> <engines_win_tests.exe> <work folder>
# Makes a package with wixl, lets the Windows test program's RunStep
# install and remove it with the user interface handlers in place and its
# EditStep edit a copy through the real msi.dll, and reads the result back
# with msiinfo:
# properties stored with "$QUOTE$", the new product and package codes, the
# x64 template, word count 8, new component codes and the 64-bit bits,
# MsiHiddenProperties.
set -euo pipefail
wine_dir=${1:?wine state folder}
program=${2:?test program}
work=${3:?work folder}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
"$here/fixtures/make-edit-package.sh" "$work/original"
cp "$work/original/edit.msi" "$work/edit.msi"

guid() { echo "{$(tr a-f A-F </proc/sys/kernel/random/uuid)}"; }
product=$(guid)
package=$(guid)
winpath="Z:${work//\//\\}\\edit.msi"
QIV_MSI_EDIT_PACKAGE=$winpath QIV_MSI_NEW_PRODUCT=$product QIV_MSI_NEW_PACKAGE=$package \
    "$here/../../../scripts/wine-run.sh" "$wine_dir" "$program" --gtest_filter=MsiPackageWin.EditStep \
    >"$work/edit.log" 2>&1 || { cat "$work/edit.log"; echo "FAIL: the edit step failed"; exit 1; }
grep -q '\[  PASSED  \] 1 test' "$work/edit.log" || { cat "$work/edit.log"; echo "FAIL: the edit step did not run"; exit 1; }

# The unedited package, installed and removed with the call table's
# handlers in place.
run_code=$(sed -n 's/^Revision number (UUID): //p' <(msiinfo suminfo "$work/original/edit.msi"))
QIV_MSI_RUN_PACKAGE="Z:${work//\//\\}\\original\\edit.msi" QIV_MSI_RUN_PACKAGE_CODE=$run_code \
    "$here/../../../scripts/wine-run.sh" "$wine_dir" "$program" --gtest_filter=MsiPackageWin.RunStep \
    >"$work/run.log" 2>&1 || { cat "$work/run.log"; echo "FAIL: the run step failed"; exit 1; }
grep -q '\[  PASSED  \] 1 test' "$work/run.log" || { cat "$work/run.log"; echo "FAIL: the run step did not run"; exit 1; }

faults=0
expect() {  # <what> <expected> <actual>
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected '$2', found '$3'"
        faults=$((faults + 1))
    fi
}
tab=$'\t'
msiinfo export "$work/edit.msi" Property >"$work/property.idt"
property() { awk -F'\t' -v n="$1" 'NR > 3 && $1 == n { print $2 }' "$work/property.idt" | tr -d '\r'; }
expect "Quoted" 'it$QUOTE$s $QUOTE$quoted$QUOTE$' "$(property Quoted)"
expect "Existing" "new" "$(property Existing)"
expect "ProductCode" "$product" "$(property ProductCode)"
expect "MsiHiddenProperties" "AdminPassword;Token" "$(property MsiHiddenProperties)"
expect "AdminPassword" "s3cret" "$(property AdminPassword)"
expect "UpgradeCode kept" "{6D3C1F4B-2E5A-4B9C-8D7F-8A2B3C4D5E6F}" "$(property UpgradeCode)"

msiinfo suminfo "$work/edit.msi" >"$work/suminfo.txt"
suminfo() { sed -n "s/^$1: //p" "$work/suminfo.txt" | tr -d '\r'; }
expect "template" "x64;1033" "$(suminfo Template)"
expect "package code" "$package" "$(suminfo 'Revision number (UUID)')"
expect "word count" "8 (8)" "$(suminfo Source)"

msiinfo export "$work/original/edit.msi" Component >"$work/component-before.idt"
msiinfo export "$work/edit.msi" Component >"$work/component.idt"
component() {  # <file> <component> <column>
    awk -F'\t' -v n="$2" -v c="$3" 'NR > 3 && $1 == n { print $c }' "$1" | tr -d '\r'
}
for name in Plain Marked; do
    before=$(component "$work/component-before.idt" $name 2)
    after=$(component "$work/component.idt" $name 2)
    if [ -z "$after" ] || [ "$before" = "$after" ]; then
        echo "FAIL: component $name kept its code $before"
        faults=$((faults + 1))
    fi
    [[ $after =~ ^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$ ]] || {
        echo "FAIL: component $name code '$after' is no upper-case braced GUID"
        faults=$((faults + 1))
    }
done
expect "Plain attributes (64-bit set)" "256" "$(component "$work/component.idt" Plain 4)"
expect "Marked attributes (mark and 64-bit cleared)" "4" "$(component "$work/component.idt" Marked 4)"

if [ $faults -ne 0 ]; then exit 1; fi
echo "package edits read back as expected"
