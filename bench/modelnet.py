#!/usr/bin/env python3
"""An HTTP/1.1 server on 127.0.0.1 that models a slow network, for the network benchmark.

Each new connection costs one round trip before its first request is read (its handshake) and each
answer one more; connections are kept alive. Serves the files under --root. A path given with --flood
answers with a flood instead: "gzip" and "deflate" send a body in that encoding that inflates to
--flood-gib GiB of zeros, "chunked" sends --flood-gib GiB of chunked body in 1 MiB chunks, "huge-chunk"
one chunk declared 7fffffffffffffff bytes long that streams --flood-gib GiB, "headers" sends 100,000
header lines before a small body. A path given with --stall is never
answered. Writes one JSON line per event (connect, request, answered, flood-end, close) with its
time.monotonic() time on the standard output.
"""
import argparse
import asyncio
import itertools
import json
import os
import sys
import time
import zlib

MIB = 1024 * 1024
HEADER_LINES = 100000
TYPES = {".json": "application/json; charset=utf-8", ".png": "image/png", ".jpg": "image/jpeg"}


def event(kind, **fields):
    sys.stdout.write(json.dumps(dict(event=kind, time=time.monotonic(), **fields)) + "\n")
    sys.stdout.flush()


# zlib's window bits for each encoding: gzip's wrapping, or deflate's (zlib's own).
WBITS = {"gzip": 16 + zlib.MAX_WBITS, "deflate": zlib.MAX_WBITS}


def compressed_zeros(encoding, gib, cache):
    path = os.path.join(cache, f"zeros-{gib}gib.{encoding}")
    if not os.path.exists(path):
        compressor = zlib.compressobj(9, zlib.DEFLATED, WBITS[encoding])
        zeros = bytes(MIB)
        with open(path + ".part", "wb") as f:
            for _ in range(int(gib * 1024)):
                f.write(compressor.compress(zeros))
            f.write(compressor.flush())
        os.rename(path + ".part", path)
    with open(path, "rb") as f:
        return f.read()


class Server:
    def __init__(self, args):
        self.args = args
        self.connections = itertools.count(1)
        self.compressed = None
        if args.flood and args.flood_kind in WBITS:
            self.compressed = compressed_zeros(args.flood_kind, args.flood_gib, args.cache)

    def file(self, path):
        full = os.path.realpath(os.path.join(self.args.root, path.lstrip("/")))
        if not full.startswith(os.path.realpath(self.args.root) + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    async def answer(self, writer, path):
        body = self.file(path)
        if body is None:
            writer.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
        else:
            kind = TYPES.get(os.path.splitext(path)[1], "application/octet-stream")
            writer.write(f"HTTP/1.1 200 OK\r\nContent-Type: {kind}\r\nContent-Length: {len(body)}\r\n\r\n"
                         .encode() + body)
        await writer.drain()

    async def flood(self, writer, connection, path):
        sent = 0
        try:
            if self.compressed is not None:
                writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             + f"Content-Encoding: {self.args.flood_kind}\r\n"
                               f"Content-Length: {len(self.compressed)}\r\n\r\n".encode())
                for offset in range(0, len(self.compressed), MIB):
                    writer.write(self.compressed[offset:offset + MIB])
                    await writer.drain()
                    sent = min(offset + MIB, len(self.compressed))
            elif self.args.flood_kind == "headers":
                lines = b"".join(b"X-Flood-%d: v\r\n" % i for i in range(HEADER_LINES))
                reply = (b"HTTP/1.1 200 OK\r\n" + lines
                         + b"Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}")
                writer.write(reply)
                await writer.drain()
                sent = len(reply)
            elif self.args.flood_kind == "huge-chunk":
                writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             b"Transfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\n")
                block = b"x" * MIB
                for _ in range(int(self.args.flood_gib * 1024)):
                    writer.write(block)
                    await writer.drain()
                    sent += MIB
            else:
                writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             b"Transfer-Encoding: chunked\r\n\r\n")
                chunk = b"%x\r\n" % MIB + b"x" * MIB + b"\r\n"
                for _ in range(int(self.args.flood_gib * 1024)):
                    writer.write(chunk)
                    await writer.drain()
                    sent += MIB
                writer.write(b"0\r\n\r\n")
                await writer.drain()
        finally:
            event("flood-end", connection=connection, path=path, sent=sent)

    async def handle(self, reader, writer):
        connection = next(self.connections)
        event("connect", connection=connection)
        try:
            await asyncio.sleep(self.args.rtt)
            while True:
                head = await reader.readuntil(b"\r\n\r\n")
                path = head.split(b" ", 2)[1].split(b"?")[0].decode()
                event("request", connection=connection, path=path)
                if path == self.args.stall:
                    await reader.read()
                    break
                if path == self.args.flood:
                    await self.flood(writer, connection, path)
                else:
                    await asyncio.sleep(self.args.rtt)
                    await self.answer(writer, path)
                event("answered", connection=connection, path=path)
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            event("close", connection=connection)
            writer.close()

    async def run(self):
        server = await asyncio.start_server(self.handle, "127.0.0.1", self.args.port, reuse_address=True)
        event("listening")
        async with server:
            await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8731)
    parser.add_argument("--root", required=True)
    parser.add_argument("--rtt", type=float, default=0.0, help="round-trip time in seconds")
    parser.add_argument("--flood", help="the path answered with a flood")
    parser.add_argument("--stall", help="the path never answered")
    parser.add_argument("--flood-kind", choices=["gzip", "deflate", "chunked", "huge-chunk", "headers"],
                        default="chunked")
    parser.add_argument("--flood-gib", type=float, default=1.0)
    parser.add_argument("--cache", default="/tmp", help="where the gzip body is kept between runs")
    asyncio.run(Server(parser.parse_args()).run())


if __name__ == "__main__":
    main()
