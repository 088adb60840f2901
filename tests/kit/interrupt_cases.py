"""Ctrl-C during the long calls that run with the interpreter lock released:
the cases, the child that runs one, and the parent's side that signals it.

Each case builds, in a child process (this file run as a script), a short
call and a long one. The long call's span, step, count or size makes it run
for hours if nothing stops it, and makes a late answer (a poll that comes
only at the end of a dear phase, or a thread that waits out the others at
the end of a parallel region) come many minutes late. The parent sends
SIGINT some time into the long call and times how long the child takes to
report the KeyboardInterrupt; the child then repeats the short call on the
same evaluators, caches and pool and reports whether it gives exactly the
result of before.

Used by tests/test_interrupts.py and bench/bench_interrupt_latency.py.
"""
import json
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time

J2020 = 2458849.5
DE421_START = 2415100.0       # 1900, within DE421
DE421_END = 2469000.0         # 2047
SIRIUS = (101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.5)

# The long calls' running time without an interrupt, timed over a part of
# each and scaled (the ordinary build, an x86-64 machine of the 2020s with
# other work on it; the sanitizer build is slower): the searches over DE421
# at a 1e-5-day step 1.4 h (stations) to 4 h (the pool) and 46 h (aspects to
# a longitude), the fixed stars' ingresses 12 h, the heliacal searches 18 h
# and more, the harmogram calls some hours to days. The arc matrix is the
# exception, see there.


# --- the cases, built in the child ---------------------------------------------------


def _bodies():
    import _zarnu_native as zn
    from kit.bodies import de421_bodies

    return zn, de421_bodies(zn)


def conjunctions():
    zn, b = _bodies()
    moon, sun, earth = b["moon"], b["sun"], b["earth"]
    return (lambda: zn.find_conjunctions(moon, sun, earth, J2020, J2020 + 60.0, 1.0),
            lambda: zn.find_conjunctions(moon, sun, earth, DE421_START, DE421_END, 1e-5))


def stations():
    zn, b = _bodies()
    mercury, earth = b["mercury"], b["earth"]
    return (lambda: zn.find_stations(mercury, earth, J2020, J2020 + 200.0, 1.0),
            lambda: zn.find_stations(mercury, earth, DE421_START, DE421_END, 1e-5))


def ingresses_of_fixed_stars():
    # Evaluators without a coverage limit: the span is the caller's alone.
    import _zarnu_native as zn

    star = zn.FixedStarEvaluator(*SIRIUS)
    observer = zn.FixedStarEvaluator(10.0, 80.0, 30.0, -40.0, 2.5, 17.0)
    ingress = -41633370.0  # the one ingress of these two stars within 1e8 days of 0
    return (lambda: zn.find_ingresses(star, observer, ingress - 500.0, ingress + 500.0, 1.0),
            lambda: zn.find_ingresses(star, observer, -1e8, 1e8, 1e-3))


def aspects():
    zn, b = _bodies()
    sun, mars, earth = b["sun"], b["mars"], b["earth"]
    return (lambda: zn.find_aspects(sun, mars, earth, 90.0, J2020, J2020 + 800.0, 1.0),
            lambda: zn.find_aspects(sun, mars, earth, 90.0, DE421_START, DE421_END, 1e-5))


def aspects_to_longitude():
    zn, b = _bodies()
    from nutation_tables import register_iau2000a

    register_iau2000a(zn)
    venus, earth = b["venus"], b["earth"]
    return (lambda: zn.find_aspects_to_longitude(venus, earth, 10.0, 90.0, J2020, J2020 + 400.0,
                                                 1.0),
            lambda: zn.find_aspects_to_longitude(venus, earth, 10.0, 90.0, DE421_START,
                                                 DE421_END, 1e-5))


def occultations():
    zn, b = _bodies()
    moon, mars, earth = b["moon"], b["mars"], b["earth"]
    return (lambda: zn.find_occultations(moon, 1737.4, mars, 3389.5, earth, J2020,
                                         J2020 + 400.0, 0.5),
            lambda: zn.find_occultations(moon, 1737.4, mars, 3389.5, earth, DE421_START,
                                         DE421_END, 1e-5))


def search_pool():
    zn, b = _bodies()
    pool = zn.SearchPool()
    pool.add_station_task(b["mars"], b["earth"])
    pool.add_ingress_task(b["sun"], b["earth"])
    pool.add_occultation_task(b["moon"], 1737.4, b["venus"], 6051.8, b["earth"])
    return (lambda: pool.run(J2020, J2020 + 400.0, 0.5),
            lambda: pool.run(DE421_START, DE421_END, 1e-5))


