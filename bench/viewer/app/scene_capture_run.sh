#!/bin/bash
# Timed command-line captures of the same data through a track file and through a scene:
# `velumine -new big.trk -sc out.png` against `velumine -new big.scene -sc out.png`, where big.scene
# (the default group over big.trk) is written first by `velumine -new big.trk -os big.scene`.
# Prints both times without the fixed capture delays (500 ms after loading, 1000 ms from the save to
# the close), their ratio and the peak memory of each.
#
#   bash bench/viewer/app/scene_capture_run.sh [build folder (Release)] [track count] [points per track]
set -euo pipefail

BUILD=$(realpath "${1:-build-rel}")
COUNT=${2:-1000000}
POINTS=${3:-30}
WORK=$(mktemp -d)
trap 'kill "${XVFB_PID:-}" 2>/dev/null || true; rm -rf "$WORK"' EXIT

"$BUILD/bin/make_demo_tracks" "$WORK/big.trk" "$COUNT" "$POINTS"

DISPLAY_NUMBER=$((90 + RANDOM % 100))
Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
sleep 1
export DISPLAY=":$DISPLAY_NUMBER"
export HOME="$WORK/home"
mkdir -p "$HOME"

"$BUILD/bin/velumine" -new "$WORK/big.trk" -os "$WORK/big.scene"
test -s "$WORK/big.scene" || { echo "no scene written" >&2; exit 1; }

# Seconds (minus the 1.5 s of capture delays) and peak MB of one capture run of the given file.
run() {
  /usr/bin/time -v -o "$WORK/time.txt" "$BUILD/bin/velumine" -new "$1" -sc "$WORK/out.png"
  test -s "$WORK/out.png" || { echo "no image written for $1" >&2; exit 1; }
  rm -f "$WORK/out.png"
  local wall peak
  wall=$(grep 'Elapsed (wall clock)' "$WORK/time.txt" | awk '{print $NF}')
  peak=$(grep 'Maximum resident set size' "$WORK/time.txt" | awk '{print $NF}')
  echo "$wall" | awk -F: -v kb="$peak" '{ s = (NF == 3) ? $1 * 3600 + $2 * 60 + $3 : $1 * 60 + $2;
    printf "%.2f %.0f\n", s - 1.5, kb / 1024 }'
}

read -r trk_s trk_mb < <(run "$WORK/big.trk")
read -r scene_s scene_mb < <(run "$WORK/big.scene")
awk -v a="$trk_s" -v am="$trk_mb" -v b="$scene_s" -v bm="$scene_mb" -v n="$COUNT" -v p="$POINTS" 'BEGIN {
  printf "tracks %d x %d points: big.trk %.2f s (%.0f MB), big.scene %.2f s (%.0f MB), scene/track %.2f\n",
         n, p, a, am, b, bm, b / a }'
