#!/bin/bash
# install_media_test.sh <wine state folder> <engine.exe> <qiv.lib> <setup_builder>
# A 200 MiB product (tools/make_file_sets.py mixed) installed for real from
# both media forms of the setup builder, in a prefix of its own:
#   - the "data" folder beside the setup (--data);
#   - the deferred-extraction archive (--deferred, "setting MIN_EXTRACT =
#     AUTO", the engine started with /m=<archive>), which the engine
#     unpacks beside itself before it first installs a file.
# Each time the installed tree equals the media, and the maintenance run
# with REMOVE=TRUE leaves the prefix's files and registry as they were
# before the install (tools/prefix_snapshot.py). Then two products that
# install the same library into one folder as a shared file: its
# SharedDlls count (32-bit registry view, the engine's view in Win32 mode)
# goes from none to 1 to 2, the first product's uninstall lowers it to 1
# and leaves the file, the second one's removes the count and the file.
#
# The setups and their media lie outside the prefix's drive C: (drive Z:
# maps the Linux root), so that the snapshots see only what the runs do to
# the prefix. As in install_uninstall_test.sh, each "before" snapshot is
# taken after a first run of the setup that only ends (REPAIR=TRUE).
# The media and the installed trees are removed at the end, pass or fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
state=${1:?wine state folder}
engine=${2:?engine}
library=${3:?qiv.lib}
builder=${4:?setup builder}
mkdir -p "$state"
state=$(cd "$state" && pwd)
tool="$root/tools/prefix_snapshot.py"
source "$root/tests/app/product_setup.sh"
c="$state/pfx/drive_c"
work="$state/work"
packer=
cleanup() {
    [ -z "$packer" ] || kill "$packer" 2>/dev/null || true
    "$root/scripts/wine-prefix.sh" stop "$state" || true
    rm -rf "$work" "$c/QivMediaData" "$c/QivMediaDeferred" "$c/QivShared"
}
"$root/scripts/wine-prefix.sh" start "$state" >/dev/null
trap cleanup EXIT
run() { "$root/scripts/wine-run.sh" "$state" "$@"; }
# The Windows path of a file outside the prefix, on drive Z:.
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" "$state/snapshots" "$c/QivMediaData" "$c/QivMediaDeferred" "$c/QivShared"
mkdir -p "$work/media" "$work/res"
python3 "$root/tools/make_file_sets.py" mixed "$work/media/files" 5 >/dev/null
printf 'resources\n' >"$work/res/readme.txt"
logs="$state/logs"
rm -rf "$logs" && mkdir -p "$logs"
log() { echo "/l=$(winpath "$logs/$1.log")"; }

# product <title> <product code> <target folder> <description lines...>:
# the description of a product whose files are the header FILES, installed
# into the target folder with the shared flag of "Install Files" given by
# SHARED (FALSE unless set); REPAIR=TRUE only ends, REMOVE=TRUE uninstalls.
product() {
    local title=$1 code=$2 target=$3
    shift 3
    printf 'title = %s\nproduct code = %s\nversion = 1.0\npublisher = Qiv Tests\n' "$title" "$code"
    printf '%s\n' "$@"
    maintained_script "$target" \
        '[header=FILES] Install Files "" "" "$TARGETDIR$" "FALSE" "FALSE" "FALSE" "FALSE" "" "FALSE" "'"${SHARED:-FALSE}"'" "FALSE" "FALSE"'
}
# build <description> <output folder> <builder media options...>
build() {
    local description=$1 out=$2
    shift 2
    mkdir -p "$out"
    "$builder" --lang "$root/tools/demo/english.loc" --qivlib "$library" --res "$work/res" "$@" \
        "$engine" "$description" "$out/setup.exe" >/dev/null
}
# expect_run <what> <setup arguments...>: runs a setup, which must end with 0.
expect_run() {
    local what=$1 rc=0
    shift
    run "$@" >/dev/null 2>&1 || rc=$?
    [ $rc -eq 0 ] || fail "$what ended with exit code $rc"
}
# install_and_remove <name> <setup folder> <target folder> <install arguments...>:
# the warm-up run, the "before" snapshot, the install (compared with the
# media), the uninstall and the compare with the "before" snapshot.
install_and_remove() {
    local name=$1 out=$2 target=$3
    shift 3
    local setup
    setup=$(winpath "$out/setup.exe")
    local installed="$c/${target#C:\\}"
    expect_run "the $name warm-up run" "$setup" /s REPAIR=TRUE "$(log "$name-warmup")"
    python3 "$tool" snapshot "$state" "$state/snapshots/$name-before"
    expect_run "the $name install" "$setup" /s "$@" "$(log "$name-install")"
    diff -r "$work/media/files" "$installed" -q >"$logs/$name-diff.txt" 2>&1 ||
        fail "the $name install differs from the media: $(head -5 "$logs/$name-diff.txt")"
    expect_run "the $name uninstall" "$setup" /s REMOVE=TRUE MODIFY=FALSE "$(log "$name-uninstall")"
    python3 "$tool" snapshot "$state" "$state/snapshots/$name-after"
    local left
    left=$(python3 "$tool" compare "$state/snapshots/$name-before" "$state/snapshots/$name-after") ||
        fail "the $name uninstall left:"$'\n'"$left"
}

