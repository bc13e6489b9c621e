#!/usr/bin/env bash
# Tests the Windows installer under Wine, in a Wine folder of its own (made
# here, removed at the end): a silent install puts every file where it
# belongs and registers its uninstaller; the installed rx12-render.exe, found
# through the system PATH, renders byte for byte what the Linux renderer
# renders; the plug-in's "Open Manual..." finds the installed manual; the
# zip beside the installer holds the same files; an update into another
# folder takes the earlier install away; the silent uninstall leaves nothing
# of the product, and the PATH as it was; a PATH too long to edit safely
# stays untouched. Every Wine step has a time limit (tools/build/emulate.sh). One line
# per check; exits non-zero when any failed.
#
#   tests/cross/windows-installer-test.sh INSTALLER.exe [NATIVE_RENDER]
#
# NATIVE_RENDER is the Linux renderer to compare with (default build/rx12-render).
# The editor test comes from build-windows/ (tools/build/cross-build-windows.sh).
set -uo pipefail

usage="usage: tests/cross/windows-installer-test.sh INSTALLER.exe [NATIVE_RENDER]"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then echo "$usage" >&2; exit 2; fi
installer=$(realpath "$1") || exit 2
native=${2:+$(realpath "$2")}
cd "$(dirname "$0")/../.." || exit 1
repo=$PWD
native=${native:-$repo/build/rx12-render}
zip=${installer%.exe}.zip
editor_tests=$repo/build-windows/tests/rx12_editor_tests.exe
[[ $(basename "$installer") =~ ^vandrel-rx12-([0-9.]+)-windows-x64\.exe$ ]] \
    || { echo "installer-test.sh: $installer is not named vandrel-rx12-VERSION-windows-x64.exe" >&2; exit 2; }
version=${BASH_REMATCH[1]}
for file in "$installer" "$zip" "$native" "$editor_tests"; do
    [ -f "$file" ] || { echo "installer-test.sh: $file is missing" >&2; exit 2; }
done
. tools/build/packages.sh
# shellcheck disable=SC2086
rx12_install_packages $RX12_WINDOWS_PACKAGES xvfb xauth flac sonic-pi-samples || exit 1

start=$SECONDS
failed=0
work=$(mktemp -d)
export RX12_WINEPREFIX=$work/wine WINEPREFIX=$work/wine
# The prefix's own Wine server (and any program it still runs) goes with it.
trap 'timeout 30 wineserver -k 2>/dev/null; rm -rf "$work"' EXIT

pass() { echo "Windows installer: passed  $*"; }
fail() { echo "Windows installer: FAILED  $*"; failed=$((failed + 1)); }
wine_run=tools/build/emulate.sh
# step NAME SECONDS COMMAND...: a Wine step with a time limit (the command
# runs emulate.sh); its output goes to $work/output, and to stderr when it
# fails (without Wine's complaints about its missing 32-bit half).
step() {
    local name=$1 limit=$2
    shift 2
    RX12_EMULATED_STEP=$name RX12_EMULATED_SECONDS=$limit "$@" > "$work/output" 2>&1 && return 0
    local status=$?
    grep -v 'wine32\|multiarch\|dpkg --add-architecture\|nodrv_CreateWindow\|systray' "$work/output" | tail -n 20 | sed 's/^/    /' >&2
    return "$status"
}
# Waits until every program in the prefix has ended (the uninstaller runs
# on as a copy of itself from TEMP after the one started has returned).
settle() {
    timeout 120 wineserver -w && return 0
    echo "    Windows: the programs under Wine did not end within 120 s ($1)" >&2
    return 1
}

