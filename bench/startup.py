#!/usr/bin/env python3
"""Start-up and memory figures of the client against the demo server, next to a bare Qt floor.

The floor (floor.cpp) installs the same stylesheet and shows the texts of the client's first screen, so it
loads the same fonts. Client and floor run in alternation, each pair in turn order, so that the load of a
busy machine falls on both alike: absolute times move with that load, the ratios much less.

Needs an X display (run.sh provides one with Xvfb). Prints one figure a line and a summary line last.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, display

PORT = 8731
# Peak memory is read this long after the window is mapped: past the client's version list, which loads
# once the window is shown.
SETTLE_S = 0.3


def port_open():
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", PORT)) == 0


def wait_for(predicate, what, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.01)
    sys.exit(f"timed out waiting for {what}")


class Server:
    def __init__(self, binary, root):
        self.process = subprocess.Popen([binary, "--port", str(PORT), "--root", root],
                                        stdout=subprocess.PIPE, text=True)
        # The server names its address once it listens, and ends at once when another program holds the
        # port: an open port alone could be that other program's.
        if not self.process.stdout.readline():
            sys.exit(f"the demo server could not listen on port {PORT}")
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    def stop(self):
        self.process.terminate()
        self.process.wait()
        wait_for(lambda: not port_open(), "the port to close")


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


class Launcher:
    """Starts a program and times it until its first top-level window is mapped."""

    def __init__(self):
        self.x = display.Display()
        self.root = self.x.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.pid_atom = self.x.intern_atom("_NET_WM_PID")

    def window_pid(self, window):
        try:
            prop = window.get_full_property(self.pid_atom, X.AnyPropertyType)
        except Exception:
            return None
        return prop.value[0] if prop else None

    def start(self, argv, env=None):
        while self.x.pending_events():
            self.x.next_event()
        started = time.monotonic()
        process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while True:
            event = self.x.next_event()
            if event.type == X.MapNotify and self.window_pid(event.window) == process.pid:
                return process, event.window, time.monotonic() - started

    @staticmethod
    def stop(process):
        process.send_signal(signal.SIGTERM)
        process.wait()


def milliseconds(samples):
    return statistics.median(samples) * 1000, (max(samples) - min(samples)) * 1000


def make_content(demo, work, name, background_size):
    root = os.path.join(work, name)
    shutil.copytree(demo, root)
    if background_size:
        subprocess.run(["convert", "-size", background_size, "gradient:#dff3ea-#9fd8c4",
                        "-quality", "90", os.path.join(root, "static", "background.jpg")], check=True)
    return root


def click(window, x, y, repeat=1):
    geometry = window.get_geometry()
    origin = geometry.root.translate_coords(window, 0, 0)
    subprocess.run(["xdotool", "mousemove", "--sync", str(-origin.x + x), str(-origin.y + y),
                    "click", "--repeat", str(repeat), "--delay", "15", "1"], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--demo", required=True, help="the demo content folder")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    if port_open():
        sys.exit(f"port {PORT} is taken by another program")

    launcher = Launcher()
    with tempfile.TemporaryDirectory() as work:
        small = make_content(args.demo, work, "small", "900x600")
        big = make_content(args.demo, work, "big", "8000x6000")

        # Client and floor in alternation, the first of each pair taking turns, so that machine noise
        # and any warming of caches by the first fall on both alike.
        times = {"client": [], "floor": [], "big": []}
        peaks = {"client": [], "floor": [], "big": []}
        ratios = []
        server = Server(args.server, small)
        pair = [("client", [args.client]), ("floor", [args.floor])]
        for run in range(args.runs):
            for name, argv in pair if run % 2 == 0 else pair[::-1]:
                process, _, elapsed = launcher.start(argv)
                time.sleep(SETTLE_S)
                peaks[name].append(status_kib(process.pid, "VmHWM"))
                launcher.stop(process)
                times[name].append(elapsed)
            ratios.append(times["client"][-1] / times["floor"][-1])
        server.stop()

        server = Server(args.server, big)
        for _ in range(args.runs):
            process, _, elapsed = launcher.start([args.client])
            time.sleep(SETTLE_S)
            peaks["big"].append(status_kib(process.pid, "VmHWM"))
            launcher.stop(process)
            times["big"].append(elapsed)
        server.stop()

        # Resident memory after toasts have come and gone: each press on a copy label of the download
        # page shows one, through the worker path.
        server = Server(args.server, small)
        process, window, _ = launcher.start([args.client])
        time.sleep(0.5)
        click(window, 190, 445)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        time.sleep(0.3)
        click(window, 412, 445)
        time.sleep(0.5)
        click(window, 260, 389)
        time.sleep(5)
        after_one = status_kib(process.pid, "VmRSS")
        click(window, 260, 389, repeat=299)
        time.sleep(5)
        after_many = status_kib(process.pid, "VmRSS")
        # A second batch tells growth per toast apart from the allocator keeping the first batch's peak.
        click(window, 260, 389, repeat=300)
        time.sleep(5)
        after_more = status_kib(process.pid, "VmRSS")
        launcher.stop(process)
        server.stop()

    client_ms, client_spread = milliseconds(times["client"])
    floor_ms, floor_spread = milliseconds(times["floor"])
    big_ms, big_spread = milliseconds(times["big"])
    ratio = client_ms / floor_ms
    big_ratio = statistics.median(times["big"]) / statistics.median(times["client"])
    client_peak = statistics.median(peaks["client"]) / 1024
    floor_peak = statistics.median(peaks["floor"]) / 1024
    big_peak = statistics.median(peaks["big"]) / 1024

    print(f"runs each: {args.runs}, client and floor in alternation")
    print(f"client start to window shown (900x600 background): median {client_ms:.1f} ms, spread {client_spread:.1f} ms")
    print(f"floor (same stylesheet and texts) start to window shown: median {floor_ms:.1f} ms, spread {floor_spread:.1f} ms")
    print(f"client / floor start-up: {ratio:.2f} (medians); paired runs: median {statistics.median(ratios):.2f}, "
          f"range {min(ratios):.2f} to {max(ratios):.2f}")
    print(f"peak resident memory (VmHWM): client {client_peak:.1f} MiB, floor {floor_peak:.1f} MiB, "
          f"client / floor {client_peak / floor_peak:.2f}")
    print(f"client start to window shown (8000x6000 background): median {big_ms:.1f} ms, spread {big_spread:.1f} ms")
    print(f"client peak resident memory (8000x6000 background): {big_peak:.1f} MiB")
    print(f"big / small background start-up ratio: {big_ratio:.2f}; peak memory ratio: {big_peak / client_peak:.2f}")
    print(f"resident memory after 1 toast: {after_one / 1024:.1f} MiB")
    print(f"resident memory after 300 toasts: {after_many / 1024:.1f} MiB ({(after_many - after_one) / 1024:+.1f} MiB)")
    print(f"resident memory after 600 toasts: {after_more / 1024:.1f} MiB ({(after_more - after_many) / 1024:+.1f} MiB for the second 300)")
    print(f"summary: window {client_ms:.0f} ms vs floor {floor_ms:.0f} ms = x{ratio:.2f}; peak {client_peak:.0f} "
          f"vs {floor_peak:.0f} MiB = x{client_peak / floor_peak:.2f}; big background x{big_ratio:.2f} time, "
          f"x{big_peak / client_peak:.2f} memory; 300 toasts {(after_many - after_one) / 1024:+.1f} MiB, "
          f"300 more {(after_more - after_many) / 1024:+.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
