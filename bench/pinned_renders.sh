#!/bin/sh
# Renders sharing a machine, each pinned to CPUs of its own (as a farm node
# runs its tasks): the bench frame's per-frame time of one pinned render
# alone, then of RENDERS such renders at once, and their ratio. Each render
# takes its thread count from its affinity mask, unless THREADS gives one
# (THREADS=$(nproc) renders as sorvel did before it followed the mask).
#   bench/pinned_renders.sh                # 4 groups of nproc/4 CPUs, 5 frames each, 64 px
#   RENDERS=4 CPUS=4 FRAMES=5 BLUR=64 THREADS=16 bench/pinned_renders.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sorvel=${SORVEL:-$root/build/sorvel}
frame=${BENCH_FRAME:-$root/../shared/bench/scene_1920x1080.exr}
renders=${RENDERS:-4}
cpus=${CPUS:-$(($(nproc) / renders))}
frames=${FRAMES:-5}
. "$root/bench/bench_lens.sh"
lens=$(bench_lens "${BLUR:-64}")
threads=${THREADS:+--threads $THREADS}
[ -f "$frame" ] || { echo "no bench frame at $frame" >&2; exit 2; }
[ "$cpus" -ge 1 ] && [ $((renders * cpus)) -le "$(nproc)" ] ||
  { echo "$renders groups of $cpus CPUs do not fit in $(nproc) CPUs" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for i in $(seq 1 "$frames"); do ln -s "$frame" "$scratch/in.$(printf %04d "$i").exr"; done

# render GROUP: the sequence on CPUs GROUP*cpus .. GROUP*cpus+cpus-1; the
# mean of its frames' summary times, in seconds.
render() {
  first=$(($1 * cpus))
  mkdir -p "$scratch/g$1"
  # shellcheck disable=SC2086
  taskset -c "$first-$((first + cpus - 1))" "$sorvel" render --input "$scratch/in.####.exr" --frames "1-$frames" \
      --frames-in-flight 1 -o "$scratch/g$1/out.####.exr" --stats $threads $lens > "$scratch/g$1.log" 2>&1 || {
    cat "$scratch/g$1.log" >&2
    exit 1
  }
  awk '/: wrote .* in [0-9.]+ s/ { for (i = 1; i < NF; ++i) if ($i == "in") { sum += $(i + 1); n++ } }
       END { printf "%.3f\n", sum / n }' "$scratch/g$1.log"
}

echo "$renders renders of $frames frames of $(basename "$frame") pinned to $cpus CPUs each, largest blur ${BLUR:-64} px"
uptime
alone=$(render 0)
grep -m1 '^threads' "$scratch/g0.log"
pids=""
for g in $(seq 0 $((renders - 1))); do
  render "$g" > "$scratch/mean$g" &
  pids="$pids $!"
done
for pid in $pids; do wait "$pid" || { echo "a render of the $renders at once failed" >&2; exit 1; }; done
together=$(cat "$scratch"/mean* | awk '{ sum += $1; n++ } END { printf "%.3f", sum / n }')
printf 'alone %.3f s/frame, %d at once %.3f s/frame (each:%s), ratio %.3f\n' "$alone" "$renders" "$together" \
  "$(for g in $(seq 0 $((renders - 1))); do printf ' %s' "$(cat "$scratch/mean$g")"; done)" \
  "$(awk -v a="$alone" -v t="$together" 'BEGIN { print t / a }')"
awk -v a="$alone" -v t="$together" 'BEGIN { print (t <= a * 1.15 ? "within" : "NOT within") " 15 % of the render alone" }'
