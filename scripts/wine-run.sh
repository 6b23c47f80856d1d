#!/bin/bash
# wine-run.sh <wine state folder> <program> [arguments...]
# Runs a Windows program in the prefix that wine-prefix.sh started.
set -euo pipefail
dir=$(cd "${1:?wine state folder}" && pwd)
shift
export WINEPREFIX="$dir/pfx" WINEDEBUG=-all
if [ -f "$dir/display" ]; then export DISPLAY=$(cat "$dir/display"); fi
exec wine "$@" </dev/null
