#!/usr/bin/env python3
"""Start-to-listening time of Windows programs under Wine, side by side.

  bench/start-to-listen.py [--runs N] PORT PROGRAM.exe [PROGRAM.exe ...]

Starts each program N times (default 10) in the Wine prefix of $WINEPREFIX and
measures, from the start of `wine PROGRAM PORT` until a TCP connection to
127.0.0.1:PORT succeeds. The wineserver is kept running throughout, so the
figures leave out Wine's own first start. Each program is ended after it listens.

The launcher listens on its build's fixed port whatever it is given (47322 for
this game), needs its page beside it, and opens a browser once it listens: for
the run, Edge is registered as Wine's hostname.exe, which ends at once, so that
no real browser is started.
"""
import argparse
import os
import signal
import socket
import statistics
import subprocess
import time

TIMEOUT = 30.0
APP_PATH = r"HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe"


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.05):
            return True
    except OSError:
        return False


def start_to_listen(program, port):
    if listening(port):
        raise SystemExit(f"port {port} is already taken")
    begun = time.monotonic()
    child = subprocess.Popen(["wine", program, str(port)], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        while not listening(port):
            if time.monotonic() - begun > TIMEOUT or child.poll() is not None:
                raise SystemExit(f"{program} did not listen on {port}")
            time.sleep(0.002)
        return time.monotonic() - begun
    finally:
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGTERM)
        child.wait()
        while listening(port):  # the port must be free for the next run
            time.sleep(0.01)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("port", type=int)
    parser.add_argument("programs", nargs="+")
    arguments = parser.parse_args()
    os.environ.setdefault("WINEDEBUG", "-all")
    server = subprocess.Popen(["wineserver", "--persistent=60", "--foreground"])
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    subprocess.run(["wine", "reg", "add", APP_PATH, "/ve", "/d", r"C:\windows\system32\hostname.exe", "/f"], **quiet)
    try:
        start_to_listen(arguments.programs[0], arguments.port)  # let Wine settle first
        for program in arguments.programs:
            times = [start_to_listen(program, arguments.port) * 1000 for _ in range(arguments.runs)]
            print(f"{os.path.basename(program)}: median {statistics.median(times):.0f} ms, "
                  f"min {min(times):.0f} ms, max {max(times):.0f} ms over {len(times)} runs")
    finally:
        subprocess.run(["wine", "reg", "delete", APP_PATH, "/f"], **quiet)
        # Ends the server with every Wine process of the prefix; a server merely
        # terminated would leave Wine's own services running.
        subprocess.run(["wineserver", "--kill"], check=False)
        server.wait()


if __name__ == "__main__":
    main()
