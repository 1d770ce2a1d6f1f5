#!/usr/bin/env bash
# Builds the Debian package of Veltorpix with CPack in build-package/ (or
# $VELTORPIX_PACKAGE_BUILD_DIR), checks it with lintian, installs it into a
# temporary root and runs it there (tests/install/test_install.sh), and
# says how to install it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELTORPIX_PACKAGE_BUILD_DIR:-$root/build-package}

"$root/scripts/install-deps.sh"

# Packaging only: the shared-library dependencies (dpkg-shlibdeps, which
# CPack runs through `file`), lintian and desktop-file-validate for the
# checks.
packaging=(dpkg-dev file lintian desktop-file-utils)
missing=()
for p in "${packaging[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]}; run this script as root to install them." >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELTORPIX_BUILD_TESTS=OFF "$@"
cmake --build "$build" --parallel "$(nproc)"
rm -f "$build"/veltorpix_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/veltorpix_*.deb)

echo
echo "=== menu entry ==="
desktop-file-validate "$build"/packaging/*.desktop

echo
echo "=== lintian ==="
lintian --fail-on error --display-info "$deb"

echo
echo "=== the package unpacked and run ==="
"$root/tests/install/test_install.sh" --deb "$deb"

echo
echo "Built $deb"
echo "Install it with:  apt-get install $deb"
echo "Remove it with:   apt-get remove veltorpix"
