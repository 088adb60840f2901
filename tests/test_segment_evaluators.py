"""ChebyshevEvaluator and Type13Evaluator (and the IEvaluator base through
them) against jplephem on DE421 and against CSPICE on kernels CSPICE writes.

Tolerances: positions and velocities to 1e-12 relative;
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
from kit.epochs import split_epochs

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


CHEBYSHEV_NON_FINITE = r"^ChebyshevEvaluator evaluation produced a non-finite state$"


def scaled_record(rng, components, count, bound):
    """Ascending coefficients of one record, every component's sum of (k + 1)
    |c_k| equal to bound."""
    rows = rng.uniform(-1.0, 1.0, (components, count))
    weights = np.arange(1, count + 1)
    return rows * (bound / (np.abs(rows) @ weights))[:, None]


@pytest.mark.parametrize("components", [3, 6])
@pytest.mark.parametrize("damage", ["top 1e308", "two at 1e308", "c0 1.7e308", "over 1e300"])
def test_chebyshev_evaluator_refuses_a_record_that_could_overflow(components, damage):
    # Record 0 just under the bound, record 1 damaged, record 2 sound: the
    # damaged record is refused at every epoch, whether or not its sums
    # overflow there; the others evaluate as numpy's chebval sums them.
    rng = np.random.default_rng(components)
    count = 12
    records = [scaled_record(rng, components, count, 0.99e300),
               scaled_record(rng, components, count, 1e5),
               scaled_record(rng, components, count, 1e5)]
    bad = records[1]
    if damage == "top 1e308":
        bad[0, -1] = 1e308
    elif damage == "two at 1e308":
        bad[components - 1, 0] = bad[components - 1, 1] = 1e308  # sum 2e308 at s = 1
    elif damage == "c0 1.7e308":
        bad[1, 0] = 1.7e308
    else:
        bad[:] = scaled_record(rng, components, count, 1.01e300)
    flat = [x for r in records for row in r for x in row[::-1]]  # highest degree first
    ev = zn.ChebyshevEvaluator(-DAY, 2 * DAY, 3, components, count, flat)
    for q, record in enumerate(records):
        for s in (-1.0, -0.375, 0.0, 0.71875, 1.0 - 2.0 ** -20):  # exact in jd
            jd = J2000 + 2.0 * q + s
            if q == 1:
                with pytest.raises(RuntimeError, match=CHEBYSHEV_NON_FINITE):
                    ev.evaluate(jd)
                with pytest.raises(RuntimeError, match=CHEBYSHEV_NON_FINITE):
                    ev.evaluate_batch([J2000 + 3.5, jd])
                continue
            got = ev.evaluate(jd)
            expected = [np.polynomial.chebyshev.chebval(s, row) for row in record]
            assert_close(got[:components], expected)
            assert max(map(abs, got)) <= 1e300


@pytest.mark.parametrize("components, count", [(3, 13), (6, 5), (1, 3)])
def test_chebyshev_evaluator_refuses_damage_at_every_word_of_a_record(components, count):
    # Record i has word i at 1.7e308, the last record none: a record is
    # judged by sums over all its words, in blocks and a short tail, and
    # each word's place in them is tried.
    words = components * count
    rng = np.random.default_rng(words)
    sound = scaled_record(rng, components, count, 1e5)
    flat = []
    for i in range(words + 1):
        record = [x for row in sound for x in row[::-1]]
        if i < words:
            record[i] = 1.7e308
        flat += record
    ev = zn.ChebyshevEvaluator(-DAY, 2 * DAY, words + 1, components, count, flat)
    for i in range(words):
        for s in (-0.5, 0.25):
            with pytest.raises(RuntimeError, match=CHEBYSHEV_NON_FINITE):
                ev.evaluate(J2000 + 2.0 * i + s)
    got = ev.evaluate(J2000 + 2.0 * words + 0.25)
    assert_close(got[:components], [np.polynomial.chebyshev.chebval(0.25, r) for r in sound])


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


TYPE13_NON_FINITE = r"^Type13Evaluator evaluation produced a non-finite state$"


def test_type13_evaluator_refuses_a_state_beyond_1e300(cspice_kernel):
    # Extrapolated far outside its table, the Hermite polynomial of the end
    # window passes the largest double (inf, or NaN as inf - inf); within the
    # table, states of 2e300 km interpolate to finite values beyond the bound.
    ev = type13_evaluator(cspice_kernel, 4)
    e = cspice_kernel["epochs"] / DAY + J2000
    for jd in (e[0] - 1e60, e[-1] + 1e60, e[-1] + 1e45):
        with pytest.raises(RuntimeError, match=TYPE13_NON_FINITE):
            ev.evaluate(jd)
        with pytest.raises(RuntimeError, match=TYPE13_NON_FINITE):
            ev.evaluate_batch([e[1], jd])
    epochs = [J2000 + k for k in range(6)]
    for x, refused in ((2e300, True), (1.0000001e300, True), (0.99e300, False)):
        states = [x] * 6 + [-x] * 6 + [0.0] * 24  # x, y constant, the rest zero
        ev = zn.Type13Evaluator(epochs, states, 4)
        for jd in (J2000 + 0.5, J2000 + 2.25, J2000 + 5.0):
            if refused:
                with pytest.raises(RuntimeError, match=TYPE13_NON_FINITE):
                    ev.evaluate(jd)
            else:
                # A constant with zero rates interpolates to itself exactly.
                assert ev.evaluate(jd) == [x, -x, 0.0, 0.0, 0.0, 0.0]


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


def circular_orbit_table(n):
    """n states of a circular orbit of 7000 km and 0.07 day, sampled at
    uneven steps near 0.002 day: (epochs, six rows concatenated, true
    position as a function of jd)."""
    rng = np.random.default_rng(13)
    epochs = 2451545.0 + np.arange(n) * 0.002 + rng.uniform(0.0, 1e-4, n)
    rate = 2 * math.pi / 0.07  # rad per day
    phase = rate * (epochs - epochs[0])
    radius = 7000.0
    rows = [radius * np.cos(phase), radius * np.sin(phase), 0 * phase,
            -radius * rate * np.sin(phase) / 86400.0, radius * rate * np.cos(phase) / 86400.0, 0 * phase]
    truth = lambda jd: (radius * math.cos(rate * (jd - epochs[0])),  # noqa: E731
                        radius * math.sin(rate * (jd - epochs[0])))
    return epochs.tolist(), [float(v) for r in rows for v in r], truth


def test_type13_windows_up_to_32_states_evaluate_and_larger_ones_are_refused():
    # The Hermite polynomial through 32 states of a smooth orbit still follows
    # the analytic positions (measured: 3e-11 km); a window one state larger,
    # or the whole table, is refused where the evaluator is built.
    epochs, states, truth = circular_orbit_table(200)
    ev = zn.Type13Evaluator(epochs, states, 32)
    rows = [states[k * 200:(k + 1) * 200] for k in range(6)]
    for jd in np.linspace(epochs[40], epochs[150], 57):
        x, y = truth(float(jd))
        got = ev.evaluate(float(jd))
        assert got[:2] == pytest.approx([x, y], abs=1e-8)
        assert zn.spk_type13_record(epochs, rows, 32, float(jd)) == got
    for window in (33, 200):
        with pytest.raises(ValueError) as info:
            zn.Type13Evaluator(epochs, states, window)
        assert str(info.value) == "Type13Evaluator: window must be at most 32 states"
        with pytest.raises(ValueError) as info:
            zn.spk_type13_record(epochs, rows, window, epochs[0])
        assert str(info.value) == "spk_type13_record: window must be at most 32 states"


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


# --- SpkSegmentEvaluator, loaded straight from a kernel file -----------------

from kit import daf_writer  # noqa: E402


def summaries(path):
    """The file's SPK descriptors as dicts, through read_daf_catalog."""
    keys = ("start_seconds", "end_seconds", "target", "center", "frame", "data_type",
            "start_i", "end_i")
    return [dict(zip(keys, s["descriptor"])) for s in zn.read_daf_catalog(path)["summaries"]]


