#!/bin/bash
# demo.sh [--wizard]: builds the engine and the sample setup of tools/demo
# into build/windows/demo (the program, "qiv.lib" with the English language
# file appended, setup.res carrying tools/demo/res and the wizard pages of
# tools/demo/pages compiled by form_compile, and the media folder "data"
# with the product of tools/demo/product), starts a fresh Wine prefix and:
#   (default)  installs the product silently and prints what the install
#              put into the prefix: the files of the product's folder with
#              their sizes, its registry values and its Add/Remove Programs
#              entry (the entry's values and `wine uninstaller --list`);
#              then runs the entry's uninstall command silently and prints
#              that nothing of it remains. Each run's log is printed too.
#              Ends with 0 only when the install ended with exit code 0 and
#              put every file, both values and the entry in place, and the
#              uninstall ended with exit code 0 and took the folder, the
#              key, the entry and the setup's cached copy away.
#   --wizard   shows the wizard on the prefix's Xvfb display and saves a
#              picture of each page as build/windows/demo/pages/<n>-<caption>.png
#              (page_shots.exe presses each page's default button, so the
#              product is installed), then prints the product's files.
#              Ends with 0 when the setup ended with exit code 0 after at
#              least one page.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=silent
case ${1:-} in
"") ;;
--wizard) mode=wizard ;;
*) echo "usage: scripts/demo.sh [--wizard]" >&2; exit 2 ;;
esac
scripts/install-deps.sh
scripts/build.sh windows
win=build/windows
wine_dir=$win/wine
scripts/wine-prefix.sh start "$wine_dir"
trap 'scripts/wine-prefix.sh stop "$wine_dir"' EXIT

demo=$win/demo
product=tools/demo/product
rm -rf "$demo"
mkdir -p "$demo/res"
cp -r tools/demo/res/. "$demo/res/"
for page in tools/demo/pages/*.txt; do
    "$win/host-tools/form_compile" "$page" "$demo/res/$(basename "$page" .txt).dfm"
done
"$win/host-tools/setup_builder" --lang tools/demo/english.loc --qivlib "$win/qiv.lib" --res "$demo/res" \
    --data "$product" "$win/qivengine.exe" tools/demo/sample.setup "$demo/setup.exe"
echo "Built $demo: $(cd "$demo" && echo *)"

run() { scripts/wine-run.sh "$wine_dir" "$@"; }
# Windows paths of the program and the logs (the prefix maps / to Z:).
windows_path() { run winepath -w "$root/$1" | tr -d '\r'; }
# The Unix path of a Windows path on the prefix's drive C:.
unix_path() { echo "$root/$wine_dir/pfx/drive_c/$(sed 's|^[Cc]:\\||; s|\\|/|g' <<<"$1")"; }
program=$(windows_path "$demo/setup.exe")
# The product as the sample setup names it. The engine is a 32-bit program,
# so its HKLM\Software keys are those of the 32-bit registry view.
title='Demo Product'
product_folder='C:\Program Files\Demo Publisher\Demo Product'
product_key='HKLM\Software\Demo Publisher\Demo Product'
entry_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$title"

# ---- what the product left in the prefix ----
# The files of a folder of the prefix (a Windows path), with their sizes.
print_files() {
    local dir
    dir=$(unix_path "$1")
    echo "Files in $1:"
    if [ -d "$dir" ]; then
        (cd "$dir" && find . -type f -printf '    %P (%s bytes)\n' | sort)
    else
        echo "    (no such folder)"
    fi
}
# The values of a registry key (32-bit view) and its subkeys, as reg.exe
# lists them.
print_registry() {
    echo "Registry values of $1:"
    local listing
    if listing=$(run reg query "$1" /s /reg:32 2>/dev/null | tr -d '\r'); then
        sed '/^$/d; s/^/    /' <<<"$listing"
    else
        echo "    (no such key)"
    fi
}
# One registry value's data (32-bit view); fails when the value is missing.
registry_value() {
    run reg query "$1" /v "$2" /reg:32 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p" | grep .
}
# The Add/Remove Programs entries of the prefix.
programs() { run uninstaller --list 2>/dev/null | tr -d '\r'; }
print_programs() {
    echo "Add/Remove Programs (wine uninstaller --list):"
    local listing
    listing=$(programs)
    if [ -n "$listing" ]; then sed 's/^/    /' <<<"$listing"; else echo "    (no entry)"; fi
}
print_product() {
    print_files "$product_folder"
    print_registry "$product_key"
    echo "Add/Remove Programs entry:"
    print_registry "$entry_key" | sed 1d
    print_programs
}

if [ "$mode" = wizard ]; then
    pages=$demo/pages
    mkdir -p "$pages"
    echo "Showing the wizard of $program on the display $(cat "$wine_dir/display")"
    result=$(run "$win/page_shots.exe" "$(windows_path "$pages")" "$program" | tr -d '\r') || {
        echo "demo: the wizard could not be shown: $result" >&2
        exit 1
    }
    printf '%s\n' "$result"
    shots=0
    for bmp in "$pages"/*.bmp; do
        [ -f "$bmp" ] || continue
        python3 tests/ui/fixtures/pages/bmp_to_png.py "$bmp" "${bmp%.bmp}.png" && rm "$bmp"
        echo "Saved ${bmp%.bmp}.png"
        shots=$((shots + 1))
    done
    print_files "$product_folder"
    code=$(sed -n 's/^exit code \(-\{0,1\}[0-9]*\)$/\1/p' <<<"$result" | tail -n 1)
    if [ "$code" = 0 ] && [ $shots -gt 0 ]; then
        echo "demo: the wizard showed $shots pages and ended with exit code 0"
    else
        echo "demo: the wizard ended with exit code ${code:-unknown} after $shots pages" >&2
        exit 1
    fi
    exit 0
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run_setup <name> <program> [arguments...]: runs a setup silently with the
# log build/windows/demo/<name>.log, prints the log and the run's full exit
# code, and leaves that code in $code (empty when it could not be read).
run_setup() {
    local name=$1 setup=$2
    shift 2
    local log=$demo/$name.log result
    local arguments=("$@" /s "/l=$(windows_path "$log")")
    echo "Running $setup ${arguments[*]}"
    # runexit prints the full 32-bit exit code, which a shell would cut to 8 bits.
    result=$(run "$win/runexit.exe" "$setup" "${arguments[@]}" | tr -d '\r') || {
        echo "demo: the setup could not be started: $result" >&2
        exit 1
    }
    code=$(sed -n 's/^exit code \(-\{0,1\}[0-9]*\).*/\1/p' <<<"$result" | tail -n 1)
    echo "---- $log ----"
    if [ -f "$log" ]; then
        iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r'
    else
        echo "(no log written)"
    fi
    echo "----"
    echo "$result"
}

