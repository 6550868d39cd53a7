#!/usr/bin/env bash
# Installs what a fresh Debian or Ubuntu machine lacks, and nothing else:
#   scripts/setup.sh demo   to build the programs and run the demonstration
#   scripts/setup.sh test   to build everything and run every test
# Silent when nothing is missing.
set -euo pipefail

# make is only a Recommends of cmake, so it is named here.
packages=(make g++ cmake libseccomp-dev)
case "${1:-}" in
  demo) ;;
  # GoogleTest for the tests, Google Benchmark for the benchmark, sigrok's
  # I2C decoder to read the emulated bus, mandoc to lint the manual pages,
  # dpkg-dev, file and lintian to build and check the Debian package.
  test) packages+=(libgtest-dev libbenchmark-dev sigrok-cli mandoc dpkg-dev file lintian) ;;
  *) echo "usage: scripts/setup.sh demo|test" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo > /dev/null || { echo "setup: run as root, or install sudo, to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "setup: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
