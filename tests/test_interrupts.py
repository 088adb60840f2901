"""Ctrl-C during the long calls that run with the interpreter lock released.

Each case runs in a child process (this file run as a script): a short call
first, then a call with a span, step or count that would run for hours. The
parent sends SIGINT one second into the long call and times how long the
child takes to report the KeyboardInterrupt; the child then repeats the
short call on the same evaluators, caches and pool and reports whether it
gives exactly the result of before. All children run at once, so the whole
table costs a few seconds of wall time.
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

import pytest

from native_programs import run_native

# From SIGINT to the child's report: the signal handlers run about every
# 20 ms of the call's wall time; the rest is the unwinding, the report and
# the scheduling of a busy machine (the sanitizer build included).
LATENCY_LIMIT_S = 0.5
# How long a child may take to import, build its inputs and run the short
# call, and to answer after the signal before it counts as not stopping.
SETUP_TIMEOUT_S = 120.0
ANSWER_TIMEOUT_S = 20.0
HANDLED_TIMEOUT_S = 120.0
# The call of the handler's case takes about a second: it is signalled sooner.
HANDLED_DELAY_S = 0.3

J2020 = 2458849.5
DE421_START = 2415100.0       # 1900, within DE421
DE421_END = 2469000.0         # 2047
SIRIUS = (101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.5)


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
            lambda: zn.find_ingresses(star, observer, -1e8, 1e8, 1.0))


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
    # The Placidian matrix fills its cells in the same region, and too fast
    # for a matrix that fits in memory to take seconds.
    import _zarnu_native as zn

    small = [zn.NativeSpeculumPoint(**f) for f in _chart(12)]
    large = [zn.NativeSpeculumPoint(**f) for f in _chart(4500)]
    return (lambda: zn.compute_under_pole_arcs_matrix(small, 48.0, "R"),
            lambda: zn.compute_under_pole_arcs_matrix(large, 48.0, "R"))


def harmogram_trace_batch():
    import random

    import _zarnu_native as zn

    rng = random.Random(3)
    h0, intensity = zn.harmogram_intensity_components(4, 1, 64, 720, "cosine_bell", 12.0, True,
                                                      "equated_to_harmonic_one")
    harmonics = list(range(1, 65))

    def batch(samples, longitudes):
        sources = [[rng.uniform(0, 360) for _ in range(longitudes)] for _ in range(samples)]
        return lambda: zn.harmogram_trace_batch(sources, [], True, False, False, False, h0,
                                                harmonics, intensity)

    return batch(20, 10), batch(100_000, 40)


def harmogram_intensity_components():
    import _zarnu_native as zn

    def spectrum(harmonic_number, stop, samples):
        return lambda: zn.harmogram_intensity_components(
            harmonic_number, 1, stop, samples, "cosine_bell", 12.0, True,
            "equated_to_harmonic_one")

    return spectrum(4, 16, 720), spectrum(1000, 2000, 10_000_000)


CASES = {f.__name__: f for f in [
    conjunctions, stations, ingresses_of_fixed_stars, aspects, aspects_to_longitude, occultations,
    search_pool, lunar_eclipses, solar_eclipses, lunar_syzygy_candidates, heliacal_rising,
    heliacal_setting, under_pole_arcs_matrix, harmogram_trace_batch,
    harmogram_intensity_components]}
# Each OpenMP case gets two threads, so that its long call surely outlasts the
# first second on a machine of any size.
OPENMP_CASES = {"under_pole_arcs_matrix", "harmogram_trace_batch"}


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
    short, long = CASES[case]()
    before = plain(short())
    print(json.dumps({"ready": True}), flush=True)
    try:
        long()
        outcome = "finished"
    except KeyboardInterrupt:
        outcome = "interrupted"
    except BaseException as e:  # noqa: BLE001 - reported to the parent
        outcome = f"{type(e).__name__}: {e}"
    print(json.dumps({"outcome": outcome}), flush=True)
    after = plain(short())
    print(json.dumps({"same": after == before, "events": len(before)}), flush=True)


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
    t0 = time.monotonic()
    result = plain(search())
    in_call = False
    print(json.dumps({"outcome": "finished", "seconds": time.monotonic() - t0,
                      "handled_in_call": sum(seen_in_call), "same": result == reference,
                      "events": len(reference)}), flush=True)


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


HANDLED = "handled"


def interrupt_one(case, results):
    env = dict(os.environ, PYTHONUNBUFFERED="1")
    if case in OPENMP_CASES:
        env["OMP_NUM_THREADS"] = "2"
    errors = tempfile.TemporaryFile(mode="w+")
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), case],
                            stdout=subprocess.PIPE, stderr=errors, text=True, env=env)
    lines = ChildLines(proc.stdout)
    record = {}
    try:
        if lines.next(SETUP_TIMEOUT_S) is None:
            record["failure"] = "the child never got ready"
            return
        time.sleep(HANDLED_DELAY_S if case == HANDLED else 1.0)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        timeout = HANDLED_TIMEOUT_S if case == HANDLED else ANSWER_TIMEOUT_S
        answer = lines.next(timeout)
        record["latency"] = time.monotonic() - sent
        if answer is None:
            record["failure"] = f"no answer within {timeout} s of SIGINT"
            return
        record.update(answer)
        if case != HANDLED:
            record.update(lines.next(SETUP_TIMEOUT_S) or {"same": None})
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        lines.join()
        proc.stdout.close()
        errors.seek(0)
        record["stderr"] = errors.read()[-2000:]
        errors.close()
        results[case] = record


@pytest.fixture(scope="module")
def interrupted():
    """Every case run at once, each in its own child."""
    results = {}
    threads = [threading.Thread(target=interrupt_one, args=(case, results))
               for case in [*CASES, HANDLED]]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


@pytest.mark.parametrize("case", list(CASES))
def test_sigint_stops_the_call_at_once_and_leaves_its_state_usable(interrupted, case):
    record = interrupted[case]
    assert "failure" not in record, (record["failure"], record["stderr"])
    assert record["outcome"] == "interrupted", record
    assert record["latency"] < LATENCY_LIMIT_S, record
    # The same short call on the same evaluators, caches or pool gives the
    # same result, bit for bit, as before the interrupt.
    assert record["same"] is True, record
    assert record["events"] > 0, "the short call should find something to compare"


@pytest.mark.parametrize("check", ["results_unchanged", "scan_stops", "scopes_nest",
                                   "other_threads_see_no_hook", "region_stops"])
def test_the_polls_natively(check):
    # tests/native/interrupt_checks.cpp: how often and from which thread the
    # hook is asked, and what the scans and the arc matrices' region do once
    # it says stop.
    run = run_native("interrupt_checks", check)
    assert run.returncode == 0, run.stdout + run.stderr


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    if sys.argv[1] == HANDLED:
        handled_child()
    else:
        child(sys.argv[1])


def test_a_handler_that_does_not_raise_runs_during_the_call_and_changes_nothing(interrupted):
    record = interrupted[HANDLED]
    assert "failure" not in record, (record["failure"], record["stderr"])
    assert record["outcome"] == "finished", record
    # The handler ran while the native call was still going, and the call's
    # epochs are bit for bit those of the same call without a signal.
    assert record["handled_in_call"] == 1, record
    assert record["same"] is True and record["events"] > 0, record
