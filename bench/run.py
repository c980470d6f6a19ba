#!/usr/bin/env python3
"""Benchmarks of the launcher, each side by side with its anchor in one run.

  bench/run.py [--build build/bench] [--only startup,rps,idle,memory,second]
               [--reps 200] [--duration 2] [--rounds 8] [--samples 100] [--idle 10000]
               [--server-cpus 0-3] [--client-cpus 4-7] [--driver-cpu 8]

  startup  process start to accepting connections: launcher vs bench/minimal_listener
  rps      GET /api/hello on persistent connections (wrk, 1, 16 and 64 connections)
           vs nginx (bench/nginx.conf), both on one CPU and then both on four
           (nginx with one worker per CPU)
  idle     latency of a request on a new connection while 10000 idle connections
           are held open, and right after 1000 silent ones more, launcher and nginx;
           the launcher's threads and memory meanwhile
  memory   VmRSS of an idle launcher vs the minimal listener
  second   a second start while a launcher runs, to its exit, vs /bin/true

The build is one of the bench preset (cmake --preset bench): the same launcher with a
fixed port of its own, so that a game or a test run on the usual port is left alone.
Absolute figures drift from run to run on a shared machine; the ratios are what to
compare. Everything runs on 127.0.0.1, bounded by the counts and durations above;
every process started here is stopped before the script ends. Needs wrk and nginx
(Debian: wrk nginx-light).
"""
import argparse
import contextlib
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
import time
from pathlib import Path

LAUNCHER_PORT = None  # the build's fixed port, read from its CMakeCache.txt
NGINX_PORT = 47380    # as in bench/nginx.conf
MINIMAL_PORT = 47381

BENCH_DIR = Path(__file__).resolve().parent
ROOT = BENCH_DIR.parent

# Budgets
STARTUP_RATIO_MAX = 2.0
IDLE_LATENCY_MAX_MS = 50.0
IDLE_MEDIAN_MAX_MS = 5.0
IDLE_THREADS_MAX = 16
BURST = 1000  # silent connections opened at once in the idle benchmark
RPS_RATIO_ONE_CONNECTION = 1.2
RSS_MAX_KIB = 4096
SECOND_START_MAX_MS = 20.0

started = []  # every process started here, stopped in the end whatever happens
results = []  # rows of the summary


def parse_cpus(text):
    """A CPU list as taskset -c takes it ("0-3,6")."""
    cpus = []
    for item in text.split(","):
        first, _, last = item.partition("-")
        cpus += range(int(first), int(last or first) + 1)
    return cpus


def cpu_sets(args):
    """Servers on some CPUs, clients (wrk, this script) on others, the start driver on one more."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 3:
        servers, clients, driver = cpus, cpus, cpus[:1]
    else:
        quarter = max(1, min(4, len(cpus) // 3))
        servers, clients, driver = cpus[:quarter], cpus[quarter:2 * quarter], cpus[2 * quarter:2 * quarter + 1]
    return (parse_cpus(args.server_cpus) if args.server_cpus else servers,
            parse_cpus(args.client_cpus) if args.client_cpus else clients,
            parse_cpus(args.driver_cpu) if args.driver_cpu else driver)


def cpu_list(cpus):
    return ",".join(str(c) for c in cpus)


def start(argv, cpus, env=None, **kwargs):
    process = subprocess.Popen(argv, env=env, preexec_fn=lambda: os.sched_setaffinity(0, cpus), **kwargs)
    started.append(process)
    return process


def stop(process, sig=signal.SIGKILL, wait=5.0):
    if process.poll() is None:
        process.send_signal(sig)
        try:
            process.wait(wait)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if process in started:
        started.remove(process)


def connects(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def read_response(sock):
    """Reads one HTTP response with a Content-Length; returns (status, body)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("connection closed before the header")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("connection closed before the body")
        body += chunk
    return status, body


def request_bytes(port, path, method="GET", headers=()):
    lines = [f"{method} {path} HTTP/1.1", f"Host: 127.0.0.1:{port}"] + list(headers)
    if method == "POST":
        lines.append("Content-Length: 0")
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def http(port, path, method="GET", headers=()):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(request_bytes(port, path, method, headers))
        return read_response(s)


