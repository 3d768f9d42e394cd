#!/usr/bin/env python3
"""Start-up of the client over a modelled network, and its peak memory under reply floods.

Needs an X display (run.sh provides one with Xvfb) and the port 8731, the client's built-in bootstrap
address. The server (modelnet.py) adds one round trip to each new connection and one to each answer, and
keeps connections alive. Prints one figure a line and a summary line last.
"""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, protocol

from startup import Launcher, port_open, status_kib, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
FIVE = ["/exe/domain.json", "/public/product.json", "/static/icon.png", "/static/background.jpg",
        "/public/version_list.json"]
LIST = "/public/version_list.json"
MAIN_WINDOW = (900, 600)


class ModelServer:
    """modelnet.py in its own process; its events are collected as they come."""

    def __init__(self, root, cache, rtt=0.0, flood=None, kind="chunked", gib=1.0, stall=None):
        argv = [sys.executable, os.path.join(HERE, "modelnet.py"), "--root", root, "--rtt", str(rtt),
                "--cache", cache]
        if flood:
            argv += ["--flood", flood, "--flood-kind", kind, "--flood-gib", str(gib)]
        if stall:
            argv += ["--stall", stall]
        self.events = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self.collect, daemon=True).start()
        wait_for(lambda: self.since(0, "listening"), "the modelled server", timeout=120)

    def collect(self):
        for line in self.process.stdout:
            with self.lock:
                self.events.append(json.loads(line))

    def mark(self):
        with self.lock:
            return len(self.events)

    def since(self, mark, kind, path=None):
        with self.lock:
            return [e for e in self.events[mark:]
                    if e["event"] == kind and (path is None or e["path"] == path)]

    def stop(self):
        self.process.terminate()
        self.process.wait()
        wait_for(lambda: not port_open(), "the port to close")


def launch(launcher, argv, timeout, main_window=True):
    """Starts the client; returns it with its main window (or its first window of any kind) and the time
    to it, or None for both on timeout."""
    x = launcher.x
    while x.pending_events():
        x.next_event()
    started = time.monotonic()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while time.monotonic() < started + timeout and process.poll() is None:
        while x.pending_events():
            event = x.next_event()
            if event.type != X.MapNotify or launcher.window_pid(event.window) != process.pid:
                continue
            shown = time.monotonic() - started
            geometry = event.window.get_geometry()
            if not main_window or (geometry.width, geometry.height) == MAIN_WINDOW:
                return process, event.window, shown
        time.sleep(0.002)
    return process, None, None


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    process.wait()


def close_window(launcher, window):
    """Asks the window to close, as its title bar's close button does."""
    protocols = launcher.x.intern_atom("WM_PROTOCOLS")
    delete = launcher.x.intern_atom("WM_DELETE_WINDOW")
    window.send_event(protocol.event.ClientMessage(window=window, client_type=protocols,
                                                   data=(32, [delete, X.CurrentTime, 0, 0, 0])))
    launcher.x.flush()


def window_run(args, launcher, server, rtt):
    """One start-up: the time to the window, the connections opened before it and for all five requests."""
    mark = server.mark()
    process, window, elapsed = launch(launcher, [args.client], timeout=60)
    if window is None:
        sys.exit(f"no window at {rtt * 1000:.0f} ms round trips")
    shown = time.monotonic()
    wait_for(lambda: server.since(mark, "answered", LIST), "the version list", timeout=30)
    connects = server.since(mark, "connect")
    stop(process)
    return elapsed, sum(1 for e in connects if e["time"] <= shown), len(connects)


def window_times(args, launcher, rtt):
    """Time to window and connections at one round-trip time, over several runs."""
    server = ModelServer(args.demo, args.cache, rtt=rtt)
    times, before_window, in_all = zip(*(window_run(args, launcher, server, rtt) for _ in range(args.runs)))
    server.stop()
    return statistics.median(times), max(before_window), max(in_all)


def round_trips_beyond_loopback(args, launcher, rtt):
    """Each run at `rtt` paired with a loopback run (the first of each pair taking turns, a fresh server
    for each), so that the load of the machine falls on both alike: the round trips that the window takes
    beyond its loopback start-up, each pair's (slow - loopback) / rtt. Gives their median and range, the
    median time at `rtt` and the connections as window_times counts them."""
    runs = {0.0: [], rtt: []}
    for run in range(args.runs):
        for delay in (0.0, rtt) if run % 2 == 0 else (rtt, 0.0):
            server = ModelServer(args.demo, args.cache, rtt=delay)
            runs[delay].append(window_run(args, launcher, server, delay))
            server.stop()
    beyond = [(slow[0] - fast[0]) / rtt for slow, fast in zip(runs[rtt], runs[0.0])]
    _, before_window, in_all = zip(*runs[rtt])
    return (statistics.median(beyond), min(beyond), max(beyond), statistics.median(r[0] for r in runs[rtt]),
            max(before_window), max(in_all))


