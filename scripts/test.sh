#!/bin/sh
# Sets up what is missing, builds and runs every test.
# --sanitize: the island simulation's tests built with AddressSanitizer and UBSan.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh
./scripts/build.sh "$@"

dir=build
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
fi

# Many test processes open the display at once; a refused connection is the X server's, not
# a fault of the test, so a failed test gets one more run.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x720x24 -maxclients 512" \
        ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --repeat until-pass:2
else
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
fi
