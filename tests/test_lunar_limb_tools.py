"""The lunar-limb tools on plain lists: the cubic smoothing spline (against
scipy.interpolate.make_smoothing_spline and CubicSpline, and an mpmath solve
of the same normal equations), the bulk vector routines (against numpy), the
position-angle bins, per-bin maxima and lexical sort (against numpy.lexsort
and a numpy group-by) and the convex hull with its ray crossings (against
scipy.spatial.ConvexHull and a direct numpy segment intersection)."""
import math

import mpmath
import numpy as np
import pytest
from scipy.interpolate import CubicSpline, make_smoothing_spline
from scipy.spatial import ConvexHull

import _zarnu_native as zn

RNG = np.random.default_rng(20261216)
MOON_RADIUS_KM = 1737.4


def relative_error(got, expected):
    got, expected = np.asarray(got, dtype=float), np.asarray(expected, dtype=float)
    return np.max(np.abs(got - expected)) / np.max(np.abs(expected))


# --- cubic smoothing spline -----------------------------------------------------


@pytest.fixture(scope="module")
def limb_profile():
    """A noisy limb profile: radius offsets (km) against position angle at
    uneven spacing, as a binned limb gives them."""
    x = np.sort(RNG.uniform(0.0, 40.0, 60))
    x = x[np.r_[True, np.diff(x) > 1e-3]]
    y = 1.2 * np.sin(x / 3.0) + 0.4 * np.cos(x) + RNG.normal(0.0, 0.15, len(x))
    return x, y


# The smoothing weight p multiplies the roughness penalty exactly as scipy's
# lam does: both minimise sum (y - f(x))^2 + p * integral f''^2, so lam = p.
@pytest.mark.parametrize("p", [1e-4, 1e-2, 0.3, 3.0, 30.0])
def test_spline_matches_scipy_make_smoothing_spline(limb_profile, p):
    x, y = limb_profile
    s = zn.CubicSmoothingSpline(x.tolist(), y.tolist(), p)
    ref = make_smoothing_spline(x, y, lam=p)
    assert s.get_knots() == x.tolist()
    assert relative_error(s.get_y_hat(), ref(x)) < 1e-9
    M = s.get_M()
    assert M[0] == 0.0 and M[-1] == 0.0
    assert relative_error(M, ref(x, 2)) < 1e-9
    t = np.linspace(x[0], x[-1], 777)[1:-1]
    assert relative_error([s.evaluate(v) for v in t], ref(t)) < 1e-9


def test_spline_without_smoothing_is_the_natural_interpolating_spline(limb_profile):
    x, y = limb_profile
    s = zn.CubicSmoothingSpline(x.tolist(), y.tolist(), 0.0)
    ref = CubicSpline(x, y, bc_type="natural")
    assert s.get_y_hat() == y.tolist()
    assert [s.evaluate(v) for v in x] == y.tolist()
    assert relative_error(s.get_M(), ref(x, 2)) < 1e-9
    t = x[:-1] + 0.37 * np.diff(x)
    assert relative_error([s.evaluate(v) for v in t], ref(t)) < 1e-9


def test_heavy_smoothing_against_an_exact_solve_of_the_normal_equations():
    # scipy's B-spline solve loses digits at this weight; solve
    # (T + p Q^T Q) gamma = Q^T y and y_hat = y - p Q gamma in 40 digits.
    x = np.sort(RNG.uniform(0.0, 10.0, 24))
    y = np.sin(x) + RNG.normal(0.0, 0.1, len(x))
    p = 1e4
    mpmath.mp.dps = 40
    n = len(x)
    h = [mpmath.mpf(x[i + 1]) - mpmath.mpf(x[i]) for i in range(n - 1)]
    Q, T = mpmath.zeros(n, n - 2), mpmath.zeros(n - 2, n - 2)
    for j in range(1, n - 1):
        Q[j - 1, j - 1], Q[j, j - 1], Q[j + 1, j - 1] = 1 / h[j - 1], -1 / h[j - 1] - 1 / h[j], 1 / h[j]
        T[j - 1, j - 1] = (h[j - 1] + h[j]) / 3
        if j < n - 2:
            T[j - 1, j] = T[j, j - 1] = h[j] / 6
    Y = mpmath.matrix([mpmath.mpf(v) for v in y])
    gamma = mpmath.lu_solve(T + p * Q.T * Q, Q.T * Y)
    y_hat = [float(v) for v in Y - p * Q * gamma]
    s = zn.CubicSmoothingSpline(x.tolist(), y.tolist(), p)
    assert relative_error(s.get_y_hat(), y_hat) < 1e-9
    assert relative_error(s.get_M()[1:-1], [float(g) for g in gamma]) < 1e-9