def load(path, segment_or_words, data_type=None, little_endian=True):
    if data_type is None:
        return zn.load_spk_segment_evaluator(path, segment_or_words.start_i, segment_or_words.end_i,
                                             little_endian, segment_or_words.data_type)
    start_i, end_i = segment_or_words
    return zn.load_spk_segment_evaluator(path, start_i, end_i, little_endian, data_type)


def test_spk_segment_evaluator_on_every_de421_segment(de421, de421_path):
    """load_spk_segment_evaluator on DE421 against jplephem (split epochs
    too) and CSPICE spkez (epochs of one double, all CSPICE can take):
    positions and velocities in km per day. jplephem locates records as the
    evaluator does (from INIT) and agrees to 1e-12; CSPICE measures from each
    record's midpoint, and half an ulp of the up to 5e9 s from INIT moves the
    Moon by 1.2e-12 of its distance (measured worst 1.6e-12), hence 3e-12."""
    rng = np.random.default_rng(8)
    spiceypy.furnsh(de421_path)
    try:
        for segment in de421.segments:
            ev = load(de421_path, segment)
            assert isinstance(ev, zn.SpkSegmentEvaluator) and isinstance(ev, zn.IEvaluator)
            for jd, jd2 in split_epochs(segment, rng, 40):
                pos, vel = ev.position_and_velocity(jd, jd2)
                assert ev.position(jd, jd2) == pos
                ref_p, ref_v = segment.compute_and_differentiate(jd, jd2)
                assert_close(pos, ref_p)
                assert_close(vel, ref_v)
                if jd2 == 0.0:
                    assert ev.evaluate(jd) == pos + vel
                    state = cspice_state_of(segment.target, segment.center, jd)
                    assert_close(pos, state[:3], 3e-12)
                    assert_close(vel, state[3:] * DAY, 3e-12)
    finally:
        spiceypy.unload(de421_path)


