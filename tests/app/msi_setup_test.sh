#!/bin/bash
# msi_setup_test.sh <wine state folder> <engine.exe> <qiv.lib> <setup_builder>
# The Windows Installer road of "Apply Changes" for real, in a prefix of
# its own: a package made by wixl (two files, 2,500 small ones and a
# registry value; the install folder and the value come from properties
# that the script queues) lies beside setups from the setup builder whose
# script leaves NATIVE_ENGINE off.
#   - install (silent): the files, the value, the product in the
#     installer's registration, the engine cache and the Add/Remove
#     Programs entry; the result COMPLETE (exit code 0);
#   - the setup log: the "Applying Changes" block with the password
#     property and variable shown as "********", the secret nowhere;
#   - repair (the product installed: the reinstall road): a deleted file
#     comes back, COMPLETE;
#   - removal (REMOVE=TRUE): the files, the value, the product, the engine
#     cache and the Add/Remove Programs entry gone, COMPLETE; another
#     package, installed before with msiexec, stays;
#   - an install with the wizard's progress page (a "Display Dialog" of
#     it, then "Apply Changes" naming it) on the prefix's Xvfb display:
#     tools/win/progress_watch reads the page's progress bar while the
#     package runs and sees it move; then it is removed again;
#   - a TARGETDIR holding '" REMOVE=ALL "' reaches the property line as
#     one quoted value: the run installs into that literal folder or is
#     refused, and the other package stays.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
state=${1:?wine state folder}
engine=${2:?engine}
library=${3:?qiv.lib}
builder=${4:?setup builder}
mkdir -p "$state"
state=$(cd "$state" && pwd)
command -v wixl >/dev/null && command -v msibuild >/dev/null || {
    echo "wixl and msibuild (msitools) are not installed"
    exit 1
}
source "$root/tests/app/product_setup.sh"
prefix_session "$state" "$engine"

product='{4B7E2C19-8D3A-4F6B-9A21-C5E8D0F3A746}'
other='{7D2A4C6E-9B1F-4E3A-8D5C-0F1E2D3C4B5A}'
title='Qiv Msi Setup'
secret='Qiv-S3cret-77'
work="$state/work"
rm -rf "$work" "$c/QivMsiOther" "$c/QivMsiProduct"
mkdir -p "$work/main" "$work/other" "$work/out" "$work/res"

# ---- the packages ----
printf 'the product read-me\r\n' >"$work/main/readme.txt"
head -c 8000000 /dev/urandom >"$work/main/data.bin"
# Many small files besides: they make the install last a few seconds, long
# enough for the progress page (refreshed once a second) to show it.
mkdir -p "$work/main/many"
many=$(for i in $(seq 1 2500); do
    printf 'file %d\r\n' "$i" >"$work/main/many/f$i.txt"
    printf '          <File Id="M%d" Name="f%d.txt" Source="many/f%d.txt"/>\n' "$i" "$i" "$i"
done)
# PINSTDIR_3 and PDBPASSWORD_3 are the properties that the script's two
# "Write Registry" statements with the headers INSTDIR and DBPASSWORD queue
# (P + header + "_" + the number of the queued parameter).
cat >"$work/main/product.wxs" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="$product" Name="Qiv Msi Product" Language="1033" Version="1.2.0"
           Manufacturer="Qiv Tests" UpgradeCode="{8E1F3A5C-2B4D-4C6E-9F70-1A2B3C4D5E6F}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="product.cab" EmbedCab="yes"/>
    <Property Id="PINSTDIR_3" Value="C:\QivMsiDefault\"/>
    <Property Id="PDBPASSWORD_3" Value="unset"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="PINSTDIR_3" Name="QivMsiDefault">
        <Component Id="Main" Guid="{2C4E6A8B-1D3F-4A5B-8C7D-9E0F1A2B3C4D}">
          <File Id="ReadMe" Name="readme.txt" Source="readme.txt" KeyPath="yes"/>
          <File Id="Data" Name="data.bin" Source="data.bin"/>
          <RegistryValue Root="HKLM" Key="Software\QivMsiProduct" Name="Secret" Type="string" Value="[PDBPASSWORD_3]"/>
        </Component>
        <Directory Id="MANYDIR" Name="many">
          <Component Id="Many" Guid="{6A8C0E2F-4B6D-4F8A-9C1E-3D5F7B9A1C3E}">
