#!/bin/bash
# test.sh: installs what is missing, builds every build and runs all tests:
# the portable tests and fuzz runs on the host (AddressSanitizer + UBSan),
# the portable tests under ThreadSanitizer, and the Windows tests under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

scripts/install-deps.sh
scripts/build.sh host tsan bench windows

status=0
run() {
    local name=$1; shift
    echo "== $name"
    if ! "$@"; then
        echo "== $name: FAILED"
        status=1
    fi
}
run "host tests (ASan+UBSan)" ctest --test-dir build/host -L host -j "$jobs" --output-on-failure
# ThreadSanitizer needs the address-space layout without high randomisation.
run "host tests (TSan)" setarch "$(uname -m)" -R \
    ctest --test-dir build/tsan -L host -j "$jobs" --output-on-failure
run "Windows tests (Wine)" ctest --test-dir build/windows -L wine -j "$jobs" --output-on-failure
exit $status
