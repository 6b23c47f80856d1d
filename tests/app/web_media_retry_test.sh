#!/bin/bash
# web_media_retry_test.sh <wine state folder> <engine.exe> <qiv.lib> <setup_builder>
# Web-media setups whose download fails, run silently and with the retry
# questions answered by real mouse clicks (tools/win/answerclick.exe under
# the test display); tests/support/http_server.py serves the archives on
# 127.0.0.1:
#   - signed: the setup asks for the signer "Qiv Media Signer" and carries
#     no checksum; its archive is a program stub with the 7z archive behind
#     it, signed by that signer (openssl and osslsigncode): it installs;
#   - wrong signer: the served archive is signed by "Qiv Other Signer".
#     Silent: refused, the run rolls back (ABORTONERROR is on) and ends
#     with exit code 0. With the questions: "Retry Download?" (resume or a
#     new copy) is answered "new copy" after the right archive was put on
#     the server, and the setup installs;
#   - missing: the server answers 404; the script turns ABORTONERROR off,
#     so the failure sets ABORTEDONERROR and the run goes on: the script
#     sees it and ends with its own exit code 9 before "Apply Changes";
#     no file is installed (the statement that went on without its media
#     made only its folders). With the questions: on the system's
#     URL-moniker road the resume question is cancelled, on the engine's
#     own HTTP road (the moniker service switched off) the proxy question
#     is answered No; each time the error box follows;
#   - unvouched: no signer, no checksum, plain http: the download is
#     refused with its message and nothing is installed.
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
    exec "$root/tests/support/with_http_server.sh" "$served" -- "$0" "$@"
fi
served="$state/served"
source "$root/tests/app/product_setup.sh"
prefix_session "$state" "$engine"
source "$root/tests/app/web_media_setup.sh"
work="$state/work"
web_media_files "$work"
base="http://127.0.0.1:$QIV_HTTP_PORT"
stub="$(dirname "$engine")/runexit.exe"

# sign <cn> <in> <out>: <in> signed by a fresh self-signed certificate
# for <cn>; the key is removed again.
keys="$state/keys"
sign() {
    rm -rf "$keys" && mkdir -p "$keys"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" -addext "extendedKeyUsage=codeSigning" \
        -keyout "$keys/key.pem" -out "$keys/cert.pem" 2>/dev/null
    osslsigncode sign -certs "$keys/cert.pem" -key "$keys/key.pem" -h sha256 -n "Qiv web media" \
        -in "$2" -out "$3" >/dev/null
    rm -rf "$keys"
}

# build <kind> <product code digit> <builder options> -- [statement...]
build() {
    local kind=$1 n=$2 options=()
    shift 2
    while [ "$1" != -- ]; do options+=("$1"); shift; done
    shift
    mkdir -p "$work/$kind" "$served/$kind"
    web_media_description "{6C1E2A9B-4F3D-4B7A-8E21-5A9C3D7F1C6$n}" "$base/$kind/disk1.7zip" "$@" \
        >"$work/$kind/setup.txt"
    "$builder" --lang "$root/tools/demo/english.loc" --qivlib "$library" --res "$work/res" --web "$work/web" \
        "${options[@]}" "$engine" "$work/$kind/setup.txt" "$work/$kind/out/setup.exe" >/dev/null
    # Nothing beside the setup: a copy there would be taken as its local copy.
    mv "$work/$kind/out/disk1.7zip" "$work/$kind/disk1.7zip"
}
signed_options=(--web-signer "Qiv Media Signer" --web-stub "$stub" --web-unvouched)
build signed 1 "${signed_options[@]}" --
sign "Qiv Media Signer" "$work/signed/disk1.7zip" "$served/signed/disk1.7zip"
build wrong 2 "${signed_options[@]}" --
sign "Qiv Other Signer" "$work/wrong/disk1.7zip" "$served/wrong/disk1.7zip"
sign "Qiv Media Signer" "$work/wrong/disk1.7zip" "$work/wrong/right.7zip"
build missing 3 -- 'Set Variable "ABORTONERROR" "FALSE"' -- 'If "ABORTEDONERROR" "0" "TRUE" ""' \
    '  Terminate with Exit Code "9"' 'End'
build unvouched 4 --web-unvouched --
mv "$work/unvouched/disk1.7zip" "$served/unvouched/disk1.7zip"

