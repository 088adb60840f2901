"""Signals during a released main-thread search, as programs send them: how
soon Ctrl-C answers after earlier signals, what a stream of timer signals
costs, and how often the search takes the interpreter lock back. Each row
is set beside what the same signals do to a loop of Python bytecode.

Run by hand (not collected by pytest), with the module on the path:
    PYTHONPATH=build python bench/bench_signal_streams.py [latency] [stream] [takes]
(all three parts when none is named).

Every measurement runs in a child process of its own, each beside one of

- nothing (alone);
- a thread running a pure-Python loop (bytecode, which lets the lock go
  every switch interval);
- a thread sorting 3e6 floats in a loop (sorted(), a C call that keeps the
  lock for most of a second).

1. Ctrl-C after earlier signals. find_ingresses of Jupiter over DE421 at a
   1e-5-day step (hours if nothing stops it) gets SIGINT 4 s in, after
   nothing, after a SIGUSR1 0.3 s in whose handler counts (both counted
   from when the caller has used a tenth of a second of CPU), or inside
   asyncio.run after a first SIGINT 0.3 s in (asyncio's own handler only
   cancels the task then; the second raises); or it gets 4 or 8 SIGUSR1 a
   second apart from 0.3 s in and SIGINT a second after the last. A process
   of its own sends the signals and notes when; the row prints the seconds
   from the last SIGINT to KeyboardInterrupt in the caller, beside those of
   the loop, and how many runs of the SIGUSR1 handler came before it
   (signals that come while an earlier one is still pending share one run).
   Beside the sorting thread the answer waits for the sort under way, and
   the earlier signals' takes waited for parts of sorts that differ from
   run to run: hence the least and the most of several runs.
2. A stream of SIGALRM every 1 ms and 10 ms (an interval timer, a handler
   that counts) during a search of about a second: the main thread's CPU
   time over the same search without signals, beside the same ratio for
   the loop, with the blocked time (wall less the thread's CPU), its share
   of the wall time, and the handler's runs per second. Then the same
   streams during a search (and a loop) about ten times as long, once
   each: the share of the wall time that each spent blocked.
3. Takes of the lock: the module's calls of PyEval_RestoreThread during the
   search, counted by a small library preloaded in front of libpython
   (where libpython is linked into the executable its symbols come first
   and the count is not available): with no signal, one SIGALRM 50 ms in
   handled by a Python function, and the same by a C-implemented callable
   (a bound dict.__setitem__, which runs no bytecode).
"""
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

# The same threads beside the search as in the blocking benchmark.
from bench_gil_blocking import bytecode_worker, sorting_worker  # noqa: E402

DE421_START = 2415100.0
DE421_END = 2469000.0
SEARCH_SPAN = 30000.0
SEARCH_STEP = 0.01
LOOP_STEPS = 6_000_000
REPEATS = 3
FIRST_SIGNAL_S = 0.3
SIGINT_S = 4.0
# Earlier SIGUSR1, a second apart, in the rows that send several.
EARLIER_COUNTS = (4, 8)
EARLIER_SPACING_S = 1.0
# The longer stream rows: the call's length in steps of the short one.
LONG_FACTOR = 10

