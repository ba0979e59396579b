#!/usr/bin/env bash
# Installs the dependencies, builds the release tree and runs the demo: a generated diffusion data set
# through every tool, from raw volumes to a registered track file, then opens it in the viewer.
# Without a display (or with DEMO_NO_WINDOW=1) the viewer only writes a picture of it, demo/tracks.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELUMINE_TESTS=ON > /dev/null
cmake --build "$BUILD" -j "$(nproc)"
BIN="$(cd "$BUILD/bin" && pwd)"
DEMO=${DEMO_DIR:-$PWD/demo}
mkdir -p "$DEMO/tensor" "$DEMO/recon"
LOG="$DEMO/demo.log"
: > "$LOG"

# step <number> <text> <command...>: runs the command with its output in the log, then says where the
# outputs are; on failure shows the end of the log.
step() {
  local number=$1 text=$2
  shift 2
  printf '%s. %-44s' "$number" "$text"
  if ! { echo "== $*"; "$@"; echo; } >> "$LOG" 2>&1; then
    echo "failed"
    tail -n 20 "$LOG" >&2
    exit 1
  fi
}

# The track count the last track file tool reported.
tracks() { grep -a -o 'Number of tracks: [0-9]*' "$LOG" | tail -n 1 | grep -o '[0-9]*$'; }

cd "$DEMO"
step 1 "Phantom data set (make_phantom)" "$BIN/make_phantom" phantom
echo "-> phantom/dwi.nii, gradients.txt, mask.nii, dsi/"
export DSI_PATH="$DEMO/phantom/dsi"
# The phantom's gradient table is in its image axes, not the scanner's: -image_space takes it as it is.
step 2 "Tensor maps (tensorforge)" "$BIN/tensorforge" phantom/dwi.nii tensor/dti -gm phantom/gradients.txt -image_space
echo "-> tensor/dti_fa.nii, dti_adc.nii, dti_fa_color.nii, dti_v1.nii, ..."
step 3 "ODFs and peaks (lobeforge)" "$BIN/lobeforge" phantom/dwi.nii 31 181 recon/odf
echo "-> recon/odf_odf.nii, odf_max.nii, odf_b0.nii, odf_dwi.nii"
step 4 "Fibre tracking (pathweave)" "$BIN/pathweave" recon/odf tracks_raw.trk -m phantom/mask.nii 1 7
echo "-> tracks_raw.trk"
step 5 "Spline smoothing (strandsmooth)" "$BIN/strandsmooth" tracks_raw.trk 0.5 tracks_smooth.trk
echo "-> tracks_smooth.trk ($(tracks) tracks)"
step 6 "Merge (strandjoin)" "$BIN/strandjoin" tracks_smooth.trk tracks_raw.trk tracks_joined.trk
echo "-> tracks_joined.trk"
printf '1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n' > identity.mat
step 7 "Registration onto the FA map (strandwarp)" "$BIN/strandwarp" tracks_joined.trk tracks_final.trk \
  -src phantom/dwi.nii -ref tensor/dti_fa.nii -reg identity.mat
echo "-> tracks_final.trk ($(tracks) tracks)"
echo "Tool messages: $LOG"
echo "Final track file: $DEMO/tracks_final.trk"

step 8 "Picture of the tracks (velumine -sc)" xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$BIN/velumine" -new tracks_final.trk -sc tracks.png
echo "-> tracks.png"
if [ -n "${DISPLAY:-}" ] && [ "${DEMO_NO_WINDOW:-0}" != 1 ]; then
  echo "9. Opening the tracks in velumine (close the window to end the demo)"
  "$BIN/velumine" -new tracks_final.trk
fi