def cspice_state_of(target, center, jd):
    state, _ = spiceypy.spkez(target, (jd - J2000) * DAY, "J2000", "NONE", center)
    return np.asarray(state)


def python_locator(jd, jd2, init, intlen):
    """The record locator's arithmetic in Python floats (an independent
    replay: record index and s)."""
    t1 = ((jd - 2451545.0) * 86400.0) - init
    q1 = math.floor(t1 / intlen)
    t2 = jd2 * 86400.0
    q2 = math.floor(t2 / intlen)
    r = (t2 - intlen * q2) + (t1 - intlen * q1)
    q3 = math.floor(r / intlen)
    offset = r - intlen * q3
    q = offset / intlen
    return int(q1 + q2 + q3), (q + q) - 1.0


def test_type2_velocity_is_the_derivative_times_172800_over_intlen(de421, de421_path):
    """The Moon's DE421 records are four days long: the velocity is d/ds
    times 0.5 exactly, the record functions' rates at the locator's s."""
    segment = de421[3, 301]
    ev = load(de421_path, segment)
    init, intlen, _, _, k = ev.chebyshev_metadata()
    assert intlen == 345600.0
    for jd, jd2 in ((2451545.0, 0.3), (2455000.123, 0.0), (2433282.5, 0.0)):
        index, s = python_locator(jd, jd2, init, intlen)
        rows = [list(reversed(c)) for c in ev.chebyshev_records(index)[0]]
        values, rates = zn.spk_chebyshev_record_with_derivative(rows, s, 0.5)
        assert ev.position_and_velocity(jd, jd2) == (values, rates)


def test_chebyshev_metadata_and_records_match_the_file(de421, de421_path):
    segment = de421[0, 4]
    ev = load(de421_path, segment)
    init, intlen, coefficients = segment._data  # (coefficient high->low, component, record)
    k, nc, n = coefficients.shape
    assert ev.chebyshev_metadata() == (init, intlen, n, nc, k)
    last = ev.chebyshev_records(n - 1)
    assert last == (tuple(tuple(coefficients[::-1, c, n - 1].tolist()) for c in range(nc)),)
    block = ev.chebyshev_records(first=5, count=256)
    assert len(block) == 256
    assert block[3][2] == tuple(coefficients[::-1, 2, 8].tolist())
    for first, count in ((n - 1, 2), (0, 0), (0, 257), (-1, 1), (n, 1)):
        with pytest.raises(ValueError, match=r"^invalid bounded Chebyshev record selection$"):
            ev.chebyshev_records(first, count)


