#!/usr/bin/env python3
"""A save over HTTP, end to end, beside the bare safe replacement on the same disk.

  bench/save_end_to_end.py [build/bench] [--reps 40] [--server-cpu 2] [--client-cpu 3]
                           [--json-bench build/native/bench/json_bench]
                           [--bare-replace build/native/bench/bare_replace]
                           [--save-client build/native/bench/save_client]
                           [--http-save-floor build/native/bench/http_save_floor]

Starts the launcher from a copy of the build folder in a temporary folder, pinned
to one CPU (taskset -c SERVER), this script pinned to another (CLIENT). Through
save_client (a small C program on CLIENT, timing from the first byte sent to the
last of the reply), POSTs 50 KiB and 20 MiB documents to /api/data on one
persistent connection and takes the median time to "ok"; the 50 KiB save is
timed from this script too, on a connection of its own, and printed under the
table, and so is the same save to http_save_floor (a minimal one-thread HTTP
save server in C on the launcher's CPU: what the round trip alone adds). Each
launcher save is followed by writing, flushing and renaming
the same document in the same folder and flushing the folder, which
bare_replace (a small C program, started once, pinned to the launcher's CPU)
times from its open to the end of that flush.
Then the three 20 MiB documents of json_bench (a game save, long strings,
numbers), each with one stray byte before its last bracket, POSTed until the
400: their median time against the median of simdjson's DOM parse of the valid
document in process, which json_bench runs on the launcher's CPU, one parse
after each refusal.
Each refusal is also followed by sending the same request's bytes to a bare
receiver (a loop of recv_into a buffer it keeps, pinned to the launcher's CPU)
until it has them all: the floor that receiving over loopback sets, printed
beside the table, not a budget.
Also reads the launcher's peak resident memory (VmHWM) after the 20 MiB saves.
Prints the ratios and the budgets; stops the launcher it started.
"""
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SMALL_SAVE_RATIO = 1.2
LARGE_SAVE_RATIO = 2.0
REFUSAL_RATIO = 0.8
DOCUMENT_MIB = 20.0


def save_document(size):
    head = '{"board":"'
    return (head + "x" * (size - len(head) - 2) + '"}').encode()


class Client:
    """One kept-alive connection that sends a request whole and reads its reply."""

    def __init__(self, port, token):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.host = "127.0.0.1:%d" % port
        self.token = token
        self.pending = b""

    def request(self, method, target, body=b"", token=True):
        head = "%s %s HTTP/1.1\r\nHost: %s\r\n" % (method, target, self.host)
        if token:
            head += "X-Zarn-Token: %s\r\n" % self.token
        head += "Content-Length: %d\r\n\r\n" % len(body)
        return head.encode() + body

    def exchange(self, request):
        """Seconds from the first byte sent to the whole reply, and the reply's status and body."""
        start = time.perf_counter()
        self.sock.sendall(request)
        received = self.pending
        while b"\r\n\r\n" not in received:
            received += self.sock.recv(65536)
        head, _, rest = received.partition(b"\r\n\r\n")
        length = int(re.search(rb"(?i)\r\ncontent-length: *(\d+)", head).group(1))
        while len(rest) < length:
            rest += self.sock.recv(65536)
        elapsed = time.perf_counter() - start
        self.pending = rest[length:]
        return elapsed, int(head.split(b" ")[1]), rest[:length]


BARE_RECEIVER = r"""
import socket, sys
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
peer, _ = listener.accept()
buffer = memoryview(bytearray(64 << 20))
while True:
    head = peer.recv(16, socket.MSG_WAITALL)
    if len(head) < 16:
        break
    size, got = int(head), 0
    while got < size:
        got += peer.recv_into(buffer[got:size], min(size - got, 1 << 20))
    peer.sendall(b"k")
"""


class BareReceiver:
    """A process on `cpu` that takes any number of bytes and answers one byte."""

    def __init__(self, cpu):
        self.process = subprocess.Popen(["taskset", "-c", str(cpu), sys.executable, "-c", BARE_RECEIVER],
                                        stdout=subprocess.PIPE, text=True)
        self.sock = socket.create_connection(("127.0.0.1", int(self.process.stdout.readline())), timeout=30)

    def receive_ms(self, data):
        self.sock.sendall(b"%16d" % len(data))
        time.sleep(0.001)  # so that the size goes ahead on its own
        start = time.perf_counter()
        self.sock.sendall(data)
        self.sock.recv(1)
        return (time.perf_counter() - start) * 1e3

    def close(self):
        self.sock.close()
        self.process.wait()


