# Sourced by the end-to-end scripts: the product they install.
# build_product_setup <work folder> <title> <engine.exe> <qiv.lib> <setup_builder> <test servers folder>
# makes <work folder>/media (files\: the 2,000-file set, seed 7;
# qiv_test_comserver.dll), <work folder>/res and the description
# <work folder>/product.setup, and builds <work folder>/out/setup.exe with
# its media in the "data" folder beside it. The setup installs the files
# and the COM server (it registers itself) into C:\QivProduct, writes the
# value Installed of HKLM\Software\QivProduct and applies the changes (the
# engine cache, the Add/Remove Programs entry under <title>); with
# REMOVE=TRUE it uninstalls, with REPAIR=TRUE it only ends. It ends with
# exit code 0 when Apply Changes completed, 7 otherwise.
# maintained_script <target folder> <install statements...>: the script of
# a product with a maintenance run, as the end-to-end tests run it: with
# REPAIR=TRUE it only ends, with REMOVE=TRUE it uninstalls, otherwise it
# runs the install statements and applies the changes; the native engine
# on, per machine, into the target folder. It ends with exit code 0 when
# Apply Changes completed, 7 otherwise.
maintained_script() {
    local target=$1 statement
    shift
    printf '> Set Variable "NATIVE_ENGINE" "TRUE"\n> Set Variable "ALLUSERS" "TRUE"\n'
    printf '> Set Variable "TARGETDIR" "%s"\n' "$target"
    cat <<'EOF'
> If "REPAIR" "0" "TRUE" ""
>   Terminate Install
> End
> If "REMOVE" "0" "TRUE" ""
>   Apply Changes "" "RESULT" "FALSE" "TRUE"
> Else
EOF
    for statement in "$@"; do printf '>   %s\n' "$statement"; done
    cat <<'EOF'
>   Apply Changes "" "RESULT" "TRUE" "FALSE"
> End
> If "RESULT" "0" "COMPLETE" ""
>   Terminate Install
> End
> Terminate with Exit Code "7"
EOF
}

product_code='{6C1E2A9B-4F3D-4B7A-8E21-5A9C3D7F1B64}'
build_product_setup() {
    local work=$1 title=$2 engine=$3 library=$4 builder=$5 servers=$6
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    mkdir -p "$work/media" "$work/res" "$work/out"
    python3 "$root/tools/make_file_sets.py" small "$work/media/files" 7 >/dev/null
    cp "$servers/qiv_test_comserver.dll" "$work/media/"
    printf 'resources\n' >"$work/res/readme.txt"
    {
        echo "title = $title"
        echo "product code = $product_code"
        cat <<'EOF'
revision code = {0F4B8D2C-6A1E-4C93-B5D7-2E8A4C6F9B13}
version = 2.1.0
publisher = Qiv Tests
native folder "FILES" "files"
native file "SERVER" "qiv_test_comserver.dll" "bin"
EOF
        maintained_script 'C:\QivProduct' \
            '[header=FILES] Install Files "" "" "$TARGETDIR$" "FALSE" "FALSE" "FALSE" "FALSE" "" "FALSE" "FALSE" "FALSE" "FALSE"' \
            '[header=SERVER] Install Files "" "" "$TARGETDIR$" "FALSE" "FALSE" "FALSE" "FALSE" "" "TRUE" "FALSE" "FALSE" "FALSE"' \
            'Write Registry "0" "2|" "Software\QivProduct" "Installed" "yes" "TRUE" "FALSE"'
    } >"$work/product.setup"
    "$builder" --lang "$root/tools/demo/english.loc" --qivlib "$library" --data "$work/media" --res "$work/res" \
        "$engine" "$work/product.setup" "$work/out/setup.exe" >/dev/null
}

# prefix_session <state folder> <engine.exe>: starts the state folder's
# prefix for the sourcing script (stopped again when the script exits) and
# defines what its checks use: run (a program of the prefix), winepath_of
# (a Windows-side tool of the build, beside the engine), c (the prefix's
# drive C), fail (reports and counts a failed check in failures).
prefix_session() {
    prefix_state=$1 prefix_engine=$2
    prefix_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
    "$prefix_scripts/wine-prefix.sh" start "$prefix_state" >/dev/null
    trap '"$prefix_scripts/wine-prefix.sh" stop "$prefix_state"' EXIT
    c="$prefix_state/pfx/drive_c"
    failures=0
}
run() { "$prefix_scripts/wine-run.sh" "$prefix_state" "$@"; }
winepath_of() { echo "$(dirname "$prefix_engine")/$1.exe"; }
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
