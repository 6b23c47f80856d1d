#!/bin/bash
# demo.sh: builds the engine, builds the sample setup of tools/demo into
# build/windows/demo (the program, "qiv.lib" with the English language file
# appended, and setup.res carrying tools/demo/res), runs it silently under
# Wine with a log file, and prints the log and the run's full exit code.
# Ends with 0 when the setup ended with exit code 0 and wrote its log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
scripts/build.sh windows
win=build/windows
wine_dir=$win/wine
scripts/wine-prefix.sh start "$wine_dir"
trap 'scripts/wine-prefix.sh stop "$wine_dir"' EXIT

demo=$win/demo
rm -rf "$demo"
mkdir -p "$demo"
"$win/host-tools/setup_builder" --lang tools/demo/english.loc --qivlib "$win/qiv.lib" --res tools/demo/res \
    "$win/qivengine.exe" tools/demo/sample.setup "$demo/setup.exe"
echo "Built $demo: $(cd "$demo" && echo *)"

# Windows paths of the program and the log (the prefix maps / to Z:).
windows_path() { scripts/wine-run.sh "$wine_dir" winepath -w "$root/$1" | tr -d '\r'; }
program=$(windows_path "$demo/setup.exe")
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

if [ "$code" = 0 ] && [ "$first_line" = "<Quillantrove>" ]; then
    echo "demo: the setup ran and ended with exit code 0"
else
    echo "demo: the setup ended with exit code ${code:-unknown}" \
        "and a log that $( [ -n "$first_line" ] && echo "starts with \"$first_line\"" || echo "is missing")" >&2
    exit 1
fi
