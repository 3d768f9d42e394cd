#!/usr/bin/env bash
# Installs what is missing, builds verdane with its tests and runs the whole suite twice: in a normal
# build, then in an AddressSanitizer + UndefinedBehaviorSanitizer build with LeakSanitizer on, where any
# finding fails the run. The end-to-end test runs in a real X window under Xvfb.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"

run_suite() {
    local build=$1
    shift
    cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
    cmake --build "$build"
    (cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure)
}

run_suite "$top/build"

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite "$top/build-asan" -DVERDANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
