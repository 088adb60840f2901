"""ChebyshevEvaluator and Type13Evaluator (and the IEvaluator base through
them) against jplephem on DE421 and against CSPICE on kernels CSPICE writes.

Tolerances: positions and velocities to 1e-12 relative, the issue's bound;
both sides sum the same series in a different operation order, so they
differ by a few ulps of the coefficient sum.
"""
import math
import os
import threading

import numpy as np
import pytest
import spiceypy

import _zarnu_native as zn

J2000 = 2451545.0
DAY = 86400.0


def de421_path():
    import skyfield_data

    path = os.path.join(os.path.dirname(skyfield_data.__file__), "data", "de421.bsp")
    if not os.path.exists(path):
        pytest.skip("DE421 is not installed")
    return path


@pytest.fixture(scope="module")
def de421():
    from jplephem.spk import SPK

    kernel = SPK.open(de421_path())
    yield kernel
    kernel.close()


def chebyshev_evaluator_of(segment):
    """A ChebyshevEvaluator over a jplephem segment's raw records (seconds,
    highest degree first: jplephem keeps them that way)."""
    init, intlen, coefficients = segment._data  # (coefficient, component, record)
    flat = np.ascontiguousarray(np.transpose(coefficients, (2, 1, 0)))
    n, nc, k = flat.shape
    return zn.ChebyshevEvaluator(float(init), float(intlen), n, nc, k, flat.ravel().tolist()), (
        float(init), float(intlen), n)


