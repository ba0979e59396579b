#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need (no prompts).
set -euo pipefail
PKGS="cmake ninja-build ccache g++ qtbase5-dev libqt5opengl5-dev libvtk9-dev libvtk9-qt-dev
      libnifti2-dev zlib1g-dev libpugixml-dev libgtest-dev libgmock-dev libbenchmark-dev
      xvfb xauth libgl1-mesa-dri libx11-dev"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