# ---- the setups of the 200 MiB set ----
product "Qiv Media Data" "{2B7D9E41-5C3A-4F86-A0E2-7D14B9C36F58}" 'C:\QivMediaData' \
    'native folder "FILES" "files"' >"$work/data.setup"
product "Qiv Media Deferred" "{8E4A1C7F-3B92-4D5E-9A61-C0F2D8B5E734}" 'C:\QivMediaDeferred' \
    'setting MIN_EXTRACT = AUTO' 'native folder "FILES" "files"' >"$work/deferred.setup"
build "$work/data.setup" "$work/data" --data "$work/media"
# Packing 200 MiB takes a while: it runs while the "data" form installs.
build "$work/deferred.setup" "$work/deferred" --deferred "$work/media" &
packer=$!

# ---- the "data" folder form ----
install_and_remove data "$work/data" 'C:\QivMediaData'
rm -rf "$work/data"

# ---- the deferred-extraction form ----
rc=0
wait "$packer" || rc=$?
packer=
[ $rc -eq 0 ] || fail "the deferred setup could not be built ($rc)"
if [ -f "$work/deferred/setup.7z" ] && [ ! -e "$work/deferred/data" ]; then
    install_and_remove deferred "$work/deferred" 'C:\QivMediaDeferred' "/m=$(winpath "$work/deferred/setup.7z")"
    # The media came out of the archive, beside the engine.
    [ -d "$work/deferred/data/files" ] || fail "the deferred archive was not extracted beside the setup"
else
    fail "the deferred setup has no archive beside it, or a \"data\" folder already"
fi
rm -rf "$work/deferred" "$work/media"

# ---- a shared library of two products ----
shared='C:\QivShared\qivshared.dll'
shared_file="$c/QivShared/qivshared.dll"
# The library's SharedDlls count in a registry view, "none" without one.
share_count() {
    local out
    out=$(run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDlls' /v "$shared" "/reg:$1" \
        2>/dev/null | tr -d '\r') || { echo none; return; }
    out=$(awk '$2 == "REG_DWORD" { print $3 }' <<<"$out")
    [ -n "$out" ] && echo $((out)) || echo none
}
# expect_share <when> <count> <file there: yes|no>
expect_share() {
    local count
    count=$(share_count 32)
    [ "$count" = "$2" ] || fail "$1: the SharedDlls count is $count, not $2"
    count=$(share_count 64)
    [ "$count" = none ] || fail "$1: the 64-bit view has a SharedDlls count ($count)"
    if [ "$3" = yes ]; then
        cmp -s "$work/shared/media/qivshared.dll" "$shared_file" || fail "$1: the shared library is not there"
    elif [ -e "$shared_file" ]; then
        fail "$1: the shared library is still there"
    fi
}
mkdir -p "$work/shared/media"
printf 'the shared library' >"$work/shared/media/qivshared.dll"
for n in 1 2; do
    SHARED=TRUE product "Qiv Shared $n" "{4F0C2A6B-91D3-4E7A-B85$n-3D6E1F9A2C47}" 'C:\QivShared' \
        'native file "FILES" "qivshared.dll" ""' >"$work/shared/product$n.setup"
    build "$work/shared/product$n.setup" "$work/shared/product$n" --data "$work/shared/media"
    # The same library in both: the same bytes and the same time.
    touch -r "$work/shared/media/qivshared.dll" "$work/shared/product$n/data/qivshared.dll"
done
setup1=$(winpath "$work/shared/product1/setup.exe")
setup2=$(winpath "$work/shared/product2/setup.exe")
expect_share "before the installs" none no
expect_run "the first shared install" "$setup1" /s "$(log shared1-install)"
expect_share "after the first install" 1 yes
expect_run "the second shared install" "$setup2" /s "$(log shared2-install)"
expect_share "after the second install" 2 yes
expect_run "the first shared uninstall" "$setup1" /s REMOVE=TRUE MODIFY=FALSE "$(log shared1-uninstall)"
expect_share "after the first uninstall" 1 yes
expect_run "the second shared uninstall" "$setup2" /s REMOVE=TRUE MODIFY=FALSE "$(log shared2-uninstall)"
expect_share "after the second uninstall" none no

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed (logs in $logs)"
    exit 1
fi
echo "install from media: 200 MiB from the data folder and the deferred archive came and went;" \
    "the shared library was counted 1, 2, 1 and removed"