drive_c=$WINEPREFIX/drive_c
programs="$drive_c/Program Files"
vst3="$programs/Common Files/VST3"
default_dir="$programs/Quillfen/Vandrel RX-12"
# Wine quotes an argument with spaces, and NSIS reads /D= unquoted only.
moved_dir="$drive_c/Tools/RX12"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillfen Vandrel RX-12'
environment_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
# A Windows path for a file here (Wine's Z: drive is /).
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
# reg_query KEY [/v NAME]: the key's values as "NAME<tab>DATA" lines.
reg_query() {
    step "reg query $1" 60 $wine_run "$drive_c/windows/system32/reg.exe" query "$@" || return 1
    tr -d '\r' < "$work/output" | sed -n 's/^    \([^ ].*\)    REG_[A-Z_]*    \(.*\)$/\1\t\2/p'
}
system_path() { reg_query "$environment_key" /v Path | sed -n 's/^Path\t//p'; }
# The product's files and folders that exist now, relative to drive_c.
ours() {
    (cd "$drive_c" && find "Program Files/Quillfen" "Program Files/Common Files/VST3/Vandrel RX-12.vst3" \
        "ProgramData/Microsoft/Windows/Start Menu/Programs/Quillfen" "Tools/RX12" 2>/dev/null | LC_ALL=C sort)
}

# --- A wrong option: refused before anything is installed (this first step also makes the prefix)
step "installer /S /PATH=yes" 300 $wine_run "$installer" /S /PATH=yes
status=$?
settle "installer /PATH=yes"
if [ "$status" -eq 2 ] && [ -z "$(ours)" ]; then
    pass "/PATH=yes is refused (exit status 2), nothing installed"
else
    fail "/PATH=yes: exit status $status (2 expected); installed: $(ours | tr '\n' ' ')"
fi
path_before=$(system_path)
[ -n "$path_before" ] || fail "reading the system PATH of the new Wine folder"
# Another maker's plug-in, which the uninstall must leave.
other="$vst3/Another.vst3/Contents/x86_64-win/Another.vst3"
mkdir -p "$(dirname "$other")" && echo other > "$other"

# --- Silent install, with the tools on the PATH
if step "silent install" 300 $wine_run "$installer" /S /PATH=1; then
    pass "silent install (/S /PATH=1)"
else
    fail "silent install (/S /PATH=1), exit status $?"
fi
settle "silent install"

expected="Program Files/Common Files/VST3/Vandrel RX-12.vst3/Contents/x86_64-win/Vandrel RX-12.vst3
Program Files/Quillfen/Manuals/Vandrel RX-12.pdf
Program Files/Quillfen/Vandrel RX-12/LICENSE.txt
Program Files/Quillfen/Vandrel RX-12/Source Sans Pro LICENSE.txt
Program Files/Quillfen/Vandrel RX-12/Uninstall.exe
Program Files/Quillfen/Vandrel RX-12/Vandrel RX-12.exe
Program Files/Quillfen/Vandrel RX-12/rx12-render.exe
Program Files/Quillfen/Vandrel RX-12/rx12-snapshot.exe
ProgramData/Microsoft/Windows/Start Menu/Programs/Quillfen/Vandrel RX-12 Manual.lnk
ProgramData/Microsoft/Windows/Start Menu/Programs/Quillfen/Vandrel RX-12.lnk"
installed=$(cd "$drive_c" && ours | while IFS= read -r path; do [ -d "$path" ] || echo "$path"; done)
if [ "$installed" = "$expected" ]; then
    pass "files in place: the VST3 bundle in Common Files\\VST3, the programs, licences and uninstaller in Quillfen\\Vandrel RX-12, the manual in Quillfen\\Manuals, two Start-menu entries"
else
    fail "installed files (< expected, > installed):"
    diff <(echo "$expected") <(echo "$installed") | grep '^[<>]' | sed 's/^/    /'
fi

values=$(reg_query "$uninstall_key")
entry_ok=yes
for value in "DisplayName	Vandrel RX-12" "DisplayVersion	$version" "Publisher	Quillfen" \
    'InstallLocation	C:\Program Files\Quillfen\Vandrel RX-12' \
    'UninstallString	"C:\Program Files\Quillfen\Vandrel RX-12\Uninstall.exe"' \
    'QuietUninstallString	"C:\Program Files\Quillfen\Vandrel RX-12\Uninstall.exe" /S' "NoModify	0x1" "NoRepair	0x1"; do
    grep -qxF "$value" <<< "$values" || { entry_ok=""; echo "    missing: ${value/	/ = }"; }
