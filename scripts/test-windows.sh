#!/usr/bin/env bash
# The Windows leg: cross-builds the libraries, the tests and the app with MinGW-w64 in build-win/,
# rejects programs that import DLLs which Windows does not ship, and runs every ctest test under
# Wine in a private Xvfb display. Ends with ctest's summary; exits non-zero on any failure.
#
# Usage: scripts/test-windows.sh [ctest arguments...]   (e.g. -L base)
# Environment: ZARN_WIN_BUILD (build folder, default build-win), ZARN_JOBS (default nproc).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${ZARN_WIN_BUILD:-build-win}"
jobs="${ZARN_JOBS:-$(nproc)}"
started=$(date +%s)

fail() { echo "test-windows: $*" >&2; exit 1; }

scripts/install-deps.sh windows || fail "installing the Windows packages failed"
scripts/build-mingw-deps.sh || fail "building the MinGW libraries failed"
libraries=$(date +%s)

# ---- Build ---------------------------------------------------------------------------------
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZARN_BUILD_APP=ON >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; fail "configure failed"; }
nice ninja -C "$build" -j"$jobs" || fail "build failed"
built=$(date +%s)

# ---- Imports: Windows system DLLs only -----------------------------------------------------
# A DLL that Wine supplies but Windows lacks (zlib1.dll, the compiler's runtime DLLs) would pass
# every test here and fail on a real machine. The test module the token tests load counts too.
declare -A system_dll
for name in advapi32 bcrypt comctl32 comdlg32 crypt32 d2d1 dwmapi dwrite dxgi gdi32 imm32 \
            iphlpapi kernel32 msimg32 msvcrt ntdll ole32 oleaut32 opengl32 rpcrt4 secur32 \
            setupapi shell32 shlwapi user32 usp10 uxtheme version winhttp wininet winmm \
            winspool ws2_32 wsock32; do
  system_dll[$name]=1
done
bad_imports=0
while IFS= read -r -d '' exe; do
  while read -r dll; do
    name=$(tr '[:upper:]' '[:lower:]' <<<"${dll%.[dD][lL][lL]}")
    [[ -n "${system_dll[$name]:-}" || "$name" == api-ms-win-* ]] && continue
    echo "test-windows: ${exe#"$build"/} imports $dll, which is not a Windows system DLL" >&2
    bad_imports=1
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$build" -path "$build/wineprefix" -prune -o -path '*/CMakeFiles' -prune -o \
           \( -name '*.exe' -o -name '*.dll' \) -print0)
[ "$bad_imports" -eq 0 ] || fail "a program imports a DLL that Windows does not ship"

# ---- Wine in a private display -------------------------------------------------------------
export WINEPREFIX="${ZARN_WINEPREFIX:-$root/$build/wineprefix}"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

source scripts/xvfb.sh
cleanup() {
  wineserver -k >/dev/null 2>&1   # the Wine processes of this script's own prefix
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
start_xvfb 90 || fail "Xvfb did not start"

# A persistent server with Wine's services started once, their output away from any test's:
# otherwise every test program waits about 3 s at exit for the services to let go of its pipe.
mkdir -p "$WINEPREFIX"
wineserver -p || fail "wineserver did not start"
wineboot >/dev/null 2>&1 </dev/null || fail "wineboot failed"
# Windows open in one virtual desktop: a window manager is not needed and the geometry is fixed.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 &&
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1 ||
  fail "setting the Wine desktop failed"
# A new prefix links the profile's folders (Documents, Desktop, ...) to the Linux home: make them
# folders of the prefix, so that no test reads or writes the home. Done after every wineboot.
while IFS= read -r -d '' link; do
  rm -f "$link" && mkdir -p "$link" || fail "cannot replace the link $link"
done < <(find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -type l -print0)
# Every run starts with empty documents folders: the program finds key files there.
find "$WINEPREFIX/drive_c/users" -mindepth 3 -maxdepth 3 -path '*/Documents/*' -exec rm -rf {} + ||
  fail "cannot empty the documents folders of $WINEPREFIX"
prepared=$(date +%s)

# ---- Tests ---------------------------------------------------------------------------------
log="$build/ctest-windows.log"
(cd "$build" && ctest -j"$jobs" --timeout 300 --output-on-failure "$@") 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
finished=$(date +%s)
echo
echo "windows leg: MinGW libraries $((libraries - started)) s, build $((built - libraries)) s," \
     "Wine start $((prepared - built)) s, tests $((finished - prepared)) s"
summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log" | tail -n 1)
[ -n "$summary" ] || { echo "test-windows: ctest gave no summary" >&2; exit 1; }
echo "$summary"
exit "$status"
