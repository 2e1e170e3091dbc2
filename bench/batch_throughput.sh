#!/usr/bin/env bash
# Throughput of velmora-batch on 16 synthetic 1024 x 1024 micrographs: detection, segmentation,
# "seg_" files and the table, once with --jobs=1 and once with --jobs=N (default: all cores).
# Prints images per second and the speed-up; checks that both runs wrote identical files.
#
#   bench/batch_throughput.sh [BUILD_DIR] [N]      (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${2:-$(nproc)}
for exe in make-micrograph velmora-batch; do
  [[ -x $build/$exe ]] || { echo "missing $build/$exe: build the targets make-micrograph and velmora-batch" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/in"
images=()
for seed in $(seq 1 16); do
  "$build/make-micrograph" --size=1024x1024 --resolution=672 --density=25 --seed="$seed" \
    "$work/in/m$seed.tif" >/dev/null
  images+=("$work/in/m$seed.tif")
done

run() {  # run JOBS OUTDIR -> seconds
  local start end
  mkdir -p "$2"
  start=$(date +%s.%N)
  "$build/velmora-batch" --detect --segment --quiet --save-seg="$2" --results="$2/table.txt" \
    --jobs="$1" "${images[@]}" 2>/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

t1=$(run 1 "$work/one")
tn=$(run "$jobs" "$work/many")
# The table's record states when it was written; everything else must match.
same() {
  diff -r -x '*.velmora.json' "$work/one" "$work/many" >/dev/null &&
    diff <(grep -v '"created"' "$work/one/table.velmora.json") \
         <(grep -v '"created"' "$work/many/table.velmora.json") >/dev/null
}
same || { echo "outputs differ between --jobs=1 and --jobs=$jobs" >&2; exit 1; }
printf 'velmora-batch, 16 images of 1024 x 1024 at 672 px/um (detect, segment, save-seg, results)\n'
awk -v t1="$t1" -v tn="$tn" -v n="$jobs" 'BEGIN {
  printf "  --jobs=1   %7.1f s  %6.3f images/s\n", t1, 16 / t1
  printf "  --jobs=%-3d %7.1f s  %6.3f images/s\n", n, tn, 16 / tn
  printf "  speed-up   %7.2f x   (outputs identical)\n", t1 / tn
}'
