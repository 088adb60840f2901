"""Signal handlers during released calls on the main thread, beside other
threads that use the interpreter lock.

A released call takes the lock back only when a signal has come: beside a
thread that holds the lock for as long as it likes it runs on to the end of
its native work, and a signal's handler runs during the call, raising or
not, whether or not other threads run bytecode meanwhile.
"""
import ctypes
import json
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

from native_programs import run_native

DE421_START = 2415100.0      # 1900, within DE421
# About a second of a main-thread search (much longer in the sanitizer build).
SEARCH_SPAN = 10000.0
SEARCH_STEP = 0.01
# A search of some tens of seconds that only a signal ends early.
LONG_SPAN = 40000.0
LONG_STEP = 0.001
# How much of the search's own CPU time the main thread must spend while
# another thread holds the lock; a call that waits for the lock at a poll
# gets no further than that poll.
SHARE_WHILE_HELD = 0.3
# Samples of the main thread's state, a few milliseconds apart, that must
# all find it asleep before it counts as waiting rather than searching.
SLEEPING_SAMPLES = 50
# How long the parent waits for the child at each step before it counts the
# step as never coming: far beyond what any load makes of a second's work.
STEP_TIMEOUT_S = 120.0


def _search(zn, bodies, span, step):
    moon, sun, earth = bodies["moon"], bodies["sun"], bodies["earth"]
    return lambda: zn.find_conjunctions(moon, sun, earth, DE421_START, DE421_START + span, step)


# --- a thread that holds the lock inside a C call ---------------------------------


def lock_holder_child(release_fd):
    """The child's side: the search alone, then the same search while a
    thread holds the lock in a C call (read() through ctypes.PyDLL, which
    keeps the lock) until the parent writes to release_fd."""
    import _zarnu_native as zn
    from kit.bodies import de421_bodies

    search = _search(zn, de421_bodies(zn), SEARCH_SPAN, SEARCH_STEP)
    c0 = time.thread_time()
    reference = search()
    cpu_alone = time.thread_time() - c0
    libc = ctypes.PyDLL(None)

    def hold():
        os.read(0, 1)  # the parent's go, with the lock released
        os.write(1, b'{"holding": true}\n')
        libc.read(release_fd, ctypes.create_string_buffer(1), 1)

    holder = threading.Thread(target=hold, daemon=True)
    holder.start()
    print(json.dumps({"cpu_alone": cpu_alone, "events": len(reference)}), flush=True)
    result = search()
    holder.join()
    print(json.dumps({"same": result == reference}), flush=True)


def thread_state(pid, tid):
    """State letter and CPU time in seconds of one thread of a process."""
    with open(f"/proc/{pid}/task/{tid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return fields[0], (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_cpu_s(pid, tid):
    return thread_state(pid, tid)[1]


def wait_for_cpu(proc, target_s):
    """Waits until the child's main thread has used target_s of CPU. False
    if it sleeps instead (in the state S, as when waiting for a lock, at
    SLEEPING_SAMPLES samples in a row) or never gets there within
    STEP_TIMEOUT_S. A running thread is never in S, on a busy machine
    neither: waiting for a core is R."""
    deadline = time.monotonic() + STEP_TIMEOUT_S
    asleep = 0
    while time.monotonic() < deadline and proc.poll() is None:
        state, cpu = thread_state(proc.pid, proc.pid)
        if cpu >= target_s:
            return True
        asleep = asleep + 1 if state == "S" else 0
        if asleep >= SLEEPING_SAMPLES:
            return False
        time.sleep(0.002)
    return False


def read_line(proc):
    line = proc.stdout.readline()
    assert line, "the child ended early: " + proc.stderr.read()[-2000:]
    return json.loads(line)


@pytest.mark.skipif(not os.path.exists(f"/proc/{os.getpid()}/task"),
                    reason="reads the threads' CPU time from /proc")
def test_a_search_runs_on_while_another_thread_holds_the_lock():
    release_read, release_write = os.pipe()
    env = dict(os.environ, PYTHONUNBUFFERED="1")
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "lock_holder",
                             str(release_read)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, pass_fds=(release_read,), env=env)
    os.close(release_read)
    try:
        ready = read_line(proc)
        cpu_alone = ready["cpu_alone"]
        # Into the search, then the lock goes to the holder.
        searching_from = thread_cpu_s(proc.pid, proc.pid)
        assert wait_for_cpu(proc, searching_from + 0.05 * cpu_alone)
        proc.stdin.write(b"g")
        proc.stdin.flush()
        assert read_line(proc) == {"holding": True}
        held_from = thread_cpu_s(proc.pid, proc.pid)
        went_on = wait_for_cpu(proc, held_from + SHARE_WHILE_HELD * cpu_alone)
        os.write(release_write, b"r")
        done = read_line(proc)
        assert proc.wait(timeout=STEP_TIMEOUT_S) == 0, proc.stderr.read()[-2000:]
    finally:
        os.close(release_write)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert went_on, (f"the search waited for the lock {held_from - searching_from:.3f} s of "
                     f"CPU time in (it needs {cpu_alone:.3f} s alone)")
    assert done == {"same": True}
    assert ready["events"] > 0