# ---- install ----
echo "==== install ===="
run_setup install "$program"
[ "$code" = 0 ] || fail "the install ended with exit code ${code:-unknown}"
echo "==== what the install put into the prefix ===="
print_product
installed=$(unix_path "$product_folder")
files=0
while IFS= read -r file; do
    files=$((files + 1))
    cmp -s "$product/$file" "$installed/$file" || fail "$file was not installed as the media hold it"
done < <(cd "$product" && find . -type f -printf '%P\n' | sort)
[ "$(registry_value "$product_key" InstallDir)" = "$product_folder" ] || fail "no InstallDir value naming the folder"
[ "$(registry_value "$product_key" Version)" = 1.0.0 ] || fail "no Version value 1.0.0"
grep -q "$title" <<<"$(programs)" || fail "Add/Remove Programs does not list $title"
uninstall=$(registry_value "$entry_key" UninstallString) || fail "the entry has no UninstallString"

# ---- uninstall: the entry's command, as Add/Remove Programs runs it ----
echo "==== uninstall ===="
# The command is the cached copy's path in double quotes, then its switches.
cached=$(sed -n 's/^"\([^"]*\)".*/\1/p' <<<"$uninstall")
read -r -a switches <<<"$(sed 's/^"[^"]*"//' <<<"$uninstall")"
if [ -n "$cached" ]; then
    echo "The entry's uninstall command: $uninstall"
    run_setup uninstall "$cached" "${switches[@]}"
    [ "$code" = 0 ] || fail "the uninstall ended with exit code ${code:-unknown}"
else
    fail "the uninstall command \"$uninstall\" names no program"
fi
echo "==== what the uninstall left ===="
print_product
cache_folder=${cached%\\*}
echo "The setup's cached copy ${cache_folder:-(none)}: $( [ -d "$(unix_path "$cache_folder")" ] && echo "still there" || echo "gone")"
[ ! -e "$installed" ] || fail "the product's folder is still there"
run reg query "$product_key" /reg:32 >/dev/null 2>&1 && fail "the product's registry key is still there"
run reg query "$entry_key" /reg:32 >/dev/null 2>&1 && fail "the Add/Remove Programs entry is still there"
grep -q "$title" <<<"$(programs)" && fail "Add/Remove Programs still lists $title"
[ -z "$cache_folder" ] || [ ! -e "$(unix_path "$cache_folder")" ] || fail "the setup's cached copy is still there"

if [ $failures -ne 0 ]; then
    echo "demo: $failures check(s) failed" >&2
    exit 1
fi
echo "demo: installed $files files, 2 registry values and the Add/Remove Programs entry of $title;" \
    "the uninstall took all of them away"
