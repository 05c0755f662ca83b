#!/usr/bin/env bash
# Builds the .deb as a user does (cpack -G DEB), has lintian check it (no error, no warning), and
# checks it against itself: the desktop entry starts a program the package installs, which starts
# the window program it installs; every command has a manual page; the changelog is of this
# version; the dependencies name the libraries the programs link.
# Usage: deb_package.sh BUILD_FOLDER
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "deb_package: $*" >&2; exit 1; }
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/pkg/*.deb)

# Fails on an error or a warning (and when lintian itself fails), with the reason for each tag.
lintian --info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian reports errors or warnings on $(basename "$deb")"; }

root="$work/root"
dpkg-deb -x "$deb" "$root"

# Every command in /usr/bin has its manual page.
for command in "$root"/usr/bin/*; do
  name=$(basename "$command")
  [ -s "$root/usr/share/man/man1/$name.1.gz" ] || fail "no manual page for $name"
done
[ -e "$root/usr/bin/zarnsign" ] && [ -e "$root/usr/bin/zarn-sign-tool" ] || fail "a command is missing from /usr/bin"

# The desktop entry starts an executable of the package, which starts the window program of the
# package; its icon is in the package too.
entry="$root/usr/share/applications/zarn-sign-tool.desktop"
desktop-file-validate "$entry" || fail "invalid desktop entry"
started=$(sed -n 's/^Exec=//p' "$entry")
started=${started#\"}
started=${started%\"}
[ -f "$root$started" ] && [ -x "$root$started" ] || fail "the desktop entry starts $started, which the package does not install"
window=$(sed -n 's/^exec "\(.*\)" "\$@"$/\1/p' "$root$started")
[ -n "$window" ] || fail "$started does not start a program by its full path"
[ -f "$root$window" ] && [ -x "$root$window" ] || fail "$started starts $window, which the package does not install"
[ "$(basename "$window")" = "Zarn Sign Tool" ] || fail "the window program is not named Zarn Sign Tool: $window"
head -c4 "$root$window" | grep -q 'ELF' || fail "$window is not a program"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -s "$root/usr/share/icons/hicolor/256x256/apps/$icon.png" ] || fail "the desktop entry's icon $icon is not in the package"

# The changelog's latest entry is this version of this package.
version=$(dpkg-deb -f "$deb" Version)
head -n1 <(zcat "$root/usr/share/doc/zarn-sign-tool/changelog.gz") | grep -q "^zarn-sign-tool ($version) " ||
  fail "the changelog's latest entry is not version $version"

# Completions where each shell looks for those of the system's packages.
for file in usr/share/bash-completion/completions/zarnsign usr/share/zsh/vendor-completions/_zarnsign \
            usr/share/fish/vendor_completions.d/zarnsign.fish; do
  [ -s "$root/$file" ] || fail "not in the package: $file"
done

depends=$(dpkg-deb -f "$deb" Depends)
for library in libssl3 libc6 libfreetype6 libx11-6; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
echo "deb_package: $(basename "$deb") passes lintian; its desktop entry starts $started, which starts $window"
