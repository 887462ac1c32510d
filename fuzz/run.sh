#!/bin/sh
# Builds the libFuzzer targets with clang into build-fuzz/ and runs the three
# side by side, one core each, for SECONDS (default 1200); or only the
# targets named:
#   sh fuzz/run.sh [SECONDS [flat_file_reader|deep_file_reader|knob_value]...]
# Corpora grow in build-fuzz/corpus/<target>/; crashes, hangs and memory
# blow-ups land in build-fuzz/findings/<target>/, each run's log beside them.
# Keep the small interesting ones in tests/fuzz_regressions/{flat,deep,knob}/.
set -eu
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-1200}
[ $# -gt 0 ] && shift
TARGETS=${*:-flat_file_reader deep_file_reader knob_value}
BUILD=build-fuzz

sh scripts/setup.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B $BUILD -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVEL_FUZZ=ON \
  -DSORVEL_BUILD_TESTS=OFF -DSORVEL_BUILD_BENCH=OFF
cmake --build $BUILD -j 6 --target fuzz_flat_file_reader fuzz_deep_file_reader fuzz_knob_value fuzz_seeds

mkdir -p $BUILD/corpus/flat_file_reader $BUILD/corpus/deep_file_reader $BUILD/corpus/knob_value
$BUILD/fuzz_seeds $BUILD/corpus/flat_file_reader $BUILD/corpus/deep_file_reader
for value in 0 1 -1 2.5 1e39 nan inf -inf "1,2" "0x10" "Aperture Blades" "all" "none" "true" ""; do
  printf '\001%s' "$value" > "$BUILD/corpus/knob_value/$(printf '%s' "$value" | od -An -tx1 | tr -d ' \n')_"
done
# The kept regression inputs seed the corpora too.
for kind in flat deep knob; do
  case $kind in flat) target=flat_file_reader ;; deep) target=deep_file_reader ;; knob) target=knob_value ;; esac
  [ -d tests/fuzz_regressions/$kind ] && cp tests/fuzz_regressions/$kind/* $BUILD/corpus/$target/ 2>/dev/null || true
done

# Each run goes on past a finding (one forked job at a time), from a copy of
# its binary so that rebuilding meanwhile changes nothing.
for target in $TARGETS; do
  mkdir -p $BUILD/findings/$target
  cp $BUILD/fuzz_$target $BUILD/findings/fuzz_$target
  $BUILD/findings/fuzz_$target -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix=$BUILD/findings/$target/ $BUILD/corpus/$target > $BUILD/findings/$target.log 2>&1 &
done
wait
for target in $TARGETS; do
  echo "$target: $(tail -n 1 $BUILD/findings/$target.log)"
  ls $BUILD/findings/$target
done
