#!/usr/bin/env python3
"""End-to-end test of the built client in a real X window.

Serves a product on 127.0.0.1:8731 (the client's built-in bootstrap address) with the demo server, puts a
stand-in xdg-open on PATH that records what the client asks to open, drives the window with xdotool and
reads the clipboard back with xclip. With --runner, the client runs under that program, such as Wine for
a Windows build.

With --tls-port, the client is a program built for https://127.0.0.1:PORT/exe/domain.json, and the test
starts it twice over TLS instead: once against a certificate of a test CA that the client's surroundings
trust (see testca.py), and once against a self-signed certificate that nothing trusts.

With --dpi, the client runs once under Wine with that screen DPI set in the Wine prefix (144 is 150 %
scaling), on an X display of the test's own that is large enough for the scaled window, and the test
measures the window's client area in the frame that Wine draws.
"""
import argparse
import collections
import contextlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, protocol

import testca

PORT = 8731
# Exit code of a run that cannot arrange its surroundings, which ctest reports as skipped.
SKIPPED = 77
TITLE = "Verdane E2E"
# The product's name as served: a right-to-left override that the title must not show.
NAME = "\u202eVerdane E2E\u202c"
SERVICE_URL = "https://service.example.test/chat?from=verdane"
VERSIONS = [
    {"id": "1", "name": "E2E 1.0", "url": "https://downloads.example.test/e2e-1.0.exe"},
    {"id": "2", "name": "E2E 2.0", "url": "https://downloads.example.test/e2e-2.0.exe"},
    {"id": "3", "name": "E2E 3.0", "url": "https://downloads.example.test/e2e-3.0.exe"},
]

