#!/bin/sh
# The cost of lensEdges on the bench frame at the bench lens: the frame with
# the knob off and on, alternated in one run (REPEAT times each, 7 by
# default) so that the shared machine's load falls on both alike; prints the
# median opening and rows times of each and the ratios, on of off.
#   bench/edge_cost.sh                     # build/sorvel, all cores, 64 px
#   REPEAT=9 THREADS=8 BLUR=128 bench/edge_cost.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sorvel=${SORVEL:-$root/build/sorvel}
frame=${BENCH_FRAME:-$root/../shared/bench/scene_1920x1080.exr}
repeat=${REPEAT:-7}
threads=${THREADS:-$(nproc)}
. "$root/bench/bench_lens.sh"
lens=$(bench_lens "${BLUR:-64}")
[ -f "$frame" ] || { echo "no bench frame at $frame" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "$(basename "$frame"), largest blur ${BLUR:-64} px, $threads threads, $repeat runs each; $(uptime)"
for i in $(seq 1 "$repeat"); do
  for knob in 0 1; do
    # shellcheck disable=SC2086
    "$sorvel" render --input "$frame" $lens --set lensEdges=$knob --threads "$threads" --quiet --stats \
      -o "$scratch/out.exr" 2>&1 | sed -n "s/^read .* open \([0-9.]*\) s, rows \([0-9.]*\) s.*/$knob \1 \2/p"
  done
done >"$scratch/times"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for knob in 0 1; do
  open=$(awk -v k=$knob '$1 == k { print $2 }' "$scratch/times" | median)
  rows=$(awk -v k=$knob '$1 == k { print $3 }' "$scratch/times" | median)
  both=$(awk -v k=$knob '$1 == k { print $2 + $3 }' "$scratch/times" | median)
  echo "$knob $open $rows $both"
done | awk '{ o[$1] = $2; r[$1] = $3; b[$1] = $4 }
  END {
    printf "%-12s %8s %8s %12s\n", "lensEdges", "open s", "rows s", "open+rows s"
    printf "%-12s %8.3f %8.3f %12.3f\n", "off", o[0], r[0], b[0]
    printf "%-12s %8.3f %8.3f %12.3f\n", "on", o[1], r[1], b[1]
    printf "on / off: rows %.2f, open + rows %.2f\n", r[1] / r[0], b[1] / b[0]
  }'