def _geocentric():
    zn, b = _bodies()
    return zn, b.seen_from("sun"), b.seen_from("moon")


def lunar_eclipses():
    zn, sun, moon = _geocentric()
    radii = (696000.0, 1737.4, 6378.137)
    return (lambda: zn.find_lunar_eclipses(sun, moon, J2020, J2020 + 800.0, *radii, 1.0),
            lambda: zn.find_lunar_eclipses(sun, moon, DE421_START, DE421_END, *radii, 1e-5))


def solar_eclipses():
    zn, sun, moon = _geocentric()
    radii = (696000.0, 1737.4)
    return (lambda: zn.find_solar_eclipses(sun, moon, J2020, J2020 + 800.0, *radii, 0.5),
            lambda: zn.find_solar_eclipses(sun, moon, DE421_START, DE421_END, *radii, 1e-5))


def lunar_syzygy_candidates():
    zn, sun, moon = _geocentric()
    return (lambda: zn.find_lunar_syzygy_candidates(sun, moon, J2020, J2020 + 800.0),
            lambda: zn.find_lunar_syzygy_candidates(sun, moon, DE421_START, DE421_END, 3.0,
                                                    1e-5))


def _heliacal(search, body, start, days, arcus_visionis):
    """A search that finds an event of body seen from Athens, and one that
    walks every day of its span: the same search for a star with a "Sun"
    that is a fixed star at the star's own place, so the star is never seen
    and no evaluator has a coverage limit. Both fill one nutation cache."""
    zn, b = _bodies()
    from nutation_tables import register_iau2000a

    register_iau2000a(zn)
    earth = b["earth"]
    targets = {"sirius": zn.RelativeEvaluator(zn.FixedStarEvaluator(*SIRIUS), earth),
               "venus": b.seen_from("venus")}
    sun = b.seen_from("sun")
    star = zn.FixedStarEvaluator(*SIRIUS)
    cache = zn.NutationEpochCache()
    athens = (37.9838, 23.7275)
    return (lambda: search(targets[body], sun, start, *athens, arcus_visionis, days, 69.0, earth,
                           nutation_cache=cache),
            lambda: search(star, star, start, *athens, arcus_visionis, 2**31 - 1, 69.0,
                           nutation_cache=cache))


def heliacal_rising():
    import _zarnu_native as zn

    return _heliacal(zn.search_heliacal_rising, "sirius", 2460676.5, 365, 7.5)


def heliacal_setting():
    import _zarnu_native as zn

    return _heliacal(zn.search_heliacal_setting, "venus", 2460827.5, 300, 5.0)


def _chart(count):
    import random

    from kit.speculum import speculum_fields

    rng = random.Random(5)
    return [speculum_fields(rng.uniform(0, 360), rng.uniform(-40, 40), rng.uniform(-180, 180),
                            48.0) for _ in range(count)]


def under_pole_arcs_matrix():
    # The Placidian matrix fills its cells in the same region. No matrix that
    # fits in memory takes hours: a pair costs some tens of nanoseconds, so
    # the region of this one (10^8 pairs on two threads, 800 MB of arcs)
    # lasts about a second, longer on a busy machine or in the sanitizer
    # build; its signal comes sooner than the others' (SIGNAL_DELAY_S).
    # Building its finished result, 10^8 pairs of Python floats, is what
    # tells a call that ran on from one that stopped (the child reports what
    # Python allocated during the long call).
    import _zarnu_native as zn

    small = [zn.NativeSpeculumPoint(**f) for f in _chart(12)]
    large = [zn.NativeSpeculumPoint(**f) for f in _chart(10_000)]
    return (lambda: zn.compute_under_pole_arcs_matrix(small, 48.0, "R"),
            lambda: zn.compute_under_pole_arcs_matrix(large, 48.0, "R"))


# Harmonics of the harmogram batches: a pair's term costs about 20 ns per
# harmonic, so a block of 1024 pairs (one poll) takes a few milliseconds.
BATCH_HARMONICS = 256


def _harmogram_batches(*batches):
    """Batch calls, one per list of each sample's longitude count."""
    import random

    import _zarnu_native as zn

    rng = random.Random(3)
    h0, intensity = zn.harmogram_intensity_components(4, 1, BATCH_HARMONICS, 720, "cosine_bell",
                                                      12.0, True, "equated_to_harmonic_one")
    harmonics = list(range(1, BATCH_HARMONICS + 1))

    def batch(counts):
        sources = [[rng.uniform(0, 360) for _ in range(n)] for n in counts]
        return lambda: zn.harmogram_trace_batch(sources, [], True, False, False, False, h0,
                                                harmonics, intensity)

    return tuple(batch(counts) for counts in batches)


