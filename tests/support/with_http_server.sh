#!/bin/bash
# with_http_server.sh <root folder> [--rule <path>=<action>]... -- <command> [arguments...]
# Runs <command> while tests/support/http_server.py serves <root folder> on
# 127.0.0.1; the command sees the port in QIV_HTTP_PORT and the server's
# request log (one line a request) in QIV_HTTP_LOG, a Unix path, which
# Wine programs read as Z:<path>. Ends with the command's exit code.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${1:?root folder}
shift
rules=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    [ "$1" = --rule ] || { echo "with_http_server.sh: unexpected $1" >&2; exit 2; }
    rules+=(--rule "$2")
    shift 2
done
[ "${1:-}" = "--" ] || { echo "with_http_server.sh: -- <command> missing" >&2; exit 2; }
shift
state=$(mktemp -d)
python3 "$here/http_server.py" --root "$root" --port-file "$state/port" --log "$state/log" "${rules[@]}" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$state"' EXIT
for _ in $(seq 1 100); do [ -f "$state/port" ] && break; sleep 0.05; done
[ -f "$state/port" ] || { echo "with_http_server.sh: the server did not start" >&2; exit 1; }
touch "$state/log"
export QIV_HTTP_PORT=$(cat "$state/port") QIV_HTTP_LOG="$state/log"
set +e
"$@"
code=$?
exit $code
