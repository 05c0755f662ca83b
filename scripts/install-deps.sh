#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
# Usage: scripts/install-deps.sh [linux|windows|all]   (default: linux)
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config ccache juce-modules-source libxcursor-dev
            libfreetype-dev libx11-dev libxrandr-dev libxinerama-dev libxext-dev
            libasound2-dev libcurl4-openssl-dev fonts-dejavu-core libp11-kit-dev)
test_pkgs=(libgtest-dev googletest libbenchmark-dev openssl libssl-dev clang libfuzzer-14-dev
           libclang-rt-14-dev xvfb xauth x11-utils openbox wmctrl xdotool xclip imagemagick python3
           lintian desktop-file-utils man-db fish zsh jq
           yamllint shellcheck python3-yaml parallel openssh-server openssh-client nodejs rsync git
           softhsm2 opensc strace)
windows_pkgs=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64
              dpkg-dev make perl x11-utils wixl)

want=("${build_pkgs[@]}" "${test_pkgs[@]}")
case "${1:-linux}" in
  linux) ;;
  windows|all) want+=("${windows_pkgs[@]}") ;;
  *) echo "usage: $0 [linux|windows|all]" >&2; exit 2 ;;
esac

# Validators of the README's pipeline recipes, from the npm registry. gitlab-ci-local runs a
# .gitlab-ci.yml on this machine; its later versions need a newer Node than Debian's.
npm_pkgs=(@action-validator/cli@0.6.0 gitlab-ci-local@4.60.1 kubernetes-models@5.1.0)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# A Node from elsewhere may bring its own npm; Debian's comes apart.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

npm_root=$(npm root -g)
npm_missing=()
for p in "${npm_pkgs[@]}"; do
  name=${p%@*} version=${p##*@}
  installed=$(node -p "try { require('$npm_root/$name/package.json').version } catch (e) { '' }")
  [ "$installed" = "$version" ] || npm_missing+=("$p")
done
if [ ${#npm_missing[@]} -gt 0 ]; then
  echo "Installing from npm: ${npm_missing[*]}"
  "${sudo_cmd[@]}" npm install -g --no-fund --no-audit "${npm_missing[@]}"
fi
