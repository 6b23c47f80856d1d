#!/bin/sh
# make-wizard-setup.sh <host tools dir> <engine.exe> <qiv.lib> <fixture dir> <out dir>
# Builds the wizard setup of a fixture folder with the host tools: every
# page text form of <fixture dir>/pages/ is compiled with form_compile into
# <out dir>/res/<name>.dfm (a rules file <name>.dfm.qivf beside the page is
# copied along), and setup_builder turns <fixture dir>/wizard.setup into
# <out dir>/wizard.exe with the English language file, qiv.lib beside it and
# the pages in its resource archive wizard.res.
set -eu
[ $# -eq 5 ] || { echo "usage: $0 <host tools dir> <engine.exe> <qiv.lib> <fixture dir> <out dir>" >&2; exit 2; }
tools=$1 engine=$2 library=$3 fixture=$4 out=$5
root=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$out"
mkdir -p "$out/res"
for page in "$fixture"/pages/*.txt; do
    name=$(basename "$page" .txt)
    "$tools/form_compile" "$page" "$out/res/$name.dfm"
    if [ -f "$fixture/pages/$name.dfm.qivf" ]; then cp "$fixture/pages/$name.dfm.qivf" "$out/res/"; fi
done
"$tools/setup_builder" --lang "$root/tools/demo/english.loc" --qivlib "$library" --res "$out/res" \
    "$engine" "$fixture/wizard.setup" "$out/wizard.exe"
echo "make-wizard-setup: $out/wizard.exe"