def wait_until_served(port, path, process, limit=5.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if process.poll() is not None:
            sys.exit(f"the server for port {port} ended early (status {process.returncode})")
        try:
            status, _ = http(port, path)
            if status == 200:
                return
        except OSError:
            pass
        time.sleep(0.01)
    sys.exit(f"nothing answered on port {port} within {limit} s")


def proc_status(pid):
    """VmRSS, RssAnon, RssFile (KiB) and the thread count from /proc/PID/status."""
    fields = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        name, _, value = line.partition(":")
        fields[name] = value.split()[0] if value.split() else ""
    return {k: int(fields[k]) for k in ("VmRSS", "RssAnon", "RssFile", "Threads")}


class Launcher:
    """The launcher, copied with its page into a folder of its own."""

    def __init__(self, work, cpus):
        self.dir = Path(work) / "launcher"
        self.dir.mkdir(exist_ok=True)
        self.program = self.dir / "vorbelune"
        self.cpus = cpus
        self.env = dict(os.environ, BROWSER="/bin/true")
        self.process = None

    def install(self, build):
        shutil.copy2(build / "vorbelune", self.program)
        shutil.copy2(build / "Vorbelune.html", self.dir / "Vorbelune.html")

    def start(self, wait=True):
        self.process = start([str(self.program)], self.cpus, env=self.env)
        if wait:
            wait_until_served(LAUNCHER_PORT, "/api/hello", self.process)
        return self.process

    def token(self):
        _, page = http(LAUNCHER_PORT, "/")
        found = re.search(rb'window\.ZARN_TOKEN="([0-9a-f]{32})"', page)
        if not found:
            sys.exit("the page carries no token")
        return found.group(1).decode()

    def quit(self):
        """Ends the launcher the way the page does; killed if that fails."""
        if self.process.poll() is None:
            try:
                http(LAUNCHER_PORT, "/api/quit", "POST", [f"X-Zarn-Token: {self.token()}"])
                self.process.wait(3)
            except (OSError, subprocess.TimeoutExpired):
                pass
        stop(self.process)


class Nginx:
    def __init__(self, work, cpus):
        self.prefix = Path(work) / "nginx"
        self.prefix.mkdir(exist_ok=True)
        self.cpus = cpus
        self.process = None

    def start(self):
        """One worker per CPU it is given, as the launcher has one event loop per CPU."""
        directives = f"worker_processes {len(self.cpus)};"
        # Root of a user namespace of our own (unshare -r) is no root to the
        # system: nginx could not hand its folders to "nobody", who has no
        # uid in there, so its workers stay the user who ran this.
        if os.geteuid() == 0 and Path("/proc/self/uid_map").read_text().split() != ["0", "0", "4294967295"]:
            directives += " user root;"
        self.process = start(["nginx", "-p", f"{self.prefix}/", "-c", str(BENCH_DIR / "nginx.conf"),
                              "-e", str(self.prefix / "error.log"), "-g", directives], self.cpus)
        wait_until_served(NGINX_PORT, "/", self.process)
        deadline = time.monotonic() + 5
        while len(self.workers()) < len(self.cpus) and time.monotonic() < deadline:
            time.sleep(0.01)

    def workers(self):
        return [int(pid) for pid in
                Path(f"/proc/{self.process.pid}/task/{self.process.pid}/children").read_text().split()]

    def worker(self):
        return self.workers()[0]

    def quit(self):
        stop(self.process, signal.SIGQUIT)


@contextlib.contextmanager
def launcher_and_nginx(work, cpus):
    """Both servers started on `cpus`, and both stopped in the end."""
    launcher = Launcher(work, cpus)
    nginx = Nginx(work, cpus)
    try:
        launcher.start()
        nginx.start()
        yield launcher, nginx
    finally:
        if launcher.process:
            launcher.quit()
        if nginx.process:
            nginx.quit()


def driver(build, mode, reps, cpus, driver_cpus, programs, env):
    """Runs bench/start_driver; returns its output and the median of each program (microseconds)."""
    argv = [str(build / "bench" / "start_driver"), mode, "--reps", str(reps), "--cpus", cpu_list(cpus)]
    for program in programs:
        argv += ["--"] + [str(p) for p in program]
    process = start(argv, driver_cpus, env=env, stdout=subprocess.PIPE, text=True)
    out, _ = process.communicate()
    started.remove(process)
    if process.returncode != 0:
        sys.exit(f"start_driver failed: {' '.join(argv)}")
    medians = {m.group(1): float(m.group(2)) for m in re.finditer(r"^(\S+)\s+median\s+([\d.]+) us", out, re.M)}
    return out, medians


def show(command_or_text):
    print(command_or_text, flush=True)


def bench_startup(args, build, work, cpus):
    server_cpus, _, driver_cpus = cpus
    launcher = Launcher(work, server_cpus)
    show(f"\n== start-up to accepting connections ({args.reps} starts each, alternating) ==")
    out, medians = driver(build, "connect", args.reps, server_cpus, driver_cpus,
                          [["launcher", LAUNCHER_PORT, launcher.program],
                           ["minimal_listener", MINIMAL_PORT, build / "bench" / "minimal_listener", MINIMAL_PORT]],
                          launcher.env)
    show(out.rstrip())
    ratio = medians["launcher"] / medians["minimal_listener"]
    results.append(("start-up to accepting (median)", f"{medians['launcher'] / 1000:.2f} ms",
                    f"{medians['minimal_listener'] / 1000:.2f} ms (minimal_listener)", f"{ratio:.2f}",
                    f"ratio <= {STARTUP_RATIO_MAX}", ratio <= STARTUP_RATIO_MAX))


def cpu_seconds(pid):
    """User and system CPU time of a process and all its threads, in seconds."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wrk(port, path, connections, duration, client_cpus, server_pids):
    """One wrk run; returns requests/s, the server's CPU microseconds per request, errors, the command."""
    threads = min(connections, len(client_cpus))
    argv = ["wrk", f"-t{threads}", f"-c{connections}", f"-d{duration}s", "--timeout", "2s",
            f"http://127.0.0.1:{port}{path}"]
    cpu_before = sum(cpu_seconds(pid) for pid in server_pids)
    done = subprocess.run(argv, capture_output=True, text=True,
                          preexec_fn=lambda: os.sched_setaffinity(0, client_cpus))
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed: {done.stderr.strip() or done.stdout.strip()}")
    out = done.stdout
    cpu = sum(cpu_seconds(pid) for pid in server_pids) - cpu_before
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    count = int(re.search(r"(\d+) requests in", out).group(1))
    errors = re.search(r"(Socket errors:.*|Non-2xx or 3xx responses:.*)", out)
    return rate, cpu * 1e6 / max(count, 1), errors.group(1) if errors else None, " ".join(argv)


def bench_rps(args, build, work, cpus):
    """Both servers on the same CPUs: one, then four (nginx with as many workers)."""
    server_cpus, client_cpus, _ = cpus
    for cpu_count in (1, 4):
        given = server_cpus[:cpu_count]
        if len(given) < cpu_count:
            show(f"\n(only {len(server_cpus)} server CPU(s): no {cpu_count}-CPU row)")
            continue
        show(f"\n== requests/s on persistent connections, both servers on CPU(s) {cpu_list(given)}, "
             f"wrk on CPUs {cpu_list(client_cpus)}, {args.rounds} alternating rounds of {args.duration} s ==")
        with launcher_and_nginx(work, given) as (launcher, nginx):
            servers = {"launcher": (LAUNCHER_PORT, "/api/hello", [launcher.process.pid]),
                       "nginx": (NGINX_PORT, "/", nginx.workers())}
            for connections in (1, 16, 64):
                rates = {name: [] for name in servers}
                costs = {name: [] for name in servers}
                for round_ in range(args.rounds):
                    order = list(servers) if round_ % 2 == 0 else list(reversed(servers))
                    for name in order:
                        port, path, pids = servers[name]
                        rate, cost, errors, command = wrk(port, path, connections, args.duration, client_cpus, pids)
                        rates[name].append(rate)
                        costs[name].append(cost)
                        show(f"  {command:<66} {rate:>8.0f} req/s  server CPU {cost:6.1f} us/req"
                             + (f"   {errors}" if errors else ""))
                # Each round's ratio compares two runs a few seconds apart, which cancels
                # most of the drift that other load on the machine brings.
                ratio = statistics.median(a / b for a, b in zip(rates["launcher"], rates["nginx"]))
                ours, theirs = statistics.median(rates["launcher"]), statistics.median(rates["nginx"])
                ours_cpu, theirs_cpu = statistics.median(costs["launcher"]), statistics.median(costs["nginx"])
                show(f"  {connections} connection(s) on {cpu_count} CPU(s), medians: launcher {ours:.0f} req/s "
                     f"({ours_cpu:.1f} us CPU/req), nginx {theirs:.0f} req/s ({theirs_cpu:.1f} us CPU/req); "
                     f"median of the rounds' ratios {ratio:.2f}")
                wanted = RPS_RATIO_ONE_CONNECTION if connections == 1 else 1.0
                results.append((f"/api/hello req/s, {connections} conn., {cpu_count} CPU(s) each",
                                f"{ours:.0f} ({ours_cpu:.1f} us CPU/req)",
                                f"{theirs:.0f} (nginx, {cpu_count} worker(s), {theirs_cpu:.1f} us CPU/req)",
                                f"{ratio:.2f}", f"ratio >= {wanted}", ratio >= wanted))


def new_connection_latencies(port, path, samples, pause=0.02):
    times = []
    for _ in range(samples):
        begin = time.perf_counter()
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(request_bytes(port, path))
            status, _ = read_response(s)
        times.append((time.perf_counter() - begin) * 1000)
        if status != 200:
            sys.exit(f"port {port} answered {status}")
        time.sleep(pause)
    return times


def hold_idle(port, path, count):
    """Opens `count` connections that each make one request and then stay open, idle."""
    held = []
    try:
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            held.append(s)
            s.sendall(request_bytes(port, path))
            read_response(s)
    except BaseException:
        for s in held:
            s.close()
        raise
    return held


def still_answering(held, port, path):
    answered = 0
    for s in held:
        try:
            s.sendall(request_bytes(port, path))
            if read_response(s)[0] == 200:
                answered += 1
        except OSError:
            pass
    return answered


def open_silent(port, count):
    """Opens `count` connections that send nothing."""
    held = []
    for _ in range(count):
        held.append(socket.create_connection(("127.0.0.1", port), timeout=10))
    return held


def bench_idle(args, build, work, cpus):
    server_cpus, _, _ = cpus
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = args.idle + BURST + 1024
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, wanted), hard))
    show(f"\n== a request on a new connection while {args.idle} idle connections are held, then right after "
         f"{BURST} silent ones more ({args.samples} samples each, ms) ==")
    summary = {}
    with launcher_and_nginx(work, server_cpus) as (launcher, nginx):
        for name, port, path, pid in (("launcher", LAUNCHER_PORT, "/api/hello", launcher.process.pid),
                                      ("nginx", NGINX_PORT, "/", None)):
            pid = pid or nginx.worker()
            alone = new_connection_latencies(port, path, args.samples)
            held = hold_idle(port, path, args.idle)
            silent = []
            try:
                time.sleep(0.5)
                loaded = new_connection_latencies(port, path, args.samples)
                memory = proc_status(pid)
                silent = open_silent(port, BURST)
                burst = new_connection_latencies(port, path, args.samples, pause=0)
                answered = still_answering(held, port, path)
            finally:
                for s in held + silent:
                    s.close()
            time.sleep(1)
            after = proc_status(pid)
            summary[name] = (loaded, burst, memory)
            show(f"  {name:<9} alone: median {statistics.median(alone):6.2f}  max {max(alone):6.2f}   "
                 f"with {args.idle} idle: median {statistics.median(loaded):6.2f}  max {max(loaded):6.2f}   "
                 f"after the burst: median {statistics.median(burst):6.2f}  max {max(burst):6.2f}   "
                 f"idle ones still answering: {answered}/{args.idle}")
            show(f"  {'':<9} VmRSS with them {memory['VmRSS']} KiB ({memory['Threads']} thread(s)), "
                 f"1 s after they closed {after['VmRSS']} KiB ({after['Threads']} thread(s))")
    (loaded, burst, memory), (theirs, _, _) = summary["launcher"], summary["nginx"]
    ratio = statistics.median(loaded) / statistics.median(theirs)
    results.append((f"new-conn. request, {args.idle} idle held", f"median {statistics.median(loaded):.2f} ms, "
                    f"max {max(loaded):.2f} ms", f"median {statistics.median(theirs):.2f} ms (nginx)",
                    f"{ratio:.2f}", f"median < {IDLE_MEDIAN_MAX_MS:.0f} ms, max < {IDLE_LATENCY_MAX_MS:.0f} ms",
                    statistics.median(loaded) < IDLE_MEDIAN_MAX_MS and max(loaded) < IDLE_LATENCY_MAX_MS))
    results.append((f"the same right after {BURST} silent connections", f"max {max(burst):.2f} ms", "", "",
                    f"max < {IDLE_LATENCY_MAX_MS:.0f} ms", max(burst) < IDLE_LATENCY_MAX_MS))
    rss_budget = RSS_MAX_KIB + 8 * args.idle
    results.append((f"threads and VmRSS, {args.idle} idle held", f"{memory['Threads']} threads, "
                    f"{memory['VmRSS']} KiB", "", "", f"< {IDLE_THREADS_MAX} threads, < {rss_budget} KiB",
                    memory["Threads"] < IDLE_THREADS_MAX and memory["VmRSS"] < rss_budget))


