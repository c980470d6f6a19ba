#!/usr/bin/env python3
"""A save over HTTP, end to end, beside the bare safe replacement on the same disk.

  bench/save_end_to_end.py [build/bench] [--reps 40]

Starts the launcher from a copy of the build folder in a temporary folder, POSTs
50 KiB and 20 MiB documents to /api/data on one persistent connection and takes
the median time to "ok"; then writes, flushes and renames documents of the same
size in the same folder. Also reads the launcher's peak resident memory (VmHWM)
after the 20 MiB saves. Prints the ratios; stops the launcher it started.
"""
import http.client
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def document(size):
    head = '{"board":"'
    return (head + "x" * (size - len(head) - 2) + '"}').encode()


def bare_replace(folder, data):
    path = os.path.join(folder, "bare.json")
    start = time.perf_counter()
    with open(path + ".tmp", "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(path + ".tmp", path)
    return time.perf_counter() - start


def main():
    args = sys.argv[1:]
    build = args[0] if args and not args[0].startswith("--") else "build/bench"
    reps = int(args[args.index("--reps") + 1]) if "--reps" in args else 40
    folder = tempfile.mkdtemp(prefix="vorbelune-save-bench-")
    launcher = None
    try:
        for name in ("vorbelune", "Vorbelune.html"):
            shutil.copy(os.path.join(build, name), folder)
        opened = os.path.join(folder, "opened")
        browser = os.path.join(folder, "browser.sh")
        with open(browser, "w") as f:
            f.write('#!/bin/sh\necho "$1" > "%s"\n' % opened)
        os.chmod(browser, 0o755)
        env = dict(os.environ, BROWSER=browser)
        launcher = subprocess.Popen([os.path.join(folder, "vorbelune")], env=env)
        for _ in range(500):
            if os.path.exists(opened) and open(opened).read().strip():
                break
            time.sleep(0.01)
        port = int(re.search(r":(\d+)/", open(opened).read()).group(1))
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        conn.request("GET", "/")
        token = re.search(rb'ZARN_TOKEN="([0-9a-f]{32})"', conn.getresponse().read()).group(1).decode()

        rows = []
        for label, size in (("50 KiB", 50 * 1024), ("20 MiB", 20 * 1024 * 1024)):
            data = document(size)
            saves, bares = [], []
            for _ in range(reps if size < 1 << 20 else max(5, reps // 4)):
                start = time.perf_counter()
                conn.request("POST", "/api/data", body=data, headers={"X-Zarn-Token": token})
                reply = conn.getresponse().read()
                saves.append(time.perf_counter() - start)
                assert reply == b"ok", reply
                bares.append(bare_replace(folder, data))
            rows.append((label, statistics.median(saves) * 1e3, statistics.median(bares) * 1e3))
        status = open("/proc/%d/status" % launcher.pid).read()
        peak_kib = int(re.search(r"VmHWM:\s+(\d+)", status).group(1))

        print("| save | POST to ok, ms | write+flush+rename, ms | ratio |")
        print("|---|---:|---:|---:|")
        for label, save, bare in rows:
            print("| %s | %.2f | %.2f | %.2f |" % (label, save, bare, save / bare))
        doc_mib = 20.0
        print("peak resident memory after the 20 MiB saves: %.1f MiB (limit 2.5 x %.0f + 8 = %.0f MiB)"
              % (peak_kib / 1024, doc_mib, 2.5 * doc_mib + 8))
        conn.request("POST", "/api/quit", headers={"X-Zarn-Token": token})
        conn.getresponse().read()
        launcher.wait(timeout=5)
    finally:
        if launcher and launcher.poll() is None:
            launcher.kill()
            launcher.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
