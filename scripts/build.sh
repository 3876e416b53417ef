#!/bin/sh
# Configures and builds one build folder: build/ by default, build-asan/ with --sanitize.
set -eu
cd "$(dirname "$0")/.."

dir=build
flags="-DTAVU_WERROR=${TAVU_WERROR:-OFF}"
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
    flags="$flags -DTAVU_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"
fi

# shellcheck disable=SC2086
cmake -S . -B "$dir" -G Ninja $flags >/dev/null
cmake --build "$dir"
