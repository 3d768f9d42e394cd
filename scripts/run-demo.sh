#!/usr/bin/env bash
# Builds verdane and its demo server, serves the demo product on 127.0.0.1:8731 and starts the client
# against it. Without a display the client runs under Xvfb and a screenshot of its window is saved.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target verdane verdane-demo-server

"$build/demo/verdane-demo-server" --port 8731 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/8731) 2>/dev/null && break
    sleep 0.1
done

if [ -n "${DISPLAY:-}" ]; then
    "$build/src/verdane"
    exit
fi

screenshot="$build/verdane-screenshot.png"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$1" & client=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "^.+$" | head -n 1)
    sleep 1
    import -window "$window" "$2"
    kill "$client"; wait "$client" 2>/dev/null || true
' _ "$build/src/verdane" "$screenshot"
echo "No display: ran the client under Xvfb; screenshot of its window: $screenshot"