def test_strong_smoothing_approaches_the_least_squares_line(limb_profile):
    x, y = limb_profile
    s = zn.CubicSmoothingSpline(x.tolist(), y.tolist(), 1e12)
    slope, intercept = np.polyfit(x, y, 1)
    np.testing.assert_allclose(s.get_y_hat(), slope * x + intercept, rtol=0, atol=1e-6)


def test_spline_of_a_straight_line_is_the_line_for_every_weight():
    x = [0.0, 0.5, 2.0, 2.25, 4.0, 7.0]
    y = [3.0 - 0.5 * v for v in x]
    for p in (0.0, 1.0, 1e6):
        s = zn.CubicSmoothingSpline(x, y, p)
        np.testing.assert_allclose(s.get_M(), 0.0, atol=1e-12)
        np.testing.assert_allclose(s.get_y_hat(), y, rtol=1e-12, atol=1e-12)


def test_spline_of_one_two_and_three_samples():
    one = zn.CubicSmoothingSpline([2.0], [5.0], 1.0)
    assert (one.get_y_hat(), one.get_M()) == ([5.0], [0.0])
    assert [one.evaluate(t) for t in (-1e9, 2.0, 3.0)] == [5.0, 5.0, 5.0]
    two = zn.CubicSmoothingSpline([0.0, 2.0], [1.0, 5.0], 7.0)
    assert (two.get_y_hat(), two.get_M()) == ([1.0, 5.0], [0.0, 0.0])
    assert two.evaluate(0.5) == pytest.approx(2.0, rel=1e-15)
    # Three samples, p = 0: one unknown, gamma_0 = r_0 / d_0.
    x, y = [0.0, 1.0, 3.0], [0.0, 2.0, 1.0]
    three = zn.CubicSmoothingSpline(x, y, 0.0)
    r0 = (y[2] - y[1]) / 2.0 - (y[1] - y[0]) / 1.0
    assert three.get_y_hat() == y
    assert three.get_M() == [0.0, pytest.approx(r0 / ((1.0 + 2.0) / 3.0), rel=1e-15), 0.0]


def test_spline_is_held_constant_outside_its_knots(limb_profile):
    x, y = limb_profile
    s = zn.CubicSmoothingSpline(x.tolist(), y.tolist(), 0.5)
    y_hat = s.get_y_hat()
    assert [s.evaluate(v) for v in (x[0] - 100.0, x[0], x[-1], x[-1] + 1e6)] == [
        y_hat[0], y_hat[0], y_hat[-1], y_hat[-1]]
    inner = [s.evaluate(v) for v in x[1:-1]]
    np.testing.assert_allclose(inner, y_hat[1:-1], rtol=1e-14, atol=1e-14)


def test_spline_lists_are_copies():
    s = zn.CubicSmoothingSpline(x=[0.0, 1.0, 2.0], y=[1.0, 0.0, 1.0], p=0.1)
    for getter in (s.get_knots, s.get_y_hat, s.get_M):
        first = getter()
        first[1] = 99.0
        assert getter()[1] != 99.0
    assert s.evaluate(target=1.0) == s.get_y_hat()[1]


SPLINE_LENGTH = "CubicSmoothingSpline: x and y must have the same non-zero length"
SPLINE_P = "CubicSmoothingSpline: p must be finite and non-negative"
SPLINE_FINITE = "CubicSmoothingSpline: x and y values must be finite"
SPLINE_ORDER = "CubicSmoothingSpline: x values must be strictly increasing"