def harmogram_trace_batch():
    # 64 samples of 20000 longitudes: 2e8 pairs each, 256 harmonics, on two
    # threads: many hours.
    return _harmogram_batches([10] * 20, [20_000] * 64)


def harmogram_trace_batch_cheap_first_share():
    # Eight threads, and the static division gives the calling thread the
    # first 8 of the 64 samples: 10 longitudes each, done at once. The other
    # seven shares hold 20000 longitudes a sample, hours of work; a calling
    # thread that stopped polling with its share would wait them out.
    return _harmogram_batches([10] * 20, [10] * 8 + [20_000] * 56)


def _spectrum(harmonic_number, stop, samples):
    import _zarnu_native as zn

    return lambda: zn.harmogram_intensity_components(
        harmonic_number, 1, stop, samples, "cosine_bell", 12.0, True, "equated_to_harmonic_one")


def harmogram_intensity_components():
    # Sampling the 1000 orbs of harmonic 1000 over 1e7 samples takes minutes,
    # the million harmonics after it days.
    return _spectrum(4, 16, 720), _spectrum(1000, 1_000_000, 10_000_000)


def harmogram_intensity_cheap_sampling():
    # Sampling the one orb of harmonic 1 costs tens of ns a sample, a
    # harmonic then about 20 ns a sample (0.4 s over 2e7 samples), and 2e4
    # harmonics take hours. Signalled once the sampling is done: polls spaced
    # by the samples' pace would come thousands of harmonics later, even
    # after a pause of the process on a busy machine had shortened their
    # spacing.
    return _spectrum(1, 16, 720), _spectrum(1, 20_000, 20_000_000)


def python_loop():
    """Not a call of the module: a loop of Python bytecode, whose answer to
    SIGINT is Python's own, for the benchmark to compare with."""
    def spin():
        while True:
            pass

    return (lambda: [sum(range(1000))], spin)


CASES = {f.__name__: f for f in [
    conjunctions, stations, ingresses_of_fixed_stars, aspects, aspects_to_longitude, occultations,
    search_pool, lunar_eclipses, solar_eclipses, lunar_syzygy_candidates, heliacal_rising,
    heliacal_setting, under_pole_arcs_matrix, harmogram_trace_batch,
    harmogram_trace_batch_cheap_first_share, harmogram_intensity_components,
    harmogram_intensity_cheap_sampling]}
REFERENCE = "python_loop"
# The OpenMP cases' team sizes, so that a long call surely outlasts the
# signal's delay on a machine of any size, and the calling thread's share is
# the first eighth of the samples.
OPENMP_THREADS = {"under_pole_arcs_matrix": 2, "harmogram_trace_batch": 2,
                  "harmogram_trace_batch_cheap_first_share": 8}
# How long into the long call the signal comes: one second, or once the
# call's cheap part is over (the batch reads 1.1e6 longitudes before it
# starts its team, the spectrum fills 2e7 samples: about a second each), or
# for the arc matrix well within its region (which starts at once). A
# signal that comes sooner, as it may on a busy machine or in the sanitizer
# build, is answered at the first poll and tests no more than the others.
SIGNAL_DELAY_S = {"harmogram_trace_batch_cheap_first_share": 5.0,
                  "harmogram_intensity_cheap_sampling": 10.0,
                  "under_pole_arcs_matrix": 0.2}
DEFAULT_SIGNAL_DELAY_S = 1.0

# Longest wait for a child's answer: a bound that no load reaches, while a
# call that is not stopped runs on for hours (a stalled poll or a waiting
# thread for tens of minutes at least). Setting up a child (import, DE421,
# the inputs, the short call) takes seconds, and minutes in the sanitizer
# build on a machine with several busy processes per core: it gets half an
# hour.
ANSWER_BOUND_S = 60.0
SETUP_BOUND_S = 1800.0
# What Python may allocate during an interrupted long call (the
# KeyboardInterrupt and its traceback); a call that ran to its end builds
# its result, for the arc matrix millions of objects.
ALLOCATED_DURING_CALL_LIMIT = 64 * 1024


def plain(value):
    """A result as nested lists of numbers, strings and flags, exactly."""
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, float):
        return float.hex(value)
    if isinstance(value, (int, str, bool)) or value is None:
        return value
    if hasattr(type(value), "__members__"):  # an enumeration
        return str(value)
    return {name: plain(getattr(value, name)) for name in dir(value)
            if not name.startswith("_") and not callable(getattr(value, name))}


