#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zarn Sign Tool.
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY is not set); Zarn Sign Tool needs a graphical session." >&2
  exit 1
fi
scripts/install-deps.sh linux
export CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja >/dev/null
ninja -C build ZarnSignTool
exec "build/app/ZarnSignTool_artefacts/RelWithDebInfo/Zarn Sign Tool"