@pytest.mark.parametrize("x, y, p, message", [
    ([], [], 1.0, SPLINE_LENGTH),
    ([0.0, 1.0], [0.0], 1.0, SPLINE_LENGTH),
    ([0.0, 1.0], [0.0, 1.0], -1.0, SPLINE_P),
    ([0.0, 1.0], [0.0, 1.0], math.nan, SPLINE_P),
    ([0.0, 1.0], [0.0, 1.0], math.inf, SPLINE_P),
    ([0.0, 0.0], [0.0, 1.0], 1.0, SPLINE_ORDER),
    ([0.0, math.nan], [0.0, 1.0], 1.0, SPLINE_FINITE),
    ([0.0, 1.0], [0.0, math.inf], 1.0, SPLINE_FINITE),
    # The first failing index decides.
    ([1.0, 0.0, math.nan], [0.0, 1.0, 2.0], 1.0, SPLINE_ORDER),
    ([0.0, 1.0, 2.0, 1.5], [0.0, 1.0, 2.0, 3.0], 0.0, SPLINE_ORDER),
])
def test_spline_refuses_bad_samples(x, y, p, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        zn.CubicSmoothingSpline(x, y, p)


SPLINE_OVERFLOW = "CubicSmoothingSpline Cholesky: system overflowed or is not a number"
SPLINE_NOT_POSITIVE = "CubicSmoothingSpline Cholesky: system is not positive-definite"


@pytest.mark.parametrize("x, y, p, message", [
    # 1 / h^2 = 1e320 overflows, and p = 0 times it is not a number.
    ([0.0, 1e-160, 2e-160], [0.0, 1.0, 0.0], 0.0, SPLINE_OVERFLOW),
    ([0.0, 1e-160, 2e-160, 3e-160], [0.0, 1.0, 0.0, 1.0], 0.0, SPLINE_OVERFLOW),
    # A finite weight times a finite 1 / h^2 beyond range.
    ([0.0, 1e-100, 1e-100 * (1.0 + 2.0**-40), 1.0, 2.0], [0.0, 1.0, 0.0, 1.0, 0.0], 1e100,
     SPLINE_OVERFLOW),
    # Every band entry finite (1 / h^2 = 2^100), but a pivot cancels to
    # zero or below: the factorisation cannot go on.
    ([0.0, 1.0, 1.0 + 2.0**-50, 2.0, 3.0], [0.0, 1.0, 0.0, 1.0, 0.0], 1.0, SPLINE_NOT_POSITIVE),
])
def test_spline_says_why_its_factorisation_stopped(x, y, p, message):
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        zn.CubicSmoothingSpline(x, y, p)


def test_spline_accepts_negative_zero_weight_and_refuses_non_finite_targets():
    s = zn.CubicSmoothingSpline([0.0, 1.0, 2.0], [1.0, 3.0, 2.0], -0.0)
    assert s.get_y_hat() == [1.0, 3.0, 2.0]
    for target in (math.nan, math.inf, -math.inf):
        with pytest.raises(ValueError, match="^CubicSmoothingSpline: target must be finite$"):
            s.evaluate(target)


# --- bulk vector routines -------------------------------------------------------


@pytest.fixture(scope="module")
def points():
    """Limb-like points plus the awkward ones: zero vectors, a vector below
    the zero threshold, both poles, points on the axes."""
    d = RNG.normal(size=(500, 3))
    p = d / np.linalg.norm(d, axis=1)[:, None] * (MOON_RADIUS_KM + RNG.normal(0, 2, 500))[:, None]
    special = [(0, 0, 0), (-0.0, 0.0, -0.0), (1e-16, 0, 0), (0, 0, 1737.4), (0, 0, -1737.4),
               (-1737.4, 0, 0), (-1737.4, -0.0, 0), (0, 5, 0), (3, 0, 4)]
    return np.vstack([p, np.array(special, dtype=float)])


def lists(a):
    return [a[:, k].tolist() for k in range(3)]


def test_normalize_vectors_against_numpy(points):
    got = np.array(zn.normalize_vectors_bulk(*lists(points))).T
    x, y, z = points.T
    r = np.sqrt(x * x + y * y + z * z)
    expected = np.where((r < 1e-15)[:, None], 0.0, points / np.where(r == 0, 1, r)[:, None])
    np.testing.assert_array_equal(got, expected)


def test_dot_cross_and_plane_projection_against_numpy(points):
    ref = np.array([0.3, -1.2, 2.5])
    v = zn.Vec3(*ref)
    x, y, z = lists(points)
    np.testing.assert_allclose(zn.dot_product_bulk(x, y, z, v), points @ ref, rtol=1e-15,
                               atol=1e-12)
    np.testing.assert_allclose(np.array(zn.cross_product_bulk(x=x, y=y, z=z, reference=v)).T,
                               np.cross(points, ref), rtol=1e-15, atol=1e-12)
    n = ref / np.linalg.norm(ref)
    got = np.array(zn.project_onto_plane_bulk(x, y, z, zn.Vec3(*n))).T
    expected = points - (points @ n)[:, None] * n
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-11)
    np.testing.assert_allclose(got @ n, 0.0, atol=1e-11)