# The window's fixed client size, and points inside its widgets relative to the client area's top-left
# corner, in device-independent pixels (at 96 DPI).
WIDTH, HEIGHT = 900, 600
PICKER = (190, 445)
PROCEED = (412, 445)
DOWNLOAD = (376, 192)
COPY_SERVICE = (260, 323)
COPY_DOWNLOAD = (260, 389)
CUSTOM_SERVICE = (812, 47)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(predicate, what, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


def write_content(root, pictures, with_versions, base):
    def put(path, document):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            json.dump(document, f, ensure_ascii=False)

    put("exe/domain.json", {"exe": base})
    put("public/product.json", {
        "id": "3", "name": NAME,
        "icon": f"{base}/static/icon.png", "backgroundImage": f"{base}/static/background.jpg",
        "serviceContent": "", "installContent": "",
        "customServiceUrl": SERVICE_URL, "customServiceUrl2": "https://service.example.test/second",
    })
    if with_versions:
        put("public/version_list.json", VERSIONS)
    shutil.copytree(pictures, os.path.join(root, "static"))


def port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class Served:
    """How the server serves the product: on which port, and over TLS with which certificate and key."""

    def __init__(self, port=PORT, certificate=None, key=None):
        self.port = port
        self.options = ["--cert", certificate, "--key", key] if certificate else []
        self.base = f"{'https' if certificate else 'http'}://127.0.0.1:{port}"


class Session:
    """The server, the client and the X connection of one run. The client runs under prefix, a command
    that sets up its surroundings, and shows a window titled title, scaled by scale."""

    def __init__(self, args, work, with_versions, served=Served(), prefix=(), title=TITLE, scale=1):
        self.args = args
        self.work = work
        self.scale = scale
        self.size = round(WIDTH * scale), round(HEIGHT * scale)
        content = os.path.join(work, "content")
        write_content(content, args.pictures, with_versions, served.base)

        bindir = os.path.join(work, "bin")
        os.makedirs(bindir)
        self.opened_log = os.path.join(work, "opened.log")
        stub = os.path.join(bindir, "xdg-open")
        with open(stub, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened_log}"\n')
        os.chmod(stub, 0o755)

        check(not port_open(served.port), f"port {served.port} is taken by another program")
        self.server_log_path = os.path.join(work, "server.log")
        with open(self.server_log_path, "w") as server_log:
            self.server = subprocess.Popen([args.server, "--port", str(served.port), "--root", content,
                                            *served.options], stdout=server_log)
        wait_for(lambda: port_open(served.port), "the server")

        self.client = None
        self.log = None
        try:
            self.start_client(bindir, prefix, title)
        except BaseException:
            self.close()
            raise

    def start_client(self, bindir, prefix, title):
        # The client scales by the screen's DPI, fractions included; Xvfb makes up a screen of about 100 DPI,
        # where a desktop states its own, 96 at 100 % (as Wine does for a Windows program).
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"], QT_FONT_DPI="96")
        env.pop("QT_QPA_PLATFORM", None)
        command = [*prefix, self.args.client]
        if self.args.runner:
            command.insert(len(prefix), self.args.runner)
        self.log_path = os.path.join(self.work, "client.log")
        self.log = open(self.log_path, "w")
        self.client = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.x = display.Display()
        self.title = title
        self.window = wait_for(self.find_window, f"a window titled {title!r}")
        time.sleep(0.5)

    def close(self):
        if self.client and self.client.poll() is None:
            self.client.kill()
            self.client.wait()
        self.server.terminate()
        self.server.wait()
        if self.log:
            self.log.close()

    def find_window(self):
        if self.client.poll() is not None:
            raise Failure(f"the client exited with {self.client.returncode} before showing its window")
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{self.title}$"],
                             capture_output=True, text=True).stdout.split()
        return int(out[0]) if out else None

    def frame(self):
        """The root position and size of the window's X window, which holds the frame Wine draws around
        the client area; without Wine there is no frame."""
        geometry = self.x.create_resource_object("window", self.window).get_geometry()
        position = geometry.root.translate_coords(self.window, 0, 0)
        return position.x, position.y, geometry.width, geometry.height

    def origin(self):
        """The root position of the client area: a frame has equal borders at the sides and the bottom,
        and the title bar on top."""
        x, y, width, height = self.frame()
        client_width, client_height = self.size
        border = (width - client_width) // 2
        return x + border, y + height - client_height - border

    def pixels(self, x, y, width, height):
        """The colours of a rectangle of the window, row by row, as (red, green, blue)."""
        window = self.x.create_resource_object("window", self.window)
        data = window.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data  # blue, green, red, unused
        return [(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data), 4)]

    def client_area(self):
        """The position and size of the client area in the frame that Wine draws, measured in its pixels: a
        border of one width on every side, drawn alike at the top and the left and alike at the bottom and
        the right, and under the top one the caption, in one colour down a column, then a line of the
        border's inner colour."""
        _, _, width, height = self.frame()
        top = self.pixels(width // 2, 0, 1, min(height, 100))
        run = 8
        border = next((y for y in range(len(top) - run) if len(set(top[y:y + run])) == 1), None)
        check(border, f"no caption under the top of the frame, whose middle column is {top}")
        caption_end = next((y for y in range(border, len(top)) if top[y] != top[border]), len(top))
        check(caption_end < len(top) and top[caption_end] == top[border - 1],
              f"no line of the border's inner colour under the caption, in {top}")
        left = self.pixels(0, height // 2, border, 1)
        right = self.pixels(width - border, height // 2, border, 1)[::-1]
        bottom = self.pixels(width // 2, height - border, 1, border)[::-1]
        check(left == top[:border] and right == bottom,
              f"the frame's border is not {border} pixels wide on every side: top {top[:border]}, "
              f"left {left}, right {right}, bottom {bottom}")
        client_top = caption_end + 1
        return border, client_top, width - 2 * border, height - client_top - border

    def toast(self):
        """A mapped top-level window other than the main window, placed as the client places a toast: the
        client size centred on the frame's position."""
        fx, fy, _, _ = self.frame()
        for child in self.x.screen().root.query_tree().children:
            if child.id == self.window or child.get_attributes().map_state != X.IsViewable:
                continue
            g = child.get_geometry()
            centre_dx = (g.x + g.width / 2) - (fx + WIDTH / 2)
            centre_dy = (g.y + g.height / 2) - (fy + HEIGHT / 2)
            if 20 < g.width < WIDTH and 20 < g.height < HEIGHT and abs(centre_dx) <= 2 and abs(centre_dy) <= 2:
                return g
        return None

    def check_toast(self):
        g = wait_for(self.toast, "a toast centred on the window")
        if self.args.runner:
            # Wine leaves a per-pixel-alpha window blank once its opacity changes, so under Wine only the
            # window's place and size are checked.
            return
        image = self.x.screen().root.get_image(g.x, g.y, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
        pixels = image.data  # blue, green, red, unused
        label = (0x2D, 0x2C, 0x31)
        dark = sum(1 for i in range(0, len(pixels), 4)
                   if all(abs(pixels[i + c] - label[c]) < 12 for c in range(3)))
        check(dark * 3 > g.width * g.height, "the toast does not show its dark label")

    def click(self, point):
        x0, y0 = self.origin()
        x, y = (round(c * self.scale) for c in point)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x0 + x), str(y0 + y), "click", "1"], check=True)
        time.sleep(0.3)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "100", *keys], check=True)
        time.sleep(0.3)

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as f:
            return f.read().splitlines()

    def clipboard(self):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                              text=True).stdout

    def output(self):
        self.log.flush()
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def requests(self):
        """The server's log lines of the requests it answered: method, target, status and the protocol of
        the connection."""
        with open(self.server_log_path) as f:
            return [tuple(line.split()) for line in f if not line.startswith("verdane demo server ")]

    def screenshot(self, name, area=None):
        """Saves the window, or the rectangle area (x, y, width, height) of it, when asked to."""
        if self.args.screenshots:
            os.makedirs(self.args.screenshots, exist_ok=True)
            crop = ["-crop", "{2}x{3}+{0}+{1}".format(*area), "+repage"] if area else []
            subprocess.run(["import", "-window", str(self.window), *crop,
                            os.path.join(self.args.screenshots, name)], check=True)

    def close_window(self):
        """Asks the window to close, as its title bar's close button does."""
        window = self.x.create_resource_object("window", self.window)
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        self.x.flush()

    def press(self, key):
        """Presses a key in the window, which takes the keyboard focus first."""
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window), "key", key], check=True)

    def exit_code(self, timeout=5.0):
        try:
            return self.client.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the client did not exit within {timeout} s of closing its window")


