#!/usr/bin/env python3
"""Hostile local peers against the real launcher, one case after another.

  bench/attack.py [--launcher build/bench/vorbelune] [--only unsent-body,...] [--hold 10]
                  [--server-cpus 0-3] [--client-cpus 4-7]

Each case starts a fresh launcher (a one-line page, a fresh data folder), lets
bench/attack_peers (C: one poll loop for a thousand sockets) attack it for
--hold seconds, and meanwhile samples the launcher's threads and VmRSS from
/proc every 20 ms and asks /api/ping with the token on a new connection every
100 ms (each ask gives up after 2 s and counts as 2 s). When the peers have
closed, it waits 5 s and reads VmRSS again. Printed per case, beside its budget:
peak threads (<= 16), peak VmRSS (< 160 MiB, < 64 MiB for slow uploads), the
ping's median (< 50 ms) and worst (< 1 s), VmRSS 5 s after (< 16 MiB), and
whether the launcher lived; the trickle case adds the launcher's CPU time per
trickled byte (< 10 us).

The whole run happens in a network namespace of its own (unshare -rn, with lo
up), so every connection stays on 127.0.0.1 and no other launcher or test is
disturbed; the script re-executes itself there. Every process started is
stopped before it ends, every wait is bounded, and the run stops by itself
after the cases (about 20 s each). The holds are far shorter than such
attacks would run for real (a 20 MiB upload at a byte a second takes months):
long enough to see each bound held or broken.
"""
import argparse
import os
import re
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from run import parse_cpus, proc_status, read_response  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
PAGE = "<!doctype html><title>game</title><!--ZARN_TOKEN--><p>one line</p>\n"
MIB = 1 << 20

THREADS_MAX = 16
PEAK_RSS_MAX = 160 * MIB
PEAK_RSS_MAX_SLOW_UPLOADS = 64 * MIB
PING_MEDIAN_MAX = 0.050
PING_WORST_MAX = 1.0
AFTER_RSS_MAX = 16 * MIB
CPU_PER_TRICKLED_BYTE_MAX_US = 10.0
PING_GIVE_UP = 2.0
SETTLE = 5.0


class Case:
    def __init__(self, name, what, kind, count, nofile=0, address_space_kib=0, token=False, without_netlink=False,
                 rss_max=PEAK_RSS_MAX, hold=None):
        self.name, self.what, self.kind, self.count = name, what, kind, count
        self.nofile, self.address_space_kib = nofile, address_space_kib
        self.token, self.without_netlink, self.rss_max, self.hold = token, without_netlink, rss_max, hold


CASES = [
    Case("unsent-body", "300 conns, wrong Host, Content-Length: 1, body never sent; ulimit -n 256",
         "unsent-body", 300, nofile=256),
    Case("pipeline", "300 conns pipelining GET /, never reading; ulimit -n 256", "pipeline", 300, nofile=256),
    Case("big-header", "1,000 conns each holding ~975 KB of unfinished header", "big-header", 1000),
    Case("alloc-failure", "ulimit -v 1500000, 1,600 such headers", "big-header", 1600, address_space_kib=1500000),
    Case("redirect", "300 conns GET // + 1,000,000 '&', never reading", "redirect", 300),
    Case("fields", "100 headers of 200,000 fields a:b", "fields", 100),
    Case("slow-upload", "with the token, 1,000 POST /api/data, Content-Length 20 MiB, a byte a second",
         "slow-upload", 1000, token=True, rss_max=PEAK_RSS_MAX_SLOW_UPLOADS),
    Case("netlink", "socket(AF_NETLINK) refused (seccomp), then GET / from our own user; /api/hello as the ping",
         None, 0,
         without_netlink=True),
    # Under the 10 s header deadline, which would otherwise end the trickles.
    Case("trickle", "1,000 clients trickling header bytes, 20 KB/s in all", "trickle", 1000, hold=8.0),
]

started = []


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait()
    if process in started:
        started.remove(process)


def request(port, target, headers=(), timeout=PING_GIVE_UP):
    """One request on a new connection: (status, body), or None when no reply came in time."""
    lines = [f"GET {target} HTTP/1.1", f"Host: 127.0.0.1:{port}", "Connection: close", *headers]
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.settimeout(timeout)
            s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
            return read_response(s)
    except (OSError, ValueError, IndexError):
        return None