def test_spherical_round_trip_against_numpy(points):
    lon, lat, r = zn.cartesian_to_spherical_bulk(*lists(points))
    x, y, z = points.T
    rr = np.sqrt((x * x + y * y) + z * z)
    safe = np.where(rr == 0, 1, rr)
    np.testing.assert_allclose(r, rr, rtol=2e-16, atol=0)
    np.testing.assert_allclose(lon, np.where(rr < 1e-15, 0, np.degrees(np.arctan2(y, x))),
                               rtol=0, atol=1e-12)
    np.testing.assert_allclose(lat, np.where(rr < 1e-15, 0, np.degrees(np.arcsin(z / safe))),
                               rtol=0, atol=1e-12)
    back = np.array(zn.spherical_to_cartesian_bulk(lon_deg=lon, lat_deg=lat, radius_km=r)).T
    np.testing.assert_allclose(back, points, rtol=0, atol=1e-11)
    # The reverse conversion against numpy's trigonometry directly.
    lo, la = np.radians(np.asarray(lon)), np.radians(np.asarray(lat))
    expected = np.column_stack([np.cos(lo) * np.cos(la), np.cos(la) * np.sin(lo), np.sin(la)])
    np.testing.assert_allclose(back, expected * np.asarray(r)[:, None], rtol=0, atol=1e-12)


def test_spherical_conversion_at_the_poles_and_the_date_line():
    lon, lat, r = zn.cartesian_to_spherical_bulk([0, 0, -1, -1, math.nan], [0, 0, 0, -0.0, 1],
                                                 [5, -5, 0, 0, 1])
    np.testing.assert_equal(lon, [0.0, 0.0, 180.0, -180.0, math.nan])
    np.testing.assert_equal(lat, [90.0, -90.0, 0.0, 0.0, 90.0])
    np.testing.assert_equal(r, [5.0, 5.0, 1.0, 1.0, math.nan])
    x, y, z = zn.spherical_to_cartesian_bulk([90.0, 0.0, 123.0], [0.0, 90.0, -90.0], [2.0, 3.0, 4.0])
    np.testing.assert_allclose(np.column_stack([x, y, z]),
                               [[0, 2, 0], [0, 0, 3], [0, 0, -4]], atol=1e-15)


def test_longitude_reduction_against_numpy():
    lon = np.concatenate([RNG.uniform(-2000, 2000, 1000), np.arange(-720, 721, 90.0)])
    got = np.array(zn.normalize_longitude_bulk(lon.tolist()))
    assert np.all((got >= -180.0) & (got < 180.0))
    np.testing.assert_allclose(got, np.mod(lon + 180.0, 360.0) - 180.0, rtol=0, atol=1e-12)


@pytest.mark.parametrize("lon, reduced", [
    (180.0, -180.0), (540.0, -180.0), (-180.0, -180.0), (190.0, -170.0), (-190.0, 170.0),
    (0.0, 0.0), (-0.0, 0.0), (359.5, -0.5),
    # Just below -180 the shifted remainder rounds to 360 when 360 is added.
    (-180.00000000000003, 180.0),
    (math.nan, math.nan), (math.inf, math.nan), (-math.inf, math.nan),
])
def test_longitude_reduction_edge_cases(lon, reduced):
    np.testing.assert_equal(zn.normalize_longitude_bulk([lon]), [reduced])


@pytest.mark.parametrize("run, expected", [
    (lambda: zn.normalize_vectors_bulk([3, 0, 1e-16, math.nan], [0, 0, 0, 1], [4, 0, 0, 1]),
     ([0.6, 0.0, 0.0, math.nan], [0.0, 0.0, 0.0, math.nan], [0.8, 0.0, 0.0, math.nan])),
    (lambda: zn.cross_product_bulk([1], [0], [0], zn.Vec3(0, 1, 0)), ([0.0], [0.0], [1.0])),
    (lambda: zn.cross_product_bulk([0], [1], [0], zn.Vec3(1, 0, 0)), ([0.0], [0.0], [-1.0])),
    (lambda: zn.project_onto_plane_bulk([1], [2], [3], zn.Vec3(0, 0, 1)), ([1.0], [2.0], [0.0])),
    # The normal is used as given.
    (lambda: zn.project_onto_plane_bulk([1], [2], [3], zn.Vec3(0, 0, 2)), ([1.0], [2.0], [-9.0])),
    (lambda: zn.project_onto_plane_bulk([1], [2], [3], zn.Vec3(0, 0, 0)), ([1.0], [2.0], [3.0])),
    (lambda: zn.dot_product_bulk([1, 2], [3, 4], [5, 6], zn.Vec3(0, 0, 0)), [0.0, 0.0]),
    (lambda: zn.dot_product_bulk([1], [math.inf], [0], zn.Vec3(1, 1, 1)), [math.inf]),
])
def test_bulk_routines_on_single_points(run, expected):
    np.testing.assert_equal(run(), expected)


