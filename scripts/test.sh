#!/bin/sh
# Sets up what is missing, builds and runs every test.
# --sanitize: the whole program, its tools and every test built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and run so.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh
./scripts/build.sh "$@"

dir=build
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
    # Every finding of ours stops the run. Only leaks inside the system's own libraries (the
    # GL driver, fontconfig) are left out; see tests/lsan.supp.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:strict_init_order=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0"
fi

# Many test processes open the display at once; a refused connection is the X server's, not
# a fault of the test, so a failed test gets one more run.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x720x24 -maxclients 512" \
        ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --repeat until-pass:2
else
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
fi
