#!/usr/bin/env bash
# Installs a build into a fresh prefix, as `cmake --install --prefix` does for a user, and checks
# what lands there: the programs, the window's launcher and the desktop entry naming that prefix,
# the manual pages, the completions and the package documents.
# Usage: install_package.sh BUILD_FOLDER
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_package: $*" >&2; exit 1; }

prefix="$work/some prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
program="$prefix/libexec/zarn-sign-tool/Zarn Sign Tool"
for file in bin/zarnsign bin/zarn-sign-tool "libexec/zarn-sign-tool/Zarn Sign Tool" \
            share/applications/zarn-sign-tool.desktop share/icons/hicolor/256x256/apps/zarn-sign-tool.png \
            share/man/man1/zarnsign.1.gz share/man/man1/zarn-sign-tool.1.gz \
            share/bash-completion/completions/zarnsign share/fish/vendor_completions.d/zarnsign.fish \
            share/zsh/site-functions/_zarnsign \
            share/doc/zarn-sign-tool/copyright share/doc/zarn-sign-tool/changelog.gz; do
  [ -s "$prefix/$file" ] || fail "not installed: $file"
done
for file in bin/zarnsign bin/zarn-sign-tool "libexec/zarn-sign-tool/Zarn Sign Tool"; do
  [ -x "$prefix/$file" ] || fail "not executable: $file"
done
"$prefix/bin/zarnsign" --version | grep -qx 'zarnsign [0-9.]*' || fail "installed zarnsign does not run"
for page in zarnsign zarn-sign-tool; do
  man -l "$prefix/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" || fail "man cannot read $page.1.gz"
done

# The menu starts the launcher of this prefix.
entry="$prefix/share/applications/zarn-sign-tool.desktop"
desktop-file-validate "$entry" || fail "invalid desktop entry"
exec_line=$(grep '^Exec=' "$entry")
[ "$exec_line" = "Exec=\"$prefix/bin/zarn-sign-tool\"" ] || fail "desktop entry does not start the installed launcher: $exec_line"

# The command line links no GUI library.
if ldd "$prefix/bin/zarnsign" | grep -Eq 'libX11|libfreetype|libGL|libpng'; then
  fail "zarnsign links a GUI library"
fi

# The launcher, started by its name from another folder, runs the window program by its full path
# (its settings file and program folder follow from that path) with the arguments as given. A
# stand-in for the program tells what it was started with.
printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$@"\n' >"$program"
started=$(cd "$work" && PATH="$prefix/bin:$PATH" zarn-sign-tool "one" "two words")
expected=$(printf '%s\n' "$program" "one" "two words")
[ "$started" = "$expected" ] || fail "the launcher started: $started"
echo "install_package: installed into a fresh prefix; the desktop entry starts its launcher"
