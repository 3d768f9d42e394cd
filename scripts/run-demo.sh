#!/usr/bin/env bash
# Builds verdane and its demo server, serves the demo product on 127.0.0.1:8731 and starts the client
# against it. Without a display the client runs under Xvfb and a screenshot of its window is saved.
# Whatever fails (the port is taken, the server or the client does not come up) is said, and the
# command exits non-zero.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
port=8731
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target verdane verdane-demo-server

fail() {
    echo "run-demo: $*" >&2
    exit 1
}

port_open() {
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

# The client's bootstrap address is compiled in, so the demo cannot move to another port.
if port_open; then
    fail "port $port on 127.0.0.1 is taken by another program. Find it with" \
        "\`ss -ltnp 'sport = :$port'\`, stop it, and run this again."
fi

# The server says that it listens only once it does; an open port alone may still be another program's.
server_out="$build/demo-server.out"
"$build/demo/verdane-demo-server" --port "$port" >"$server_out" &
server=$!
stop_server() {
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
}
trap stop_server EXIT
listening() {
    grep -q "^verdane demo server on " "$server_out"
}
for _ in $(seq 50); do
    listening && break
    kill -0 "$server" 2>/dev/null || fail "the demo server could not listen on 127.0.0.1:$port (see above)."
    sleep 0.1
done
listening || fail "the demo server did not listen on 127.0.0.1:$port within 5 s."
cat "$server_out"

if [ -n "${DISPLAY:-}" ]; then
    "$build/src/verdane"
    exit
fi

screenshot="$build/verdane-screenshot.png"
rm -f "$screenshot"
# At 96 dpi, as a screen at 100 % on Windows, the window is its 900 × 600 pixels; the client scales by the
# screen's own ratio, and Xvfb's default of about 100 dpi would give 938 × 625.
xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" bash -c '
    fail() {
        echo "run-demo: $*" >&2
        kill "$client" 2>/dev/null && wait "$client" 2>/dev/null
        exit 1
    }
    exited() {
        wait "$client"
        fail "the client exited with code $? $1."
    }
    "$1" & client=$!
    window=
    for _ in $(seq 150); do
        kill -0 "$client" 2>/dev/null || exited "before showing its window"
        window=$(xdotool search --onlyvisible --name "^.+$" 2>/dev/null | head -n 1)
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || fail "no window of the client appeared within 30 s."
    sleep 1
    kill -0 "$client" 2>/dev/null || exited "right after showing its window"
    import -window "$window" "$2" || fail "could not take the screenshot."
    kill "$client"
    wait "$client" 2>/dev/null
    exit 0
' _ "$build/src/verdane" "$screenshot"
echo "No display: ran the client under Xvfb; screenshot of its window: $screenshot"
