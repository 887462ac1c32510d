#!/bin/sh
# Peak memory of flat and deep frames at 1920x1080 and 3840x2160, largest blur
# 64 and 256 px, beside the frame's memory estimate. Flat 1080p is the bench
# frame (../shared/bench, with its lens); the others are the demo scene and
# its deep version, made by `sorvel demo` at each size.
#
#   bench/memory_figures.sh [BUILD_DIR] [BENCH_FRAME]
set -eu
build=${1:-build}
frame=${2:-../shared/bench/scene_1920x1080.exr}
sorvel="$build/sorvel"
. "$(dirname "$0")/bench_lens.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for size in 1920x1080 3840x2160; do
  "$sorvel" demo "$scratch/$size" --width "${size%x*}" --height "${size#*x}" --quiet
done

# kind size kernel: the frame's input arguments and knobs.
arguments() {
  case "$1 $2 $3" in
    "flat 1920x1080 64" | "flat 1920x1080 256") echo "--input $frame $(bench_lens "$3")" ;;
    flat*) echo "--input $scratch/$2/scene.exr --set focalPlane=280 --set focusRegionSize=50 --set multiplier=$3 --set max_kernelsize=$3" ;;
    deep*) echo "--deep $scratch/$2/scene-deep.exr --set focalPlane=280 --set focusRegionSize=50 --set multiplier=$3 --set max_kernelsize=$3" ;;
  esac
}

printf '%-5s %-9s %6s %7s %12s %12s %12s %7s\n' kind size kernel "blur" "estimate" "+ in use" "peak RSS" error
for kind in flat deep; do
  for size in 1920x1080 3840x2160; do
    for kernel in 64 256; do
      # shellcheck disable=SC2046
      /usr/bin/time -f "%M" -o "$scratch/rss" "$sorvel" render $(arguments $kind $size $kernel) \
        --stats -o "$scratch/out.exr" >"$scratch/stats" 2>/dev/null
      blur=$(sed -n 's/.*largest blur \([0-9]*\) px.*/\1/p' "$scratch/stats")
      # "memory: estimated N UNIT (...) beside N UNIT in use before, ..."
      awk -v kind=$kind -v size=$size -v kernel=$kernel -v blur="$blur" -v rss="$(cat "$scratch/rss")" '
        function mib(n, unit) { return unit == "GiB" ? n * 1024 : unit == "KiB" ? n / 1024 : unit == "B" ? n / 1048576 : n }
        /^memory:/ {
          estimate = mib($3, $4)
          for (i = 1; i <= NF; ++i) if ($i == "beside") inuse = mib($(i + 1), $(i + 2))
          peak = rss / 1024
          printf "%-5s %-9s %6d %7s %8.0f MiB %8.0f MiB %8.0f MiB %+6.0f%%\n", kind, size, kernel, blur, estimate,
                 estimate + inuse, peak, 100 * (estimate + inuse - peak) / peak
        }' "$scratch/stats"
    done
  done
done
