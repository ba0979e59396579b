#!/usr/bin/env bash
# Installs the dependencies, builds the release tree and runs the demo: a generated data set through the tools.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELUMINE_TESTS=ON > /dev/null
cmake --build "$BUILD" -j "$(nproc)"
BIN="$PWD/$BUILD/bin"
DEMO=${DEMO_DIR:-$PWD/demo}
mkdir -p "$DEMO"
"$BIN/make_demo_tracks" "$DEMO/demo.trk"
echo "Demo data written to $DEMO"
