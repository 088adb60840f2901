"""How long a released search on the main thread waits for the interpreter
lock while other threads use it, and how soon Ctrl-C ends it.

Run by hand (not collected by pytest), with the module on the path:
    PYTHONPATH=build python3 bench/bench_gil_blocking.py

The search is find_conjunctions of the Sun and Moon on DE421 with a fine
step, about a second alone. Its blocked time is its wall time less the main
thread's own CPU time (time.thread_time): the time it spent not running,
mostly waiting for the lock. It is measured alone (the reference: the same
search with no other thread) and beside

- one and three threads running a pure-Python loop (bytecode, which lets
  the lock go every switch interval);
- one thread sorting 3e6 floats in a loop (sorted(), a C call that keeps the
  lock for its whole length, most of a second). The call has to take the
  lock back at its end to return its result, so beside this thread it waits
  once for up to one sort whatever it does while it runs (the row prints how
  long a sort takes).

Each row prints the blocked seconds, their share of the wall time, and the
wall time as a ratio to the search alone. A second table sends the search a
signal whose handler raises KeyboardInterrupt (SIGALRM from an interval
timer, whose expiry is known exactly) half a second in, and prints how long
after the expiry the exception reached Python; beside the sorting thread the
lock is free only between two sorts, so that answer waits for the sort.
The CPU time of the other threads competes with the search for the cores on
a busy machine, which shows as blocked time too: compare the rows of one run.
"""
import os
import random
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import _zarnu_native as zn  # noqa: E402
from kit.bodies import De421Bodies  # noqa: E402

START = 2415100.0   # 1900, within DE421
SPAN = 10000.0
STEP = 0.01
REPEATS = 3
INTERRUPT_AFTER_S = 0.5


def bytecode_worker(stop):
    x = 0
    while not stop.is_set():
        for i in range(10_000):
            x += i * i


SORT_SECONDS = []


def sorting_worker(stop):
    values = [random.random() for _ in range(3_000_000)]
    while not stop.is_set():
        t0 = time.perf_counter()
        sorted(values)
        SORT_SECONDS.append(time.perf_counter() - t0)


class Beside:
    """Runs the given workers in daemon threads while the block runs."""

    def __init__(self, worker, count):
        self.worker, self.count = worker, count

    def __enter__(self):
        self.stop = threading.Event()
        self.threads = [threading.Thread(target=self.worker, args=(self.stop,), daemon=True)
                        for _ in range(self.count)]
        for t in self.threads:
            t.start()
        time.sleep(0.2)  # the workers are under way (the sorter has its list)
        return self

    def __exit__(self, *exc):
        self.stop.set()
        for t in self.threads:
            t.join()


SIDES = [("alone (reference)", None, 0), ("beside 1 bytecode thread", bytecode_worker, 1),
         ("beside 3 bytecode threads", bytecode_worker, 3),
         ("beside 1 sorting thread", sorting_worker, 1)]


def side(worker, count):
    return Beside(worker, count) if worker else Beside(lambda stop: None, 0)


def blocked(search):
    """Least blocked time, its wall time, of REPEATS searches."""
    best = None
    for _ in range(REPEATS):
        w0, c0 = time.perf_counter(), time.thread_time()
        search()
        wall, cpu = time.perf_counter() - w0, time.thread_time() - c0
        if best is None or wall - cpu < best[0]:
            best = (wall - cpu, wall)
    return best


class Alarm(Exception):
    pass


def interrupt_latency(search):
    """Seconds from the timer's expiry to the exception in Python."""
    def handler(signum, frame):
        raise Alarm

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        expiry = time.perf_counter() + INTERRUPT_AFTER_S
        signal.setitimer(signal.ITIMER_REAL, INTERRUPT_AFTER_S)
        try:
            search()
        except Alarm:
            return time.perf_counter() - expiry
        return float("nan")
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def main():
    bodies = De421Bodies(zn)
    moon, sun, earth = bodies["moon"], bodies["sun"], bodies["earth"]

    def search():
        return zn.find_conjunctions(moon, sun, earth, START, START + SPAN, STEP)

    search()
    print(f"module {zn.__file__}")
    print("main-thread find_conjunctions, 27 years at 0.01 d; blocked = wall - thread CPU time")
    reference_wall = None
    for name, worker, count in SIDES:
        with side(worker, count):
            lost, wall = blocked(search)
        if reference_wall is None:
            reference_wall = wall
        sort = f"  (a sort: {min(SORT_SECONDS):.3f} s)" if worker is sorting_worker else ""
        print(f"{name:28s} wall {wall:6.3f} s  blocked {lost:6.3f} s ({100 * lost / wall:5.1f} %)"
              f"  wall/reference {wall / reference_wall:5.2f}{sort}")
    print(f"signal {INTERRUPT_AFTER_S} s into the same search (a handler that raises)")
    for name, worker, count in SIDES:
        with side(worker, count):
            latency = interrupt_latency(search)
        print(f"{name:28s} exception {latency * 1e3:8.1f} ms after the signal")


if __name__ == "__main__":
    main()