def child(case):
    """The child's side: one JSON line when ready, one for the long call, one
    for the short call repeated."""
    import tracemalloc

    short, long = python_loop() if case == REFERENCE else CASES[case]()
    before = plain(short())
    print(json.dumps({"ready": True}), flush=True)
    tracemalloc.start()
    try:
        long()
        outcome = "finished"
    except KeyboardInterrupt:
        outcome = "interrupted"
    except BaseException as e:  # noqa: BLE001 - reported to the parent
        outcome = f"{type(e).__name__}: {e}"
    allocated = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    print(json.dumps({"outcome": outcome, "allocated": allocated}), flush=True)
    after = plain(short())
    print(json.dumps({"same": after == before, "events": len(before)}), flush=True)


HANDLED = "handled"
# The handler's case: a search of a few seconds, signalled sooner. It runs to
# its end, so it may take as long as setting up.
HANDLED_DELAY_S = 0.3


def handled_child():
    """A SIGINT handler that does not raise: it runs during the call (the
    polls run the handlers), and the call goes on to its ordinary result."""
    zn, b = _bodies()
    moon, sun, earth = b["moon"], b["sun"], b["earth"]

    def search():
        return zn.find_conjunctions(moon, sun, earth, DE421_START, DE421_START + 33000.0, 0.01)

    reference = plain(search())
    in_call = False
    seen_in_call = []
    signal.signal(signal.SIGINT, lambda signum, frame: seen_in_call.append(in_call))
    print(json.dumps({"ready": True}), flush=True)
    in_call = True
    result = plain(search())
    in_call = False
    print(json.dumps({"outcome": "finished", "handled_in_call": sum(seen_in_call),
                      "same": result == reference, "events": len(reference)}), flush=True)


# --- the parent's side -------------------------------------------------------------


class ChildLines:
    """The child's JSON lines, read by a thread of their own so that waiting
    for one can time out."""

    def __init__(self, stream):
        self._lines = queue.Queue()
        self._reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._reader.start()

    def _read(self, stream):
        for line in stream:
            self._lines.put(json.loads(line))
        self._lines.put(None)

    def next(self, timeout):
        """The next line, or None at the end of the output or after timeout s."""
        try:
            return self._lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def join(self):
        """Waits for the end of the output (the child has ended)."""
        self._reader.join()


def interrupt_one(case):
    """Runs case in a child, signals it and returns what it reported: the
    outcome, "setup" and "latency" (from SIGINT to the answer) in seconds,
    "same" and "events" of the short call repeated, the child's "stderr"
    (its end) and the sanitizer "reports" in it, or a "failure"."""
    from kit.processes import sanitizer_reports

    env = dict(os.environ, PYTHONUNBUFFERED="1")
    env.pop("OMP_NUM_THREADS", None)
    if case in OPENMP_THREADS:
        env["OMP_NUM_THREADS"] = str(OPENMP_THREADS[case])
    errors = tempfile.TemporaryFile(mode="w+")
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), case],
                            stdout=subprocess.PIPE, stderr=errors, text=True, env=env)
    lines = ChildLines(proc.stdout)
    record = {}
    started = time.monotonic()
    try:
        if lines.next(SETUP_BOUND_S) is None:
            record["failure"] = "the child never got ready"
            return record
        record["setup"] = time.monotonic() - started
        time.sleep(HANDLED_DELAY_S if case == HANDLED
                   else SIGNAL_DELAY_S.get(case, DEFAULT_SIGNAL_DELAY_S))
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        timeout = SETUP_BOUND_S if case == HANDLED else ANSWER_BOUND_S
        answer = lines.next(timeout)
        record["latency"] = time.monotonic() - sent
        if answer is None:
            record["failure"] = f"no answer within {timeout} s of SIGINT"
            return record
        record.update(answer)
        if case != HANDLED:
            record.update(lines.next(SETUP_BOUND_S) or {"same": None})
        return record
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        lines.join()
        proc.stdout.close()
        errors.seek(0)
        output = errors.read()
        errors.close()
        record["stderr"] = output[-2000:]
        record["reports"] = sanitizer_reports(output)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    # A runner started in the background of a shell without job control
    # passes SIGINT on ignored, and Python then installs no handler for it:
    # answer it as an interactive interpreter does.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    if sys.argv[1] == HANDLED:
        handled_child()
    else:
        child(sys.argv[1])
