#!/bin/bash
# wine-prefix.sh start|stop <dir>
# start: makes <dir>/pfx a fresh copy of a template prefix (created once,
# which takes 15-20 s), starts one persistent wineserver for it, warms it
# with its output detached (so that Wine's background services never hold
# the test runner's pipes) and starts an Xvfb display for GUI tests.
# stop: ends the wineserver and the display.
set -euo pipefail
cmd=${1:?start or stop}
dir=${2:?wine state folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
export WINEDEBUG=-all

start_display() {
    # Xvfb picks a free display number itself and writes it when it is
    # ready: prefixes started side by side never share (and later stop)
    # one display.
    rm -f "$dir/display" "$dir/display.n"
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        </dev/null >/dev/null 2>&1 3>"$dir/display.n" &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 100); do
        if [ -s "$dir/display.n" ] && grep -q '^[0-9][0-9]*$' "$dir/display.n"; then
            echo ":$(cat "$dir/display.n")" >"$dir/display"
            return 0
        fi
        sleep 0.1
    done
    echo "wine-prefix: Xvfb did not start" >&2
    return 1
}

case $cmd in
start)
    "$0" stop "$dir" || true
    # The template is made again when the Wine installation changed (a
    # prefix made without wine64 is a 32-bit prefix without WOW64).
    stamp="$(wine --version 2>/dev/null) $(command -v wine64 || echo no-wine64)"
    if [ ! -f "$dir/template/.ready" ] || [ "$(cat "$dir/template/.ready")" != "$stamp" ]; then
        rm -rf "$dir/template"
        WINEPREFIX="$dir/template" wineboot -i </dev/null >/dev/null 2>&1
        WINEPREFIX="$dir/template" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f \
            </dev/null >/dev/null 2>&1
        WINEPREFIX="$dir/template" wineserver -w
        echo "$stamp" >"$dir/template/.ready"
    fi
    rm -rf "$dir/pfx"
    cp -a "$dir/template" "$dir/pfx"
    start_display
    export DISPLAY=$(cat "$dir/display")
    WINEPREFIX="$dir/pfx" setsid wineserver -p </dev/null >/dev/null 2>&1
    WINEPREFIX="$dir/pfx" setsid wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
stop)
    if [ -d "$dir/pfx" ]; then WINEPREFIX="$dir/pfx" wineserver -k 2>/dev/null || true; fi
    if [ -f "$dir/xvfb.pid" ]; then kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true; rm -f "$dir/xvfb.pid"; fi
    ;;
*)
    echo "usage: wine-prefix.sh start|stop <dir>" >&2
    exit 2
    ;;
esac
