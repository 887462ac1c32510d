#!/bin/sh
# Checks the Debian packages the build needs, and those given as arguments
# (the fuzzing tools, say). As root, installs the missing ones; otherwise
# prints the one command that does and fails.
set -eu

PACKAGES="cmake g++ make pkg-config libopenexr-dev libopenimageio-dev libopencolorio-dev libcli11-dev nlohmann-json3-dev
  libgtest-dev libbenchmark-dev
  pybind11-dev python3-dev python3-numpy python3-openimageio $*"

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: dpkg-query not found; this setup expects Debian 12 with: $PACKAGES" >&2
  exit 1
fi

missing=""
for package in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing Debian packages:$missing" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get install -y$missing" >&2
  exit 1
fi

echo "setup: installing$missing"
export DEBIAN_FRONTEND=noninteractive
# A fresh machine may have no package lists yet: update once and retry.
apt-get install -y --no-install-recommends $missing || {
  apt-get update
  apt-get install -y --no-install-recommends $missing
}