TRIPLES = [
    lambda a, b, c: zn.normalize_vectors_bulk(a, b, c),
    lambda a, b, c: zn.dot_product_bulk(a, b, c, zn.Vec3(1, 0, 0)),
    lambda a, b, c: zn.cross_product_bulk(a, b, c, zn.Vec3(1, 0, 0)),
    lambda a, b, c: zn.project_onto_plane_bulk(a, b, c, zn.Vec3(1, 0, 0)),
    lambda a, b, c: zn.cartesian_to_spherical_bulk(a, b, c),
    lambda a, b, c: zn.spherical_to_cartesian_bulk(a, b, c),
]


@pytest.mark.parametrize("run", TRIPLES)
@pytest.mark.parametrize("lengths", [(3, 3, 2), (3, 2, 3), (2, 3, 3), (0, 0, 1)])
def test_bulk_routines_refuse_lists_of_different_lengths(run, lengths):
    with pytest.raises(ValueError, match="^LOLA: Coordinate vectors must have the same size$"):
        run(*([1.0] * k for k in lengths))


def mutating_list(change, kind):
    """[10, M, 30, 40, 50] of kind (float or int), M an item whose conversion
    applies change to the list that holds it."""
    class Mutator:
        def __float__(self):
            change(values)
            return 20.0

        def __index__(self):
            change(values)
            return 20

    values = [kind(10), Mutator(), kind(30), kind(40), kind(50)]
    return values


LIST_CHANGES = [
    lambda v: v.clear(),
    lambda v: v.__delitem__(slice(1, None)),
    lambda v: v.__setitem__(slice(None), [v[0], v[0]]),
    lambda v: v.extend(v[:1] * 4),
    lambda v: v.insert(2, v[0]),
    lambda v: v.pop(),
]


@pytest.mark.parametrize("change", LIST_CHANGES)
def test_a_list_changed_by_its_own_items_is_read_as_python_iterates_it(change):
    # Each item is read at its index in the list as it is by then, the way
    # Python's own iteration reads it: never past the end, never an item the
    # list has let go of.
    expected = [float(v) for v in mutating_list(change, float)]
    got = zn.normalize_longitude_bulk(mutating_list(change, float))
    np.testing.assert_array_equal(got, np.mod(np.array(expected) + 180.0, 360.0) - 180.0)
    bins = [v.__index__() for v in mutating_list(change, int)]
    radii = [1.0] * len(bins)
    order = zn.lexsort_by_bin_and_radius(mutating_list(change, int), radii)
    np.testing.assert_array_equal(order, np.lexsort((radii, bins)))

    # A sample whose item empties the list of samples ends the batch there.
    outer = [[1.0, 2.0]]

    class Emptier:
        def __float__(self):
            outer.clear()
            return 3.0

    outer += [[4.0, Emptier()], [5.0, 6.0]]
    totals, spectra = zn.harmogram_trace_batch(outer, [], True, True, False, False, 0.0, [1],
                                               [(1, 1.0, 0.0)])
    assert len(totals) == len(spectra) == 2


@pytest.mark.parametrize("run", TRIPLES)
def test_bulk_routines_accept_empty_lists(run):
    got = run([], [], [])
    assert got == [] or got == ([], [], [])
    assert zn.normalize_longitude_bulk([]) == []


@pytest.mark.parametrize("call", [
    lambda: zn.dot_product_bulk([1.0], [1.0], [1.0], [1.0, 0.0, 0.0]),
    lambda: zn.normalize_vectors_bulk([1.0], [1.0], ["1"]),
    lambda: zn.normalize_vectors_bulk("a", "b", "c"),
    lambda: zn.project_onto_plane_bulk(x=[1.0], y=[1.0], z=[1.0], plane_normal=zn.Vec3(1, 0, 0)),
])
def test_bulk_calls_that_match_no_form(call):
    with pytest.raises(TypeError):
        call()


# --- position-angle bins, per-bin maxima and the lexical sort -------------------


def numpy_bins(pa, target, width):
    """Nearest bin, halves away from zero, of the difference wrapped into
    (-180, 180] (numpy's floored modulo, with -180 counted as +180)."""
    d = np.mod(np.asarray(pa) - target + 180.0, 360.0) - 180.0
    d = np.where(d == -180.0, 180.0, d)
    q = d / width
    return (np.sign(q) * np.floor(np.abs(q) + 0.5)).astype(int)


@pytest.mark.parametrize("target, width", [(90.0, 10.0), (0.0, 1.0), (271.3, 0.25),
                                           (-45.0, 7.5), (450.0, 10.0), (90.0, -10.0)])
def test_bins_about_the_target_against_numpy(target, width):
    pa = RNG.uniform(-720.0, 720.0, 5000)
    got = zn.bin_by_position_angle(pa.tolist(), target, width)
    assert got == numpy_bins(pa, target, width).tolist()