logs="$state/logs"
rm -rf "$logs" && mkdir -p "$logs"
setup_of() { winpath "$work/$1/out/setup.exe"; }
silent() { run "$(winepath_of runexit)" "$(setup_of "$1")" /s "/l=$(winpath "$logs/$1.log")" 2>/dev/null | tr -d '\r'; }
# answered <kind> <step>...: the setup run with its windows answered.
answered() {
    local kind=$1
    shift
    run "$(winepath_of answerclick)" "$@" -- "$(setup_of "$kind")" "/l=$(winpath "$logs/$kind-answered.log")" \
        2>&1 | tr -d '\r'
}
remove() {
    run "$(winepath_of runexit)" "$(setup_of "$1")" /s REMOVE=TRUE >/dev/null 2>&1
    [ ! -e "$c/QivWeb" ] || fail "$1: the uninstall left C:\\QivWeb"
}
# No file below C:\QivWeb (a statement that went on without its media may
# have made the folders).
no_files_installed() { [ -z "$(find "$c/QivWeb" -type f 2>/dev/null)" ]; }
rolled_back() { iconv -f UTF-16 -t UTF-8 "$logs/$1.log" | grep -q "<NATIVE ROLLBACK>"; }
requests() { grep -c "^GET /$1/disk1.7zip " "$QIV_HTTP_LOG" || true; }

# ---- signed ----
out=$(silent signed) || true
[ "$out" = "exit code 0" ] || fail "signed: the install answered \"$out\""
installed_equals_media signed
remove signed

# ---- wrong signer ----
out=$(silent wrong) || true
[ "$out" = "exit code 0" ] || fail "wrong signer, silent: the run answered \"$out\""
rolled_back wrong || fail "wrong signer, silent: no rollback"
[ ! -e "$c/QivWeb" ] || fail "wrong signer, silent: files of the refused archive were installed"
before=$(requests wrong)
out=$(answered wrong "move:$(winpath "$work/wrong/right.7zip")>$(winpath "$served/wrong/disk1.7zip")" \
    "Retry Download?=Download a new copy of the data instead?+OK") || true
echo "$out" | sed 's/^/wrong signer: /'
grep -q '^window "Retry Download?":.*"Download a &new copy of the data instead?"' <<<"$out" ||
    fail "wrong signer: no resume question"
grep -q '^exit code 0$' <<<"$out" || fail "wrong signer: the answered run did not end with exit code 0"
[ "$(($(requests wrong) - before))" = 2 ] || fail "wrong signer: not two downloads around the question"
installed_equals_media "wrong signer"
remove wrong

# ---- missing ----
out=$(silent missing) || true
[ "$out" = "exit code 9" ] || fail "missing, silent: the run answered \"$out\""
no_files_installed || fail "missing, silent: files were installed"
download_failed="Unable to download installation data from the web"
out=$(answered missing "Retry Download?=Cancel" "Qiv Web Media*=OK") || true
echo "$out" | sed 's/^/missing, moniker road: /'
grep -q '^window "Retry Download?":.*"Try to &resume the broken download?"' <<<"$out" ||
    fail "missing, moniker road: no resume question"
grep -q "^window \"Qiv Web Media.*\":.* \"$download_failed\"" <<<"$out" || fail "missing, moniker road: no error box"
grep -q '^exit code 9$' <<<"$out" || fail "missing, moniker road: not exit code 9"
out=$(WINEDLLOVERRIDES="urlmon=d" answered missing "Retry Download?=No" "Qiv Web Media*=OK") || true
echo "$out" | sed 's/^/missing, HTTP road: /'
grep -q '^window "Retry Download?":.*"&Yes" "&No"' <<<"$out" || fail "missing, HTTP road: no proxy question"
grep -q "^window \"Qiv Web Media.*\":.* \"$download_failed\"" <<<"$out" || fail "missing, HTTP road: no error box"
grep -q '^exit code 9$' <<<"$out" || fail "missing, HTTP road: not exit code 9"
no_files_installed || fail "missing: files were installed"

# ---- unvouched ----
out=$(answered unvouched "Qiv Web Media*=OK") || true
echo "$out" | sed 's/^/unvouched: /'
grep -q '^window "Qiv Web Media.*":.* "The installation data downloaded from the web could not be verified' <<<"$out" ||
    fail "unvouched: no refusal box"
grep -q '^exit code 0$' <<<"$out" || fail "unvouched: not exit code 0"
[ "$(requests unvouched)" -ge 1 ] || fail "unvouched: the archive was not downloaded"
no_files_installed || fail "unvouched: files of the refused archive were installed"

if [ "$failures" -ne 0 ]; then
    echo "server log:"; cat "$QIV_HTTP_LOG"
    echo "$failures checks failed"
    exit 1
fi
echo PASS