def bench_memory(args, build, work, cpus):
    server_cpus, _, _ = cpus
    show("\n== resident memory when idle (KiB, /proc/PID/status) ==")
    launcher = Launcher(work, server_cpus)
    minimal = start([str(build / "bench" / "minimal_listener"), str(MINIMAL_PORT)], server_cpus)
    try:
        launcher.start(wait=False)
        time.sleep(0.5)
        if launcher.process.poll() is not None or minimal.poll() is not None:
            sys.exit("the launcher or the minimal listener ended early")
        fresh = proc_status(launcher.process.pid)
        token = launcher.token()
        http(LAUNCHER_PORT, "/api/hello")
        http(LAUNCHER_PORT, "/api/ping", "GET", [f"X-Zarn-Token: {token}"])
        time.sleep(0.5)
        served = proc_status(launcher.process.pid)
        anchor = proc_status(minimal.pid)
    finally:
        launcher.quit()
        stop(minimal)
    for name, m in (("launcher, started, no request yet", fresh),
                    ("launcher, after page + hello + ping", served),
                    ("minimal_listener", anchor)):
        show(f"  {name:<36} VmRSS {m['VmRSS']:>6}  RssAnon {m['RssAnon']:>6}  RssFile {m['RssFile']:>6}  "
             f"threads {m['Threads']}")
    worst = max(fresh["VmRSS"], served["VmRSS"])
    results.append(("idle VmRSS", f"{fresh['VmRSS']} KiB fresh, {served['VmRSS']} KiB after page",
                    f"{anchor['VmRSS']} KiB (minimal_listener)", f"{worst / anchor['VmRSS']:.2f}",
                    f"< {RSS_MAX_KIB} KiB", worst < RSS_MAX_KIB))