@pytest.mark.parametrize("pa, target, width, bins", [
    ([95, 85, 270, 269, -90], 90.0, 10.0, [1, -1, 18, 18, 18]),
    ([95, 85, 270, 269, -90], 450.0, 10.0, [1, -1, 18, 18, 18]),
    ([95, 85, 270, 269, -90], 90.0, -10.0, [-1, 1, -18, -18, -18]),
    ([95, 85, 270, 1e300], 90.0, math.inf, [0, 0, 0, 0]),
    ([0.0, 25.0, -25.0, 15.0], 0.0, 10.0, [0, 3, -3, 2]),
    # Whole turns far from the target come off exactly.
    ([360.0 * 2.0**40 + 5.0, -360.0 * 2.0**42 - 5.0, 1e17], 0.0, 10.0, [1, -1, -8]),
    # The ends of the 32-bit range.
    ([180.0], 0.0, 180.0 / 2147483647.0, [2147483647]),
    ([-179.0], 0.0, 179.0 / 2147483648.0, [-2147483648]),
    ([], 0.0, 0.0, []),
])
def test_bins_edge_cases(pa, target, width, bins):
    assert zn.bin_by_position_angle(pa_deg=pa, target_pa_deg=target, bin_width_deg=width) == bins


BIN_FINITE = "LOLA: position angles and target must be finite"
BIN_RANGE = "LOLA: bin number must be a number within the 32-bit integer range"


