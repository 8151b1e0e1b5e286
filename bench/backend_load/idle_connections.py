#!/usr/bin/env python3
"""Many idle kept-alive connections on one padlark-server backend, and its memory per connection.

    bench/backend_load/idle_connections.py BUILD_DIR [CONNECTIONS] [HOLD_SECONDS]

Starts padlark-server (backend only, 127.0.0.1, a free port, a fresh data folder,
bench/backend_load/idle.toml), opens CONNECTIONS (default 10,000) connections from
127.0.0.2, 127.0.0.3, ... (100 from each, under the per-address limit), sends one
request on each and keeps it open, idle. Reports the server's resident memory
before and after, per connection, its open files, whether every connection is
still open after HOLD_SECONDS (default 20), and how long a new request takes
meanwhile. The server is stopped at the end. Bounded: one request per connection.
"""
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

PER_ADDRESS = 100


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def read_reply(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    while len(body) < length:
        chunk = sock.recv(4096)
        if not chunk:
            return None
        body += chunk
    return head.split(b"\r\n", 1)[0]


def request(sock):
    # Unsigned: answered (refused) without closing the kept-alive connection.
    sock.sendall(b"GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    return read_reply(sock)


def main():
    build = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    hold = float(sys.argv[3]) if len(sys.argv) > 3 else 20
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if hard < count + 100:
        sys.exit(f"this shell allows {hard} open files; {count} connections need more (ulimit -Hn)")
    here = os.path.dirname(os.path.abspath(__file__))
    data = tempfile.mkdtemp(prefix="padlark-idle-")
    server = subprocess.Popen(
        [f"{build}/app/padlark-server", "--config", f"{here}/idle.toml", "--address", "127.0.0.1", "--port", "0",
         "--no-rooms", "--data", data], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    conns = []
    try:
        line = []
        for text in server.stdout:  # the log comes first
            line = text.split()
            if line[:1] == ["READY"]:
                break
        if len(line) < 3 or line[0] != "READY":
            sys.exit("padlark-server did not start")
        # Its later log lines must not fill the pipe and stall it.
        threading.Thread(target=lambda: [None for _ in server.stdout], daemon=True).start()
        pid, port = int(line[1]), int(line[2])
        warm = socket.create_connection(("127.0.0.1", port))
        request(warm)
        warm.close()
        time.sleep(0.5)
        before = rss_kib(pid)
        started = time.monotonic()
        for i in range(count):
            s = socket.socket()
            s.bind((f"127.0.0.{2 + i // PER_ADDRESS}", 0))
            s.connect(("127.0.0.1", port))
            if request(s) is None:
                sys.exit(f"connection {i} was closed at once")
            conns.append(s)
        opened = time.monotonic() - started
        time.sleep(1)
        after = rss_kib(pid)
        files = len(os.listdir(f"/proc/{pid}/fd"))
        print(f"{count} connections opened and answered in {opened:.1f} s; server RSS {before / 1024:.1f} -> "
              f"{after / 1024:.1f} MiB: {(after - before) / count:.1f} KiB per idle connection; {files} open files")
        deadline = time.monotonic() + hold
        worst = 0.0
        while time.monotonic() < deadline:
            t = time.monotonic()
            probe = socket.create_connection(("127.0.0.1", port))
            request(probe)
            probe.close()
            worst = max(worst, time.monotonic() - t)
            time.sleep(1)
        still = 0
        for s in conns:
            s.setblocking(False)
            try:
                still += 0 if s.recv(1) == b"" else 1
            except BlockingIOError:
                still += 1
        print(f"after {hold:.0f} s idle: {still} of {count} still open; a new connection's request took at most "
              f"{worst * 1000:.1f} ms meanwhile; server RSS {rss_kib(pid) / 1024:.1f} MiB")
    finally:
        for s in conns:
            s.close()
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=30)
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
