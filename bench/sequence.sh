#!/bin/sh
# A sequence of the bench frame (20 frames by default) rendered at the bench
# lens, overlapped and one frame at a time: the sum of the frames' open and
# rows times, the command's wall time, their ratio, and the wall time over
# the first mode's sum (the rows slow down when reading and writing share
# the cores).
#   bench/sequence.sh                      # build/sorvel, all cores, 64 px
#   FRAMES=20 THREADS=8 MODES="1 2 auto" BLUR=128 bench/sequence.sh
# MODES lists --frames-in-flight values; "auto" leaves the choice to sorvel.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sorvel=${SORVEL:-$root/build/sorvel}
frame=${BENCH_FRAME:-$root/../shared/bench/scene_1920x1080.exr}
frames=${FRAMES:-20}
threads=${THREADS:-$(nproc)}
modes=${MODES:-"1 auto"}
. "$root/bench/bench_lens.sh"
lens=$(bench_lens "${BLUR:-64}")
[ -f "$frame" ] || { echo "no bench frame at $frame" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for i in $(seq 1 "$frames"); do ln -s "$frame" "$scratch/in.$(printf %04d "$i").exr"; done

now() { date +%s.%N; }

echo "$frames frames of $(basename "$frame"), largest blur ${BLUR:-64} px, $threads threads; $(uptime)"
printf '%-10s %12s %10s %8s %10s\n' in-flight open+rows_s wall_s ratio vs_first
first=
for mode in $modes; do
  option=""
  [ "$mode" = auto ] || option="--frames-in-flight $mode"
  start=$(now)
  # shellcheck disable=SC2086
  "$sorvel" render --input "$scratch/in.####.exr" --frames "1-$frames" -o "$scratch/out.####.exr" \
      --stats --threads "$threads" $lens $option > "$scratch/log" 2>&1 || {
    cat "$scratch/log" >&2
    exit 1
  }
  end=$(now)
  sum=$(awk '/^read .* open .* rows / { sum += $5 + $8 } END { printf "%.3f", sum }' "$scratch/log")
  first=${first:-$sum}
  awk -v mode="$mode" -v sum="$sum" -v first="$first" -v start="$start" -v end="$end" \
    'BEGIN { wall = end - start; printf "%-10s %12.3f %10.3f %8.3f %10.3f\n", mode, sum, wall, wall / sum, wall / first }'
  rm -f "$scratch"/out.*
done