@pytest.mark.parametrize("pa, target, width, message", [
    ([10.0, math.inf], 0.0, 10.0, BIN_FINITE),
    ([10.0, -math.inf], 0.0, 10.0, BIN_FINITE),
    ([10.0], math.inf, 10.0, BIN_FINITE),
    ([10.0, math.nan], 0.0, 10.0, BIN_FINITE),
    ([1.7e308], -1.7e308, 10.0, BIN_FINITE),
    ([10.0], 0.0, math.nan, BIN_RANGE),
    ([0.0], 0.0, 0.0, BIN_RANGE),
    ([10.0], 0.0, 0.0, BIN_RANGE),
    ([10.0], 0.0, 1e-300, BIN_RANGE),
    ([180.0], 0.0, 180.0 / 2147483648.0, BIN_RANGE),
])
def test_bins_without_a_32_bit_number_are_refused(pa, target, width, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        zn.bin_by_position_angle(pa, target, width)


@pytest.fixture(scope="module")
def binned_radii():
    bins = RNG.integers(-40, 40, 3000)
    # Radii on a coarse grid, so that equal largest radii occur in a bin.
    radii = np.round(RNG.uniform(1700.0, 1760.0, 3000), 0)
    return bins, radii


def numpy_max_per_bin(bins, radii):
    idx = np.arange(len(bins))
    order = np.lexsort((idx, -radii, bins))
    first = np.r_[True, bins[order][1:] != bins[order][:-1]]
    return {int(b): (float(radii[i]), int(i)) for b, i in zip(bins[order][first], order[first])}


def as_table(m):
    assert len(m.bins) == len(m.radii_km) == len(m.point_indices)
    assert len(set(m.bins)) == len(m.bins)
    return {b: (r, i) for b, r, i in zip(m.bins, m.radii_km, m.point_indices)}


def test_max_per_bin_against_a_numpy_group_by(binned_radii):
    bins, radii = binned_radii
    got = zn.select_max_radius_per_bin(bins.tolist(), radii.tolist())
    assert as_table(got) == numpy_max_per_bin(bins, radii)


@pytest.mark.parametrize("bins, radii, table", [
    ([3, 3, 3], [1.0, 2.0, 2.0], {3: (2.0, 1)}),
    ([5, -2, 7], [1.0, 2.0, 3.0], {5: (1.0, 0), -2: (2.0, 1), 7: (3.0, 2)}),
    # NaN radii are passed over while the bin holds a number.
    ([1, 1, 1], [math.nan, 2.0, 3.0], {1: (3.0, 2)}),
    ([1, 1, 1], [2.0, math.nan, 1.0], {1: (2.0, 0)}),
    ([1, 1, 1], [math.nan, 2.0, math.nan], {1: (2.0, 1)}),
    ([], [], {}),
])
def test_max_per_bin_edge_cases(bins, radii, table):
    assert as_table(zn.select_max_radius_per_bin(bin_indices=bins, radius_km=radii)) == table


def test_a_bin_of_nan_radii_keeps_its_first_point():
    m = zn.select_max_radius_per_bin([4, 4, 9], [math.nan, math.nan, 1.0])
    table = as_table(m)
    assert table[9] == (1.0, 2)
    assert math.isnan(table[4][0]) and table[4][1] == 0


def test_lexical_sort_against_numpy_lexsort(binned_radii):
    bins, radii = binned_radii
    radii = radii.copy()
    radii[RNG.integers(0, len(radii), 200)] = np.nan
    radii[RNG.integers(0, len(radii), 50)] = -0.0
    radii[RNG.integers(0, len(radii), 50)] = 0.0
    # numpy.lexsort is stable and places NaN last among equal keys.
    expected = np.lexsort((radii, bins)).tolist()
    assert zn.lexsort_by_bin_and_radius(bins.tolist(), radii.tolist()) == expected


@pytest.mark.parametrize("bins, radii, order", [
    ([1, 0, 1, 0], [5.0, 7.0, 2.0, 7.0], [1, 3, 2, 0]),
    ([0, -1], [1.0, 1.0], [1, 0]),
    ([0, 0, 0, 0], [math.nan, 1.0, math.nan, 0.5], [3, 1, 0, 2]),
    ([2147483647, -2147483648], [0.0, 0.0], [1, 0]),
    ([], [], []),
])
def test_lexical_sort_edge_cases(bins, radii, order):
    assert zn.lexsort_by_bin_and_radius(bin_indices=bins, radius_km=radii) == order


@pytest.mark.parametrize("run", [zn.select_max_radius_per_bin, zn.lexsort_by_bin_and_radius])
def test_bin_routines_refuse_arrays_of_different_lengths(run):
    with pytest.raises(ValueError, match="^LOLA: bin_indices and radius_km must have the same size$"):
        run([1, 2, 3], [1.0, 2.0])


@pytest.mark.parametrize("call", [
    lambda: zn.select_max_radius_per_bin([1.0], [1.0]),
    lambda: zn.lexsort_by_bin_and_radius([2**31], [1.0]),
    lambda: zn.lexsort_by_bin_and_radius([-2**31 - 1], [1.0]),
    lambda: zn.select_max_radius_per_bin([1], ["x"]),
    lambda: zn.MaxPerBin(),
])
def test_bin_calls_that_match_no_form(call):
    with pytest.raises(TypeError):
        call()


def test_max_per_bin_fields_are_copies_and_can_be_replaced():
    m = zn.select_max_radius_per_bin([1, 2], [3.0, 4.0])
    m.bins.append(7)
    assert len(m.bins) == 2
    m.bins, m.radii_km, m.point_indices = (-5,), [1], (0, 1, 2)
    assert (m.bins, m.radii_km, m.point_indices) == ([-5], [1.0], [0, 1, 2])
    with pytest.raises(TypeError):
        m.point_indices = [-1]


# --- convex hull and ray crossing -----------------------------------------------


def P(x, y):
    return zn.Point2D(float(x), float(y))


def coords(points):
    return [(p.x, p.y) for p in points]


def scipy_hull(xy):
    """scipy's hull vertices (anticlockwise in 2-D), started at the least
    (x, y), as the monotone chain gives them."""
    v = ConvexHull(xy).vertices
    start = min(range(len(v)), key=lambda i: (xy[v[i], 0], xy[v[i], 1]))
    return [tuple(xy[i]) for i in np.roll(v, -start)]


@pytest.mark.parametrize("n, seed", [(10, 1), (200, 2), (5000, 3)])
def test_hull_against_scipy_convex_hull(n, seed):
    rng = np.random.default_rng(seed)
    xy = rng.normal(0.0, MOON_RADIUS_KM / 2, size=(n, 2))
    assert coords(zn.convex_hull_2d([P(*p) for p in xy])) == scipy_hull(xy)


def test_hull_of_a_limb_with_duplicates_and_points_on_its_edges():
    a = np.radians(np.arange(0.0, 360.0, 1.0))
    ring = np.column_stack([MOON_RADIUS_KM * np.sin(a), MOON_RADIUS_KM * np.cos(a)])
    inner = RNG.uniform(-1000, 1000, size=(300, 2))
    xy = np.vstack([ring, inner, ring[::7]])
    got = coords(zn.convex_hull_2d([P(*p) for p in RNG.permutation(xy)]))
    assert got == scipy_hull(xy)
    # A lattice: only the corners remain, collinear points along edges drop.
    grid = [P(i, j) for i in range(6) for j in range(4)] * 2
    assert coords(zn.convex_hull_2d(grid)) == [(0, 0), (5, 0), (5, 3), (0, 3)]


@pytest.mark.parametrize("points, hull", [
    ([], []),
    ([(3, 4)], [(3, 4)]),
    ([(3, 4), (3, 4)], [(3, 4)]),
    ([(1, 0), (0, 0)], [(0, 0), (1, 0)]),
    ([(0, 0), (1, 0), (1, 1), (0, 1), (0.5, 0.5), (0.5, 0)], [(0, 0), (1, 0), (1, 1), (0, 1)]),
    ([(2, 2), (0, 0), (1, 1)], [(0, 0), (2, 2)]),
    ([(0, 1), (0, 0), (0, 2), (0, 1)], [(0, 0), (0, 2)]),
    ([(1, 1), (1, 1), (2, 5), (1, 1)], [(1, 1), (2, 5)]),
])
def test_hull_edge_cases(points, hull):
    assert coords(zn.convex_hull_2d(points=[P(*p) for p in points])) == hull


def numpy_ray_crossing(hull, pa_deg, fallback):
    """Solve P + u (Q - P) = t (sin pa, cos pa) for each edge with numpy."""
    d = np.array([math.sin(math.radians(pa_deg)), math.cos(math.radians(pa_deg))])
    best = -1.0
    for i in range(len(hull)):
        p, q = np.asarray(hull[i]), np.asarray(hull[(i + 1) % len(hull)])
        a = np.column_stack([d, p - q])
        if abs(np.linalg.det(a)) < 1e-9:
            continue
        t, u = np.linalg.solve(a, p)
        if t >= 0 and 0 <= u <= 1:
            best = max(best, t)
    return best if best >= 0 else fallback


@pytest.mark.parametrize("shift", [(0.0, 0.0), (300.0, -150.0), (4000.0, 0.0)])
def test_ray_crossings_against_numpy(shift):
    rng = np.random.default_rng(7)
    xy = rng.normal(0.0, MOON_RADIUS_KM / 2, size=(400, 2)) + shift
    hull = coords(zn.convex_hull_2d([P(*p) for p in xy]))
    poly = [P(*p) for p in hull]
    for pa in np.concatenate([rng.uniform(0.0, 360.0, 60), [0.0, 90.0, 180.0, 270.0]]):
        got = zn.ray_hull_intersection(poly, float(pa), -1.0)
        expected = numpy_ray_crossing(hull, pa, -1.0)
        assert got == pytest.approx(expected, rel=1e-9)


SQUARE = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
AWAY = [(2, -1), (4, -1), (4, 1), (2, 1)]


@pytest.mark.parametrize("hull, pa, fallback, expected", [
    (SQUARE, 0.0, 9.0, 1.0),
    (SQUARE, 90.0, 9.0, 1.0),
    (SQUARE, 45.0, 9.0, math.sqrt(2.0)),
    (SQUARE[::-1], 225.0, 9.0, math.sqrt(2.0)),
    (AWAY, 90.0, 9.0, 4.0),
    (AWAY, 270.0, 9.0, 9.0),
    ([], 0.0, 7.5, 7.5),
    ([(1, 1)], 45.0, -3.0, -3.0),
    # A polygon through the origin: the crossing at t = 0 counts.
    ([(0, 0), (1, 0), (1, 1)], 180.0, 9.0, 0.0),
    (SQUARE, math.nan, 9.0, 9.0),
])
def test_ray_crossing_edge_cases(hull, pa, fallback, expected):
    got = zn.ray_hull_intersection(hull=[P(*p) for p in hull], position_angle_deg=pa,
                                   fallback_radius_km=fallback)
    assert got == pytest.approx(expected, rel=1e-15, abs=1e-15)


@pytest.mark.parametrize("bad", [(math.nan, 0.0), (0.0, math.inf), (-math.inf, 1.0)])
def test_hull_routines_refuse_non_finite_coordinates(bad):
    pts = [P(0, 0), P(1, 0), P(*bad), P(0, 1)]
    with pytest.raises(ValueError, match="^convex_hull_2d: point coordinates must be finite$"):
        zn.convex_hull_2d(pts)
    with pytest.raises(ValueError, match="^ray_hull_intersection: hull coordinates must be finite$"):
        zn.ray_hull_intersection(pts, 45.0, 1.0)
    # A single point too, although it is handed back unsorted.
    with pytest.raises(ValueError):
        zn.convex_hull_2d([P(*bad)])


def test_point2d_takes_its_coordinates_by_position_only():
    p = zn.Point2D(1, 2.5)
    assert (p.x, p.y) == (1.0, 2.5)
    p.x = 3
    assert p.x == 3.0
    with pytest.raises(TypeError):
        zn.Point2D(x=1.0, y=2.0)
    with pytest.raises(TypeError):
        zn.convex_hull_2d([(0.0, 0.0), (1.0, 1.0)])
    hull = zn.convex_hull_2d([p])
    hull[0].x = 99.0
    assert p.x == 3.0