def whole_path(args, work):
    s = Session(args, work, with_versions=True)
    try:
        s.screenshot("version-page.png")
        s.click(PICKER)
        s.key("Down", "Return")
        s.click(PROCEED)
        wait_for(lambda: "route order page" in s.output(), "the download page")
        time.sleep(0.3)
        s.screenshot("order-page.png")

        s.click(DOWNLOAD)
        wait_for(lambda: s.opened() == [VERSIONS[1]["url"]], "the download link to be opened")

        s.click(COPY_DOWNLOAD)
        wait_for(lambda: s.clipboard() == VERSIONS[1]["url"], "the download link on the clipboard")
        s.check_toast()
        # The download link's toast now lies over the customer-service label; the click goes through it.
        s.click(COPY_SERVICE)
        wait_for(lambda: s.clipboard() == SERVICE_URL,
                 "the customer-service link on the clipboard right after the download link", timeout=3.0)

        s.click(CUSTOM_SERVICE)
        wait_for(lambda: s.opened() == [VERSIONS[1]["url"], SERVICE_URL], "the customer-service link")

        # Closing right after a copy must not wait for the pending confirmation.
        s.click(COPY_SERVICE)
        s.close_window()
        code = s.exit_code()
        check(code == 0, f"exit code {code}, expected 0")
    finally:
        s.close()