def stalled_list(args, launcher):
    """Window time with the version list's server stalled, then the time from a close to the exit."""
    server = ModelServer(args.demo, args.cache, stall=LIST)
    process, window, elapsed = launch(launcher, [args.client], timeout=60)
    wait_for(lambda: server.since(0, "request", LIST), "the version list request", timeout=30)
    closed = time.monotonic()
    close_window(launcher, window)
    try:
        code = process.wait(timeout=30)
        exit_s = time.monotonic() - closed
    except subprocess.TimeoutExpired:
        code, exit_s = None, None
    stop(process)
    server.stop()
    return elapsed, exit_s, code


def flood(args, launcher, kind, path, gib):
    """Peak resident memory of a start-up where the reply at `path` floods, the time to the first window
    (the main window, or else the error box or a toast) and how long the flood reply lasted."""
    server = ModelServer(args.demo, args.cache, flood=path, kind=kind, gib=gib)
    process, window, shown = launch(launcher, [args.client], timeout=120, main_window=False)
    main = window is not None and window.get_geometry().height == MAIN_WINDOW[1]
    wait_for(lambda: server.since(0, "flood-end", path), f"the {kind} flood at {path}", timeout=180)
    request = server.since(0, "request", path)[0]
    # A compressed flood is all on the wire at once and inflated afterwards: the client is done with it
    # when it gives the reply up, closing the connection (a client that takes the reply keeps it open).
    given_up = time.monotonic() + 10
    while time.monotonic() < given_up and not any(
            e["connection"] == request["connection"] for e in server.since(0, "close")):
        time.sleep(0.01)
    time.sleep(0.5)
    peak = status_kib(process.pid, "VmHWM") / 1024 if process.poll() is None else None
    ended = server.since(0, "flood-end", path)[0]
    stop(process)
    server.stop()
    return peak, shown, main, ended["time"] - request["time"], ended["sent"] / (1024 * 1024)


def first_window(shown, main):
    if shown is None:
        return "no window"
    return f"{'main window' if main else 'error box or toast'} after {shown:.2f} s"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--demo", required=True, help="the demo content folder")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    if port_open():
        sys.exit("port 8731 is taken by another program")

    launcher = Launcher()
    with tempfile.TemporaryDirectory() as cache:
        args.cache = cache
        loopback, _, _ = window_times(args, launcher, 0.0)
        print(f"runs each: {args.runs}")
        print(f"loopback: window after {loopback * 1000:.0f} ms")
        summary = []
        rtt = 0.1
        shown, before, total = window_times(args, launcher, rtt)
        print(f"{rtt * 1000:.0f} ms round trips: window after {shown:.2f} s = {shown / rtt:.1f} "
              f"round trips ({(shown - loopback) / rtt:.1f} over loopback); connections: {before} "
              f"before the window, {total} for all five requests")
        summary.append(f"{rtt * 1000:.0f} ms: {shown / rtt:.1f} RTT, {total} connections")
        rtt = 0.2
        beyond, low, high, shown, before, total = round_trips_beyond_loopback(args, launcher, rtt)
        print(f"{rtt * 1000:.0f} ms round trips: window {beyond:.2f} round trips beyond the loopback start-up "
              f"(paired runs, range {low:.2f} to {high:.2f}), after {shown:.2f} s; connections: {before} "
              f"before the window, {total} for all five requests")
        summary.insert(0, f"{rtt * 1000:.0f} ms: window {beyond:.2f} RTT beyond loopback, {total} connections")

        shown, exit_s, code = stalled_list(args, launcher)
        exit_text = f"{exit_s * 1000:.0f} ms, exit code {code}" if exit_s is not None else "none within 30 s"
        print(f"version list stalled: window after {shown:.2f} s; exit after closing it: {exit_text}")
        summary.append(f"stalled list: window {shown:.2f} s, exit {exit_text}")

        worst = {}
        for kind, gib in (("gzip", 1), ("deflate", 1), ("chunked", 2), ("huge-chunk", 2)):
            for path in FIVE:
                peak, shown, main, lasted, sent = flood(args, launcher, kind, path, gib)
                peak_text = f"{peak:.0f} MiB" if peak is not None else "client gone"
                print(f"{kind} flood ({gib} GiB) at {path}: peak {peak_text}, {first_window(shown, main)}, "
                      f"{sent:.0f} MiB sent in {lasted:.2f} s")
                if peak is not None:
                    worst[kind] = max(peak, worst.get(kind, 0))
        summary.append("flood peaks: " + ", ".join(f"{kind} {peak:.0f} MiB" for kind, peak in worst.items()))

        product = "/public/product.json"
        _, shown, main, _, _ = flood(args, launcher, "headers", product, 0)
        print(f"100,000 header lines at {product}: {first_window(shown, main)}")
        summary.append(f"header flood: {first_window(shown, main)}")
    print("summary: " + "; ".join(summary))
    return 0


if __name__ == "__main__":
    sys.exit(main())