def test_position_at_the_coverage_ends_and_just_outside(de421, de421_path):
    segment = de421[0, 10]
    ev = load(de421_path, segment)
    start = segment.start_second / DAY + J2000
    end = segment.end_second / DAY + J2000
    assert_close(ev.position(start), segment.compute(start))
    assert_close(ev.position(end), segment.compute(end))
    for jd, jd2 in ((np.nextafter(start, 0), 0.0), (np.nextafter(end, np.inf), 0.0),
                    (math.nan, 0.0), (start, math.inf), (end, 1e-9)):
        with pytest.raises(ValueError, match=r"^SPK evaluator epoch is outside descriptor coverage$"):
            ev.position_and_velocity(jd, jd2)
    with pytest.raises(ValueError, match=r"^native evaluator epoch must be finite$"):
        ev.evaluate(math.inf)


def test_split_epochs_keep_their_fraction(de421, de421_path):
    ev = load(de421_path, de421[3, 301])
    assert_close(ev.position(2451545.0, 0.25), ev.position(2451545.25, 0.0), 1e-14)
    # 1e-11 day (0.86 microseconds) does not survive the sum, yet moves the
    # Moon by its motion in that time: jplephem, which also splits, agrees.
    assert 2451545.3 + 1e-11 == 2451545.3
    moved = np.subtract(ev.position(2451545.3, 1e-11), ev.position(2451545.3, 0.0))
    expected = np.subtract(de421[3, 301].compute(2451545.3, 1e-11), de421[3, 301].compute(2451545.3))
    assert np.abs(moved).max() > 0.0
    assert_close(moved, expected, 1e-3)


def test_type3_segments_written_by_cspice(cspice_type3):
    """CSPICE spkez on its own type 3 kernel: positions to 1e-12, the stored
    km/s velocity series times 86400 as km per day."""
    spiceypy.furnsh(cspice_type3.path)
    try:
        catalog = summaries(cspice_type3.path)
        for written, summary in zip(cspice_type3.segments, catalog):
            ev = zn.load_spk_segment_evaluator(cspice_type3.path, summary["start_i"],
                                               summary["end_i"], True, 3)
            init, intlen, n, nc, k = ev.chebyshev_metadata()
            assert (n, nc, k) == written.coefficients.shape
            for jd in sample_epochs(written.btime, written.intlen, n, 30, seed=n):
                jd = inside(jd, written.first, written.last)
                state = cspice_state_of(written.body, written.center, jd)
                pos, vel = ev.position_and_velocity(jd)
                assert_close(pos, state[:3])
                assert_close(vel, state[3:] * DAY)
    finally:
        spiceypy.unload(cspice_type3.path)


def test_type13_segments_load_like_type13_evaluators(cspice_kernel, cspice_type13):
    """A type 13 segment evaluator interpolates exactly as a Type13Evaluator
    of the same states (bit for bit), whose agreement with CSPICE is tested
    above; on the smooth kernel CSPICE itself agrees for even windows."""
    catalog = summaries(cspice_kernel["path"])
    spans = {s["target"]: (s["start_i"], s["end_i"]) for s in catalog}
    for degree in TYPE13_DEGREES:
        window = (degree + 1) // 2
        ev = load(cspice_kernel["path"], spans[1100 + degree], 13)
        reference = type13_evaluator(cspice_kernel, window)
        for jd in type13_epochs_to_test(cspice_kernel):
            pos, vel = ev.position_and_velocity(jd)
            assert pos + vel == reference.evaluate(jd)
            if window % 2 == 0:
                state = cspice_state(1100 + degree, jd)
                assert_close(pos, state[:3])
                assert_close(np.asarray(vel) / DAY, state[3:])
        with pytest.raises(ValueError, match=r"^Chebyshev metadata requires an SPK type 2 or 3 segment$"):
            ev.chebyshev_metadata()
        with pytest.raises(ValueError, match=r"^invalid bounded Chebyshev record selection$"):
            ev.chebyshev_records(0)
    # The kit's segments, directories of 100 and 101 states included.
    catalog = summaries(cspice_type13.path)
    for written, summary in zip(cspice_type13.segments, catalog):
        ev = zn.load_spk_segment_evaluator(cspice_type13.path, summary["start_i"], summary["end_i"],
                                           True, 13)
        reference = zn.Type13Evaluator(written.epochs_jd.tolist(), written.states.T.ravel().tolist(),
                                       written.window_size)
        e = written.epochs_jd
        for jd in np.concatenate([e[:1], e[-1:], (e[:-1] + e[1:]) / 2])[:60]:
            jd = float(np.clip(jd, summary["start_seconds"] / DAY + J2000,
                               summary["end_seconds"] / DAY + J2000))
            assert ev.evaluate(jd) == reference.evaluate(jd)


