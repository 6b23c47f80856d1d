# Sourced by the web-media end-to-end scripts after product_setup.sh and
# prefix_session: the web media of their setups and the checks on them.
# web_media_files <work folder>: fills <work folder>/web/disk1/files (the
# small file set, seed 3, and a 3 MB random file) and <work folder>/res,
# and sets web_files to the media's file list (paths below disk1).
web_media_files() {
    web_work=$1
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    rm -rf "$web_work" && mkdir -p "$web_work/web/disk1/files/sub" "$web_work/res"
    python3 "$root/tools/make_file_sets.py" small "$web_work/web/disk1/files/sub" 3 >/dev/null
    head -c 3000000 /dev/urandom >"$web_work/web/disk1/files/big.bin"
    printf 'resources\n' >"$web_work/res/readme.txt"
    web_files=$(cd "$web_work/web/disk1" && find files -type f | sort)
}

# web_media_description <product code> <mirrors> [statement...] [-- statement...]:
# the description of a setup whose one "Install Files" takes every file of
# disk1 from the web media archive into C:\QivWeb; the statements run
# before it, those after "--" right after it. With REMOVE=TRUE it
# uninstalls. It ends with exit code 0 when Apply Changes completed, 7
# otherwise.
web_media_description() {
    local code=$1 urls=$2 f statement before=() after=()
    shift 2
    while [ $# -gt 0 ] && [ "$1" != -- ]; do before+=("$1"); shift; done
    [ $# -eq 0 ] || { shift; after=("$@"); }
    echo "title = Qiv Web Media"
    echo "product code = $code"
    echo "media kind = 2"
    while read -r f; do
        local win=${f//\//\\} folder target
        folder=$(dirname "$f")
        target=${folder#files}
        target=${target#/}
        echo "media file \"disk1\" \"$win\" \"${folder//\//\\}\\\""
        echo "native file \"FILES\" \"$win\" \"${target//\//\\}\""
    done <<<"$web_files"
    cat <<'EOT'
> Set Variable "NATIVE_ENGINE" "TRUE"
> Set Variable "ALLUSERS" "TRUE"
> Set Variable "TARGETDIR" "C:\QivWeb"
> If "REMOVE" "0" "TRUE" ""
>   Apply Changes "" "RESULT" "FALSE" "TRUE"
> Else
EOT
    for statement in "${before[@]}"; do printf '>   %s\n' "$statement"; done
    cat <<EOT
>   Web Media Block "disk1" "$urls"
>   [header=FILES] [media=disk1\] Install Files "" "" "\$TARGETDIR\$" "FALSE" "FALSE" "FALSE" "FALSE" "" "FALSE" "FALSE" "FALSE" "FALSE"
EOT
    for statement in "${after[@]}"; do printf '>   %s\n' "$statement"; done
    cat <<EOT
>   Apply Changes "" "RESULT" "TRUE" "FALSE"
> End
> If "RESULT" "0" "COMPLETE" ""
>   Terminate Install
> End
> Terminate with Exit Code "7"
EOT
}

winpath() { echo "Z:${1//\//\\}"; }

# installed_equals_media <what>: every media file is in C:\QivWeb, byte for
# byte.
installed_equals_media() {
    local f
    while read -r f; do
        cmp -s "$web_work/web/disk1/$f" "$c/QivWeb/${f#files/}" || { fail "$1: installed ${f#files/} differs"; return; }
    done <<<"$web_files"
}
