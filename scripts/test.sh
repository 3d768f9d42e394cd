#!/usr/bin/env bash
# Installs what is missing, builds verdane with its tests and runs the whole suite, the end-to-end test
# in a real X window under Xvfb.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build"
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure
