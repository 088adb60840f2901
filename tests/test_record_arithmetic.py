"""Chebyshev, Horner, Lagrange and type 13 record arithmetic as Python sees it.

Two kinds of reference: the mathematics (numpy.polynomial, scipy's Krogh
Hermite interpolator, mpmath) to within a few ulps of the value, and the
exact operation order of each Clenshaw path, replayed in Python floats (IEEE
doubles, no fused multiply-add), to the bit.
"""
import math

import numpy as np
import pytest
from numpy.polynomial import chebyshev as C
from numpy.polynomial import polynomial as P

import _zarnu_native as zn

AVX2 = zn._runtime_avx2_available()


# --- the two association orders, replayed in Python ------------------------

def clenshaw_scalar(c, s):
    """c ascending (c[0] is the degree-0 coefficient). The scalar order."""
    g = len(c)
    if g == 1:
        return c[0], 0.0
    t = s + s
    b1 = b2 = d1 = d2 = 0.0
    for k in range(g - 1, 0, -1):
        bk = ((t * b1) + c[k]) - b2
        dk = (b1 + b1) + ((t * d1) - d2)
        b2, b1, d2, d1 = b1, bk, d1, dk
    return ((s * b1) + c[0]) - b2, (b1 + (s * d1)) - d2


def clenshaw_vector(c, s):
    """The association order of the three-component AVX2 kernels."""
    g = len(c)
    if g == 1:
        return c[0], 0.0
    t = s + s
    b1 = b2 = d1 = d2 = 0.0
    for k in range(g - 1, 0, -1):
        bk = c[k] + ((t * b1) - b2)
        dk = (b1 + b1) + ((t * d1) - d2)
        b2, b1, d2, d1 = b1, bk, d1, dk
    return c[0] + ((s * b1) - b2), ((s * d1) - d2) + b1


def rows_descending(rows_ascending):
    return [list(reversed(r)) for r in rows_ascending]


def random_rows(rng, n_rows, g):
    # Ephemeris-like magnitudes: a large c_0, falling higher terms.
    scale = 10.0 ** -np.arange(g)
    return (rng.normal(size=(n_rows, g)) * 1e7 * scale).tolist()


S_VALUES = [-1.0, -0.7312, -1e-17, 0.0, 0.25, 0.5, 0.999999, 1.0, 1.5, -3.0]


# --- Clenshaw sums ---------------------------------------------------------

@pytest.mark.parametrize("g", [1, 2, 3, 6, 9, 13, 14, 18])
@pytest.mark.parametrize("n_rows", [1, 2, 3, 4, 6])
def test_record_functions_follow_the_operation_order_of_their_path(g, n_rows):
    """spk_chebyshev_record is scalar always; the derivative form uses the
    descending AVX2 rates kernel for exactly three rows on an AVX2 machine.
    Each must equal its own order to the bit."""
    rng = np.random.default_rng(1000 * g + n_rows)
    rows = random_rows(rng, n_rows, g)
    desc = rows_descending(rows)
    vector_path = AVX2 and n_rows == 3
    for s in S_VALUES:
        values = zn.spk_chebyshev_record(desc, s)
        with_d, rates = zn.spk_chebyshev_record_with_derivative(desc, s, 0.5)
        for r in range(n_rows):
            sv, sd = clenshaw_scalar(rows[r], s)
            vv, vd = clenshaw_vector(rows[r], s)
            assert values[r] == sv
            if vector_path:
                assert (with_d[r], rates[r]) == (vv, 0.5 * vd)
            else:
                assert (with_d[r], rates[r]) == (sv, 0.5 * sd)


@pytest.mark.parametrize("g", [1, 2, 5, 8, 11, 14])
def test_clenshaw_sums_agree_with_numpy_chebyshev(g):
    """numpy.polynomial.chebyshev evaluates the same series by its own
    recurrence; the sums agree to a few ulps of the series' scale (the
    coefficient magnitudes bound the rounding of either)."""
    rng = np.random.default_rng(g)
    rows = random_rows(rng, 3, g)
    desc = rows_descending(rows)
    for s in np.linspace(-1.0, 1.0, 17):
        values = zn.spk_chebyshev_record(desc, s)
        with_d, rates = zn.spk_chebyshev_record_with_derivative(desc, s, 1.0)
        for r in range(3):
            c = np.array(rows[r])
            scale = np.abs(c).sum() * max(g, 1) ** 2
            ref_v = C.chebval(s, c)
            ref_d = C.chebval(s, C.chebder(c)) if g > 1 else 0.0
            assert abs(values[r] - ref_v) <= 8e-16 * scale
            assert abs(with_d[r] - ref_v) <= 8e-16 * scale
            assert abs(rates[r] - ref_d) <= 8e-16 * scale * g


@pytest.mark.parametrize("n_rows", [2, 3])
def test_known_series_values(n_rows):
    # 1 + 2 T1 + 3 T2 at s = 0.5: 1 + 1 - 1.5 = 0.5; derivative 2 + 12 s = 8.
    desc = [[3.0, 2.0, 1.0]] * n_rows
    assert zn.spk_chebyshev_record(desc, 0.5) == [0.5] * n_rows
    assert zn.spk_chebyshev_record_with_derivative(desc, 0.5, 1.0) == ([0.5] * n_rows, [8.0] * n_rows)
    # G = 2: c_0 + s c_1, derivative c_1. G = 1: c_0 and 0.
    assert zn.spk_chebyshev_record_with_derivative([[4.0, 7.0]] * n_rows, 0.25, 2.0) == (
        [8.0] * n_rows, [8.0] * n_rows)
    assert zn.spk_chebyshev_record_with_derivative([[7.5]] * n_rows, 0.3, 9.0) == (
        [7.5] * n_rows, [0.0] * n_rows)


def test_series_functions_select_the_record():
    rng = np.random.default_rng(7)
    records = [random_rows(rng, 3, 9) for _ in range(4)]
    cube = [rows_descending(r) for r in records]
    s = 0.3141
    for i, rows in enumerate(records):
        assert zn.spk_chebyshev_series_record(cube, i, s) == [clenshaw_scalar(r, s)[0] for r in rows]
        order = clenshaw_vector if AVX2 else clenshaw_scalar
        values, rates = zn.spk_chebyshev_series_record_with_derivative(cube, i, s, 3.0)
        assert values == [order(r, s)[0] for r in rows]
        assert rates == [3.0 * order(r, s)[1] for r in rows]


@pytest.mark.parametrize("components", [2, 3, 6])
def test_bulk_evaluation_matches_the_single_record_functions(components):
    rng = np.random.default_rng(components)
    cube = [rows_descending(random_rows(rng, components, 11)) for _ in range(5)]
    idx = [4, 0, 2, 2, 1]
    s = [0.1, -1.0, 1.0, 0.77, -0.5]
    scales = [1.0, 2.0, 0.5, 86400.0, 3.0]
    values, rates = zn.spk_chebyshev_series_bulk_evaluate(cube, idx, s, scales, True)
    plain, none = zn.spk_chebyshev_series_bulk_evaluate(cube, idx, s, scales, False)
    assert none is None
    for j in range(len(idx)):
        assert plain[j] == zn.spk_chebyshev_series_record(cube, idx[j], s[j])
        v, r = zn.spk_chebyshev_series_record_with_derivative(cube, idx[j], s[j], scales[j])
        assert values[j] == v
        assert rates[j] == r


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: zn.spk_chebyshev_record([], 0.0), RuntimeError, "Evaluator coefficients cannot be empty"),
        (lambda: zn.spk_chebyshev_record([[1.0], [1.0, 2.0]], 0.0), RuntimeError,
         "Evaluator coefficients rows must have consistent length"),
        (lambda: zn.spk_chebyshev_record_with_derivative([], 0.0, 1.0), RuntimeError,
         "Evaluator coefficients cannot be empty"),
        (lambda: zn.spk_chebyshev_series_record([], 0, 0.0), RuntimeError,
         "Series evaluator coefficients cannot be empty"),
        (lambda: zn.spk_chebyshev_series_record([[[1.0]]], -1, 0.0), RuntimeError,
         "Series evaluator record index is out of range"),
        (lambda: zn.spk_chebyshev_series_record([[[1.0]]], 1, 0.0), RuntimeError,
         "Series evaluator record index is out of range"),
        (lambda: zn.spk_chebyshev_series_record_with_derivative([[[1.0]]], 1, 0.0, 1.0), RuntimeError,
         "Series evaluator record index is out of range"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate([], [0], [0.0], [1.0], True), RuntimeError,
         "Bulk evaluator coefficients cannot be empty"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate([[[1.0]]], [], [0.0], [1.0], True), RuntimeError,
         "Bulk evaluator record indices cannot be empty"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate([[[1.0]]], [0], [], [1.0], True), RuntimeError,
         "Bulk evaluator s values cannot be empty"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate([[[1.0]]], [0], [0.0], [], True), RuntimeError,
         "Bulk evaluator derivative scales cannot be empty"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate([[[1.0]]], [0, 0], [0.0] * 3, [1.0] * 3, False),
         RuntimeError, "Bulk evaluator workload arrays must have matching length"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate([[[1.0]]], [0, 1], [0.0] * 2, [1.0] * 2, False),
         RuntimeError, "Bulk evaluator record index is out of range"),
        (lambda: zn.spk_chebyshev_series_bulk_evaluate([[[1.0]]], [0, 1.0], [0.0] * 2, [1.0] * 2, False),
         RuntimeError, None),
    ],
)
def test_chebyshev_function_errors(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    if text is not None:
        assert str(info.value) == text


def test_chebyshev_functions_take_keywords_and_no_defaults():
    assert zn.spk_chebyshev_record(coeff_record=[[1.0, 2.0]], s=0.5) == [2.5]
    assert zn.spk_chebyshev_series_bulk_evaluate(
        coeff_series=[[[1.0, 2.0]]], record_indices=[0], s_values=[0.5],
        derivative_scales=[2.0], need_rates=True) == ([[2.5]], [[2.0]])
    with pytest.raises(TypeError):
        zn.spk_chebyshev_series_bulk_evaluate([[[1.0]]], [0], [0.0], [1.0])


# --- Horner and Lagrange ---------------------------------------------------

@pytest.mark.parametrize("coeffs, x, expected", [([1, 2, 3], 2.0, 17.0), ([5], -123.4, 5.0)])
def test_horner_known_values(coeffs, x, expected):
    assert zn.horner(coeffs, x) == expected


def test_horner_agrees_with_numpy_polyval():
    # numpy.polynomial.polynomial.polyval runs the same Horner recurrence,
    # lowest power first, so the results match to the bit.
    rng = np.random.default_rng(3)
    for n in (1, 2, 7, 20):
        c = rng.normal(size=n)
        for x in (-2.5, -1.0, 0.0, 0.3, 1.7):
            assert zn.horner(c.tolist(), x) == P.polyval(x, c)


def test_lagrange_known_values_and_mpmath():
    assert zn.lagrange_interpolate([0, 1, 2], [0, 1, 4], 3.0) == 9.0
    assert zn.lagrange_interpolate([2.0], [-7.25], 1e6) == -7.25
    # mpmath at 50 digits: the interpolating polynomial of sin at 8 nodes.
    import mpmath
    mpmath.mp.dps = 50
    xs = [0.1 * i + 0.05 * i * i for i in range(8)]
    ys = [math.sin(x) for x in xs]
    for x in (0.0, 0.33, 1.7, 3.1):
        ref = mpmath.mpf(0)
        for i in range(8):
            term = mpmath.mpf(ys[i])
            for j in range(8):
                if j != i:
                    term *= (mpmath.mpf(x) - xs[j]) / (mpmath.mpf(xs[i]) - xs[j])
            ref += term
        assert zn.lagrange_interpolate(xs, ys, x) == pytest.approx(float(ref), rel=1e-13, abs=1e-15)


def test_lagrange_repeated_abscissae_follow_ieee():
    assert not math.isfinite(zn.lagrange_interpolate([1.0, 1.0], [1.0, 2.0], 0.5))


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda: zn.horner([], 1.0), "Horner coefficients cannot be empty"),
        (lambda: zn.lagrange_interpolate([], [1.0], 0.0), "Lagrange x points cannot be empty"),
        (lambda: zn.lagrange_interpolate([1.0], [], 0.0), "Lagrange y points cannot be empty"),
        (lambda: zn.lagrange_interpolate([1.0, 2.0], [1.0], 0.0), "Lagrange points must have same size"),
    ],
)
def test_horner_and_lagrange_errors(call, text):
    with pytest.raises(RuntimeError) as info:
        call()
    assert str(info.value) == text


# --- type 13 Hermite interpolation ------------------------------------------

def type13_table(n, seed=5):
    rng = np.random.default_rng(seed)
    steps = rng.uniform(0.1, 0.3, n - 1)
    epochs = 2451545.0 + np.concatenate([[0.0], np.cumsum(steps)]) - 1.0
    pos = rng.normal(size=(n, 3)) * 1e5
    vel = rng.normal(size=(n, 3))
    return epochs, pos, vel


def krogh_state(epochs, pos, vel, idx, jd):
    """scipy's KroghInterpolator with doubled nodes is the Hermite
    interpolant through positions and velocities (seconds past J2000)."""
    from scipy.interpolate import KroghInterpolator

    t = (epochs[idx] - 2451545.0) * 86400.0
    w = (jd - 2451545.0) * 86400.0
    out = []
    derivs = []
    for k in range(3):
        y = np.empty(2 * len(idx))
        y[0::2] = pos[idx, k]
        y[1::2] = vel[idx, k]
        ki = KroghInterpolator(np.repeat(t, 2), y)
        out.append(float(ki(w)))
        derivs.append(float(ki.derivative(w)) * 86400.0)
    return out + derivs


def states_rows(pos, vel):
    return [list(col) for col in np.hstack([pos, vel]).T]


@pytest.mark.parametrize(
    "window, where, expected_window",
    [
        (4, "between 5 and 6", [4, 5, 6, 7]),
        (5, "between 5 and 6", [4, 5, 6, 7, 8]),
        (4, "after the last", [6, 7, 8, 9]),
        (4, "before the first", [0, 1, 2, 3]),
        (3, "between 0 and 1", [0, 1, 2]),
        (1, "between 5 and 6", [6]),
        (10, "between 5 and 6", list(range(10))),
    ],
)
def test_type13_window_placement_and_hermite_values(window, where, expected_window):
    """Against scipy's Krogh interpolation over the window the placement rule
    gives; the relative tolerance covers the conditioning of a degree-(2W-1)
    Newton form over unequal nodes."""
    epochs, pos, vel = type13_table(10)
    jd = {
        "between 5 and 6": epochs[5] + 0.37 * (epochs[6] - epochs[5]),
        "after the last": epochs[9] + 0.05,
        "before the first": epochs[0] - 0.05,
        "between 0 and 1": epochs[0] + 0.5 * (epochs[1] - epochs[0]),
    }[where]
    got = zn.spk_type13_record(epochs.tolist(), states_rows(pos, vel), window, jd)
    ref = krogh_state(epochs, pos, vel, np.array(expected_window), jd)
    scale = max(np.abs(pos).max(), 1.0)
    for k in range(3):
        assert got[k] == pytest.approx(ref[k], rel=1e-10, abs=1e-9 * scale)
        assert got[k + 3] == pytest.approx(ref[k + 3], rel=1e-9, abs=1e-9 * scale)


def hermite_replay(epochs, rows, window, jd):
    """The type 13 interpolation in its written order, in Python floats:
    the window placement, doubled nodes in seconds, the divided-difference
    table and the Newton form with its derivative."""
    n = len(epochs)
    first = max(int(np.searchsorted(epochs, jd, side="left")) - window // 2, 0)
    first = min(first, n - window)
    z = [t for j in range(window) for t in 2 * [(epochs[first + j] - 2451545.0) * 86400.0]]
    w = (jd - 2451545.0) * 86400.0
    m_nodes = 2 * window
    out = [0.0] * 6
    for k in range(3):
        p = rows[k][first:first + window]
        v = rows[k + 3][first:first + window]
        f = [v[i // 2] if i % 2 == 0 else (p[(i - 1) // 2 + 1] - p[(i - 1) // 2]) / (z[i + 1] - z[i])
             for i in range(m_nodes - 1)]
        a = [p[0], f[0]]
        for m in range(2, m_nodes):
            for i in range(m_nodes - m):
                f[i] = (f[i + 1] - f[i]) / (z[i + m] - z[i])
            a.append(f[0])
        c, d = a[-1], 0.0
        for i in range(m_nodes - 2, -1, -1):
            u = w - z[i]
            d = (d * u) + c
            c = (c * u) + a[i]
        out[k], out[k + 3] = c, d * 86400.0
    return out


@pytest.mark.parametrize("n, window", [(1, 1), (6, 1), (6, 2), (9, 4), (9, 5), (12, 12), (40, 7)])
def test_type13_interpolation_follows_its_operation_order(n, window):
    """spk_type13_record and Type13Evaluator give exactly the written order's
    values, to the bit: inside the table, at a node and beyond both ends."""
    epochs, pos, vel = type13_table(n, seed=100 + n)
    rows = states_rows(pos, vel)
    lists = [[float(x) for x in row] for row in rows]
    evaluator = zn.Type13Evaluator(epochs.tolist(), [x for row in lists for x in row], window)
    span = epochs[-1] - epochs[0]
    for jd in [epochs[0] - 0.3, epochs[n // 2], epochs[0] + 0.377 * span, epochs[-1] + 0.2]:
        expected = hermite_replay(epochs.tolist(), lists, window, float(jd))
        assert zn.spk_type13_record(epochs.tolist(), rows, window, float(jd)) == expected
        assert evaluator.evaluate(float(jd)) == expected


def test_type13_window_one_is_linear_in_seconds():
    epochs, pos, vel = type13_table(6)
    jd = epochs[2] + 0.4 * (epochs[3] - epochs[2])
    got = zn.spk_type13_record(epochs.tolist(), states_rows(pos, vel), 1, jd)
    dt = (jd - 2451545.0) * 86400.0 - (epochs[3] - 2451545.0) * 86400.0
    for k in range(3):
        assert got[k] == pos[3, k] + vel[3, k] * dt
        assert got[k + 3] == vel[3, k] * 86400.0


def test_type13_at_a_table_epoch_returns_that_state():
    epochs, pos, vel = type13_table(9)
    got = zn.spk_type13_record(epochs.tolist(), states_rows(pos, vel), 4, epochs[4])
    assert got[:3] == pytest.approx(pos[4], rel=1e-13)
    assert got[3:] == pytest.approx(vel[4] * 86400.0, rel=1e-10)


@pytest.mark.parametrize(
    "states, window, jd, exc, text",
    [
        ("extra column", 2, 0.0, ValueError, "Type13 states must have shape (6, epoch_count)"),
        ("five rows", 2, 0.0, ValueError, "Type13 states must have shape (6, epoch_count)"),
        ("ok", 0, 0.0, ValueError, "spk_type13_record: window must be in [1, epoch_count]"),
        ("ok", 5, 0.0, ValueError, "spk_type13_record: window must be in [1, epoch_count]"),
        ("nan", 2, 0.0, ValueError, "spk_type13_record: states must be finite"),
        ("ok", 2, math.nan, ValueError,
         "SPK type-13 interpolation requires a finite epoch and a window in [1, state_count]"),
        ("ok", 2, math.inf, ValueError,
         "SPK type-13 interpolation requires a finite epoch and a window in [1, state_count]"),
        ("empty", 2, 0.0, RuntimeError, "Type13 states cannot be empty"),
    ],
)
def test_type13_record_errors(states, window, jd, exc, text):
    epochs = [2451545.0, 2451546.0, 2451547.0, 2451548.0]
    rows = [[float(i + k) for i in range(4)] for k in range(6)]
    states = {
        "ok": rows,
        "extra column": [r + [0.0] for r in rows],
        "five rows": rows[:5],
        "nan": rows[:5] + [[0.0, math.nan, 0.0, 0.0]],
        "empty": [],
    }[states]
    with pytest.raises(exc) as info:
        zn.spk_type13_record(epochs, states, window, jd)
    assert str(info.value) == text


def test_type13_record_refuses_unordered_epochs_and_empty_epochs():
    rows = [[0.0, 0.0]] * 6
    with pytest.raises(ValueError, match=r"^spk_type13_record: epochs must be finite and strictly increasing$"):
        zn.spk_type13_record([1.0, 1.0], rows, 1, 0.0)
    with pytest.raises(RuntimeError, match=r"^Type13 epochs cannot be empty$"):
        zn.spk_type13_record([], rows, 1, 0.0)
