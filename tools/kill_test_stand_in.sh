#!/bin/bash
# kill_test_stand_in.sh <out folder> [points] [seed] [max ms]
# Runs tools/kill_test.sh on a stand-in setup in a prefix of its own: an
# NSIS installer (LZMA, solid) of the 2,000-file set that writes its
# uninstaller first, then an Add/Remove Programs key, then the files into
# C:\killtest\app; the follow-up is that uninstaller, run in place, which
# deletes each file, folder and the key by name, and then the uninstaller
# file and the folders themselves. What the kill test counts for it is what
# NSIS leaves when it is killed. Points default to 100, the seed to 1, the
# longest delay to 1500 ms (a whole install takes about as long).
# The build's killrun.exe and runexit.exe are taken from $QIV_BUILD_DIR
# (default build/windows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "${1:?out folder}"
out=$(cd "$1" && pwd)
points=${2:-100}
seed=${3:-1}
max_ms=${4:-1500}
command -v makensis >/dev/null || { echo "makensis is not installed" >&2; exit 1; }

media="$out/media/small"
if [ ! -f "$out/media/small.done" ]; then
    rm -rf "$media"
    python3 "$root/tools/make_file_sets.py" small "$media" >/dev/null
    touch "$out/media/small.done"
fi
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\QivKillTestStandIn'
{
    cat <<NSI
Name "Kill Test Stand-in"
OutFile "$out/stand-in.exe"
RequestExecutionLevel user
SilentInstall silent
SilentUnInstall silent
SetCompressor /SOLID lzma
InstallDir "C:\\killtest\\app"
Section
  SetOutPath "\$INSTDIR"
  WriteUninstaller "\$INSTDIR\\uninst.exe"
  WriteRegStr HKLM "$key" "UninstallString" '"\$INSTDIR\\uninst.exe" /S'
  File /r "$media/*"
SectionEnd
Section "Uninstall"
NSI
    (cd "$media" && find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|')
    (cd "$media" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|')
    echo "  DeleteRegKey HKLM \"$key\""
    echo 'SectionEnd'
} >"$out/stand-in.nsi"
makensis -V1 "$out/stand-in.nsi" >/dev/null

wine_dir="$out/wine"
trap '"$root/scripts/wine-prefix.sh" stop "$wine_dir"' EXIT
"$root/scripts/wine-prefix.sh" start "$wine_dir" >/dev/null
z() { echo "Z:${1//\//\\}"; }
# The follow-up is a batch file: Wine's cmd runs the command after "&&"
# even when the one before it could not be found. It fails (and leaves
# what is there) when the kill came before the uninstaller was written.
sed 's/$/\r/' >"$out/follow-up.cmd" <<'CMD'
@echo off
if not exist C:\killtest\app\uninst.exe exit /b 1
C:\killtest\app\uninst.exe /S _?=C:\killtest\app
if errorlevel 1 exit /b 2
del C:\killtest\app\uninst.exe
rd C:\killtest\app
rd C:\killtest
CMD
"$root/tools/kill_test.sh" "$wine_dir" "$out/run" "$(z "$out/stand-in.exe") /S" \
    "cmd /c $(z "$out/follow-up.cmd")" "$points" "$seed" "$max_ms"
