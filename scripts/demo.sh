#!/bin/bash
# demo.sh: builds the engine and runs the demo setup under Wine, printing
# the run's full exit code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
scripts/build.sh windows
wine_dir=build/windows/wine
scripts/wine-prefix.sh start "$wine_dir"
trap 'scripts/wine-prefix.sh stop "$wine_dir"' EXIT
engine=build/windows/qivengine.exe
echo "Running $engine without setup data (it must refuse with exit code 13):"
scripts/wine-run.sh "$wine_dir" build/windows/runexit.exe "$engine"