def start_launcher(build, folder, cpu):
    for name in ("vorbelune", "Vorbelune.html"):
        shutil.copy(os.path.join(build, name), folder)
    opened = os.path.join(folder, "opened")
    browser = os.path.join(folder, "browser.sh")
    with open(browser, "w") as f:
        f.write('#!/bin/sh\necho "$1" > "%s"\n' % opened)
    os.chmod(browser, 0o755)
    env = dict(os.environ, BROWSER=browser)
    launcher = subprocess.Popen(["taskset", "-c", str(cpu), os.path.join(folder, "vorbelune")], env=env)
    for _ in range(500):
        if os.path.exists(opened) and open(opened).read().strip():
            break
        time.sleep(0.01)
    port = int(re.search(r":(\d+)/", open(opened).read()).group(1))
    return launcher, port


def main():
    args = sys.argv[1:]
    option = lambda name, default: args[args.index(name) + 1] if name in args else default
    build = args[0] if args and not args[0].startswith("--") else "build/bench"
    reps = int(option("--reps", 40))
    server_cpu = int(option("--server-cpu", 2))
    client_cpu = int(option("--client-cpu", 3))
    tools = os.path.join(os.path.dirname(build.rstrip("/")), "native/bench")
    json_bench = option("--json-bench", os.path.join(tools, "json_bench"))
    bare_replace = option("--bare-replace", os.path.join(tools, "bare_replace"))
    save_client = option("--save-client", os.path.join(tools, "save_client"))
    http_save_floor = option("--http-save-floor", os.path.join(tools, "http_save_floor"))
    os.sched_setaffinity(0, {client_cpu})
    folder = tempfile.mkdtemp(prefix="vorbelune-save-bench-")
    launcher = None
    try:
        # The refusals' anchor, on the launcher's CPU; it parses when asked, in
        # turn with the launcher's refusals.
        anchor = subprocess.Popen(["taskset", "-c", str(server_cpu), json_bench, "--documents", folder],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert anchor.stdout.readline().strip() == "written"

        def simdjson_parse_ms(name):
            anchor.stdin.write(name + "\n")
            anchor.stdin.flush()
            return float(anchor.stdout.readline())

        # The saves' anchor, on the launcher's CPU too, in turn with the saves.
        replacer = subprocess.Popen(["taskset", "-c", str(server_cpu), bare_replace, folder],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

        def bare_replace_ms(path):
            replacer.stdin.write(path + "\n")
            replacer.stdin.flush()
            return float(replacer.stdout.readline())

        launcher, port = start_launcher(build, folder, server_cpu)
        page = socket.create_connection(("127.0.0.1", port), timeout=30)
        page.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % port).encode())
        received = b""
        while True:
            piece = page.recv(65536)
            if not piece:
                break
            received += piece
        token = re.search(rb'ZARN_TOKEN="([0-9a-f]{32})"', received).group(1).decode()
        client = Client(port, token)
        # The saves are timed by a client in C, on this script's CPU, as the
        # bare replacement is timed in C.
        saver = subprocess.Popen(["taskset", "-c", str(client_cpu), save_client, str(port), token],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

        # The least a save over HTTP takes: a minimal server in C on the
        # launcher's CPU, timed by the same client, in turn with the launcher.
        floor = subprocess.Popen(["taskset", "-c", str(server_cpu), http_save_floor, folder],
                                 stdout=subprocess.PIPE, text=True)
        floor_port = floor.stdout.readline().strip()
        floor_saver = subprocess.Popen(["taskset", "-c", str(client_cpu), save_client, floor_port, "-"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

        def save_ms(path, client=saver):
            client.stdin.write(path + "\n")
            client.stdin.flush()
            status, ms, body = client.stdout.readline().split(" ", 2)
            assert (status, body) == ("200", "ok\n"), (status, body)
            return float(ms)

        # The documents just written are flushed now, so that their writeback
        # does not compete with the flushes timed below.
        for size in (50 * 1024, 20 * 1024 * 1024):
            with open(os.path.join(folder, "document-%d.json" % size), "wb") as f:
                f.write(save_document(size))
        os.sync()

        rows, python_timed, floors_http = [], [], []
        met = True
        for label, size, budget in (("50 KiB", 50 * 1024, SMALL_SAVE_RATIO),
                                    ("20 MiB", 20 * 1024 * 1024, LARGE_SAVE_RATIO)):
            small = size < 1 << 20
            document_path = os.path.join(folder, "document-%d.json" % size)
            # Only the small save is timed from this script as well.
            request = client.request("POST", "/api/data", save_document(size)) if small else None
            saves, bares, python_saves, floor_saves = [], [], [], []
            for _ in range(reps if small else max(5, reps // 4)):
                saves.append(save_ms(document_path))
                bares.append(bare_replace_ms(document_path))
                floor_saves.append(save_ms(document_path, floor_saver))
                if small:
                    elapsed, status, body = client.exchange(request)
                    assert (status, body) == (200, b"ok"), (status, body)
                    python_saves.append(elapsed * 1e3)
            save, bare = statistics.median(saves), statistics.median(bares)
            floors_http.append((label, statistics.median(floor_saves), statistics.median(floor_saves) / bare))
            if python_saves:
                python_timed.append((label, statistics.median(python_saves), statistics.median(python_saves) / bare))
            met = met and save / bare <= budget
            rows.append(("%s save, POST to ok" % label, save, "write+flush+rename+folder flush %.2f" % bare, save / bare,
                         "<= %.1fx" % budget))
        status = open("/proc/%d/status" % launcher.pid).read()
        peak_mib = int(re.search(r"VmHWM:\s+(\d+)", status).group(1)) / 1024

        receiver = BareReceiver(server_cpu)
        floors = []
        for name in ("save", "strings", "numbers"):
            valid = open(os.path.join(folder, name + ".json"), "rb").read()
            request = client.request("POST", "/api/data", valid[:-1] + b"x" + valid[-1:])
            refusals, parses, receives = [], [], []
            for _ in range(max(5, reps // 2)):
                elapsed, status, body = client.exchange(request)
                assert (status, body) == (400, b"bad data\n"), (status, body)
                refusals.append(elapsed)
                parses.append(simdjson_parse_ms(name))
                receives.append(receiver.receive_ms(request))
            refusal, parse = statistics.median(refusals) * 1e3, statistics.median(parses)
            floors.append((name, statistics.median(receives)))
            met = met and refusal / parse <= REFUSAL_RATIO
            rows.append(("20 MiB %s document, stray byte before the end, POST to 400" % name, refusal,
                         "simdjson DOM parse %.2f" % parse, refusal / parse, "<= %.1fx" % REFUSAL_RATIO))
        receiver.close()
        anchor.stdin.close()
        anchor.wait()
        replacer.stdin.close()
        replacer.wait()
        for process in (saver, floor_saver):
            process.stdin.close()
            process.wait()
        floor.wait()

        print("launcher on CPU %d, this client on CPU %d, bare_replace and json_bench on CPU %d"
              % (server_cpu, client_cpu, server_cpu))
        print("| what | launcher, ms | anchor, ms | ratio | budget |")
        print("|---|---:|---|---:|---|")
        for what, ours, anchor, ratio, budget in rows:
            print("| %s | %.2f | %s | %.2f | %s |" % (what, ours, anchor, ratio, budget))
        for label, ms, ratio in floors_http:
            print("the %s save to http_save_floor (C, one thread, no check) on CPU %d, median: %.2f ms, %.2fx"
                  % (label, server_cpu, ms, ratio))
        for label, ms, ratio in python_timed:
            print("the %s save timed from this script instead (Python), median: %.2f ms, %.2fx" % (label, ms, ratio))
        print("the same requests' bytes to a bare receiver on CPU %d, median ms: %s"
              % (server_cpu, ", ".join("%s %.2f" % floor for floor in floors)))
        limit = 2 * DOCUMENT_MIB + 8
        met = met and peak_mib < limit
        print("peak resident memory after the 20 MiB saves: %.1f MiB (budget 2 x %.0f + 8 = %.0f MiB)"
              % (peak_mib, DOCUMENT_MIB, limit))
        print("budgets: %s" % ("met" if met else "MISSED"))
        client.exchange(client.request("POST", "/api/quit"))
        launcher.wait(timeout=5)
        return 0 if met else 1
    finally:
        if launcher and launcher.poll() is None:
            launcher.kill()
            launcher.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
