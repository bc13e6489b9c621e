#!/usr/bin/env bash
# Installs Vandrel RX-12 from this unpacked archive, on any Linux with glibc
# 2.35 or newer, ALSA, FreeType and the X11 client libraries.
#
#   ./install.sh              for you alone: the VST3 into ~/.vst3, the LV2
#                             into ~/.lv2, the programs into ~/.local/bin, the
#                             desktop entry, icon, manual pages and user manual
#                             into ~/.local/share (or $XDG_DATA_HOME)
#   ./install.sh --system     for every user (as root): /usr/local/lib/vst3,
#                             /usr/local/lib/lv2, /usr/local/bin, /usr/local/share
#   ./install.sh --uninstall [--system]
#                             removes exactly the files the install put there
#
# The list of installed files, and of the folders the install made for them,
# is kept beside them (DATA/vandrel-rx12/installed-files), and --uninstall
# removes those and nothing else.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
product="Vandrel RX-12"

system=""
uninstall=""
for argument in "$@"; do
    case $argument in
        --system) system=yes ;;
        --uninstall) uninstall=yes ;;
        -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "install.sh: unknown argument $argument (see ./install.sh --help)" >&2; exit 2 ;;
    esac
done

if [ -n "$system" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "install.sh: --system installs into /usr/local: run it as root (sudo ./install.sh --system)" >&2; exit 1; }
    vst3=/usr/local/lib/vst3
    lv2=/usr/local/lib/lv2
    bin=/usr/local/bin
    data=/usr/local/share
else
    [ -n "${HOME:-}" ] || { echo "install.sh: HOME is not set" >&2; exit 1; }
    vst3=$HOME/.vst3
    lv2=$HOME/.lv2
    bin=$HOME/.local/bin
    case ${XDG_DATA_HOME:-} in
        /*) data=$XDG_DATA_HOME ;;
        *) data=$HOME/.local/share ;;
    esac
fi
manifest=$data/vandrel-rx12/installed-files

if [ -n "$uninstall" ]; then
    [ -f "$manifest" ] || { echo "install.sh: nothing to uninstall ($manifest is missing)"; exit 0; }
    # The folders the install made are listed with a trailing /; they go after
    # the files, deepest first, and only those nothing else has been put in since.
    folders=$(sed -n '/\/$/p' "$manifest" | LC_ALL=C sort -r)
    removed=0
    while IFS= read -r path; do
        case $path in ""|*/) continue ;; esac
        if [ -e "$path" ] || [ -L "$path" ]; then
            rm -f -- "$path"
            removed=$((removed + 1))
        fi
    done < "$manifest"
    rm -f -- "$manifest"
    while IFS= read -r folder; do
        [ -z "$folder" ] || rmdir -- "$folder" 2> /dev/null || true
    done <<< "$folders"
    echo "Removed $removed files of $product."
    exit 0
fi

# The libraries the programs and plug-ins link, as this system resolves them;
# the X11 client libraries, which the window opens at run time, by name.
missing=""
for file in "$here/bin/"* "$here/vst3/$product.vst3/Contents/"*/*.so "$here/lv2/$product.lv2/"*.so; do
    missing="$missing $(LC_ALL=C ldd "$file" 2> /dev/null | sed -n 's/^[[:space:]]*\([^ ]*\) => not found.*/\1/p' | tr '\n' ' ')"
done
if command -v ldconfig > /dev/null 2>&1 || [ -x /sbin/ldconfig ]; then
    known=$(PATH=$PATH:/sbin:/usr/sbin ldconfig -p 2> /dev/null || true)
    for library in libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrandr.so.2 libXrender.so.1; do
        grep -F "$library " > /dev/null <<< "$known" || missing="$missing $library"
    done
fi
missing=$(tr ' ' '\n' <<< "$missing" | sed '/^$/d' | sort -u | tr '\n' ' ')
if [ -n "$missing" ]; then
    echo "install.sh: this system lacks libraries $product needs: $missing" >&2
    echo "  Install your distribution's packages for them: ALSA (libasound.so.2), FreeType (libfreetype.so.6)," >&2
    echo "  libpng 1.6 (libpng16.so.16), zlib (libz.so.1), the X11 client libraries (libX11, libXext, libXcursor," >&2
    echo "  libXinerama, libXrandr, libXrender); a newer system if the C library itself is too old." >&2
    exit 1
fi
glibc=$(getconf GNU_LIBC_VERSION 2> /dev/null | sed -n 's/^glibc //p')
if [ -n "$glibc" ] && [ "$(printf '%s\n%s\n' "$glibc" 2.35 | sort -V | head -n 1)" != 2.35 ]; then
    echo "install.sh: $product needs glibc 2.35 or newer; this system has $glibc" >&2
    exit 1
fi

# An earlier install's files go first, so nothing of it stays beside this one.
if [ -f "$manifest" ]; then
    "$0" --uninstall ${system:+--system} > /dev/null
fi

installed=()
# new_folders FILE: records the folders above FILE that are not there yet, which
# the install is about to make; --uninstall removes those and no folder that
# was there before (such as /usr/local/bin or ~/.local).
new_folders() {
    local folder
    folder=$(dirname "$1")
    while [ ! -d "$folder" ] && [ ! -L "$folder" ]; do
        installed+=("$folder/")
        folder=$(dirname "$folder")
    done
}
# put SOURCE TARGET MODE: copies one file and records it.
put() {
    new_folders "$2"
    install -D -m "$3" -- "$1" "$2"
    installed+=("$2")
}
# put_tree SOURCE_FOLDER TARGET_FOLDER: a bundle, file by file.
put_tree() {
    local file
    while IFS= read -r -d '' file; do
        if [ -x "$file" ]; then put "$file" "$2/${file#"$1"/}" 0755; else put "$file" "$2/${file#"$1"/}" 0644; fi
    done < <(find "$1" -type f -print0 | LC_ALL=C sort -z)
}
put_tree "$here/vst3/$product.vst3" "$vst3/$product.vst3"
put_tree "$here/lv2/$product.lv2" "$lv2/$product.lv2"
for program in vandrel-rx12 rx12-render rx12-snapshot; do
    put "$here/bin/$program" "$bin/$program" 0755
done
put_tree "$here/share" "$data"
new_folders "$manifest"
mkdir -p "$(dirname "$manifest")"
printf '%s\n' "${installed[@]}" > "$manifest"

if [ -n "$system" ]; then echo "Installed $product for every user:"; else echo "Installed $product for $(id -un):"; fi
echo "  VST3 plug-in  $vst3/$product.vst3"
echo "  LV2 plug-ins  $lv2/$product.lv2"
echo "  programs      $bin/vandrel-rx12, rx12-render, rx12-snapshot"
echo "  manual        $data/doc/vandrel-rx12/$product.pdf"
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "Note: $bin is not on your PATH; add it to run vandrel-rx12, rx12-render and rx12-snapshot by name." ;;
esac
echo "Uninstall with: $here/install.sh --uninstall${system:+ --system}"
