#!/bin/sh
# Fuzzes one target for a while: ./scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# Builds build-fuzz/ with clang and -fsanitize=fuzzer,address,undefined. New inputs collect in
# build-fuzz/corpus/TARGET, faults in build-fuzz/artifacts/TARGET/; an input that found a fault
# belongs in fuzz/TARGET/regression once mended (the tests replay that folder; it seeds no run,
# since some of its inputs are large on purpose). An input slower than 10 s counts as a fault.
set -eu
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
    echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
    echo "targets: $(ls fuzz/*.cpp | sed 's|fuzz/||; s|\.cpp||' | grep -v replay_main | tr '\n' ' ')" >&2
    exit 2
fi
target=$1
seconds=$2
shift 2
if [ ! -f "fuzz/$target.cpp" ]; then
    echo "fuzz: no target $target" >&2
    exit 2
fi

./scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTAVU_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target "fuzz_$target"

work="build-fuzz/corpus/$target"
artifacts="build-fuzz/artifacts/$target"
mkdir -p "$work" "$artifacts"
exec "build-fuzz/fuzz/fuzz_$target" "$work" "fuzz/$target/corpus" \
    -max_total_time="$seconds" -timeout=10 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@"