def chebyshev_daf(tmp_path, *, init, intlen, n, start_s, end_s, nan_at=None, data_type=2,
                  little_endian=True):
    rng = np.random.default_rng(4)
    nc = 3 if data_type in (2, 5) else 6
    coefficients = rng.normal(size=(n, nc, 6)) * 1e4
    if nan_at is not None:
        coefficients.flat[nan_at] = math.nan
    words = daf_writer.type2_words(init, intlen, coefficients)
    built = daf_writer.build_daf([daf_writer.spk_segment(words, data_type=data_type, start_s=start_s,
                                                         end_s=end_s)],
                                 little_endian=little_endian)
    path = tmp_path / "built.bsp"
    path.write_bytes(built.data)
    _, _, ints = built.summaries[0]
    return str(path), (ints[4], ints[5]), coefficients


def test_coverage_that_outruns_the_records_is_refused_beyond_them(tmp_path):
    """A descriptor one record longer than the payload: the records' end
    evaluates (the last record at s = 1), the extra record is refused rather
    than extrapolated."""
    init, intlen, n = -86400.0, 2 * 86400.0, 5
    path, span, coefficients = chebyshev_daf(tmp_path, init=init, intlen=intlen, n=n,
                                             start_s=init, end_s=init + (n + 1) * intlen)
    ev = load(path, span, 2)
    end_of_records = J2000 + (init + n * intlen) / DAY
    expected = [float(np.polynomial.chebyshev.chebval(1.0, coefficients[n - 1, c])) for c in range(3)]
    assert_close(ev.position(end_of_records), expected, 1e-14)
    for jd in (end_of_records + 1e-3, end_of_records + 1.0, ev_end(path)):
        with pytest.raises(ValueError, match=r"^SPK evaluator record index is outside descriptor payload$"):
            ev.position(jd)


def ev_end(path):
    return summaries(path)[0]["end_seconds"] / DAY + J2000


def test_a_start_that_is_no_exact_julian_date_is_covered(tmp_path):
    """INIT a fraction of a second off any Julian date: the descriptor's
    start converts to a date a rounding error before INIT, and still gives
    record 0 at s = -1."""
    init = 123456789.0 + 1.0 / 3.0
    while not ((init / DAY + J2000) - J2000) * DAY - init < 0.0:
        init += 0.1
    path, span, coefficients = chebyshev_daf(tmp_path, init=init, intlen=86400.0, n=3,
                                             start_s=init, end_s=init + 3 * 86400.0)
    ev = load(path, span, 2)
    start = init / DAY + J2000
    before = ((start - J2000) * DAY) - init
    assert before < 0.0  # a few microseconds
    s = -1.0 + 2.0 * before / 86400.0
    expected = [float(np.polynomial.chebyshev.chebval(s, coefficients[0, c])) for c in range(3)]
    assert_close(ev.position(start), expected, 1e-12)


def test_load_uses_the_byte_order_it_is_given(tmp_path, cspice_type2):
    big = tmp_path / "big.bsp"
    big.write_bytes(daf_writer.to_big_endian(open(cspice_type2.path, "rb").read()))
    summary = summaries(cspice_type2.path)[0]
    little = zn.load_spk_segment_evaluator(cspice_type2.path, summary["start_i"], summary["end_i"], True, 2)
    swapped = zn.load_spk_segment_evaluator(str(big), summary["start_i"], summary["end_i"], False, 2)
    jd = J2000 + 1.5
    assert swapped.position_and_velocity(jd) == little.position_and_velocity(jd)
    # The file says big-endian, the argument says little: words are misread.
    with pytest.raises((RuntimeError, ValueError)):
        zn.load_spk_segment_evaluator(str(big), summary["start_i"], summary["end_i"], True, 2)


