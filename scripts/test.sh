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
    # Every finding stops the run; nothing is suppressed.
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # The GL driver is unloaded before the leak check, and what its globals held would then
    # look lost; loaded from the start, it stays until the end. (The preload comes before the
    # sanitizer's runtime, hence the link-order check is off.)
    driver="/usr/lib/$(gcc -dumpmachine)/dri/swrast_dri.so"
    if [ -e "$driver" ]; then
        export LD_PRELOAD="$driver"
        ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0"
    fi
fi

# As many tests at once as builds may run (a shared machine's limit), else every core.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# One X server for every test. Left to itself, it resets whenever its last client leaves and
# drops the clients still connecting at that moment, so a test starting just then could not
# open the display: -noreset keeps it up. Each test runs once: one that fails now and then
# is a fault to find, not to run again.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x720x24 -maxclients 512 -noreset" \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs"
else
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
fi