done
grep -qx "EstimatedSize	0x[0-9a-f]\{4,\}" <<< "$values" || { entry_ok=""; echo "    EstimatedSize missing or below 4 MiB"; }
if [ -n "$entry_ok" ]; then pass "Add/Remove Programs entry (name, version $version, publisher, location, uninstall commands, size)"
else fail "Add/Remove Programs entry ($uninstall_key)"; fi

path_now=$(system_path)
if [ "$path_now" = "$path_before;C:\\Program Files\\Quillfen\\Vandrel RX-12" ]; then
    pass "the program folder is added at the end of the system PATH"
else
    fail "system PATH after /PATH=1: '$path_now' (before: '$path_before')"
fi

# rx12-render as a user runs it: by name, through the PATH.
flac --silent --force --decode -o "$work/guitar.wav" /usr/share/sonic-pi/samples/guit_e_fifths.flac
"$native" --quiet --preset Crunch "$work/guitar.wav" "$work/linux.wav" > /dev/null 2>&1 || fail "the Linux renderer $native"
if ! step "rx12-render from the PATH" 300 $wine_run "$drive_c/windows/system32/cmd.exe" /c rx12-render --quiet --preset Crunch \
        "$(windows_path "$work/guitar.wav")" "$(windows_path "$work/windows.wav")"; then
    fail "the installed rx12-render.exe, run by name through the PATH"
elif cmp -s "$work/linux.wav" "$work/windows.wav"; then
    pass "the installed rx12-render.exe, run by name through the PATH, renders byte for byte what $(basename "$native") renders"
else
    fail "the installed rx12-render.exe's render differs from the Linux renderer's"
fi

# The editor's lookup of the manual, against this install; Wine's desktop
# then starts on the virtual display (not in the earlier, display-less steps).
settle "rx12-render"
if step "Open Manual" 300 env RX12_SYSTEM_MANUAL=1 xvfb-run -a $wine_run "$editor_tests" \
        --gtest_filter=Menu.OpenManualOpensTheInstalledDocumentElseTheOnlineOne; then
    pass "\"Open Manual...\" opens the installed Quillfen\\Manuals\\Vandrel RX-12.pdf"
else
    fail "\"Open Manual...\" with the installed manual (rx12_editor_tests.exe)"
fi
settle "Open Manual"

# The zip: the installed files (all but the uninstaller), the same bytes, in its plain layout.
if python3 - "$zip" "$drive_c" "Vandrel RX-12-$version" > "$work/zip.txt" 2>&1 <<'EOF'
import hashlib, os, sys, zipfile
archive, drive_c, top = sys.argv[1:]
digest = lambda data: hashlib.sha256(data).hexdigest()
def installed(name):  # where the installer puts a file of the zip
    if name.startswith("VST3/"):
        return "Program Files/Common Files/" + name
    if name.endswith(".pdf"):
        return "Program Files/Quillfen/Manuals/" + name
    return "Program Files/Quillfen/Vandrel RX-12/" + name
with zipfile.ZipFile(archive) as z:
    names = [i.filename for i in z.infolist() if not i.is_dir()]
    outside = [n for n in names if not n.startswith(top + "/")]
    assert not outside, f"outside the folder {top}/: {outside}"
    files = {installed(n[len(top) + 1:]): digest(z.read(n)) for n in names if n != top + "/README.txt"}
    assert top + "/README.txt" in names, "no README.txt"