def test_load_errors(tmp_path, de421_path):
    first = summaries(de421_path)[0]
    span = (first["start_i"], first["end_i"])
    cases = [
        (lambda: load(str(tmp_path / "missing.bsp"), span, 2), RuntimeError, "unable to open DAF file"),
        (lambda: load(de421_path, span, 3), ValueError,
         "SPK segment payload has no matching descriptor coverage"),
        (lambda: load(de421_path, (span[0] + 1, span[1]), 2), ValueError,
         "SPK segment payload has no matching descriptor coverage"),
    ]
    (tmp_path / "t5").mkdir()
    path5, span5, _ = chebyshev_daf(tmp_path / "t5", init=0.0, intlen=DAY, n=2, start_s=0.0,
                                    end_s=2 * DAY, data_type=5)
    cases.append((lambda: load(path5, span5, 5), RuntimeError,
                  "only SPK type 2 and type 3 payloads are supported"))
    (tmp_path / "rev").mkdir()
    path_rev, span_rev, _ = chebyshev_daf(tmp_path / "rev", init=0.0, intlen=DAY, n=2, start_s=DAY,
                                          end_s=0.0)
    cases.append((lambda: load(path_rev, span_rev, 2), ValueError, "SPK descriptor coverage is invalid"))
    (tmp_path / "nan").mkdir()
    path_nan, span_nan, _ = chebyshev_daf(tmp_path / "nan", init=0.0, intlen=DAY, n=2, start_s=0.0,
                                          end_s=2 * DAY, nan_at=7)
    cases.append((lambda: load(path_nan, span_nan, 2), ValueError,
                  "SpkSegmentEvaluator: coefficients must be finite"))
    (tmp_path / "w").mkdir()
    epochs = np.arange(4) * 3600.0
    words = daf_writer.type13_words(epochs, np.ones((4, 6)), window_word=4.0)  # window 5 > 4 states
    built = daf_writer.build_daf([daf_writer.spk_segment(words, data_type=13, start_s=0.0,
                                                         end_s=3 * 3600.0)])
    path_w = tmp_path / "w" / "t13.bsp"
    path_w.write_bytes(built.data)
    span_w = tuple(built.summaries[0][2][4:6])
    cases.append((lambda: load(str(path_w), span_w, 13), ValueError,
                  "SpkSegmentEvaluator: window must be in [1, epoch_count]"))
    for call, exc, text in cases:
        with pytest.raises(exc) as info:
            call()
        assert str(info.value) == text


def test_loader_takes_keywords_and_has_no_defaults(de421_path):
    first = summaries(de421_path)[0]
    ev = zn.load_spk_segment_evaluator(path=de421_path, start_i=first["start_i"], end_i=first["end_i"],
                                       little_endian=True, data_type=2)
    assert ev.position(jd=2451545.0, jd2=0.5) == ev.position(2451545.5)
    with pytest.raises(TypeError):
        zn.load_spk_segment_evaluator(de421_path, first["start_i"], first["end_i"], True)


def test_threads_share_one_segment_evaluator(de421, de421_path):
    """Eight threads through position_and_velocity and evaluate, with the
    interpreter lock released inside, see exactly the single-threaded
    values."""
    ev = load(de421_path, de421[0, 3])
    epochs = np.random.default_rng(3).uniform(2415021.0, 2471183.0, 64).tolist()
    expected = {jd: ev.position_and_velocity(jd) for jd in epochs}
    failures = []

    def worker(seed):
        rng = np.random.default_rng(seed)
        for _ in range(400):
            jd = epochs[int(rng.integers(0, 4 + seed))]
            pos, vel = expected[jd]
            if rng.random() < 0.5:
                ok = ev.position_and_velocity(jd) == (pos, vel)
            else:
                ok = ev.evaluate(jd) == pos + vel
            if not ok:
                failures.append(jd)

    threads = [threading.Thread(target=worker, args=(s,)) for s in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
