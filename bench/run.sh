#!/usr/bin/env bash
# Builds verdane, its demo server and the bare Qt floor in Release mode and prints start-up and memory
# figures, measured under Xvfb against the demo server on 127.0.0.1:8731, then start-up over a modelled
# network and peak memory under reply floods (network.py), then the time and peak memory of decoding each
# of a set of pictures (verdane-pictures), and last the summary line of each.
# --network-only skips the first part and the pictures.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERDANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target verdane verdane-demo-server verdane-floor verdane-pictures
network_only=false
options=()
for option in "$@"; do
    if [ "$option" = --network-only ]; then network_only=true; else options+=("$option"); fi
done
output=$(mktemp)
trap 'rm -f "$output"' EXIT
# At 96 dots per inch the screen is at 100 %, so that the client's window and the floor's are both 900 x 600
# pixels: Xvfb's default of 100 would scale the client's by 1.04 and not the floor's.
screen="-screen 0 1280x1024x24 -dpi 96"
if ! $network_only; then
    xvfb-run -a -s "$screen" /usr/bin/python3 -u "$top/bench/startup.py" \
        --client "$build/src/verdane" --floor "$build/bench/verdane-floor" \
        --server "$build/demo/verdane-demo-server" --demo "$top/demo/content" "${options[@]}" | tee -a "$output"
fi
xvfb-run -a -s "$screen" /usr/bin/python3 -u "$top/bench/network.py" \
    --client "$build/src/verdane" --demo "$top/demo/content" "${options[@]}" | tee -a "$output"
if ! $network_only; then
    # The pictures are made on the first run and kept in the build folder.
    "$build/bench/verdane-pictures" "$build/bench-pictures" | tee -a "$output"
fi
echo
grep '^summary: ' "$output"