def bench_second(args, build, work, cpus):
    server_cpus, client_cpus, driver_cpus = cpus
    launcher = Launcher(work, server_cpus)
    launcher.start()
    show(f"\n== a second start while a launcher runs, to its exit ({args.reps} runs each, alternating; "
         f"BROWSER=/bin/true) ==")
    try:
        out, medians = driver(build, "exit", args.reps, client_cpus, driver_cpus,
                              [["second_start", launcher.program], ["bin_true", "/bin/true"]], launcher.env)
        if launcher.process.poll() is not None:
            sys.exit("the first launcher ended during the second starts")
    finally:
        launcher.quit()
    show(out.rstrip())
    extra = (medians["second_start"] - medians["bin_true"]) / 1000
    show(f"  second start minus /bin/true: {extra:.2f} ms")
    results.append(("second start to exit (median)", f"{medians['second_start'] / 1000:.2f} ms",
                    f"{medians['bin_true'] / 1000:.2f} ms (/bin/true)",
                    f"{medians['second_start'] / medians['bin_true']:.2f}",
                    f"minus /bin/true <= {SECOND_START_MAX_MS:.0f} ms ({extra:.2f})", extra <= SECOND_START_MAX_MS))


BENCHES = {"startup": bench_startup, "rps": bench_rps, "idle": bench_idle, "memory": bench_memory,
           "second": bench_second}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "bench"), help="a build of the bench preset")
    parser.add_argument("--only", default=",".join(BENCHES))
    parser.add_argument("--reps", type=int, default=200, help="starts per program (startup, second)")
    parser.add_argument("--duration", type=int, default=2, help="seconds per wrk run")
    parser.add_argument("--rounds", type=int, default=8, help="wrk runs per server and connection count")
    parser.add_argument("--samples", type=int, default=100, help="latency samples (idle)")
    parser.add_argument("--idle", type=int, default=10000, help="idle connections held (idle)")
    parser.add_argument("--server-cpus", help="CPUs of the servers and started programs, e.g. 0-3")
    parser.add_argument("--client-cpus", help="CPUs of wrk and of this script, e.g. 4-7")
    parser.add_argument("--driver-cpu", help="CPU of the start driver, e.g. 8")
    args = parser.parse_args()
    if not 1 <= args.duration <= 60 or not 1 <= args.rounds <= 20 or not 1 <= args.samples <= 1000 \
            or not 1 <= args.idle <= 10000:
        sys.exit("a bound is out of range")
    build = Path(args.build).resolve()
    global LAUNCHER_PORT
    try:
        cache = (build / "CMakeCache.txt").read_text()
        LAUNCHER_PORT = int(re.search(r"^VORBELUNE_DEFAULT_PORT:STRING=(\d+)$", cache, re.M).group(1))
    except (OSError, AttributeError):
        sys.exit(f"{build} is not a configured build: cmake --preset bench && cmake --build --preset bench")
    chosen = [name.strip() for name in args.only.split(",") if name.strip()]
    unknown = [name for name in chosen if name not in BENCHES]
    if unknown:
        sys.exit(f"unknown benchmark(s): {', '.join(unknown)}")
    for tool in ("wrk", "nginx"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing (Debian: apt-get install wrk nginx-light)")
    for needed in (build / "vorbelune", build / "bench" / "minimal_listener", build / "bench" / "start_driver"):
        if not needed.exists():
            sys.exit(f"{needed} is missing: cmake --preset bench && cmake --build --preset bench")
    busy = [p for p in (LAUNCHER_PORT, NGINX_PORT, MINIMAL_PORT) if connects(p)]
    if busy:
        sys.exit(f"port(s) {', '.join(map(str, busy))} already taken on 127.0.0.1; stop what holds them")

    cpus = cpu_sets(args)
    os.sched_setaffinity(0, cpus[1])  # this script is a client too
    show(f"launcher {build / 'vorbelune'} (fixed port {LAUNCHER_PORT}); servers on CPUs {cpu_list(cpus[0])}, "
         f"clients on {cpu_list(cpus[1])}, start driver on {cpu_list(cpus[2])}")
    work = tempfile.mkdtemp(prefix="vorbelune-bench-")
    try:
        Launcher(work, cpus[0]).install(build)
        for name in chosen:
            BENCHES[name](args, build, work, cpus)
    finally:
        for process in list(started):
            stop(process)
        shutil.rmtree(work, ignore_errors=True)

    show("\n| measurement | launcher | anchor | ratio | budget | verdict |\n|---|---|---|---|---|---|")
    for name, ours, anchor, ratio, budget, ok in results:
        show(f"| {name} | {ours} | {anchor} | {ratio} | {budget} | {'pass' if ok else 'FAIL'} |")
    return 0 if all(row[-1] for row in results) else 1


if __name__ == "__main__":
    sys.exit(main())
