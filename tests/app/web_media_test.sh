#!/bin/bash
# web_media_test.sh <wine state folder> <engine.exe> <qiv.lib> <setup_builder>
# Web-media setups made by the setup builder (--web: the archive
# disk1.7zip and its SHA-256 in the setup data) install their files from a
# download; tests/support/http_server.py serves the archives on 127.0.0.1
# and cuts the first GET of each at 60 %:
#   - mirrors: the first refuses connections, the second is cut (the
#     system's URL-moniker service, the engine's first road, answers
#     success for it; the engine sees the data end short of its size), the
#     third is whole;
#   - resume: the engine's own HTTP road (the URL-moniker service switched
#     off for the run): the cut file is continued from 2048 bytes before
#     its end on the next mirror;
#   - local: the archive lies beside the setup (its local copy) and is
#     used without any request to the server;
#   - changed: the archive on the server differs from its SHA-256 and is
#     refused: the run rolls back (a silent run answers no retry question
#     and ends with the exit code the run set, 0) and installs nothing.
# Each time the installed files equal the media byte for byte and the
# uninstall removes them. The setups lie outside the prefix's drive C:.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
state=${1:?wine state folder}
engine=${2:?engine}
library=${3:?qiv.lib}
builder=${4:?setup builder}
mkdir -p "$state"
state=$(cd "$state" && pwd)
if [ -z "${QIV_HTTP_PORT:-}" ]; then
    served="$state/served"
    rm -rf "$served" && mkdir -p "$served"
    exec "$root/tests/support/with_http_server.sh" "$served" --rule /mirrors/disk1.7zip=drop:0.6 \
        --rule /resume/disk1.7zip=drop:0.6 -- "$0" "$@"
fi
served="$state/served"
source "$root/tests/app/product_setup.sh"
prefix_session "$state" "$engine"
source "$root/tests/app/web_media_setup.sh"
work="$state/work"
web_media_files "$work"
base="http://127.0.0.1:$QIV_HTTP_PORT"
kinds=(mirrors resume local changed)
declare -A mirrors=(
    [mirrors]="http://127.0.0.1:1/disk1.7zip\$NEWLINE\$$base/mirrors/disk1.7zip\$NEWLINE\$$base/mirrors/disk1.7zip"
    [resume]="$base/resume/disk1.7zip\$NEWLINE\$$base/resume/disk1.7zip"
    [local]="$base/local/disk1.7zip"
    [changed]="$base/changed/disk1.7zip")
n=0
for kind in "${kinds[@]}"; do
    n=$((n + 1))
    mkdir -p "$work/$kind" "$served/$kind"
    web_media_description "{6C1E2A9B-4F3D-4B7A-8E21-5A9C3D7F1B6$n}" "${mirrors[$kind]}" >"$work/$kind/setup.txt"
    "$builder" --lang "$root/tools/demo/english.loc" --qivlib "$library" --res "$work/res" --web "$work/web" \
        "$engine" "$work/$kind/setup.txt" "$work/$kind/out/setup.exe" >/dev/null
    # The archive goes to the server only: a copy beside the setup would be
    # taken as its local copy.
    [ "$kind" = local ] || mv "$work/$kind/out/disk1.7zip" "$served/$kind/disk1.7zip"
done
# The changed setup's archive differs on the server by one byte.
printf 'X' | dd of="$served/changed/disk1.7zip" bs=1 seek=100 conv=notrunc 2>/dev/null
size=$(stat -c %s "$served/resume/disk1.7zip")

logs="$state/logs"
rm -rf "$logs" && mkdir -p "$logs"
install_and_remove() {
    local kind=$1 out
    out=$(run "$(winepath_of runexit)" "$(winpath "$work/$kind/out/setup.exe")" /s "/l=$(winpath "$logs/$kind.log")" \
        2>/dev/null | tr -d '\r')
    [ "$out" = "exit code 0" ] || fail "$kind: the install answered \"$out\""
    installed_equals_media "$kind"
    run "$(winepath_of runexit)" "$(winpath "$work/$kind/out/setup.exe")" /s REMOVE=TRUE >/dev/null 2>&1
    [ ! -e "$c/QivWeb" ] || fail "$kind: the uninstall left C:\\QivWeb"
}
requests() { grep -c "^$1 /$2/disk1.7zip $3 " "$QIV_HTTP_LOG" || true; }

install_and_remove mirrors
[ "$(requests GET mirrors '-')" = 2 ] || fail "mirrors: not one cut and one whole GET of the archive"

WINEDLLOVERRIDES="urlmon=d" install_and_remove resume
[ "$(requests HEAD resume '-')" -ge 1 ] || fail "resume: the HTTP road sent no HEAD"
cut=$(awk '$1 == "GET" && $2 == "/resume/disk1.7zip" && $3 == "-" {print $5; exit}' "$QIV_HTTP_LOG")
[ -n "$cut" ] && [ "$cut" -lt "$size" ] || fail "resume: the first GET was not cut"
[ "$(requests GET resume "bytes=$((cut - 2048))-")" = 1 ] ||
    fail "resume: no GET from byte $((cut - 2048)) (2048 before the cut at $cut)"

install_and_remove local
! grep -q " /local/" "$QIV_HTTP_LOG" || fail "local: the server was asked although a local copy lies beside the setup"

run "$(winepath_of runexit)" "$(winpath "$work/changed/out/setup.exe")" /s "/l=$(winpath "$logs/changed.log")" \
    >/dev/null 2>&1
[ "$(requests GET changed '-')" = 1 ] || fail "changed: the archive was not downloaded"
iconv -f UTF-16 -t UTF-8 "$logs/changed.log" | grep -q "<NATIVE ROLLBACK>" || fail "changed: no rollback"
[ ! -e "$c/QivWeb" ] || fail "changed: files of the refused archive were installed"

if [ "$failures" -ne 0 ]; then
    echo "server log:"; cat "$QIV_HTTP_LOG"
    echo "$failures checks failed"
    exit 1
fi
echo PASS