$many
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Complete" Level="1"><ComponentRef Id="Main"/><ComponentRef Id="Many"/></Feature>
  </Product>
</Wix>
EOF
printf 'another product\r\n' >"$work/other/other.txt"
cat >"$work/other/other.wxs" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="$other" Name="Qiv Msi Other" Language="1033" Version="1.0.0"
           Manufacturer="Qiv Tests" UpgradeCode="{1A3C5E7F-2B4D-4F6A-8C0E-9D1F3B5A7C9E}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="other.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="OTHERDIR" Name="QivMsiOther">
        <Component Id="Other" Guid="{5E7A9C1B-3D5F-4B7D-9E1A-2C4E6A8B0D2F}">
          <File Id="OtherFile" Name="other.txt" Source="other.txt" KeyPath="yes"/>
        </Component>
      </Directory>
    </Directory>
    <Feature Id="Complete" Level="1"><ComponentRef Id="Other"/></Feature>
  </Product>
</Wix>
EOF
(cd "$work/main" && wixl -o "$work/out/setup.msi" product.wxs)
# The engine marks the package "elevated privileges not required" with a
# summary word count of 8, which clears the "compressed" bit: the package's
# files are marked compressed one by one, so that they are still taken from
# its embedded cabinet.
msibuild "$work/out/setup.msi" -q 'UPDATE `File` SET `Attributes` = 16384'
mkdir -p "$c/QivMsiOther/package"
(cd "$work/other" && wixl -o "$c/QivMsiOther/package/other.msi" other.wxs)

# ---- the setup ----
printf 'resources\n' >"$work/res/readme.txt"
# The demo's progress page, its bar made to follow the worker (Tag 1).
sed 's/^\( *\)object ProgressBar1: TProgressBar$/&\n\1  Tag = 1/' "$root/tools/demo/pages/Progress.txt" >"$work/Progress.txt"
grep -q 'Tag = 1' "$work/Progress.txt"
"$(dirname "$builder")/form_compile" "$work/Progress.txt" "$work/res/Progress.dfm"
# setup_description <TARGETDIR> <progress page: yes|no>: the script.
setup_description() {
    cat <<EOF
title = $title
product code = $product
revision code = {9C1E3A5B-7D2F-4A6C-8E0B-1D3F5A7C9E2B}
version = 1.2.0
publisher = Qiv Tests
> Set Variable "ALLUSERS" "TRUE"
> Set Variable "TARGETDIR" "$1"
> Set Variable "DBPASSWORD" "$secret"
> Comment "The package's install folder and value, also for the removal"
> [header=INSTDIR] Write Registry "0" "2|" "Software\QivMsiProduct" "Folder" "\$TARGETDIR\$" "TRUE" "FALSE"
> [header=DBPASSWORD] Write Registry "0" "2|" "Software\QivMsiProduct" "Secret" "\$DBPASSWORD\$" "TRUE" "FALSE"
> If "REMOVE" "0" "TRUE" ""
>   Apply Changes "" "RESULT" "FALSE" "TRUE"
> Else
EOF
    if [ "$2" = yes ]; then
        printf '>   Display Dialog "Progress" "" "FALSE" ""\n'
        printf '>   Apply Changes "Progress" "RESULT" "TRUE" "FALSE"\n'
        printf '>   Hide Dialog\n'
    else
        printf '>   Apply Changes "" "RESULT" "TRUE" "FALSE"\n'
    fi
    cat <<'EOF'
> End
> If "RESULT" "0" "COMPLETE" ""
>   Terminate Install
> End
> Terminate with Exit Code "7"
EOF
}
# build_setup <name> <TARGETDIR> <progress page>: C:\QivMsi<name>\setup.exe
# with the package beside it as setup.msi.
build_setup() {
    mkdir -p "$work/$1"
    setup_description "$2" "$3" >"$work/$1/product.setup"
    cp "$work/out/setup.msi" "$work/$1/"
    "$builder" --lang "$root/tools/demo/english.loc" --qivlib "$library" --res "$work/res" \
        "$engine" "$work/$1/product.setup" "$work/$1/setup.exe" >/dev/null
    rm -rf "$c/QivMsi$1" && cp -r "$work/$1" "$c/QivMsi$1"
}
build_setup Setup 'C:\QivMsiProduct' no
# A folder name made to end the quoted ARPINSTALLLOCATION value early.
build_setup Inject 'C:\QivMsi"" REMOVE=ALL ""' no
build_setup Wizard 'C:\QivMsiProduct' yes
setup='C:\QivMsiSetup\setup.exe'
logs="$state/logs"
rm -rf "$logs" && mkdir -p "$logs"
log() { echo "/l=Z:${logs//\//\\}/$1.log"; }

