#!/usr/bin/env bash
# Installs what is needed, builds Veltorpix and starts it. Arguments are
# passed to the program (for example a project file to open).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELTORPIX_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

program="$build/bin/veltorpix"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo
  echo "Veltorpix is built, but there is no display to show its window on."
  echo "Start it on a virtual display with:"
  echo "  xvfb-run -a -s \"-screen 0 1280x1024x24\" $program"
  exit 1
fi
exec "$program" "$@"