# --- handlers that raise and that do not ---------------------------------------------


@pytest.fixture(scope="module")
def searches(zn, de421):
    return (_search(zn, de421, SEARCH_SPAN, SEARCH_STEP),
            _search(zn, de421, LONG_SPAN, LONG_STEP))


def _bytecode(stop):
    x = 0
    while not stop.is_set():
        for i in range(1000):
            x += i


class Beside:
    """count threads running a pure-Python loop while the block runs."""

    def __init__(self, count):
        self.stop = threading.Event()
        self.threads = [threading.Thread(target=_bytecode, args=(self.stop,), daemon=True)
                        for _ in range(count)]

    def __enter__(self):
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        for t in self.threads:
            t.join()


class Alarm(Exception):
    pass


def _raise(error):
    def handler(signum, frame):
        raise error

    return handler


@pytest.mark.parametrize("threads", [0, 2], ids=["alone", "beside bytecode threads"])
def test_a_handler_that_does_not_raise_runs_during_the_call(searches, threads):
    # The handler notes the main thread's CPU time when it runs: run during
    # the call, most of the call's CPU time comes after it; run once the
    # call has returned, none does.
    search, _ = searches
    reference = search()
    runs = []
    previous = signal.signal(signal.SIGALRM, lambda signum, frame: runs.append(time.thread_time()))
    try:
        with Beside(threads):
            signal.setitimer(signal.ITIMER_REAL, 0.05)
            c0 = time.thread_time()
            result = search()
            c1 = time.thread_time()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert len(runs) == 1
    assert c1 - runs[0] > 0.5 * (c1 - c0), (c0, runs, c1)
    assert result == reference


@pytest.mark.parametrize("error", [KeyboardInterrupt, Alarm])
@pytest.mark.parametrize("threads", [0, 2], ids=["alone", "beside bytecode threads"])
def test_a_raising_handler_ends_the_call_with_its_error(searches, error, threads):
    short, long = searches
    reference = short()
    previous = signal.signal(signal.SIGALRM, _raise(error))
    try:
        with Beside(threads):
            signal.setitimer(signal.ITIMER_REAL, 0.1)
            with pytest.raises(error):
                long()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    # The next call runs as ever: no signal is left pending.
    assert short() == reference


# --- the region and harmogram polls natively -------------------------------------------


@pytest.mark.parametrize("check", ["region_polls_until_team_done",
                                   "batch_caller_polls_through_the_region",
                                   "intensity_polls_within_harmonics"])
def test_the_calling_thread_polls_through_the_work(check):
    # tests/native/interrupt_checks.cpp: a region's calling thread goes on
    # asking the hook while the other threads work, and the harmogram
    # profile asks it within every harmonic's sums.
    run = run_native("interrupt_checks", check)
    assert run.returncode == 0, run.stdout + run.stderr


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    if sys.argv[1] == "lock_holder":
        lock_holder_child(int(sys.argv[2]))
