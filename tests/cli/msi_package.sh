#!/usr/bin/env bash
# The Windows installer under Wine: makes the .msi of the MinGW build and one of an older version;
# installs the older silently, then the current one over it (one entry in the installed programs,
# the current version, an older one no longer installable over it); runs the installed zarnsign.exe
# (--version, signing a project, verifying it); removes it silently and checks that nothing of ours
# is left in Program Files, the Start menu or the installed programs.
# Usage: msi_package.sh BUILD_FOLDER EXAMPLES_FOLDER   (in the Wine prefix test-windows.sh prepares)
set -uo pipefail
build=$(realpath "$1")
examples=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
fail() { echo "msi_package: $*" >&2; exit 1; }
[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set (run by scripts/test-windows.sh)"
# Wine would also write Linux menu entries and icons for the shortcut into the home folder.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"

work=$(mktemp -d)
# Each installed program named Zarn Sign Tool: its product code and version.
installed() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    awk '/^HKEY/ { if (name == "Zarn Sign Tool") print key, version
                   key = $0; sub(/.*\\/, "", key); name = ""; version = "" }
         $1 == "DisplayName" { $1 = ""; $2 = ""; name = substr($0, 3) }
         $1 == "DisplayVersion" { version = $3 }
         END { if (name == "Zarn Sign Tool") print key, version }'
}
installed_versions() { installed | cut -d' ' -f2; }
# Whatever a failed run left installed is removed, so the prefix stays as the other tests expect.
cleanup() {
  local product
  for product in $(installed | cut -d' ' -f1); do
    wine msiexec /x "$product" /qn >/dev/null 2>&1
  done
  rm -rf "$work"
}
trap cleanup EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
make_msi() {
  cmake -DZARN_BUILD_DIR="$build" -DZARN_MSI_VERSION="$1" -DZARN_MSI_FILE="$2" \
        -P "$here/../../cmake/packaging/MakeMsi.cmake" >"$work/make-msi.log" 2>&1 ||
    { cat "$work/make-msi.log"; fail "making the installer of version $1 failed"; }
}
make_msi 0.1.0.0 "$work/old.msi"
make_msi "$version" "$work/current.msi"
old=$(winepath -w "$work/old.msi")
current_msi=$(winepath -w "$work/current.msi")

program_files="$WINEPREFIX/drive_c/Program Files"
folder="$program_files/Zarn/Zarn Sign Tool"
zarnsign="C:\\Program Files\\Zarn\\Zarn Sign Tool\\zarnsign.exe"
# The shortcut lands in the common or the user's Start menu, by how Wine reads ALLUSERS.
shortcuts() {
  find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu" \
       "$WINEPREFIX/drive_c/users" -path '*Start Menu*' -name 'Zarn Sign Tool.lnk' 2>/dev/null
}

wine msiexec /i "$old" /qn >/dev/null 2>&1 || fail "silent install of version 0.1.0.0 failed"
[ "$(installed_versions)" = "0.1.0.0" ] || fail "after installing 0.1.0.0 the installed versions are: $(installed_versions)"
wine msiexec /i "$current_msi" /qn >/dev/null 2>&1 || fail "silent install of version $version over 0.1.0.0 failed"
[ "$(installed_versions)" = "$version" ] ||
  fail "version $version did not replace 0.1.0.0; installed: $(installed_versions | paste -sd' ')"
wine msiexec /i "$old" /qn >/dev/null 2>&1 && fail "version 0.1.0.0 installed over $version"
[ "$(installed_versions)" = "$version" ] || fail "installing 0.1.0.0 over $version changed what is installed"

for program in "Zarn Sign Tool.exe" zarnsign.exe; do
  [ -s "$folder/$program" ] || fail "$program is not in $folder"
done
[ -n "$(shortcuts)" ] || fail "no Start-menu shortcut"

# The installed command line runs, signs a project and verifies it.
shown=$(wine "$zarnsign" --version 2>&1 | tr -d '\r')
[ "$shown" = "zarnsign $version" ] || fail "the installed zarnsign.exe --version printed: $shown"
cp "$examples/sample.zovp" "$examples/demo-key-DO-NOT-USE.zovk" "$work/"
key=$(winepath -w "$work/demo-key-DO-NOT-USE.zovk")
project=$(winepath -w "$work/sample.zovp")
wine "$zarnsign" sign --quiet --key "$key" --signer "Installer Test" "$project" >"$work/sign.log" 2>&1 ||
  { cat "$work/sign.log"; fail "the installed zarnsign.exe did not sign $project"; }
wine "$zarnsign" verify --key "$key" "$project" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log"; fail "the project signed by the installed zarnsign.exe does not verify"; }
grep -q "signed by 'Installer Test'" "$work/verify.log" || { cat "$work/verify.log"; fail "the signature does not name its signer"; }

wine msiexec /x "$current_msi" /qn >/dev/null 2>&1 || fail "silent removal failed"
[ -z "$(installed_versions)" ] || fail "still in the installed programs after removal: $(installed_versions)"
left=$(find "$program_files" "$WINEPREFIX/drive_c/Program Files (x86)" -iname '*zarn*' 2>/dev/null)
[ -z "$left" ] || fail "left in Program Files after removal: $left"
[ -z "$(shortcuts)" ] || fail "Start-menu shortcut left after removal: $(shortcuts)"
echo "msi_package: installed silently over an older version, signed with the installed zarnsign.exe, removed without a trace"