# ---- what the checks read ----
# A key in the 32-bit or the 64-bit view of the registry.
key_exists() { run reg query "$1" /reg:32 >/dev/null 2>&1 || run reg query "$1" /reg:64 >/dev/null 2>&1; }
value_of() {
    { run reg query "$1" /v "$2" /reg:32 2>/dev/null || true; } | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# The installer's registration of a product: its packed code (the GUID's
# groups reversed, the bytes of the last two groups swapped in pairs).
packed() {
    python3 - "$1" <<'PY'
import sys
g = sys.argv[1].strip('{}').replace('-', '')
out = g[0:8][::-1] + g[8:12][::-1] + g[12:16][::-1]
out += ''.join(g[i:i + 2][::-1] for i in range(16, 32, 2))
print(out.upper())
PY
}
registered() { key_exists "HKCR\\Installer\\Products\\$(packed "$1")"; }
arp='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall'
# A setup run; its exit code in $rc.
setup_run() {
    rc=0
    run "$setup" /s "$@" >/dev/null 2>&1 || rc=$?
}

# ---- another package, installed by msiexec ----
run msiexec /i 'C:\QivMsiOther\package\other.msi' /qn >/dev/null 2>&1 || fail "msiexec did not install the other package"
registered "$other" || fail "the other package is not registered"

# ---- install ----
setup_run "$(log install)"
[ $rc -eq 0 ] || fail "the install ended with exit code $rc, not 0 (COMPLETE)"
cmp -s "$work/main/readme.txt" "$c/QivMsiProduct/readme.txt" || fail "readme.txt is not installed in C:\\QivMsiProduct"
cmp -s "$work/main/data.bin" "$c/QivMsiProduct/data.bin" || fail "data.bin is not installed in C:\\QivMsiProduct"
diff -rq "$work/main/many" "$c/QivMsiProduct/many" >/dev/null || fail "the small files are not installed as made"
[ "$(value_of 'HKLM\Software\QivMsiProduct' Secret)" = "$secret" ] ||
    fail "the registry value does not hold the queued password property"
registered "$product" || fail "the installer does not know the product"
key_exists "$arp\\$product" || fail "the installer wrote no product entry"
key_exists "$arp\\$title" || fail "no Add/Remove Programs entry"
cache=$(value_of "HKLM\\SOFTWARE\\Tarvenhold\\Quillantrove\\Ident.Cache\\$product" '(Default)')
[ -z "$cache" ] && cache=$(run reg query "HKLM\\SOFTWARE\\Tarvenhold\\Quillantrove\\Ident.Cache\\$product" /ve /reg:32 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *([^)]*) *REG_SZ *//p')
cache_unix=""
if [ -n "$cache" ]; then
    cache_unix=$(run winepath -u "$cache" 2>/dev/null | tr -d '\r')
    [ -f "$cache_unix/setup.msi" ] || fail "the engine cache $cache holds no setup.msi"
else
    fail "no engine cache recorded under Ident.Cache"
fi

# ---- the setup log: the block, the password masked ----
python3 - "$logs/install.log" "$secret" <<'PY' || fail "the setup log of the install is not as expected"
import sys
data = open(sys.argv[1], 'rb').read()
secret = sys.argv[2]
ok = True
texts = [data.decode('utf-16-le', 'replace'), data.decode('latin-1')]
if not any('Applying Changes @' in t and '*** Properties ***' in t for t in texts):
    print('no "Applying Changes" block in the log'); ok = False
if not any('PDBPASSWORD_3,********' in t or 'PDBPASSWORD_3=********' in t for t in texts):
    print('the password property is not masked'); ok = False
if any(secret in t for t in texts):
    print('the secret is in the log'); ok = False
sys.exit(0 if ok else 1)
PY

# ---- repair ----
rm -f "$c/QivMsiProduct/data.bin"
setup_run "$(log repair)"
[ $rc -eq 0 ] || fail "the repair ended with exit code $rc, not 0 (COMPLETE)"
cmp -s "$work/main/data.bin" "$c/QivMsiProduct/data.bin" || fail "the repair did not bring back data.bin"
registered "$product" || fail "the product is not registered after the repair"

# ---- removal ----
setup_run REMOVE=TRUE MODIFY=FALSE "$(log remove)"
[ $rc -eq 0 ] || fail "the removal ended with exit code $rc, not 0 (COMPLETE)"
[ -z "$(find "$c/QivMsiProduct" -type f 2>/dev/null)" ] || fail "the removal left files in C:\\QivMsiProduct"
! key_exists 'HKLM\Software\QivMsiProduct' || fail "the removal left the registry value's key"
! registered "$product" || fail "the installer still knows the product"
! key_exists "$arp\\$product" || fail "the removal left the installer's product entry"
! key_exists "$arp\\$title" || fail "the removal left the Add/Remove Programs entry"
! key_exists "HKLM\\SOFTWARE\\Tarvenhold\\Quillantrove\\Ident.Cache\\$product" || fail "the removal left the Ident.Cache key"
[ -z "$cache_unix" ] || [ ! -e "$cache_unix" ] || fail "the removal left the engine cache $cache"
registered "$other" || fail "the removal took the other package with it"
[ -f "$c/QivMsiOther/other.txt" ] || fail "the other package's file is gone"

# ---- the wizard's progress page during an install ----
# The page named in parameter 1 of "Apply Changes" is on screen while the
# package runs; its progress bar, read by progress_watch, moves.
watched=$(run "$(winepath_of progress_watch)" 'C:\QivMsiWizard\setup.exe' "$(log wizard)" 2>&1 | tr -d '\r') || true
code=$(sed -n 's/^exit code \(-\{0,1\}[0-9]*\)$/\1/p' <<<"$watched")
[ "$code" = 0 ] || fail "the install with the progress page ended with exit code ${code:-unknown}: $watched"
positions=$(sed -n 's/^position \(-\{0,1\}[0-9]*\) of .*/\1/p' <<<"$watched" | sort -un)
moved=$(awk '$1 > 0' <<<"$positions" | wc -l)
[ "$(wc -l <<<"$positions")" -ge 2 ] && [ "$moved" -ge 1 ] ||
    fail "the progress bar did not move during the install: $watched"
echo "the progress bar went through the positions" $positions
registered "$product" || fail "the install with the progress page did not register the product"
setup_run REMOVE=TRUE MODIFY=FALSE "$(log wizard-remove)"
[ $rc -eq 0 ] || fail "the second removal ended with exit code $rc"
! registered "$product" || fail "the second removal left the product"

# ---- a TARGETDIR that tries to end the quoted value ----
# Last, with the product removed: a failed run may leave Wine's cached copy
# of the package behind.
setup='C:\QivMsiInject\setup.exe' setup_run "$(log inject)"
literal="$c/QivMsi\" REMOVE=ALL \""
if [ $rc -eq 0 ]; then
    [ -f "$literal/readme.txt" ] || fail "the run with the quoted TARGETDIR completed without installing into it"
else
    ! registered "$product" || fail "the refused run with the quoted TARGETDIR left the product registered"
fi
registered "$other" || fail "the run with the quoted TARGETDIR removed the other package"
[ -f "$c/QivMsiOther/other.txt" ] || fail "the run with the quoted TARGETDIR removed the other package's file"
echo "the run with TARGETDIR '\" REMOVE=ALL \"' ended with exit code $rc"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "msi setup: installed, repaired, kept against a quoted TARGETDIR and removed through Windows Installer"