def failing_version_list(args, work):
    s = Session(args, work, with_versions=False)
    try:
        check("Error:" in s.output(), "no error line for the failing version list")
        s.click(PROCEED)
        time.sleep(0.5)
        check("route order page" not in s.output(), "confirming an empty picker left the version page")
        s.close_window()
        code = s.exit_code()
        check(code == 0, f"exit code {code}, expected 0")
    finally:
        s.close()


class Trust:
    """The test CA's certificates and the client's surroundings that trust it, made once for both runs."""

    def __init__(self, folder):
        self.certificates = testca.make_certificates(os.path.join(folder, "certificates"))
        self.prefix = testca.surroundings(
            testca.trusting_folder(os.path.join(folder, "trusted"), self.certificates.ca))


def start_up_over_tls(args, work, trust):
    """The whole start-up over https from a certificate of the test CA: the bootstrap and product
    documents, both pictures and the version list, each request over TLS."""
    served = Served(args.tls_port, trust.certificates.server, trust.certificates.key)
    s = Session(args, work, with_versions=True, served=served, prefix=trust.prefix)
    try:
        for failure in ["加载icon失败", "加载背景图片失败"]:
            check(failure not in s.output(), f"the client logged {failure!r}")
        s.click(PICKER)
        s.key("Down", "Return")
        s.click(PROCEED)
        wait_for(lambda: "route order page" in s.output(), "the download page")
        s.click(DOWNLOAD)
        wait_for(lambda: s.opened() == [VERSIONS[1]["url"]], "the download link of the second version")
        s.close_window()
        code = s.exit_code()
        check(code == 0, f"exit code {code}, expected 0")
    finally:
        s.close()
    expected = ["/exe/domain.json", "/public/product.json?id=3", "/static/icon.png",
                "/static/background.jpg", "/public/version_list.json?id=3"]
    requests = s.requests()
    check(collections.Counter(r[1] for r in requests) == collections.Counter(expected),
          f"the server answered {requests}, expected one request for each of {expected}")
    for request in requests:
        check(request[0] == "GET" and request[2] == "200" and request[3] in ("TLSv1.2", "TLSv1.3"),
              f"request {' '.join(request)} was not a GET answered with 200 over TLS 1.2 or 1.3")


def untrusted_certificate(args, work, trust):
    """A self-signed certificate, in the same surroundings, fails the bootstrap request: the start-up
    error box, then exit code -1."""
    served = Served(args.tls_port, trust.certificates.self_signed, trust.certificates.key)
    s = Session(args, work, with_versions=True, served=served, prefix=trust.prefix, title="错误")
    try:
        check("Error: " in s.output(), "no error line for the refused certificate")
        s.press("Return")
        code = s.exit_code()
        check(code in (255, -1), f"exit code {code}, expected -1")
    finally:
        s.close()
    check(s.requests() == [], f"the server answered {s.requests()} over an untrusted connection")


def scaled_window(args, work):
    """The window at the prefix's DPI: its client area is the fixed size times DPI / 96, with no rounding
    of that ratio to a whole number, and clicks at the scaled points pick a version and go on."""
    s = Session(args, work, with_versions=True, scale=args.dpi / 96)
    try:
        area = s.client_area()
        print("client area {2} x {3} at ({0}, {1}) in the frame".format(*area))
        check(area[2:] == s.size, "the client area is {} x {}, expected {} x {}".format(*area[2:], *s.size))
        s.screenshot(f"windows-{round(args.dpi * 100 / 96)}-percent.png", area)
        s.click(PICKER)
        s.key("Down", "Return")
        s.click(PROCEED)
        wait_for(lambda: "route order page" in s.output(), "the download page")
        s.close_window()
        code = s.exit_code()
        check(code == 0, f"exit code {code}, expected 0")
    finally:
        s.close()


