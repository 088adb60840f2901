"""Signal handlers during released calls on the main thread, beside other
threads that use the interpreter lock.

A released call takes the lock back only when a signal has come: beside a
thread that holds the lock for as long as it likes it runs on to the end of
its native work, and a signal's handler runs during the call, raising or
not, whether or not other threads run bytecode meanwhile. Once the handlers
have run the call takes the lock no more until the next signal, whatever
the handlers are made of; earlier signals whose takes waited for the lock
do not hold back a later Ctrl-C; and a stream of signals costs the call a
few reads of the clock per signal, not one per step of its work. A pending
call that fails is reported as the interpreter reports it.
"""
import ctypes
import json
import math
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

from kit.shims import build_shared_library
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
# A search over DE421 at a 1e-5-day step: hours, unless a signal ends it.
ENDLESS_SPAN = 53900.0
ENDLESS_STEP = 1e-5
# How long each earlier hold of the lock lasts once the search waits for it:
# after a take that waited that long the next Ctrl-C must still come at once.
EARLIER_HOLD_S = 0.5
# CPU time of the main thread after SIGINT that counts as the search running
# on instead of taking the lock: it takes the lock at its next step.
RAN_ON_AFTER_SIGINT_S = 1.0
# After many earlier signals whose takes waited, a signal may find the search
# running for up to a second more before it takes the lock: CPU time of the
# main thread after a signal that counts as running on then.
RAN_ON_AFTER_MANY_S = 2.0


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


def watch_main_thread(proc, target_s):
    """Watches the child's main thread until it has used target_s of CPU
    ("ran"), or sleeps (in the state S, as when waiting for a lock, at
    SLEEPING_SAMPLES samples in a row: "slept"), or neither comes within
    STEP_TIMEOUT_S or the child ends (None). A running thread is never in S,
    on a busy machine neither: waiting for a core is R."""
    deadline = time.monotonic() + STEP_TIMEOUT_S
    asleep = 0
    while time.monotonic() < deadline and proc.poll() is None:
        state, cpu = thread_state(proc.pid, proc.pid)
        if cpu >= target_s:
            return "ran"
        asleep = asleep + 1 if state == "S" else 0
        if asleep >= SLEEPING_SAMPLES:
            return "slept"
        time.sleep(0.002)
    return None


def wait_for_cpu(proc, target_s):
    """Whether the child's main thread uses target_s of CPU before it sleeps."""
    return watch_main_thread(proc, target_s) == "ran"


needs_proc = pytest.mark.skipif(not os.path.exists(f"/proc/{os.getpid()}/task"),
                                reason="reads the threads' state and CPU time from /proc")


def read_line(proc):
    line = proc.stdout.readline()
    assert line, "the child ended early: " + proc.stderr.read()[-2000:]
    return json.loads(line)


@needs_proc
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


# --- earlier signals beside a thread that holds the lock ----------------------------


def scripted_child(release_fd, handler, runner):
    """The child's side: an endless search on the main thread, a thread that
    holds the lock in a C call whenever the parent says so, and a SIGUSR1
    handler that is a Python function ("python") or a C-implemented callable
    that runs no bytecode ("c", a bound dict.__setitem__). runner "asyncio"
    makes the search the body of the main task of asyncio.run, whose SIGINT
    handler only cancels the task at the first Ctrl-C.

    The holder thread reads one command byte at a time on stdin: "h" holds
    the lock (reading release_fd through ctypes.PyDLL, which keeps it) from
    its answer on until the parent writes there; "w" waits until the handler
    has run (its dict has the signal). It answers each command on stdout."""
    import asyncio

    import _zarnu_native as zn
    from kit.bodies import de421_bodies

    search = _search(zn, de421_bodies(zn), ENDLESS_SPAN, ENDLESS_STEP)
    libc = ctypes.PyDLL(None)
    # Started by a runner that ignores SIGINT (in the background of a
    # shell), Python would leave it ignored: answer it as by default, which
    # asyncio.run also needs to install its own handler.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    seen = {}
    # The Python handler's runs; a C-implemented one only notes the signal.
    runs = []
    if handler == "python":
        def note(signum, frame):
            seen[signum] = frame
            runs.append(signum)

        signal.signal(signal.SIGUSR1, note)
    else:
        runs = None
        signal.signal(signal.SIGUSR1, seen.__setitem__)

    def serve():
        while True:
            command = os.read(0, 1)
            if command == b"h":
                # Both through PyDLL, which keeps the lock: the parent's
                # signal after the answer finds the lock held.
                answer = b'{"holding": true}\n'
                libc.write(1, answer, len(answer))
                libc.read(release_fd, ctypes.create_string_buffer(1), 1)
            elif command == b"w":
                for _ in range(int(STEP_TIMEOUT_S * 1000)):
                    if signal.SIGUSR1 in seen:
                        break
                    time.sleep(0.001)
                os.write(1, json.dumps({"handled": signal.SIGUSR1 in seen}).encode() + b"\n")
            else:
                return

    def ready():
        print(json.dumps({"ready": True}), flush=True)

    threading.Thread(target=serve, daemon=True).start()
    try:
        if runner == "asyncio":
            # Ready once asyncio.run has put up its SIGINT handler.
            async def main():
                ready()
                search()

            asyncio.run(main())
        else:
            ready()
            search()
    except KeyboardInterrupt:
        interrupted = True
    else:
        interrupted = False
    runs = None if runs is None else len(runs)
    print(json.dumps({"interrupted": interrupted, "runs": runs}), flush=True)


