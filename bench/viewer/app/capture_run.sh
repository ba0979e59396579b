#!/bin/bash
# Timed command-line capture: `velumine -new big.trk -sc out.png` on a generated data set
# (default 1,000,000 tracks x 30 points). Prints the time from start to the saved image without the
# fixed capture delays (500 ms after loading, 1000 ms from the save to the close) and the peak memory.
#
#   bash bench/viewer/app/capture_run.sh [build folder (Release)] [track count] [points per track]
set -euo pipefail

BUILD=$(realpath "${1:-build-rel}")
COUNT=${2:-1000000}
POINTS=${3:-30}
WORK=$(mktemp -d)
trap 'kill "${XVFB_PID:-}" 2>/dev/null || true; rm -rf "$WORK"' EXIT

"$BUILD/bin/make_demo_tracks" "$WORK/big.trk" "$COUNT" "$POINTS"

# One X server for the run, so that its start-up is not counted.
DISPLAY_NUMBER=$((90 + RANDOM % 100))
Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
sleep 1
export DISPLAY=":$DISPLAY_NUMBER"
export HOME="$WORK/home"
mkdir -p "$HOME"

/usr/bin/time -v -o "$WORK/time.txt" "$BUILD/bin/velumine" -new "$WORK/big.trk" -sc "$WORK/out.png"
test -s "$WORK/out.png" || { echo "no image written" >&2; exit 1; }

wall=$(grep 'Elapsed (wall clock)' "$WORK/time.txt" | awk '{print $NF}')
seconds=$(echo "$wall" | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
peak_kb=$(grep 'Maximum resident set size' "$WORK/time.txt" | awk '{print $NF}')
awk -v s="$seconds" -v kb="$peak_kb" -v n="$COUNT" -v p="$POINTS" 'BEGIN {
  printf "tracks %d x %d points: start to saved image %.2f s (wall %.2f s minus 1.5 s of capture delays), peak memory %.0f MB\n",
         n, p, s - 1.5, s, kb / 1024 }'