COUNTER_SOURCE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
typedef struct _ts PyThreadState;
static atomic_long takes;
void PyEval_RestoreThread(PyThreadState *state) {
    static void (*real)(PyThreadState *);
    if (!real) real = (void (*)(PyThreadState *))dlsym(RTLD_NEXT, "PyEval_RestoreThread");
    atomic_fetch_add(&takes, 1);
    real(state);
}
long zarnu_bench_takes(void) { return atomic_load(&takes); }
"""


# --- the child ---------------------------------------------------------------------


WORKERS = {"alone": None, "bytecode thread": bytecode_worker, "sorting thread": sorting_worker}


def start_worker(name):
    stop = threading.Event()
    worker = WORKERS[name]
    thread = None
    if worker is not None:
        thread = threading.Thread(target=worker, args=(stop,), daemon=True)
        thread.start()
        time.sleep(0.5)  # under way (the sorter has its list)
    return stop, thread


def python_loop(steps=LOOP_STEPS):
    x = 0
    for i in range(steps):
        x += i
    return x


def signaller(pid, plan):
    """Starts a process that sends plan's signals [(seconds, signum), ...]
    to pid and prints the monotonic time of the last. The seconds count from
    when pid's main thread has used 0.1 s of CPU time more than at the start:
    beside the sorting thread the call itself may begin a sort later."""
    code = ("import os, sys, time, json\n"
            "pid, plan = int(sys.argv[1]), json.loads(sys.argv[2])\n"
            "def cpu():\n"
            "    with open(f'/proc/{pid}/task/{pid}/stat') as f:\n"
            "        fields = f.read().rsplit(')', 1)[1].split()\n"
            "    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')\n"
            "start = cpu()\n"
            "while cpu() < start + 0.1:\n"
            "    time.sleep(0.001)\n"
            "t0 = time.monotonic()\n"
            "for at, signum in plan:\n"
            "    time.sleep(max(0.0, t0 + at - time.monotonic()))\n"
            "    sent = time.monotonic()\n"
            "    os.kill(pid, signum)\n"
            "print(sent, flush=True)\n")
    return subprocess.Popen([sys.executable, "-c", code, str(pid), json.dumps(plan)],
                            stdout=subprocess.PIPE, text=True)


def latency_child(kind, what, worker):
    import asyncio

    import _zarnu_native as zn
    from kit.bodies import de421_bodies

    b = de421_bodies(zn)
    jupiter, earth = b["jupiter"], b["earth"]

    def call():
        if kind == "search":
            zn.find_ingresses(jupiter, earth, DE421_START, DE421_END, 1e-5)
        else:
            while True:
                python_loop(1_000_000)

    # A runner started in the background of a shell ignores SIGINT, and so
    # would this child: answer it as Python does by default.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    runs = [0]

    def count(signum, frame):
        runs[0] += 1

    signal.signal(signal.SIGUSR1, count)
    plan = [(SIGINT_S, signal.SIGINT)]
    if what == "after SIGUSR1":
        plan.insert(0, (FIRST_SIGNAL_S, signal.SIGUSR1))
    elif what == "asyncio, second SIGINT":
        plan.insert(0, (FIRST_SIGNAL_S, signal.SIGINT))
    elif what.startswith("after ") and what.endswith(" SIGUSR1, 1 s apart"):
        earlier = int(what.split()[1])
        plan = [(FIRST_SIGNAL_S + k * EARLIER_SPACING_S, signal.SIGUSR1)
                for k in range(earlier)]
        plan.append((FIRST_SIGNAL_S + earlier * EARLIER_SPACING_S, signal.SIGINT))
    stop, _ = start_worker(worker)
    senders = []

    def signalled_call():
        senders.append(signaller(os.getpid(), plan))
        call()

    try:
        if what == "asyncio, second SIGINT":
            # The signals start once asyncio.run has put up its SIGINT handler.
            async def main():
                signalled_call()

            asyncio.run(main())
        else:
            signalled_call()
    except KeyboardInterrupt:
        answered = time.monotonic()
    sender, = senders
    sent = float(sender.stdout.read())
    sender.wait()
    stop.set()
    return {"latency": answered - sent, "runs": runs[0]}


def stream_child(kind, interval, worker, factor=1, repeats=REPEATS):
    import _zarnu_native as zn
    from kit.bodies import de421_bodies

    b = de421_bodies(zn)
    moon, sun, earth = b["moon"], b["sun"], b["earth"]
    search = (lambda: zn.find_conjunctions(moon, sun, earth, DE421_START,
                                           DE421_START + SEARCH_SPAN, SEARCH_STEP / factor))
    call = search if kind == "search" else lambda: python_loop(LOOP_STEPS * factor)
    runs = [0]

    def count(signum, frame):
        runs[0] += 1

    signal.signal(signal.SIGALRM, count)
    if factor == 1:
        call()
    stop, _ = start_worker(worker)
    best = None
    for _ in range(repeats):
        runs[0] = 0
        if interval:
            signal.setitimer(signal.ITIMER_REAL, interval, interval)
        w0, c0 = time.perf_counter(), time.thread_time()
        call()
        wall, cpu = time.perf_counter() - w0, time.thread_time() - c0
        signal.setitimer(signal.ITIMER_REAL, 0)
        if best is None or cpu < best["cpu"]:
            best = {"cpu": cpu, "blocked": wall - cpu, "share": (wall - cpu) / wall,
                    "rate": runs[0] / wall}
    stop.set()
    return best


def takes_child(handler, worker, counter):
    import _zarnu_native as zn
    from kit.bodies import de421_bodies

    counted = ctypes.CDLL(counter)
    counted.zarnu_bench_takes.restype = ctypes.c_long
    global_scope = ctypes.CDLL(None)
    if (ctypes.cast(global_scope.PyEval_RestoreThread, ctypes.c_void_p).value
            != ctypes.cast(counted.PyEval_RestoreThread, ctypes.c_void_p).value):
        return {"takes": None}
    b = de421_bodies(zn)
    moon, sun, earth = b["moon"], b["sun"], b["earth"]

    def search():
        zn.find_conjunctions(moon, sun, earth, DE421_START, DE421_START + SEARCH_SPAN,
                             SEARCH_STEP)

    seen = {}
    if handler == "Python function":
        signal.signal(signal.SIGALRM, lambda signum, frame: None)
    elif handler == "C callable":
        signal.signal(signal.SIGALRM, seen.__setitem__)
    search()
    stop, _ = start_worker(worker)
    if handler != "none":
        signal.setitimer(signal.ITIMER_REAL, 0.05)
    before = counted.zarnu_bench_takes()
    search()
    takes = counted.zarnu_bench_takes() - before
    stop.set()
    return {"takes": takes}


# --- the parent ----------------------------------------------------------------------


def run_child(*args, env=None):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "child", *map(str, args)],
                         capture_output=True, text=True, env=env, timeout=900)
    if out.returncode != 0:
        return {"error": out.stderr.strip().splitlines()[-1:]}
    return json.loads(out.stdout.strip().splitlines()[-1])


def build_counter(tmp):
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        return None
    src = os.path.join(tmp, "takes.c")
    lib = os.path.join(tmp, "libtakes.so")
    with open(src, "w") as f:
        f.write(COUNTER_SOURCE)
    subprocess.run([cc, "-O2", "-shared", "-fPIC", "-o", lib, src, "-ldl"], check=True)
    return lib


def main(parts):
    import _zarnu_native as zn

    print(f"module {zn.__file__}")
    print(f"python {sys.executable}; cores {os.cpu_count()}; load {os.getloadavg()[0]:.1f}")
    if "latency" in parts:
        latency_table()
    if "stream" in parts:
        stream_table()
    if "takes" in parts:
        takes_table()


def latency_table():
    print(f"\n1. seconds from SIGINT ({SIGINT_S} s into the call) to KeyboardInterrupt,"
          f" least and most of {REPEATS} runs")
    print(f"{'beside':16s} {'signals':28s} {'search s':>13s} {'runs':>5s}"
          f" {'python s':>13s} {'runs':>5s}")

    def latencies(kind, what, worker):
        runs = [run_child("latency", kind, what, worker) for _ in range(REPEATS)]
        if any("latency" not in r for r in runs):
            return f" {runs}"
        values = [r["latency"] for r in runs]
        handled = sorted({r["runs"] for r in runs})
        handled = f"{handled[0]}" if len(handled) == 1 else f"{handled[0]}-{handled[-1]}"
        return f"{min(values):6.3f}-{max(values):6.3f} {handled:>5s}"

    whats = ["SIGINT only", "after SIGUSR1", "asyncio, second SIGINT"]
    whats += [f"after {n} SIGUSR1, 1 s apart" for n in EARLIER_COUNTS]
    for worker in WORKERS:
        for what in whats:
            search = latencies("search", what, worker)
            loop = latencies("loop", what, worker)
            print(f"{worker:16s} {what:28s} {search} {loop}", flush=True)


def stream_table():
    print("\n2. a stream of SIGALRM: main-thread CPU over the same call without signals"
          " (best of {REPEATS})".replace("{REPEATS}", str(REPEATS)))
    print(f"{'beside':16s} {'every':>6s} {'search cpu':>11s} {'python cpu':>11s}"
          f" {'search/python':>14s} {'search blocked':>15s} {'share':>6s} {'handled/s':>10s}")
    for worker in WORKERS:
        base = {kind: run_child("stream", kind, 0, worker) for kind in ("search", "loop")}
        for interval in (0.01, 0.001):
            row = {kind: run_child("stream", kind, interval, worker)
                   for kind in ("search", "loop")}
            if any("error" in r for r in (*row.values(), *base.values())):
                print(f"{worker:16s} {interval * 1e3:4.0f}ms {row} {base}")
                continue
            s = row["search"]["cpu"] / base["search"]["cpu"]
            p = row["loop"]["cpu"] / base["loop"]["cpu"]
            print(f"{worker:16s} {interval * 1e3:4.0f}ms {s:11.3f} {p:11.3f} {s / p:14.3f}"
                  f" {row['search']['blocked']:13.3f} s {row['search']['share']:6.2f}"
                  f" {row['search']['rate']:10.0f}", flush=True)

    print(f"\n   the same streams during a call {LONG_FACTOR} times as long, once each:"
          " blocked share of the wall time")
    print(f"{'beside':16s} {'every':>6s} {'search cpu':>11s} {'search':>7s} {'python':>7s}")
    for worker in WORKERS:
        for interval in (0.01, 0.001):
            row = {kind: run_child("stream", kind, interval, worker, LONG_FACTOR, 1)
                   for kind in ("search", "loop")}
            if any("error" in r for r in row.values()):
                print(f"{worker:16s} {interval * 1e3:4.0f}ms {row}")
                continue
            print(f"{worker:16s} {interval * 1e3:4.0f}ms {row['search']['cpu']:9.1f} s"
                  f" {row['search']['share']:7.2f} {row['loop']['share']:7.2f}", flush=True)


def takes_table():
    print("\n3. the module's takes of the lock during a search of about a second")
    with tempfile.TemporaryDirectory() as tmp:
        counter = build_counter(tmp)
        if counter is None:
            print("no C compiler: not counted")
            return
        preload = " ".join(p for p in (os.environ.get("LD_PRELOAD"), counter) if p)
        env = dict(os.environ, LD_PRELOAD=preload)
        print(f"{'beside':16s} {'SIGALRM 50 ms in, handler':28s} {'takes':>6s}")
        for worker in WORKERS:
            for handler in ("none", "Python function", "C callable"):
                r = run_child("takes", handler, worker, counter, env=env)
                takes = r.get("takes", r)
                if takes is None:
                    takes = "not counted: libpython is linked into the executable"
                print(f"{worker:16s} {handler:28s} {takes!s:>6s}", flush=True)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "child":
        which, args = sys.argv[2], sys.argv[3:]
        if which == "latency":
            result = latency_child(*args)
        elif which == "stream":
            result = stream_child(args[0], float(args[1]), args[2], *map(int, args[3:]))
        else:
            result = takes_child(*args)
        print(json.dumps(result), flush=True)
    else:
        main(sys.argv[1:] or ["latency", "stream", "takes"])