def sample_epochs(init, intlen, n, count, seed):
    """Random epochs plus record boundaries and both ends, as Julian dates."""
    rng = np.random.default_rng(seed)
    seconds = list(init + rng.uniform(0.0, n * intlen, count))
    for k in (0, 1, n // 2, n - 1, n):
        seconds.append(init + k * intlen)
    return [s / DAY + J2000 for s in seconds]


def assert_close(got, ref, rel=1e-12):
    got = np.asarray(got, dtype=float)
    ref = np.asarray(ref, dtype=float)
    scale = max(np.abs(ref).max(), 1e-300)
    assert np.abs(got - ref).max() <= rel * scale, (got, ref)


# --- ChebyshevEvaluator on DE421 -------------------------------------------

def test_chebyshev_evaluator_reproduces_every_de421_segment(de421):
    """jplephem compute_and_differentiate on DE421 is the reference: the
    series values (positions, km) agree to 1e-12 relative at random epochs,
    at record boundaries and at both ends of every segment."""
    for i, segment in enumerate(de421.segments):
        evaluator, (init, intlen, n) = chebyshev_evaluator_of(segment)
        for jd in sample_epochs(init, intlen, n, 40, seed=i):
            state = evaluator.evaluate(jd)
            position, _ = segment.compute_and_differentiate(jd)
            assert_close(state[:3], position)
            assert state[3:] == [0.0, 0.0, 0.0]


def test_chebyshev_evaluator_ends_and_errors(de421):
    segment = de421[3, 399]
    evaluator, (init, intlen, n) = chebyshev_evaluator_of(segment)
    end = (init + n * intlen) / DAY + J2000
    # The end point is the last record at s = 1.
    assert_close(evaluator.evaluate(end)[:3], segment.compute(end))
    for jd in (init / DAY + J2000 - 1e-3, end + 1e-3):
        with pytest.raises(ValueError, match=r"^ChebyshevEvaluator epoch is outside payload coverage$"):
            evaluator.evaluate(jd)
    for jd in (math.nan, math.inf, -math.inf):
        with pytest.raises(ValueError, match=r"^native evaluator epoch must be finite$"):
            evaluator.evaluate(jd)
    # The largest finite date passes the base's test and meets the subclass's.
    with pytest.raises(ValueError, match=r"^ChebyshevEvaluator epoch is outside payload coverage$"):
        evaluator.evaluate(1.7976931348623157e308)


def test_chebyshev_evaluator_gives_six_series_values_unconverted():
    # Six components of G = 2: c_0 + s c_1 for each, record 1 at s = 0.5.
    rows = [[float(c + 1), float(10 * (c + 1))] for c in range(6)]  # ascending
    record0 = [[0.0, 0.0]] * 6
    record1 = [list(reversed(r)) for r in rows]
    flat = [x for rec in (record0, record1) for row in rec for x in row]
    ev = zn.ChebyshevEvaluator(-DAY, 2 * DAY, 2, 6, 2, flat)
    jd = J2000 + 2.5  # record 1 at three quarters of its length
    assert ev.evaluate(jd) == [c0 + 0.5 * c1 for c0, c1 in rows]


@pytest.mark.parametrize(
    "args, text",
    [
        ((0.0, 0.0, 1, 3, 1, [0.0] * 3), "ChebyshevEvaluator: init and interval must be finite with interval > 0"),
        ((0.0, 1.0, 1, 7, 1, [0.0] * 7), "ChebyshevEvaluator: component count exceeds the six-value result vessel"),
        ((0.0, 1.0, 0, 3, 1, []), "ChebyshevEvaluator: invalid payload dimensions"),
        ((0.0, 1.0, 1, 3, 2, [0.0] * 5), "ChebyshevEvaluator: coefficient payload size does not match dimensions"),
        ((0.0, 1.0, 1, 3, 1, [0.0, math.nan, 0.0]), "ChebyshevEvaluator: coefficients must be finite"),
    ],
)
def test_chebyshev_evaluator_constructor_checks(args, text):
    with pytest.raises(ValueError) as info:
        zn.ChebyshevEvaluator(*args)
    assert str(info.value) == text


def test_evaluator_constructors_take_positions_only():
    with pytest.raises(TypeError):
        zn.ChebyshevEvaluator(init=0.0, intlen=1.0, record_count=1, component_count=1,
                              coefficient_count=1, coefficients=[0.0])
    with pytest.raises(TypeError):
        zn.ChebyshevEvaluator(0.0, 1.0, -1, 1, 1, [0.0])  # counts are non-negative
    with pytest.raises(TypeError):
        zn.Type13Evaluator(epochs=[0.0], states=[0.0] * 6, window=1)
    with pytest.raises(TypeError, match="No constructor defined"):
        zn.SpkSegmentEvaluator()


# --- CSPICE-written kernels --------------------------------------------------

def orbit_states(seconds):
    """A smooth eccentric-looking motion with exact velocities (km, km/s)."""
    w1, w2 = 2 * math.pi / (27.3 * DAY), 2 * math.pi / (5.1 * DAY)
    t = np.asarray(seconds)
    pos = np.stack([384400.0 * np.cos(w1 * t) + 2e4 * np.cos(w2 * t),
                    384400.0 * np.sin(w1 * t) + 1e4 * np.sin(w2 * t),
                    3e4 * np.sin(w1 * t + 0.3)], axis=1)
    vel = np.stack([-384400.0 * w1 * np.sin(w1 * t) - 2e4 * w2 * np.sin(w2 * t),
                    384400.0 * w1 * np.cos(w1 * t) + 1e4 * w2 * np.cos(w2 * t),
                    3e4 * w1 * np.cos(w1 * t + 0.3)], axis=1)
    return np.hstack([pos, vel])


TYPE13_DEGREES = (1, 3, 5, 7, 9, 11)  # windows of 1 to 6 states


@pytest.fixture(scope="module")
def cspice_kernel(tmp_path_factory):
    """One SPK with a type 3 segment and type 13 segments of several windows,
    written by CSPICE and loaded into its kernel pool for the test module."""
    path = str(tmp_path_factory.mktemp("spk") / "type3_type13.bsp")
    handle = spiceypy.spkopn(path, "zarnu test", 0)
    rng = np.random.default_rng(11)
    # Type 3: 40 records of 8 coefficients per component, starting at a time
    # that is no exact Julian date.
    btime, intlen, n, degree = -86400.0 * 3.0 - 1234.5678, 86400.0 * 1.5, 40, 7
    scale = 10.0 ** -np.arange(degree + 1)
    cdata = rng.normal(size=(n, 6, degree + 1)) * scale
    cdata[:, :3, :] *= 1e5
    spiceypy.spkw03(handle, 1003, 399, "J2000", btime, btime + n * intlen, "type3",
                    intlen, n, degree, cdata.ravel().tolist(), btime)
    # Type 13: 60 states at unequal steps of 2 to 7 hours. The evaluators
    # hold epochs as Julian dates; steps of 1/64 day make those exact, so the
    # nodes are CSPICE's to the bit (otherwise the conversion alone moves a
    # node by up to ~20 microseconds, ~1e-10 of a position here).
    epochs = (np.concatenate([[0.0], np.cumsum(rng.integers(5, 19, 59))]) - 370) * (DAY / 64)
    states = orbit_states(epochs)
    for deg in TYPE13_DEGREES:
        spiceypy.spkw13(handle, 1100 + deg, 399, "J2000", epochs[0], epochs[-1], f"t13 {deg}",
                        deg, len(epochs), states.tolist(), epochs.tolist())
    spiceypy.spkcls(handle)
    spiceypy.furnsh(path)
    yield {"path": path, "type3": (btime, intlen, n, degree, cdata), "epochs": epochs,
           "states": states}
    spiceypy.unload(path)


def inside(jd, first, last):
    """The nearest Julian date to jd whose seconds lie in [first, last]:
    a segment end in seconds is rarely an exact Julian date."""
    while (jd - J2000) * DAY > last:
        jd = np.nextafter(jd, -np.inf)
    while (jd - J2000) * DAY < first:
        jd = np.nextafter(jd, np.inf)
    return float(jd)


def cspice_state(body, jd):
    state, _ = spiceypy.spkez(body, (jd - J2000) * DAY, "J2000", "NONE", 399)
    return np.asarray(state)


def type13_evaluator(kernel, window):
    epochs_jd = [e / DAY + J2000 for e in kernel["epochs"]]
    return zn.Type13Evaluator(epochs_jd, kernel["states"].T.ravel().tolist(), window)


def test_chebyshev_evaluator_on_a_cspice_type3_segment(cspice_kernel):
    """A ChebyshevEvaluator over a type 3 payload gives the six series as
    stored (km and km/s); CSPICE spkez gives the same state."""
    btime, intlen, n, degree, cdata = cspice_kernel["type3"]
    flat = cdata[:, :, ::-1].ravel().tolist()  # highest degree first
    ev = zn.ChebyshevEvaluator(btime, intlen, n, 6, degree + 1, flat)
    for jd in sample_epochs(btime, intlen, n, 60, seed=3):
        jd = inside(jd, btime, btime + n * intlen)
        ref = cspice_state(1003, jd)
        state = ev.evaluate(jd)
        assert_close(state[:3], ref[:3])
        assert_close(state[3:], ref[3:])


def type13_epochs_to_test(kernel):
    e = kernel["epochs"] / DAY + J2000
    rng = np.random.default_rng(5)
    inner = e[:-1] + rng.uniform(0, 1, len(e) - 1) * np.diff(e)
    return np.concatenate([inner, e, [e[0], e[-1]]])


@pytest.mark.parametrize("degree", [d for d in TYPE13_DEGREES if ((d + 1) // 2) % 2 == 0])
def test_type13_evaluator_even_windows_match_cspice(cspice_kernel, degree):
    """CSPICE spkez on the segment CSPICE wrote: an even window of W states
    is the same set of states on both sides, so the Hermite values agree to
    1e-12 relative (the two evaluate the polynomial in different forms)."""
    window = (degree + 1) // 2
    ev = type13_evaluator(cspice_kernel, window)
    for jd in type13_epochs_to_test(cspice_kernel):
        ref = cspice_state(1100 + degree, jd)
        state = ev.evaluate(jd)
        assert_close(state[:3], ref[:3])
        assert_close(np.asarray(state[3:]) / DAY, ref[3:])


@pytest.mark.parametrize("degree", [d for d in TYPE13_DEGREES if ((d + 1) // 2) % 2 == 1])
def test_type13_evaluator_odd_windows_against_cspice(cspice_kernel, degree):
    """For an odd window the window is centred on the first epoch at or
    after the date; CSPICE centres it on the nearest epoch. They coincide
    for dates in the later half of an interval (agreement to 1e-12); in the
    earlier half they differ by the interpolation error of the window, which
    stays small for this smooth motion."""
    window = (degree + 1) // 2
    ev = type13_evaluator(cspice_kernel, window)
    e = cspice_kernel["epochs"] / DAY + J2000
    for i in range(len(e) - 1):
        later = e[i] + 0.8 * (e[i + 1] - e[i])
        ref = cspice_state(1100 + degree, later)
        state = ev.evaluate(later)
        assert_close(state[:3], ref[:3])
        assert_close(np.asarray(state[3:]) / DAY, ref[3:])
    worst = 0.0
    for i in range(len(e) - 1):
        earlier = e[i] + 0.2 * (e[i + 1] - e[i])
        ref = cspice_state(1100 + degree, earlier)
        worst = max(worst, np.abs(np.asarray(ev.evaluate(earlier)[:3]) - ref[:3]).max())
    # Measured on this table: window 1 (a linear step over up to 7 hours)
    # 1.2e3 km, window 3 2.0e-3 km, window 5 2.9e-8 km; the bounds leave a
    # factor of about 2.5 and would catch a misplaced or mis-sized window.
    assert worst < {1: 3e3, 3: 5e-3, 5: 1e-7}[window]


def test_type13_evaluator_extrapolates_outside_the_table(cspice_kernel):
    ev = type13_evaluator(cspice_kernel, 4)
    e = cspice_kernel["epochs"] / DAY + J2000
    before = ev.evaluate(e[0] - 0.01)
    after = ev.evaluate(e[-1] + 0.01)
    assert all(math.isfinite(x) for x in before + after)


@pytest.mark.parametrize(
    "epochs, states, window, text",
    [
        ([1.0, 2.0], [0.0] * 12, 0, "Type13Evaluator: window must be in [1, epoch_count]"),
        ([1.0, 2.0], [0.0] * 12, 3, "Type13Evaluator: window must be in [1, epoch_count]"),
        ([], [], 1, "Type13Evaluator: window must be in [1, epoch_count]"),
        ([1.0, 2.0], [0.0] * 11, 1, "Type13Evaluator: states must contain six rows per epoch"),
        ([2.0, 1.0], [0.0] * 12, 1, "Type13Evaluator: epochs must be finite and strictly increasing"),
        ([1.0, math.inf], [0.0] * 12, 1, "Type13Evaluator: epochs must be finite and strictly increasing"),
        ([1.0, 2.0], [0.0] * 11 + [math.nan], 1, "Type13Evaluator: states must be finite"),
    ],
)
def test_type13_evaluator_constructor_checks(epochs, states, window, text):
    with pytest.raises(ValueError) as info:
        zn.Type13Evaluator(epochs, states, window)
    assert str(info.value) == text


def test_lagrange_evaluator_is_the_type13_class():
    assert zn.LagrangeEvaluator is zn.Type13Evaluator
    ev = zn.LagrangeEvaluator([J2000], [1.0, 2.0, 3.0, 0.0, 0.0, 0.0], 1)
    assert type(ev).__name__ == "Type13Evaluator"
    assert isinstance(ev, zn.Type13Evaluator) and isinstance(ev, zn.IEvaluator)
    assert ev.evaluate(J2000 + 1.0) == [1.0, 2.0, 3.0, 0.0, 0.0, 0.0]


# --- the IEvaluator base through these evaluators ----------------------------

def test_evaluate_batch_equals_evaluate_and_stops_at_a_bad_date(de421):
    ev, (init, intlen, n) = chebyshev_evaluator_of(de421[0, 4])
    epochs = sample_epochs(init, intlen, n, 30, seed=9)
    rows = ev.evaluate_batch(epochs)
    assert rows == [ev.evaluate(jd) for jd in epochs]
    assert ev.evaluate_batch([]) == []
    a, b = epochs[0], epochs[1]
    rows = ev.evaluate_batch([a, a, b])
    assert rows[0] == rows[1] and len(rows) == 3
    with pytest.raises(ValueError, match=r"^native evaluator epoch must be finite$"):
        ev.evaluate_batch([a, math.nan, b])
    with pytest.raises(ValueError, match=r"^ChebyshevEvaluator epoch is outside payload coverage$"):
        ev.evaluate_batch([a, J2000 + 1e6])
    # -0.0 and 0.0 are one date; a failed evaluation leaves the cache usable.
    assert ev.evaluate(a) == ev.evaluate(a)


def test_several_threads_see_exactly_the_single_threaded_states(de421, cspice_kernel):
    """The evaluators release the interpreter lock while they compute; eight
    threads hammering one evaluator at mixed (often repeated) epochs through
    evaluate and evaluate_batch must get bit-identical states."""
    ev, (init, intlen, n) = chebyshev_evaluator_of(de421[3, 301])
    t13 = type13_evaluator(cspice_kernel, 4)
    e13 = list(type13_epochs_to_test(cspice_kernel))
    epochs = sample_epochs(init, intlen, n, 200, seed=2)
    expected = {id(ev): {jd: ev.evaluate(jd) for jd in epochs},
                id(t13): {jd: t13.evaluate(jd) for jd in e13}}
    failures = []

    def worker(seed):
        rng = np.random.default_rng(seed)
        for _ in range(300):
            evaluator, dates = (ev, epochs) if rng.random() < 0.5 else (t13, e13)
            picks = [dates[i] for i in rng.integers(0, min(len(dates), 8 + seed), 5)]
            if rng.random() < 0.5:
                got = [evaluator.evaluate(jd) for jd in picks]
            else:
                got = evaluator.evaluate_batch(picks)
            want = [expected[id(evaluator)][jd] for jd in picks]
            if got != want:
                failures.append((seed, picks))

    threads = [threading.Thread(target=worker, args=(s,)) for s in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
