#!/bin/bash
# demo.sh [--wizard]: builds the engine and the sample setup of tools/demo
# into build/windows/demo (the program, "qiv.lib" with the English language
# file appended, and setup.res carrying tools/demo/res and the wizard pages
# of tools/demo/pages compiled by form_compile), then under Wine:
#   (default)  runs it silently with a log file, prints the log and the
#              run's full exit code, and what the product left in the
#              prefix: the files of its folder, its registry values and
#              the Add/Remove Programs entries (`wine uninstaller --list`).
#              Ends with 0 when the setup ended with exit code 0 and wrote
#              its log.
#   --wizard   shows the wizard on the prefix's Xvfb display and saves a
#              picture of each page as build/windows/demo/pages/<n>-<caption>.png
#              (page_shots.exe presses each page's default button). Ends
#              with 0 when the setup ended with exit code 0 after at least
#              one page.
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
rm -rf "$demo"
mkdir -p "$demo/res"
cp -r tools/demo/res/. "$demo/res/"
for page in tools/demo/pages/*.txt; do
    "$win/host-tools/form_compile" "$page" "$demo/res/$(basename "$page" .txt).dfm"
done
"$win/host-tools/setup_builder" --lang tools/demo/english.loc --qivlib "$win/qiv.lib" --res "$demo/res" \
    "$win/qivengine.exe" tools/demo/sample.setup "$demo/setup.exe"
echo "Built $demo: $(cd "$demo" && echo *)"

# Windows paths of the program and the log (the prefix maps / to Z:).
windows_path() { scripts/wine-run.sh "$wine_dir" winepath -w "$root/$1" | tr -d '\r'; }
program=$(windows_path "$demo/setup.exe")
# The product's folder and registry key as the sample setup names them.
product_folder='C:\Program Files\Demo Publisher\Demo Setup'
product_key='HKLM\Software\Demo Publisher\Demo Setup'

# ---- what the product left in the prefix ----
# The files of a folder of the prefix (a Windows path), with their sizes.
print_files() {
    local dir="$root/$wine_dir/pfx/drive_c/$(sed 's|^[Cc]:\\||; s|\\|/|g' <<<"$1")"
    echo "Files in $1:"
    if [ -d "$dir" ]; then
        (cd "$dir" && find . -type f -printf '    %P (%s bytes)\n' | sort)
    else
        echo "    (no such folder)"
    fi
}
# The values of a registry key and its subkeys, as reg.exe lists them.
print_registry() {
    echo "Registry values of $1:"
    local listing
    if listing=$(scripts/wine-run.sh "$wine_dir" reg query "$1" /s 2>/dev/null | tr -d '\r'); then
        sed '/^$/d; s/^/    /' <<<"$listing"
    else
        echo "    (no such key)"
    fi
}
# The Add/Remove Programs entries of the prefix.
print_programs() {
    echo "Add/Remove Programs:"
    local listing
    listing=$(scripts/wine-run.sh "$wine_dir" uninstaller --list | tr -d '\r')
    if [ -n "$listing" ]; then sed 's/^/    /' <<<"$listing"; else echo "    (no entry)"; fi
}
print_product() {
    print_files "$product_folder"
    print_registry "$product_key"
    print_programs
}

if [ "$mode" = wizard ]; then
    pages=$demo/pages
    mkdir -p "$pages"
    echo "Showing the wizard of $program on the display $(cat "$wine_dir/display")"
    result=$(scripts/wine-run.sh "$wine_dir" "$win/page_shots.exe" "$(windows_path "$pages")" "$program" | tr -d '\r') || {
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
    code=$(sed -n 's/^exit code \(-\{0,1\}[0-9]*\)$/\1/p' <<<"$result" | tail -n 1)
    if [ "$code" = 0 ] && [ $shots -gt 0 ]; then
        echo "demo: the wizard showed $shots pages and ended with exit code 0"
    else
        echo "demo: the wizard ended with exit code ${code:-unknown} after $shots pages" >&2
        exit 1
    fi
    exit 0
fi

log=$demo/setup.log
log_windows=$(windows_path "$log")
echo "Running $program /s /l=$log_windows"
# runexit prints the full 32-bit exit code, which a shell would cut to 8 bits.
result=$(scripts/wine-run.sh "$wine_dir" "$win/runexit.exe" "$program" /s "/l=$log_windows") || {
    echo "demo: the setup could not be started: $result" >&2
    exit 1
}
code=$(sed -n 's/^exit code \(-\{0,1\}[0-9]*\).*/\1/p' <<<"$result" | tail -n 1)

echo "---- $log ----"
first_line=
if [ -f "$log" ]; then
    text=$(iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r')
    printf '%s\n' "$text"
    first_line=$(head -n 1 <<<"$text")
else
    echo "(no log written)"
fi
echo "----"
echo "$result"
echo "---- what the product left in the prefix ----"
print_product
echo "----"

if [ "$code" = 0 ] && [ "$first_line" = "<Quillantrove>" ]; then
    echo "demo: the setup ran and ended with exit code 0"
else
    echo "demo: the setup ended with exit code ${code:-unknown}" \
        "and a log that $( [ -n "$first_line" ] && echo "starts with \"$first_line\"" || echo "is missing")" >&2
    exit 1
fi