class Launcher:
    """A fresh copy of the program with a one-line page, capped as the case says."""

    def __init__(self, program, tools, work, case, cpus):
        self.dir = Path(tempfile.mkdtemp(prefix="launcher-", dir=work))
        shutil.copy2(program, self.dir / "vorbelune")
        (self.dir / "Vorbelune.html").write_text(PAGE)
        opened = self.dir / "opened"
        browser = self.dir / "browser.sh"
        browser.write_text(f'#!/bin/sh\necho "$1" > "{opened}"\n')
        browser.chmod(0o755)
        argv = [str(self.dir / "vorbelune")]
        if case.without_netlink:
            argv = [str(tools / "without_netlink")] + argv

        def confine():
            os.sched_setaffinity(0, cpus)
            if case.nofile:
                resource.setrlimit(resource.RLIMIT_NOFILE, (case.nofile, case.nofile))
            if case.address_space_kib:
                limit = case.address_space_kib * 1024
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        env = dict(os.environ, BROWSER=str(browser), LANG="C")
        self.process = subprocess.Popen(argv, env=env, preexec_fn=confine, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, cwd=self.dir)
        started.append(self.process)
        deadline = time.monotonic() + 5
        while not opened.exists() or not opened.read_text().strip():
            if time.monotonic() > deadline or self.process.poll() is not None:
                sys.exit(f"{case.name}: the launcher did not start")
            time.sleep(0.01)
        self.port = int(re.search(r":(\d+)/", opened.read_text()).group(1))

    def alive(self):
        return self.process.poll() is None

    def status(self):
        try:
            return proc_status(self.process.pid)
        except (OSError, KeyError, IndexError):
            return None

    def cpu_seconds(self):
        fields = Path(f"/proc/{self.process.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Watch:
    """Samples threads and VmRSS, and times pings, until stopped."""

    def __init__(self, launcher, token):
        self.launcher, self.token = launcher, token
        self.peak_threads, self.peak_rss, self.pings = 0, 0, []
        self.done = threading.Event()
        self.threads = [threading.Thread(target=self.sample), threading.Thread(target=self.ping)]
        for t in self.threads:
            t.start()

    def sample(self):
        while not self.done.is_set():
            status = self.launcher.status()
            if status:
                self.peak_threads = max(self.peak_threads, status["Threads"])
                self.peak_rss = max(self.peak_rss, status["VmRSS"] * 1024)
            self.done.wait(0.02)

    def ping(self):
        while not self.done.is_set():
            began = time.monotonic()
            if self.token:
                reply, expected = request(self.launcher.port, "/api/ping", [f"X-Zarn-Token: {self.token}"]), b"ok"
            else:
                reply, expected = request(self.launcher.port, "/api/hello"), b"vorbelune"
            took = time.monotonic() - began
            self.pings.append(took if reply and reply[0] == 200 and reply[1] == expected else max(took, PING_GIVE_UP))
            self.done.wait(max(0.0, 0.1 - took))

    def stop(self):
        self.done.set()
        for t in self.threads:
            t.join()


def run_case(case, args, work, peers, cpus):
    launcher = Launcher(args.launcher, args.tools, work, case, cpus[0])
    page = request(launcher.port, "/")
    found = re.search(rb'ZARN_TOKEN="([0-9a-f]{32})"', page[1]) if page else None
    if not found and not case.without_netlink:
        stop(launcher.process)
        sys.exit(f"{case.name}: the page came without a token")
    # Where the page is refused there is no token to ping with: /api/hello stands in.
    token = found.group(1).decode() if found else None
    hold = case.hold or args.hold
    note = ""
    watch = Watch(launcher, token)
    cpu_before = launcher.cpu_seconds()
    if case.kind:
        attack = subprocess.Popen([str(peers), str(launcher.port), case.kind, str(case.count), str(hold), token or ""],
                                  stdout=subprocess.PIPE, text=True,
                                  preexec_fn=lambda: os.sched_setaffinity(0, cpus[1]))
        started.append(attack)
        try:
            out, _ = attack.communicate(timeout=hold + 60)
        except subprocess.TimeoutExpired:
            stop(attack)
            out = ""
        if attack in started:
            started.remove(attack)
        note = out.strip()
    else:
        time.sleep(hold)
    cpu = launcher.cpu_seconds() - cpu_before if launcher.alive() else None
    watch.stop()
    if case.kind == "trickle":
        trickled = int(re.search(r"trickled=(\d+)", note).group(1)) if "trickled=" in note else 0
        case.cpu_per_byte = cpu * 1e6 / trickled if cpu is not None and trickled else None
    if case.without_netlink:
        reply = request(launcher.port, "/")
        note = f"GET / from our own user: {reply[0] if reply else 'no reply'}, " \
               f"token {'GIVEN' if reply and b'ZARN_TOKEN=' in reply[1] else 'not given'}"
        case.netlink_refused = bool(reply) and reply[0] == 403 and b"ZARN_TOKEN=" not in reply[1]
    time.sleep(SETTLE)
    status = launcher.status() if launcher.alive() else None
    after = status["VmRSS"] * 1024 if status else None
    alive = launcher.alive()
    stop(launcher.process)
    return watch, after, alive, note


def verdicts(case, watch, after, alive):
    pings = sorted(watch.pings) or [PING_GIVE_UP]
    median, worst = statistics.median(pings), pings[-1]
    rows = [
        ("peak threads", f"{watch.peak_threads}", f"<= {THREADS_MAX}", watch.peak_threads <= THREADS_MAX),
        ("peak VmRSS", f"{watch.peak_rss / MIB:.1f} MiB", f"< {case.rss_max // MIB} MiB", watch.peak_rss < case.rss_max),
        ("ping median", f"{median * 1000:.1f} ms ({len(pings)} pings)", f"< {PING_MEDIAN_MAX * 1000:.0f} ms",
         median < PING_MEDIAN_MAX),
        ("ping worst", f"{worst * 1000:.0f} ms" + (" (gave up)" if worst >= PING_GIVE_UP else ""),
         f"< {PING_WORST_MAX * 1000:.0f} ms", worst < PING_WORST_MAX),
        ("VmRSS 5 s after", f"{after / MIB:.1f} MiB" if after is not None else "-", f"< {AFTER_RSS_MAX // MIB} MiB",
         after is not None and after < AFTER_RSS_MAX),
        ("alive", "yes" if alive else "NO", "yes", alive),
    ]
    if case.kind == "trickle":
        per_byte = getattr(case, "cpu_per_byte", None)
        rows.append(("CPU per trickled byte", f"{per_byte:.1f} us" if per_byte is not None else "-",
                     f"< {CPU_PER_TRICKLED_BYTE_MAX_US:.0f} us",
                     per_byte is not None and per_byte < CPU_PER_TRICKLED_BYTE_MAX_US))
    if case.without_netlink:
        refused = getattr(case, "netlink_refused", False)
        rows.append(("page refused, no token", "yes" if refused else "NO", "yes", refused))
    return rows


def inside_own_network():
    """Re-runs this script in a network namespace of its own, with only lo, up."""
    if os.environ.get("VORBELUNE_ATTACK_NETNS") == "1":
        return
    if shutil.which("unshare") is None:
        sys.exit("unshare (util-linux) is needed: the attacks stay in a network namespace of their own")
    env = dict(os.environ, VORBELUNE_ATTACK_NETNS="1")
    command = ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable,
               str(Path(__file__).resolve()), *sys.argv[1:]]
    os.execvpe("unshare", command, env)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--launcher", type=Path, default=ROOT / "build" / "bench" / "vorbelune",
                        help="the program to attack (another build's may be given)")
    parser.add_argument("--tools", type=Path, default=ROOT / "build" / "bench",
                        help="the build that holds bench/attack_peers and without_netlink")
    parser.add_argument("--only", default=",".join(c.name for c in CASES))
    parser.add_argument("--hold", type=float, default=10.0, help="seconds each attack is held")
    parser.add_argument("--server-cpus", default="0-3")
    parser.add_argument("--client-cpus", default="4-7")
    args = parser.parse_args()
    inside_own_network()
    args.launcher = args.launcher.resolve()
    args.tools = args.tools.resolve()
    peers = args.tools / "bench" / "attack_peers"
    chosen = [c for c in CASES if c.name in args.only.split(",")]
    for needed in [args.launcher, peers, args.tools / "without_netlink"]:
        if not needed.exists():
            sys.exit(f"{needed} is missing: cmake --preset bench && cmake --build --preset bench")
    resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit(resource.RLIMIT_NOFILE)[1],) * 2)
    cpus = (parse_cpus(args.server_cpus), parse_cpus(args.client_cpus))
    os.sched_setaffinity(0, cpus[1])
    print(f"launcher {args.launcher}; launcher on CPUs {args.server_cpus}, peers and pings on {args.client_cpus}; "
          f"each attack held {args.hold:g} s", flush=True)
    work = tempfile.mkdtemp(prefix="vorbelune-attack-")
    table = []
    try:
        for case in chosen:
            watch, after, alive, note = run_case(case, args, work, peers, cpus)
            rows = verdicts(case, watch, after, alive)
            print(f"\n{case.name}: {case.what}" + (f"\n  {note}" if note else ""), flush=True)
            for name, value, budget, ok in rows:
                print(f"  {name:24} {value:28} budget {budget:10} {'pass' if ok else 'FAIL'}", flush=True)
            table.append((case, rows))
    finally:
        for process in list(started):
            stop(process)
        shutil.rmtree(work, ignore_errors=True)

    print("\n| attack | threads | peak VmRSS | ping median | ping worst | VmRSS 5 s after | alive | other | verdict |")
    print("|---|---|---|---|---|---|---|---|---|")
    for case, rows in table:
        extra = "; ".join(f"{name} {value}" for name, value, _, _ in rows[6:]) or ""
        cells = " | ".join(value for _, value, _, _ in rows[:6])
        failed = [name for name, _, _, ok in rows if not ok]
        print(f"| {case.what} | {cells} | {extra} | {'pass' if not failed else 'FAIL: ' + ', '.join(failed)} |")
    return 0 if all(ok for _, rows in table for *_, ok in rows) else 1


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