def asleep_within(proc, target_s=math.inf):
    """Whether the child's main thread comes to sleep (as when it waits for
    the lock) before it has used target_s of CPU, within STEP_TIMEOUT_S."""
    return watch_main_thread(proc, target_s) == "slept"


class ScriptedChild:
    def __init__(self, handler, runner="plain"):
        self.release_read, self.release_write = os.pipe()
        env = dict(os.environ, PYTHONUNBUFFERED="1")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "scripted", str(self.release_read),
             handler, runner], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, pass_fds=(self.release_read,), env=env)
        os.close(self.release_read)

    def __enter__(self):
        assert read_line(self.proc) == {"ready": True}
        return self

    def __exit__(self, *exc):
        os.close(self.release_write)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
        self.proc.stderr.close()

    def command(self, byte):
        self.proc.stdin.write(byte)
        self.proc.stdin.flush()
        return read_line(self.proc)

    def cpu(self):
        return thread_cpu_s(self.proc.pid, self.proc.pid)

    def searching(self):
        """Waits until the main thread has used some CPU time from now on."""
        return wait_for_cpu(self.proc, self.cpu() + 0.05)

    def signal(self, signum):
        os.kill(self.proc.pid, signum)

    def release(self):
        os.write(self.release_write, b"r")


# handler, runner, the earlier signals, and the CPU time after SIGINT by
# which the search must have gone to the lock: after a few earlier signals at
# once, after many within about a second.
EARLIER = {
    "a Python handler": ("python", "plain", [signal.SIGUSR1], RAN_ON_AFTER_SIGINT_S),
    "a C-implemented handler": ("c", "plain", [signal.SIGUSR1], RAN_ON_AFTER_SIGINT_S),
    "three Python handlers": ("python", "plain", [signal.SIGUSR1] * 3, RAN_ON_AFTER_SIGINT_S),
    "asyncio's first Ctrl-C": ("python", "asyncio", [signal.SIGINT], RAN_ON_AFTER_SIGINT_S),
    "five Python handlers": ("python", "plain", [signal.SIGUSR1] * 5, RAN_ON_AFTER_MANY_S),
    "eight C-implemented handlers": ("c", "plain", [signal.SIGUSR1] * 8, RAN_ON_AFTER_MANY_S),
    "six Python handlers, then asyncio's first Ctrl-C":
        ("python", "asyncio", [signal.SIGUSR1] * 6 + [signal.SIGINT], RAN_ON_AFTER_MANY_S),
}


