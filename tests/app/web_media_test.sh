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
work="$state/work"
rm -rf "$work" && mkdir -p "$work/web/disk1/files/sub" "$work/res"
python3 "$root/tools/make_file_sets.py" small "$work/web/disk1/files/sub" 3 >/dev/null
head -c 3000000 /dev/urandom >"$work/web/disk1/files/big.bin"
printf 'resources\n' >"$work/res/readme.txt"
z=$(cd "$work/web/disk1" && find files -type f | sort)

# describe <product code> <url>: the description of a setup whose one
# "Install Files" takes every file of disk1 from the web media archive.
describe() {
    echo "title = Qiv Web Media"
    echo "product code = $1"
    echo "media kind = 2"
    local f
    while read -r f; do
        local win=${f//\//\\} folder target
        folder=$(dirname "$f")
        target=${folder#files}
        target=${target#/}
        echo "media file \"disk1\" \"$win\" \"${folder//\//\\}\\\""
        echo "native file \"FILES\" \"$win\" \"${target//\//\\}\""
    done <<<"$z"
    cat <<EOT
> Set Variable "NATIVE_ENGINE" "TRUE"
> Set Variable "ALLUSERS" "TRUE"
> Set Variable "TARGETDIR" "C:\QivWeb"
> If "REMOVE" "0" "TRUE" ""
>   Apply Changes "" "RESULT" "FALSE" "TRUE"
> Else
>   Web Media Block "disk1" "$2"
>   [header=FILES] [media=disk1\] Install Files "" "" "\$TARGETDIR\$" "FALSE" "FALSE" "FALSE" "FALSE" "" "FALSE" "FALSE" "FALSE" "FALSE"
>   Apply Changes "" "RESULT" "TRUE" "FALSE"
> End
> If "RESULT" "0" "COMPLETE" ""
>   Terminate Install
> End
> Terminate with Exit Code "7"
EOT
}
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
    describe "{6C1E2A9B-4F3D-4B7A-8E21-5A9C3D7F1B6$n}" "${mirrors[$kind]}" >"$work/$kind/setup.txt"
    "$builder" --lang "$root/tools/demo/english.loc" --qivlib "$library" --res "$work/res" --web "$work/web" \
        "$engine" "$work/$kind/setup.txt" "$work/$kind/out/setup.exe" >/dev/null
    # The archive goes to the server only: a copy beside the setup would be
    # taken as its local copy.
    [ "$kind" = local ] || mv "$work/$kind/out/disk1.7zip" "$served/$kind/disk1.7zip"
done
# The changed setup's archive differs on the server by one byte.
printf 'X' | dd of="$served/changed/disk1.7zip" bs=1 seek=100 conv=notrunc 2>/dev/null
size=$(stat -c %s "$served/resume/disk1.7zip")

winpath() { echo "Z:${1//\//\\}"; }
logs="$state/logs"
rm -rf "$logs" && mkdir -p "$logs"
installed_equals_media() {
    local f
    while read -r f; do
        cmp -s "$work/web/disk1/$f" "$c/QivWeb/${f#files/}" || { fail "$1: installed ${f#files/} differs"; return; }
    done <<<"$z"
}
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