ours = {}
for root in ("Program Files/Quillfen", "Program Files/Common Files/VST3/Vandrel RX-12.vst3"):
    for folder, _, found in os.walk(os.path.join(drive_c, root)):
        for f in found:
            path = os.path.relpath(os.path.join(folder, f), drive_c)
            if not path.endswith("/Uninstall.exe"):
                ours[path] = digest(open(os.path.join(drive_c, path), "rb").read())
for path in sorted(set(files) | set(ours)):
    if files.get(path) != ours.get(path):
        print("only installed:" if path not in files else "only in the zip:" if path not in ours else "differs:", path)
sys.exit(files != ours)
EOF
then
    pass "the zip holds the installed files, the same bytes, under Vandrel RX-12-$version/, with a README.txt"
else
    fail "the zip $(basename "$zip") and the install differ:"
    sed 's/^/    /' "$work/zip.txt"
fi

# --- An update into another folder: the earlier install goes, PATH choice kept
if step "update into another folder" 300 $wine_run "$installer" /S '/D=C:\Tools\RX12'; then
    settle "update"
    values=$(reg_query "$uninstall_key")
    path_now=$(system_path)
    if [ ! -e "$default_dir" ] && [ -f "$moved_dir/rx12-render.exe" ] && [ -f "$moved_dir/Uninstall.exe" ] \
        && grep -qxF 'InstallLocation	C:\Tools\RX12' <<< "$values" \
        && [ "$path_now" = "$path_before;C:\\Tools\\RX12" ]; then
        pass "an update with /D=C:\\Tools\\RX12 removes the earlier install and moves the PATH entry there"
    else
        fail "update into C:\\Tools\\RX12: earlier folder $([ -e "$default_dir" ] && echo "still there" || echo gone), PATH '$path_now'"
        ours | sed 's/^/    /'
    fi
else
    fail "update into another folder (/S /D=C:\\Tools\\RX12), exit status $?"
fi

# --- Silent uninstall, as Add/Remove Programs runs it: it returns at once
# and finishes (and deletes itself) from a copy in TEMP.
if step "silent uninstall" 300 $wine_run "$moved_dir/Uninstall.exe" /S && settle "silent uninstall"; then
    left=$(ours)
    path_now=$(system_path)
    values=$(reg_query "$uninstall_key" 2>/dev/null) || values=""
    if [ -z "$left" ] && [ -z "$values" ] && [ "$path_now" = "$path_before" ] && [ "$(cat "$other" 2>/dev/null)" = other ]; then
        pass "silent uninstall: no file, folder or registry entry left, the PATH as before, another plug-in in VST3 kept"
    else
        fail "silent uninstall: left $(grep -c . <<< "$left") paths, registry entry $([ -n "$values" ] && echo kept || echo gone), PATH '$path_now' (before '$path_before'), other plug-in $([ -f "$other" ] && echo kept || echo gone)"
        echo "$left" | sed 's/^/    /'
    fi
else
    fail "silent uninstall"
fi

# --- A PATH longer than the installer's strings hold is left as it is
long=$path_before
i=0
while [ ${#long} -le 1100 ]; do long="$long;C:\\Tools\\Another Maker\\Program $i\\bin"; i=$((i + 1)); done
if step "setting a long PATH" 60 $wine_run "$drive_c/windows/system32/reg.exe" add "$environment_key" /v Path /t REG_EXPAND_SZ /d "$long" /f \
    && step "install with a long PATH" 300 $wine_run "$installer" /S /PATH=1 && settle "install with a long PATH" \
    && [ -f "$default_dir/rx12-render.exe" ] && [ "$(system_path)" = "$long" ]; then
    pass "a ${#long}-character PATH is left unchanged by /PATH=1 (the install goes on without it)"
else
    path_now=$(system_path)
    fail "install with /PATH=1 and a ${#long}-character PATH: the PATH is now ${#path_now} characters"
fi

echo "Windows installer: $((SECONDS - start)) s under Wine"
if [ "$failed" -gt 0 ]; then
    echo "Windows installer: $failed checks FAILED"
    exit 1
fi
echo "Windows installer: all checks passed"