@needs_proc
@pytest.mark.parametrize("earlier", list(EARLIER))
def test_ctrl_c_beside_a_thread_that_holds_the_lock_answers_after_earlier_signals(earlier):
    # Each earlier signal comes while the other thread holds the lock, so
    # its take waits for the lock; the handler does not raise. Each must
    # make the search go to the lock within about a second, however many
    # came before. Ctrl-C then comes during another hold: the search must go
    # to the lock and raise once it is free, not search on for many times
    # what the earlier takes waited.
    handler, runner, signals, ran_on_s = EARLIER[earlier]
    with ScriptedChild(handler, runner) as child:
        for n, signum in enumerate(signals, 1):
            assert child.searching()
            assert child.command(b"h") == {"holding": True}
            at_signal = child.cpu()
            child.signal(signum)
            assert asleep_within(child.proc, at_signal + RAN_ON_AFTER_MANY_S), (
                f"earlier signal {n} of {len(signals)} did not make the search go to the "
                f"lock within {RAN_ON_AFTER_MANY_S} s of CPU time")
            time.sleep(EARLIER_HOLD_S)
            child.release()
        assert child.searching()
        assert child.command(b"h") == {"holding": True}
        at_sigint = child.cpu()
        child.signal(signal.SIGINT)
        ran_on = wait_for_cpu(child.proc, at_sigint + ran_on_s)
        child.release()
        answer = read_line(child.proc)
        assert child.proc.wait(timeout=STEP_TIMEOUT_S) == 0, child.proc.stderr.read()[-2000:]
    assert not ran_on, (f"after {earlier} the search ran on for {ran_on_s} s of CPU time "
                        "after SIGINT")
    assert answer["interrupted"] is True
    # Every earlier handler ran, each at its own take.
    if handler == "python":
        assert answer["runs"] == signals.count(signal.SIGUSR1)


@needs_proc
@pytest.mark.parametrize("handler", ["python", "c"], ids=["Python handler", "C-implemented handler"])
def test_once_the_handler_has_run_the_search_leaves_the_lock_alone(handler):
    # A handler that runs no bytecode never passes through the evaluation
    # loop, so nothing but the search's own take may lower the interpreter's
    # mark of a pending signal: left up, the search would go on taking the
    # lock and wait for the holder below.
    with ScriptedChild(handler) as child:
        assert child.searching()
        child.signal(signal.SIGUSR1)
        assert child.command(b"w") == {"handled": True}
        assert child.command(b"h") == {"holding": True}
        held_from = child.cpu()
        went_on = wait_for_cpu(child.proc, held_from + 1.0)
        child.release()
        # Ctrl-C still ends it.
        assert child.searching()
        child.signal(signal.SIGINT)
        answer = read_line(child.proc)
        assert child.proc.wait(timeout=STEP_TIMEOUT_S) == 0, child.proc.stderr.read()[-2000:]
    assert went_on, "after its handler had run, the search waited for the lock"
    assert answer["interrupted"] is True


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


# --- a pending call that fails ---------------------------------------------------------

PENDING_CALLS_SOURCE = r"""
/* Calls to queue with Py_AddPendingCall; the interpreter's symbols come from
   the process that loads this library. */
extern void *PyExc_RuntimeError;
void PyErr_SetString(void *type, const char *message);

int zarnu_test_fail_quietly(void *arg) {
    (void)arg;
    return -1;
}

int zarnu_test_fail_with_error(void *arg) {
    (void)arg;
    PyErr_SetString(PyExc_RuntimeError, "the pending call failed");
    return -1;
}
"""


@pytest.fixture(scope="module")
def pending_calls(tmp_path_factory):
    return build_shared_library(tmp_path_factory, "pending", PENDING_CALLS_SOURCE)


def pending_call_child(library, call):
    """The child's side: a long search on the main thread; once it runs, a
    thread queues the failing call with Py_AddPendingCall and sends SIGUSR1,
    whose C-implemented handler (a bound dict.__setitem__) runs no bytecode.
    Prints what the search raised."""
    import _zarnu_native as zn
    from kit.bodies import de421_bodies

    search = _search(zn, de421_bodies(zn), LONG_SPAN, LONG_STEP)
    failing = ctypes.cast(getattr(ctypes.CDLL(library), call), ctypes.c_void_p)
    add_pending_call = ctypes.pythonapi.Py_AddPendingCall
    add_pending_call.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    add_pending_call.restype = ctypes.c_int
    seen = {}
    signal.signal(signal.SIGUSR1, seen.__setitem__)
    main_cpu = time.pthread_getcpuclockid(threading.main_thread().ident)
    searching_from = []

    def queue():
        # Into the search: the main thread has run a while since the call.
        while not searching_from:
            time.sleep(0.001)
        while time.clock_gettime(main_cpu) < searching_from[0] + 0.2:
            time.sleep(0.001)
        assert add_pending_call(failing, None) == 0
        os.kill(os.getpid(), signal.SIGUSR1)

    thread = threading.Thread(target=queue, daemon=True)
    thread.start()
    searching_from.append(time.clock_gettime(main_cpu))
    try:
        search()
    except BaseException as error:
        raised = {"type": type(error).__name__, "message": str(error)}
    else:
        raised = None
    thread.join()
    print(json.dumps({"raised": raised, "handled": signal.SIGUSR1 in seen}), flush=True)