@contextlib.contextmanager
def own_display(screen):
    """An Xvfb display of its own, with a screen of the given size, as DISPLAY."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp"],
                              pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    previous = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = f":{number}"
    try:
        check(number, "Xvfb did not start")
        yield
    finally:
        if previous is None:
            del os.environ["DISPLAY"]
        else:
            os.environ["DISPLAY"] = previous
        server.terminate()
        server.wait()


@contextlib.contextmanager
def prefix_dpi(runner, dpi):
    """Sets the screen DPI of the Wine prefix in WINEPREFIX, which the other tests share, and puts back what
    was there before. Wine takes the user's LogPixels before the machine's under HKLM, which is left alone.
    Each program reads it as it starts; waiting for Wine's server to end lets the desktop process start
    anew too, at that DPI and on the current display."""
    key = [r"HKCU\Control Panel\Desktop", "/v", "LogPixels"]
    wineserver = os.path.join(os.path.dirname(runner), "wineserver")

    def reg(*arguments):
        done = subprocess.run([runner, "reg", *arguments], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def set_dpi(number):
        code, output = reg("add", *key, "/t", "REG_DWORD", "/d", str(number), "/f")
        check(code == 0, f"could not set LogPixels: {output}")

    code, output = reg("query", *key)
    # A line "LogPixels    REG_DWORD    0x60", when the value is there.
    previous = next((int(line.split()[-1], 16) for line in output.splitlines()
                     if line.split()[:2] == ["LogPixels", "REG_DWORD"]), None) if code == 0 else None
    try:
        set_dpi(dpi)
        subprocess.run([wineserver, "-w"], check=True)
        yield
    finally:
        if previous is None:
            reg("delete", *key, "/f")
        else:
            set_dpi(previous)
        subprocess.run([wineserver, "-w"], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--runner", help="program to run the client under, such as wine64")
    parser.add_argument("--server", required=True)
    parser.add_argument("--pictures", required=True, help="folder with icon.png and background.jpg")
    parser.add_argument("--screenshots", help="folder to save screenshots of both pages in")
    parser.add_argument("--tls-port", type=int,
                        help="the https port of the client's bootstrap address: run the start-ups over TLS")
    parser.add_argument("--dpi", type=int,
                        help="run the client once at this screen DPI, set in the Wine prefix; needs --runner")
    args = parser.parse_args()
    if args.dpi:
        if not args.runner:
            parser.error("--dpi sets the DPI in a Wine prefix and needs --runner")
        # 1350 x 900 at 150 %, with Wine's frame, is wider than the suite's Xvfb screen.
        with own_display("2048x1536x24"), prefix_dpi(args.runner, args.dpi):
            return run_all(args, [(f"window at {args.dpi} DPI", scaled_window)])
    if not os.environ.get("DISPLAY"):
        print("FAIL: no X display; run the suite through scripts/test.sh, which provides one with Xvfb")
        return 1
    if not args.tls_port:
        return run_all(args, [("whole path", whole_path), ("failing version list", failing_version_list)])
    with tempfile.TemporaryDirectory() as folder:
        try:
            trust = Trust(folder)
        except testca.Unavailable as reason:
            print(f"SKIP: {reason}")
            return SKIPPED
        return run_all(args, [("start-up over TLS", lambda a, w: start_up_over_tls(a, w, trust)),
                              ("untrusted certificate", lambda a, w: untrusted_certificate(a, w, trust))])


def run_all(args, runs):
    for name, run in runs:
        with tempfile.TemporaryDirectory() as work:
            try:
                run(args, work)
            except Failure as failure:
                print(f"FAIL: {name}: {failure}")
                for what, log in [("client", "client.log"), ("server", "server.log")]:
                    path = os.path.join(work, log)
                    if os.path.exists(path):
                        with open(path, encoding="utf-8", errors="replace") as f:
                            print(f"{what} output:\n" + f.read())
                return 1
        print(f"PASS: {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
