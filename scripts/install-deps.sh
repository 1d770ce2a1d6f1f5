#!/usr/bin/env bash
# Installs the Debian 12 packages Veltorpix needs to build, run and test.
# Packages already present are skipped; nothing is downloaded from elsewhere.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # Qt 6 and the video libraries
  qt6-base-dev libqt6opengl6-dev qt6-5compat-dev qt6-multimedia-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzz targets and sanitizer builds: clang with libFuzzer and the sanitizer
  # run-times, llvm-symbolizer for readable reports
  clang libclang-rt-14-dev llvm
  ffmpeg imagemagick python3-ezdxf
  # FSEQ files: zstd blocks (zlib read); the zstd command checks them in tests
  libzstd-dev zlib1g-dev zstd
  # the port sheets' tests read the PDF back
  poppler-utils
  # the live output's E1.31 test reads the DMX back through the OLA daemon in a
  # network namespace of its own
  ola iproute2
  # a virtual display with software OpenGL, fonts with Chinese glyphs
  xvfb xauth libgl1-mesa-dri libglx-mesa0 mesa-utils xdotool libx11-dev
  fonts-dejavu-core fonts-wqy-microhei
  # a window manager, on a display of its own, for the test of message boxes
  openbox
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "All required packages are installed."
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run this script as root (or with sudo) to install them." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