@pytest.mark.parametrize("call, raised", [
    ("zarnu_test_fail_quietly", {"type": "SystemError",
                                 "message": "error return without exception set"}),
    ("zarnu_test_fail_with_error", {"type": "RuntimeError",
                                    "message": "the pending call failed"}),
], ids=["without an exception", "with its own exception"])
def test_a_pending_call_that_fails_ends_the_search_as_the_interpreter_reports_it(
        pending_calls, call, raised):
    # Run by the search's take of the lock, as the evaluation loop would run
    # it: a failure with no exception set is a SystemError there, never the
    # KeyboardInterrupt that only Ctrl-C's handler raises.
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "pending_call",
                          str(pending_calls), call], capture_output=True, text=True,
                         timeout=STEP_TIMEOUT_S * 5)
    assert out.returncode == 0, out.stderr[-2000:]
    assert json.loads(out.stdout.strip().splitlines()[-1]) == {"raised": raised, "handled": True}


# --- a stream of signals -------------------------------------------------------------

CLOCK_COUNTER_SOURCE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <time.h>

static atomic_long reads;

int clock_gettime(clockid_t clock, struct timespec *now) {
    static int (*real)(clockid_t, struct timespec *);
    if (!real) {
        real = (int (*)(clockid_t, struct timespec *))dlsym(RTLD_NEXT, "clock_gettime");
    }
    atomic_fetch_add_explicit(&reads, 1, memory_order_relaxed);
    return real(clock, now);
}

long zarnu_test_clock_reads(void) { return atomic_load(&reads); }
"""

# Reads of the clock the search may make per signal it handles (two or three
# a take of the lock), and besides.
CLOCK_READS_PER_SIGNAL = 8
CLOCK_READS_BESIDES = 16


@pytest.fixture(scope="module")
def clock_counter(tmp_path_factory):
    return build_shared_library(tmp_path_factory, "clock", CLOCK_COUNTER_SOURCE, "-ldl")


def stream_child(counter):
    """The child's side: a search of about a second under SIGALRM every
    millisecond, with a handler that counts; prints the clock reads during
    the call (counted by the preloaded counter) and the handler's runs."""
    import _zarnu_native as zn
    from kit.bodies import de421_bodies

    counted = ctypes.CDLL(counter)
    counted.zarnu_test_clock_reads.restype = ctypes.c_long
    before = counted.zarnu_test_clock_reads()
    time.clock_gettime(time.CLOCK_MONOTONIC)
    if counted.zarnu_test_clock_reads() == before:
        print(json.dumps({"counted": False}), flush=True)
        return
    search = _search(zn, de421_bodies(zn), SEARCH_SPAN, SEARCH_STEP)
    reference = search()
    runs = []
    signal.signal(signal.SIGALRM, lambda signum, frame: runs.append(signum))
    signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
    before = counted.zarnu_test_clock_reads()
    result = search()
    reads = counted.zarnu_test_clock_reads() - before
    signal.setitimer(signal.ITIMER_REAL, 0)
    print(json.dumps({"counted": True, "reads": reads, "runs": len(runs),
                      "same": result == reference}), flush=True)


def test_a_stream_of_signals_costs_the_search_a_few_clock_reads_a_signal(clock_counter):
    # With the interpreter's mark of a pending signal up, a poll that read
    # the clock to decide whether to take the lock would read it at every
    # step of the search for as long as the mark stays up: under a stream of
    # signals, most of the call.
    preload = " ".join(p for p in (os.environ.get("LD_PRELOAD"), str(clock_counter)) if p)
    env = dict(os.environ, LD_PRELOAD=preload)
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "stream", str(clock_counter)],
                         capture_output=True, text=True, env=env, timeout=STEP_TIMEOUT_S * 5)
    assert out.returncode == 0, out.stderr[-2000:]
    record = json.loads(out.stdout.strip().splitlines()[-1])
    if not record["counted"]:
        pytest.skip("the preloaded clock_gettime did not take effect")
    assert record["same"] is True
    assert record["runs"] > 10, record
    assert record["reads"] <= CLOCK_READS_PER_SIGNAL * record["runs"] + CLOCK_READS_BESIDES, record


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
    elif sys.argv[1] == "stream":
        stream_child(sys.argv[2])
    elif sys.argv[1] == "scripted":
        scripted_child(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "pending_call":
        pending_call_child(sys.argv[2], sys.argv[3])
