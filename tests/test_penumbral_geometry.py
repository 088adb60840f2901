"""Penumbral shadow geometry on the WGS-84 ellipsoid: the lawful azimuth
interval of a cone, the envelope candidates of a moving cone and the
clearance scanner.

The references are written here from first principles in numpy: the
generator lines of a cone, their intersection with the ellipsoid solved in
coordinates scaled to the unit sphere (the discriminant as |D'|^2 - |P' x D'|^2,
free of the cancellation of two large products), clearances from the
distance of a point to the axis by a cross product, and geodetic latitudes and
longitudes from ERFA's gc2gd. The real configuration is the penumbra of the
total solar eclipse of 2024 April 8, from the DE421 Sun and Moon rotated into
the terrestrial frame by ERFA's c2t06a (geometric positions, UT1 taken as UTC,
no polar motion: the rows only have to be a real cone, not the published
circumstances).
"""
import math
import threading

import erfa
import numpy as np
import pytest

from native_programs import run_native

TWO_PI = 6.283185307179586
DEG = 0.017453292519943295

_WGS84_A_M, _WGS84_F = erfa.eform(1)
A_KM = _WGS84_A_M / 1000.0
B_KM = A_KM * (1.0 - _WGS84_F)
SCALE = np.array([A_KM, A_KM, B_KM])

R_SUN_KM = 696000.0
R_MOON_KM = 1737.4
TT_MINUS_UTC_DAYS = 69.184 / 86400.0
ECLIPSE_UTC = (2024, 4, 8, 18, 17, 0.0)   # near greatest eclipse


# --- the real configuration -------------------------------------------------

def jd_tdb_at(minutes_from_greatest):
    d1, d2 = erfa.dtf2d("UTC", *ECLIPSE_UTC)
    return d1 + d2 + TT_MINUS_UTC_DAYS + minutes_from_greatest / 1440.0


def geocentric_itrf_km(de421, body, jd_tdb):
    body_state = np.array(de421[body].evaluate(jd_tdb)[:3])
    earth_state = np.array(de421["earth"].evaluate(jd_tdb)[:3])
    jd_ut = jd_tdb - TT_MINUS_UTC_DAYS
    rc2t = erfa.c2t06a(2400000.5, jd_tdb - 2400000.5, 2400000.5, jd_ut - 2400000.5, 0.0, 0.0)
    return rc2t @ (body_state - earth_state)


def penumbral_cone_rows(de421, jd_tdb, plane="moon"):
    """(8-value row, 15-value basis row) of the penumbral cone at jd_tdb.

    The cone touches the Sun and the Moon externally-internally: its half
    angle f has sin f = (R_sun + R_moon) / |Moon - Sun| and its radius grows
    by tan f per km away from the Sun; at the Moon's centre it is
    R_moon / cos f. plane="moon" takes the Moon's centre as the plane point,
    plane="fundamental" the foot of the axis on the plane through the
    Earth's centre perpendicular to it (the Besselian fundamental plane). The
    axis projection is the Moon's centre in both."""
    sun = geocentric_itrf_km(de421, "sun", jd_tdb)
    moon = geocentric_itrf_km(de421, "moon", jd_tdb)
    d = moon - sun
    axis = d / np.linalg.norm(d)
    sin_f = (R_SUN_KM + R_MOON_KM) / np.linalg.norm(d)
    cos_f = math.sqrt(1.0 - sin_f * sin_f)
    slope = sin_f / cos_f
    offset = R_MOON_KM / cos_f
    point, projection = moon, 0.0
    if plane == "fundamental":
        s = -float(moon @ axis)
        point, offset, projection = moon + s * axis, offset + slope * s, -s
    u = np.cross(axis, [0.0, 0.0, 1.0])
    u /= np.linalg.norm(u)
    v = np.cross(axis, u)
    row = [*map(float, point), *map(float, axis), float(offset), float(slope)]
    return row, row + [float(projection), *map(float, u), *map(float, v)]


def moving_cone(de421, minutes, plane="moon", step_s=60.0):
    """(basis row, before row, after row) around the given minute."""
    jd = jd_tdb_at(minutes)
    _, basis = penumbral_cone_rows(de421, jd, plane)
    before, _ = penumbral_cone_rows(de421, jd - step_s / 86400.0, plane)
    after, _ = penumbral_cone_rows(de421, jd + step_s / 86400.0, plane)
    return basis, before, after


# --- first-principles references ------------------------------------------

def generator_lines(basis, phi):
    b = np.asarray(basis, dtype=float)
    phi = np.atleast_1d(np.asarray(phi, dtype=float))
    r = np.outer(np.cos(phi), b[9:12]) + np.outer(np.sin(phi), b[12:15])
    return b[:3] + b[6] * r, b[3:6] + b[7] * r


def intersections(basis, phi):
    """(P, D, t_near, t_far, half chord^2 in km^2) of each generator."""
    P, D = generator_lines(basis, phi)
    p, d = P / SCALE, D / SCALE
    dd = np.einsum("ij,ij->i", d, d)
    numerator = dd - np.einsum("ij,ij->i", np.cross(p, d), np.cross(p, d))
    centre = -np.einsum("ij,ij->i", p, d) / dd
    root = np.sqrt(np.maximum(numerator, 0.0)) / dd
    half_chord_sq = np.einsum("ij,ij->i", D, D) * numerator / dd**2
    return P, D, centre - root, centre + root, half_chord_sq


def half_chord_sq(basis, phi):
    return intersections(basis, phi)[4]


def nearest_earth_points(basis, phi):
    P, D, t1, t2, _ = intersections(basis, phi)
    c = basis[8]
    t = np.where(t1 >= c, t1, t2)
    return P + t[:, None] * D


def clearance_km(row, X):
    row = np.asarray(row, dtype=float)
    d = np.atleast_2d(X) - row[:3]
    axis = row[3:6]
    distance = np.linalg.norm(np.cross(d, axis), axis=1)
    return row[6] + row[7] * (d @ axis) - distance


def envelope_objective(basis, before, after, phi):
    X = nearest_earth_points(basis, phi)
    return clearance_km(after, X) - clearance_km(before, X)


def bisect_roots(f, a, b, iterations=60):
    """Vectorised bisection of f on the brackets [a, b]."""
    a, b = np.array(a, dtype=float), np.array(b, dtype=float)
    fa = f(a) if a.size else a
    for _ in range(iterations):
        if not a.size:
            break
        m = 0.5 * (a + b)
        fm = f(m)
        left = np.sign(fa) * np.sign(fm) <= 0
        b = np.where(left, m, b)
        a = np.where(left, a, m)
        fa = np.where(left, fa, fm)
    return 0.5 * (a + b)


def sign_change_roots(f, lo, hi, n):
    phi = np.linspace(lo, hi, n + 1)
    values = f(phi)
    i = np.nonzero(np.sign(values[:-1]) * np.sign(values[1:]) < 0)[0]
    return bisect_roots(f, phi[i], phi[i + 1])


def reference_lawful_arc(basis, n=36000):
    """(start, end, full) of the cutting generators around the longest chord,
    from dense samples of the half chord and bisection of its sign changes."""
    phi = np.arange(n) * (TWO_PI / n)
    hc = half_chord_sq(basis, phi)
    if hc.min() >= 0.0:
        return None, None, True
    top = int(np.argmax(hc))
    f = lambda x: half_chord_sq(basis, x)  # noqa: E731
    below = top
    while hc[below % n] > 0.0:
        below -= 1
    above = top
    while hc[above % n] > 0.0:
        above += 1
    step = TWO_PI / n
    start = bisect_roots(f, [below * step], [(below + 1) * step])[0]
    end = bisect_roots(f, [(above - 1) * step], [above * step])[0]
    return start, end, False


def reference_envelope_roots(basis, before, after, n=20000):
    start, end, full = reference_lawful_arc(basis)
    if full:
        start, end = 0.0, TWO_PI
    f = lambda x: envelope_objective(basis, before, after, x)  # noqa: E731
    return np.sort(np.mod(sign_change_roots(f, start, end, n), TWO_PI))


def ellipsoid_height_km(X):
    """Height above the ellipsoid to first order: (F - 1) / |grad F|."""
    X = np.atleast_2d(X)
    F = (X[:, 0] ** 2 + X[:, 1] ** 2) / A_KM**2 + X[:, 2] ** 2 / B_KM**2
    grad = 2.0 * X / SCALE**2
    return (F - 1.0) / np.linalg.norm(grad, axis=1)


def distance_to_line_km(X, P, D):
    return np.linalg.norm(np.cross(X - P, D), axis=1) / np.linalg.norm(D, axis=1)


# --- synthetic cylinders ----------------------------------------------------
#
# A cylinder (slope 0) of radius R around an axis along -x through (0, y0, 0),
# basis u = +y, v = +z, the axis projection far behind the Earth. Its
# generator at azimuth phi lies at R r(phi) from the axis, so against a second
# cylinder of the same axis direction, shifted by -delta r(phi_w) and with
# offset R + dR, the envelope objective is exactly
#     f(phi) = (R + dR) - sqrt(R^2 + 2 R delta cos(phi - phi_w) + delta^2),
# smallest at phi_w, with roots at phi_w +- psi where
#     dR = sqrt(R^2 + 2 R delta cos psi + delta^2) - R.

CYL_R = 3000.0
CYL_DELTA = 1000.0
CYL_PROJECTION = -384400.0


def cylinder(y0=0.0, radius=CYL_R, projection=CYL_PROJECTION):
    row = [0.0, y0, 0.0, -1.0, 0.0, 0.0, radius, 0.0]
    return row, row + [projection, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]


def shifted_cylinder(row, phi_w, psi=None, d_radius=None):
    if d_radius is None:
        d_radius = math.sqrt(CYL_R**2 + 2 * CYL_R * CYL_DELTA * math.cos(psi) + CYL_DELTA**2) - CYL_R
    r = np.array([0.0, math.cos(phi_w), math.sin(phi_w)])
    point = np.array(row[:3]) - CYL_DELTA * r
    return [*map(float, point), *row[3:6], row[6] + d_radius, 0.0]


@pytest.fixture(scope="module")
def real_cones(de421):
    """Moving cones at minutes from greatest eclipse, both descriptions."""
    return {(minutes, plane): moving_cone(de421, minutes, plane)
            for minutes in (-100, -40, 0, 60, 100) for plane in ("moon", "fundamental")}


# --- rows and their validation ------------------------------------------------

def valid_basis():
    return cylinder()[1]


def with_values(row, **changes):
    row = list(row)
    for index, value in changes.items():
        row[int(index[1:])] = value
    return row


NAN = math.nan
INF = math.inf

BASIS_ROW_DEFECTS = [
    ({"i0": NAN}, "penumbral shadow plane point must be finite"),
    ({"i2": INF}, "penumbral shadow plane point must be finite"),
    # The plane point is reported before any later defect of the same row.
    ({"i1": NAN, "i4": NAN, "i6": INF, "i9": 2.0}, "penumbral shadow plane point must be finite"),
    ({"i5": -INF}, "penumbral shadow axis must be finite"),
    ({"i3": -math.sqrt(1.0 + 2e-12)}, "penumbral shadow axis must be unit length"),
    ({"i3": 2.0}, "penumbral shadow axis must be unit length"),
    ({"i6": NAN}, "penumbral shadow cone terms must be finite"),
    ({"i7": INF}, "penumbral shadow cone terms must be finite"),
    ({"i8": NAN}, "penumbral shadow axis projection must be finite"),
    ({"i10": NAN}, "penumbral shadow basis must be finite"),
    ({"i10": 1.1}, "penumbral shadow basis must be unit length"),
    ({"i9": math.sin(1e-6), "i10": math.cos(1e-6)}, "penumbral shadow basis must be axis-orthogonal"),
    ({"i14": INF}, "penumbral shadow basis must be finite"),
    ({"i14": 0.9}, "penumbral shadow basis must be unit length"),
    ({"i12": math.sin(1e-6), "i14": math.cos(1e-6)}, "penumbral shadow basis must be axis-orthogonal"),
    # v is unit length and axis-orthogonal but leans towards u.
    ({"i13": math.sin(1e-6), "i14": math.cos(1e-6)}, "penumbral shadow basis must be orthogonal"),
]


@pytest.mark.parametrize("changes, text", BASIS_ROW_DEFECTS)
def test_a_defective_basis_row_is_refused_with_its_first_defect(zn, changes, text):
    row = with_values(valid_basis(), **changes)
    with pytest.raises(ValueError) as interval:
        zn.penumbral_lawful_azimuth_interval(row)
    assert str(interval.value) == text
    before, _ = cylinder()
    with pytest.raises(ValueError) as envelope:
        zn.penumbral_envelope_candidates(row, before, before)
    assert str(envelope.value) == text


def test_unit_length_and_orthogonality_tolerances_are_1e_12(zn):
    # Squared norm 1 + 0.5e-12 passes, and a dot product of 0.9e-12.
    axis = -math.sqrt(1.0 + 0.5e-12)
    row = with_values(valid_basis(), i3=axis, i10=math.sqrt(1.0 - 0.81e-24), i11=0.9e-12)
    start, end, full = zn.penumbral_lawful_azimuth_interval(row)
    assert full == 1.0 and end > start


@pytest.mark.parametrize("which", ["before", "after"])
def test_a_defective_neighbour_row_fails_with_value_error_after_the_basis_row(zn, which):
    before, basis = cylinder()
    bad = with_values(before, i4=1.0)   # axis of squared length 2
    rows = {"before_shadow_row": before, "after_shadow_row": before}
    rows[f"{which}_shadow_row"] = bad
    with pytest.raises(ValueError, match="^penumbral shadow axis must be unit length$"):
        zn.penumbral_envelope_candidates(basis, **rows)
    # A basis defect is reported first.
    with pytest.raises(ValueError, match="^penumbral shadow axis projection must be finite$"):
        zn.penumbral_envelope_candidates(with_values(basis, i8=NAN), **rows)


@pytest.mark.parametrize(
    "call",
    [
        lambda zn, b, r: zn.penumbral_lawful_azimuth_interval(b[:14]),
        lambda zn, b, r: zn.penumbral_lawful_azimuth_interval(b + [0.0]),
        lambda zn, b, r: zn.penumbral_envelope_candidates(r, r, r),
        lambda zn, b, r: zn.penumbral_envelope_candidates(b, r[:7], r),
        lambda zn, b, r: zn.penumbral_envelope_candidates(b, r, r + [0.0]),
        lambda zn, b, r: zn.penumbral_envelope_candidates(b, r),
        lambda zn, b, r: zn.PenumbralClearanceScanner([0.0, 1.0, 2.0], [r, r, r[:7]]),
        lambda zn, b, r: zn.PenumbralClearanceScanner([0.0, 1.0, 2.0], [r, r, r]).scan(
            [0.0, 0.0], 1.0, r),
        lambda zn, b, r: zn.PenumbralClearanceScanner([0.0, 1.0, 2.0], [r, r, r]).scan(
            [0.0, 0.0, 0.0], 1.0, r + [1.0]),
    ],
)
def test_rows_of_another_length_match_no_form(zn, call):
    row, basis = cylinder()
    with pytest.raises(TypeError, match="incompatible"):
        call(zn, basis, row)


def test_result_classes_have_no_constructor_and_read_only_fields(zn):
    for cls in (zn.PenumbralClearanceScan, zn.PenumbralEnvelopeCandidate):
        with pytest.raises(TypeError, match="No constructor defined!$"):
            cls()
    row, basis = cylinder()
    after = shifted_cylinder(row, 1.0, psi=0.5)
    candidate = zn.penumbral_envelope_candidates(basis, row, after)[0]
    first = candidate.xyz_itrf_km
    assert isinstance(first, list) and len(first) == 3 and all(isinstance(x, float) for x in first)
    first[0] = 0.0
    assert candidate.xyz_itrf_km != first          # a new list on each read
    for name in ("azimuth_rad", "xyz_itrf_km", "latitude_deg", "longitude_deg",
                 "signed_half_chord_sq_km2"):
        with pytest.raises(AttributeError):
            setattr(candidate, name, 0.0)
    scan = zn.PenumbralClearanceScanner([0.0, 1.0, 2.0], [row] * 3).scan([0.0, 0.0, 0.0], 1.0, row)
    for name in ("sampled_maximum", "local_maximum_brackets"):
        with pytest.raises(AttributeError):
            setattr(scan, name, 0.0)


# --- lawful azimuth interval --------------------------------------------------

def test_a_cone_whose_every_generator_cuts_the_earth_gives_the_full_circle(zn, real_cones):
    basis, _, _ = real_cones[(0, "moon")]
    start, end, full = zn.penumbral_lawful_azimuth_interval(basis)
    assert full == 1.0
    assert 0.0 <= start < TWO_PI and end == start + TWO_PI
    assert reference_lawful_arc(basis)[2]
    # start is the longest chord: no dense sample beats it by more than the
    # flatness of a maximum allows (the golden section stops at about
    # sqrt(rounding / curvature)).
    dense = half_chord_sq(basis, np.linspace(0.0, TWO_PI, 72001))
    assert half_chord_sq(basis, start)[0] >= dense.max() * (1.0 - 1e-12)


@pytest.mark.parametrize("minutes", [-100, -40, 60, 100])
@pytest.mark.parametrize("plane", ["moon", "fundamental"])
def test_a_partial_arc_ends_on_the_limb_either_side_of_the_longest_chord(zn, real_cones, minutes, plane):
    basis, _, _ = real_cones[(minutes, plane)]
    start, end, full = zn.penumbral_lawful_azimuth_interval(basis)
    assert full == 0.0
    ref_start, ref_end, ref_full = reference_lawful_arc(basis)
    assert not ref_full
    # The longest chord lies inside.
    dense = np.linspace(0.0, TWO_PI, 36001)
    peak = dense[np.argmax(half_chord_sq(basis, dense))]
    peak = start + (peak - start) % TWO_PI
    assert start < peak < end
    # The same limb azimuths as the reference, modulo 2 pi.
    for got, want in ((start, ref_start), (end, ref_end)):
        assert abs(math.remainder(got - want, TWO_PI)) < 1e-11
    # The ends have a half chord of zero: within 1e-6 km^2 (the floor of an
    # Earth point) when the plane point is near the Earth; within the disc's
    # rounding when it is the Moon's centre.
    tolerance = 1e-6 if plane == "fundamental" else 5e-4
    assert np.all(np.abs(half_chord_sq(basis, [start, end])) < tolerance)
    # Generators just inside cut the Earth, just outside miss it.
    assert np.all(half_chord_sq(basis, [start + 1e-6, end - 1e-6]) > 0.0)
    assert np.all(half_chord_sq(basis, [start - 1e-6, end + 1e-6]) < 0.0)


def grazing_cylinder(clearance_km):
    """A cylinder whose generator nearest the centre passes clearance_km
    inside the equator (negative: outside it)."""
    return cylinder(y0=A_KM - clearance_km + CYL_R)


def test_a_cone_that_grazes_the_limb_has_a_narrow_arc_around_its_tangent(zn):
    _, basis = grazing_cylinder(1e-3)
    start, end, full = zn.penumbral_lawful_azimuth_interval(basis)
    assert full == 0.0
    # The grazing generator is at azimuth pi; the limb where
    # (y0 + R cos phi)^2 / a^2 + (R sin phi)^2 / b^2 = 1.
    f = lambda x: half_chord_sq(basis, x)  # noqa: E731
    ref_start = bisect_roots(f, [math.pi - 0.01], [math.pi])[0]
    ref_end = bisect_roots(f, [math.pi], [math.pi + 0.01])[0]
    assert start < math.pi < end
    assert end - start < 2e-3
    assert abs(start - ref_start) < 1e-11 and abs(end - ref_end) < 1e-11


@pytest.mark.parametrize(
    "basis",
    [
        grazing_cylinder(-1e-3)[1],                                 # just misses
        cylinder(y0=20000.0)[1],                                    # far off
    ],
    ids=["just misses by a metre", "far off"],
)
def test_a_cone_whose_generators_all_miss_raises_arithmetic_error(zn, basis):
    with pytest.raises(ArithmeticError) as info:
        zn.penumbral_lawful_azimuth_interval(basis)
    assert str(info.value) == "penumbral cone has no strict WGS-84 intersection"
    assert not isinstance(info.value, (ValueError, RuntimeError))
    row = basis[:8]
    with pytest.raises(ArithmeticError, match="^penumbral cone has no strict WGS-84 intersection$"):
        zn.penumbral_envelope_candidates(basis, row, row)


def test_a_lower_limb_across_azimuth_zero_is_returned_below_zero(zn):
    # Turn the basis of a partial cylinder by theta = pi - 0.3: its longest
    # chord, at pi, then sits at 0.3 rad, and the start lies across 0.
    _, basis = cylinder(y0=5000.0)
    theta = math.pi - 0.3
    u, v = np.array(basis[9:12]), np.array(basis[12:15])
    turned = basis[:9] + [*map(float, u * math.cos(theta) + v * math.sin(theta)),
                          *map(float, -u * math.sin(theta) + v * math.cos(theta))]
    start, end, full = zn.penumbral_lawful_azimuth_interval(turned)
    ref_start, ref_end, _ = reference_lawful_arc(turned)
    assert full == 0.0 and start < 0.0 < 0.3 < end
    assert abs(math.remainder(start - ref_start, TWO_PI)) < 1e-11
    assert abs(math.remainder(end - ref_end, TWO_PI)) < 1e-11
    # Envelope roots at turned azimuths -0.5 and -0.3 (theta - 0.5 and
    # theta - 0.3 in the original basis) come back reduced to [0, 2 pi).
    row = turned[:8]
    after = shifted_cylinder(row, theta - 0.4, psi=0.1)
    got = [c.azimuth_rad for c in zn.penumbral_envelope_candidates(turned, row, after)]
    np.testing.assert_allclose(got, [TWO_PI - 0.5, TWO_PI - 0.3], rtol=0, atol=1e-9)


def test_equal_longest_chords_seed_the_search_at_the_lower_azimuth(zn):
    # A cylinder centred on the polar axis: the chords at azimuths 0 and pi
    # are equal, and the search starts from azimuth 0.
    start, end, full = zn.penumbral_lawful_azimuth_interval(cylinder()[1])
    assert full == 1.0
    assert min(start, TWO_PI - start) < 1e-6


# --- envelope candidates ------------------------------------------------------

@pytest.mark.parametrize("minutes", [-100, -40, 0, 60, 100])
@pytest.mark.parametrize("plane", ["moon", "fundamental"])
def test_envelope_candidates_of_the_2024_penumbra(zn, real_cones, minutes, plane):
    basis, before, after = real_cones[(minutes, plane)]
    candidates = zn.penumbral_envelope_candidates(basis, before, after)
    azimuths = np.array([c.azimuth_rad for c in candidates])
    reference = reference_envelope_roots(basis, before, after)
    assert len(candidates) == len(reference)
    np.testing.assert_allclose(azimuths, reference, rtol=0, atol=1e-9)
    if not candidates:
        return
    assert np.all(np.diff(azimuths) > 0) and np.all((0.0 <= azimuths) & (azimuths < TWO_PI))
    X = np.array([c.xyz_itrf_km for c in candidates])
    P, D, t1, t2, hc = intersections(basis, azimuths)
    # On the ellipsoid, on its generator, and the nearest point beyond the
    # Moon.
    assert np.all(np.abs(ellipsoid_height_km(X)) < 1e-8)
    assert np.all(distance_to_line_km(X, P, D) < 1e-8)
    np.testing.assert_allclose(X, P + t1[:, None] * D, rtol=0, atol=1e-6)
    # Geodetic latitude and longitude as ERFA has them.
    elong, phi, height = erfa.gc2gd(1, X * 1000.0)
    np.testing.assert_allclose([c.latitude_deg for c in candidates], np.degrees(phi), rtol=0, atol=1e-9)
    lon = np.array([c.longitude_deg for c in candidates])
    assert np.all((-180.0 <= lon) & (lon < 180.0))
    np.testing.assert_allclose(np.remainder(lon - np.degrees(elong) + 180.0, 360.0) - 180.0, 0.0,
                               atol=1e-9)
    assert np.all(np.abs(height) < 1e-5)   # metres
    # The signed squared half chord as the direct quadratic gives it.
    np.testing.assert_allclose([c.signed_half_chord_sq_km2 for c in candidates], hc, rtol=1e-9, atol=1e-3)
    # The envelope condition: the same clearance after as before.
    assert np.all(np.abs(clearance_km(after, X) - clearance_km(before, X)) < 1e-8)


@pytest.mark.parametrize("minutes", [-100, -40, 0, 60, 100])
def test_the_same_cone_from_either_plane_point_gives_the_same_candidates(zn, real_cones, minutes):
    moon = zn.penumbral_envelope_candidates(*real_cones[(minutes, "moon")])
    fundamental = zn.penumbral_envelope_candidates(*real_cones[(minutes, "fundamental")])
    assert len(moon) == len(fundamental)
    for a, b in zip(moon, fundamental):
        assert abs(a.azimuth_rad - b.azimuth_rad) < 1e-9
        np.testing.assert_allclose(a.xyz_itrf_km, b.xyz_itrf_km, rtol=0, atol=1e-5)


def test_every_real_partial_arc_gives_its_candidates(zn, de421):
    # Every 10 minutes from first to last contact. For the Moon-centred
    # description the limb's rounding exceeds the Earth-point floor; its
    # candidates must still come, and agree with the other description's.
    partial = 0
    for minutes in range(-150, 151, 10):
        found = {}
        for plane in ("moon", "fundamental"):
            basis, before, after = moving_cone(de421, minutes, plane)
            full = zn.penumbral_lawful_azimuth_interval(basis)[2]
            found[plane] = [c.azimuth_rad for c in zn.penumbral_envelope_candidates(basis, before, after)]
        partial += full == 0.0
        np.testing.assert_allclose(found["moon"], found["fundamental"], rtol=0, atol=1e-9)
    assert partial >= 20


def sample_azimuth(zn, basis, j):
    start, end, _ = zn.penumbral_lawful_azimuth_interval(basis)
    w = end - start
    h = w / max(1, math.ceil(w / DEG))
    return j * h + start


# (name, y0, where the objective is smallest and the half distance between
# its roots, or dR directly, as a function of the domain; expected roots).
def envelope_edge_cases():
    def pair(where, psi):
        return lambda zn, basis: (where(zn, basis), psi, None)

    def full(zn, basis):
        return zn.penumbral_lawful_azimuth_interval(basis)

    return [
        ("a pair hidden in one sampling interval", 100.0,
         pair(lambda zn, b: sample_azimuth(zn, b, 10) + 0.5 * DEG, 0.2 * DEG), 2),
        ("roots either side of the full circle's ends", 100.0,
         pair(lambda zn, b: full(zn, b)[0], 1e-5), 2),
        ("a root on a sample azimuth", 100.0,
         pair(lambda zn, b: sample_azimuth(zn, b, 5) + 0.3, 0.3), 2),
        ("roots 1e-6 apart merge into the lower", 100.0,
         pair(lambda zn, b: sample_azimuth(zn, b, 100) + 0.5 * DEG, 5e-7), 1),
        ("roots 1e-5 apart both survive", 100.0,
         pair(lambda zn, b: sample_azimuth(zn, b, 100) + 0.5 * DEG, 5e-6), 2),
        ("roots at 5e-7 and 2 pi - 5e-7 merge", 100.0, pair(lambda zn, b: 0.0, 5e-7), 1),
        ("a root within 1e-6 of a partial arc's start", 5000.0,
         pair(lambda zn, b: full(zn, b)[0] + 5e-7 + 0.05, 0.05), 2),
        ("a root within 1e-6 of a partial arc's end", 5000.0,
         pair(lambda zn, b: full(zn, b)[1] - 5e-7 - 0.05, 0.05), 2),
        ("no sign change and never near zero", 100.0,
         lambda zn, b: (1.0, None, CYL_DELTA + 1.0), 0),
    ]


@pytest.mark.parametrize("name, y0, shape, count", envelope_edge_cases(),
                         ids=[c[0] for c in envelope_edge_cases()])
def test_envelope_edge_cases(zn, name, y0, shape, count):
    row, basis = cylinder(y0=y0)
    phi_w, psi, d_radius = shape(zn, basis)
    after = shifted_cylinder(row, phi_w, psi=psi, d_radius=d_radius)
    candidates = zn.penumbral_envelope_candidates(basis, row, after)
    got = [c.azimuth_rad for c in candidates]
    assert len(got) == count
    if count == 0:
        return
    expected = sorted({(phi_w - psi) % TWO_PI, (phi_w + psi) % TWO_PI})
    if count == 1:
        # Merged: the lower one survives; across azimuth 0 the one near 0.
        expected = [min(expected)]
    # Roots 1e-6 apart have a slope of only 4e-4 km/rad: the rounding of the
    # clearances (1e-12 km) moves them by a few 1e-9 rad.
    tolerance = 1e-8 if psi is not None and psi < 1e-6 else 1e-9
    np.testing.assert_allclose(got, expected, rtol=0, atol=tolerance)
    # Cross-check with the first-principles objective at the Earth points.
    X = np.array([c.xyz_itrf_km for c in candidates])
    assert np.all(np.abs(clearance_km(after, X) - clearance_km(row, X)) < 1e-9)


@pytest.mark.parametrize(
    "make_after",
    [
        lambda row, basis: list(row),
        # The same cone from a plane point 5000 km further along its axis.
        lambda row, basis: [*(np.array(row[:3]) + 5000.0 * np.array(row[3:6])), *row[3:6],
                            row[6] + row[7] * 5000.0, row[7]],
    ],
    ids=["identical rows", "the same cone from another plane point"],
)
@pytest.mark.parametrize("minutes", [-100, 0])
def test_a_flat_objective_at_zero_is_refused_at_once(zn, de421, make_after, minutes):
    # The two shadows coincide on the Earth: every azimuth is a root within
    # rounding, and no list of candidates describes that.
    basis, before, _ = moving_cone(de421, minutes, "moon")
    after = [float(x) for x in make_after(before, basis)]
    with pytest.raises(ValueError, match="^penumbral envelope objective is flat over the cone arc"):
        zn.penumbral_envelope_candidates(basis, before, after)


# A cone along -x from 384400 km with the Moon's radius and the penumbra's
# slope, and the same cone 5 km wider: the clearance after minus before is
# 5 km at every Earth point.
WIDENED_BASIS = [384400.0, 0.0, 0.0, -1.0, 0.0, 0.0, 1737.4, 0.00466, 0.0,
                 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]


def widened(basis, before, d_km):
    return basis, before, with_values(before, i6=before[6] + d_km)


@pytest.mark.parametrize(
    "cone",
    [
        lambda de421: widened(WIDENED_BASIS, WIDENED_BASIS[:8], 5.0),
        lambda de421: widened(WIDENED_BASIS, with_values(WIDENED_BASIS[:8], i6=1742.4), -5.0),
        lambda de421: widened(*moving_cone(de421, -100, "moon")[:2], 1.0),
        lambda de421: widened(*moving_cone(de421, 0, "moon")[:2], -1.0),
    ],
    ids=["5 km wider", "5 km narrower", "2024 partial arc 1 km wider", "2024 cone 1 km narrower"],
)
def test_a_flat_objective_clear_of_zero_has_no_candidates(zn, de421, cone):
    basis, before, after = cone(de421)
    # First principles: the objective at the nearest Earth points of the
    # cutting generators is the same non-zero value everywhere.
    start, end, full = reference_lawful_arc(basis)
    phi = np.linspace(0.0, TWO_PI, 721) if full else np.linspace(start, end, 721)[1:-1]
    values = envelope_objective(basis, before, after, phi)
    assert np.ptp(values) < 1e-6 and np.min(np.abs(values)) > 0.9
    # No root, answered at once: subdividing a flat objective to the minimum
    # width would run past the search's evaluation budget.
    assert zn.penumbral_envelope_candidates(basis, before, after) == []


def test_an_axis_projection_inside_the_earth_raises_arithmetic_error(zn):
    row, basis = cylinder(y0=100.0, projection=5000.0)
    after = shifted_cylinder(row, 1.0, psi=0.5)
    with pytest.raises(ArithmeticError) as info:
        zn.penumbral_envelope_candidates(basis, row, after)
    assert str(info.value) == "penumbral generator has no physical Earth intersection beyond the Moon"


def test_calls_on_several_threads_give_the_same_candidates(zn, real_cones):
    cones = [real_cones[(m, "moon")] for m in (-100, -40, 0, 60, 100)]
    serial = [[c.azimuth_rad for c in zn.penumbral_envelope_candidates(*cone)] for cone in cones]
    results = [None] * len(cones)

    def work(i):
        for _ in range(5):
            results[i] = [c.azimuth_rad for c in zn.penumbral_envelope_candidates(*cones[i])]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(cones))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == serial


# --- the evaluation budget and the rounding of the limb (native probes) ----

def probe_lines(cones):
    return "\n".join(" ".join(repr(float(x)) for x in basis + before + after)
                     for basis, before, after in cones) + "\n"


def test_earth_points_of_single_generators():
    # Floors, modes, the lunar-radius margin, the longitude seams and the
    # azimuth reduction, on lines whose intersections are known exactly.
    out = run_native("penumbral_probe", "selftest")
    assert out.returncode == 0 and out.stdout.strip() == "ok", out.stdout


def test_real_cones_need_a_small_part_of_the_evaluation_budget(de421):
    cones = [moving_cone(de421, m, plane, step) for m in range(-150, 151, 25)
             for plane in ("moon", "fundamental") for step in (1.0, 60.0, 600.0)]
    out = run_native("penumbral_probe", "evaluations", stdin=probe_lines(cones))
    assert out.returncode == 0, out.stderr
    needed = [int(line.split()[0]) for line in out.stdout.split("\n") if line]
    assert len(needed) == len(cones)
    # 200000 evaluations are allowed; a real cone needs about a thousand.
    assert max(needed) < 200000 // 50


def test_a_search_that_runs_past_its_budget_stops_with_an_error(de421):
    cone = moving_cone(de421, 0, "moon")
    out = run_native("penumbral_probe", "budget", "500", stdin=probe_lines([cone]))
    assert out.stdout.strip() == "error: penumbral envelope search exceeded its evaluation budget"
    out = run_native("penumbral_probe", "budget", "200000", stdin=probe_lines([cone]))
    assert out.stdout.strip() == "ok 2"


def test_the_disc_rounding_bound_covers_the_scatter_at_the_limb(zn, real_cones):
    # Near a limb the disc is linear in azimuth; what is left after a linear
    # fit is rounding, and must stay within the bound the domain clamp uses.
    # For the Moon-centred description that rounding exceeds the 1e-6 km^2
    # floor of an Earth point, which is why the clamp is needed.
    basis, _, _ = real_cones[(-100, "moon")]
    start, end, _ = zn.penumbral_lawful_azimuth_interval(basis)
    offsets = np.linspace(-2e-12, 2e-12, 401)
    stdin = "".join(" ".join(repr(float(x)) for x in basis) + f" {float(start + o)!r}\n" for o in offsets)
    out = run_native("penumbral_probe", "disc", stdin=stdin)
    values = np.array([[float(x) for x in line.split()] for line in out.stdout.split("\n") if line])
    disc, bound = values[:, 0], values[:, 1]
    fit = np.polyval(np.polyfit(offsets, disc, 1), offsets)
    scatter = np.abs(disc - fit)
    assert scatter.max() > 1e-6
    assert np.all(scatter <= bound)


# --- the clearance scanner ----------------------------------------------------

def reference_scan(epochs, rows, site, witness_epoch, witness_row):
    epochs = list(epochs)
    values = [clearance_km(r, np.array(site))[0] for r in rows]
    if witness_epoch not in epochs:
        i = int(np.searchsorted(epochs, witness_epoch))
        epochs.insert(i, witness_epoch)
        values.insert(i, clearance_km(witness_row, np.array(site))[0])
    values = np.array(values)
    brackets = [[epochs[j - 1], epochs[j], epochs[j + 1]] for j in range(1, len(values) - 1)
                if not (values[j - 1] > values[j] or values[j + 1] > values[j])]
    return values.max(), brackets


@pytest.fixture(scope="module")
def eclipse_series(de421):
    """Cones every 2 minutes over the eclipse, and Dallas and Cleveland."""
    epochs = [jd_tdb_at(m) for m in range(-150, 151, 2)]
    rows = [penumbral_cone_rows(de421, jd)[0] for jd in epochs]
    sites = [erfa.gd2gc(1, math.radians(lon), math.radians(lat), 0.0) / 1000.0
             for lon, lat in ((-96.797, 32.777), (-81.694, 41.499))]
    return epochs, rows, sites


@pytest.mark.parametrize("witness", ["between", "stored", "first", "last"])
def test_scan_maxima_and_brackets_match_numpy(zn, de421, eclipse_series, witness):
    epochs, rows, sites = eclipse_series
    scanner = zn.PenumbralClearanceScanner(epochs, rows)
    assert scanner.size == len(epochs)
    w = {"between": 0.5 * (epochs[40] + epochs[41]), "stored": epochs[40],
         "first": epochs[0], "last": epochs[-1]}[witness]
    witness_row = penumbral_cone_rows(de421, w)[0]
    for site in sites:
        scan = scanner.scan(list(map(float, site)), w, witness_row)
        maximum, brackets = reference_scan(epochs, rows, site, w, witness_row)
        assert scan.sampled_maximum == pytest.approx(maximum, abs=1e-8)
        assert scan.sampled_maximum > 0.0       # both sites lie in the penumbra
        assert scan.local_maximum_brackets == brackets
    assert scanner.size == len(epochs)


def constant_row(clearance):
    # Axis +z through the origin: a site on the axis has clearance = offset.
    return [0.0, 0.0, 0.0, 0.0, 0.0, 1.0, float(clearance), 0.0]


@pytest.mark.parametrize(
    "clearances, witness, brackets",
    [
        ((1, 2, 1), None, [[0, 1, 2]]),
        ((1, 2, 2, 1), None, [[0, 1, 2], [1, 2, 3]]),
        ((1, 2, 3, 4), None, []),
        ((5, 2, 3, 4), None, []),                 # maximum at the first sample
        ((1, 2, 3), (1.5, 9.0), [[1, 1.5, 2]]),   # the witness makes a maximum
        ((1, 3, 1), (0.5, 5.0), [[0, 0.5, 1]]),   # ... and removes one
        ((1, 3, 1), (1.0, 99.0), [[0, 1, 2]]),    # a stored epoch: row ignored
    ],
)
def test_scan_samples_and_brackets(zn, clearances, witness, brackets):
    epochs = [float(i) for i in range(len(clearances))]
    scanner = zn.PenumbralClearanceScanner(epochs, [constant_row(c) for c in clearances])
    w, c = witness if witness else (0.0, 0.0)
    scan = scanner.scan([0.0, 0.0, 5.0], w, constant_row(c))
    values = list(clearances)
    if witness and w not in epochs:
        values.append(c)
    assert scan.sampled_maximum == max(values)
    assert scan.local_maximum_brackets == brackets
    assert scanner.size == len(clearances)


SCANNER_DEFECTS = [
    ([0.0, 1.0], 2, "penumbral clearance scanner requires at least three paired epochs and shadows"),
    ([0.0, 1.0, 2.0], 2, "penumbral clearance scanner requires at least three paired epochs and shadows"),
    ([NAN, 1.0, 2.0], 3, "penumbral clearance epochs must be finite"),
    ([0.0, 1.0, 1.0], 3, "penumbral clearance epochs must be strictly increasing"),
    ([0.0, 2.0, 1.0], 3, "penumbral clearance epochs must be strictly increasing"),
    ([0.0, 1.0, INF], 3, "penumbral clearance epochs must be finite"),
]


@pytest.mark.parametrize("epochs, count, text", SCANNER_DEFECTS)
def test_scanner_construction_defects(zn, epochs, count, text):
    with pytest.raises(ValueError) as info:
        zn.PenumbralClearanceScanner(epochs, [constant_row(1.0)] * count)
    assert str(info.value) == text


@pytest.mark.parametrize(
    "epochs, bad_row, text",
    [
        # Rows 0 and 1 are checked before epoch 2.
        ([0.0, 1.0, 1.0], 1, "penumbral shadow axis must be unit length"),
        # Epoch 2 is checked before row 2.
        ([0.0, 1.0, NAN], 2, "penumbral clearance epochs must be finite"),
        ([0.0, 1.0, 2.0], 2, "penumbral shadow axis must be unit length"),
        ([0.0, 1.0, 2.0], 0, "penumbral shadow axis must be unit length"),
    ],
)
def test_scanner_reports_rows_and_epochs_interleaved(zn, epochs, bad_row, text):
    rows = [constant_row(1.0) for _ in epochs]
    rows[bad_row] = with_values(rows[bad_row], i3=1.0)
    with pytest.raises(ValueError) as info:
        zn.PenumbralClearanceScanner(epochs, rows)
    assert str(info.value) == text


@pytest.mark.parametrize(
    "site, witness, row_changes, text",
    [
        ([NAN, 0.0, 0.0], 1.0, {}, "penumbral clearance site must be finite"),
        ([0.0, 0.0, INF], NAN, {}, "penumbral clearance site must be finite"),
        ([0.0, 0.0, 0.0], NAN, {"i0": NAN}, "penumbral clearance witness epoch must be finite"),
        ([0.0, 0.0, 0.0], -1e-9, {}, "penumbral clearance witness epoch must lie inside the scanner interval"),
        ([0.0, 0.0, 0.0], 2.0 + 1e-9, {}, "penumbral clearance witness epoch must lie inside the scanner interval"),
        ([0.0, 0.0, 0.0], 1.0, {"i1": INF}, "penumbral shadow plane point must be finite"),
        ([0.0, 0.0, 0.0], 1.0, {"i5": NAN}, "penumbral shadow axis must be finite"),
        ([0.0, 0.0, 0.0], 1.0, {"i5": 1.0 + 1e-12}, "penumbral shadow axis must be unit length"),
        ([0.0, 0.0, 0.0], 1.0, {"i7": NAN}, "penumbral shadow cone terms must be finite"),
        # A witness at a stored epoch is still validated.
        ([0.0, 0.0, 0.0], 0.0, {"i6": INF}, "penumbral shadow cone terms must be finite"),
    ],
)
def test_scan_defects(zn, site, witness, row_changes, text):
    scanner = zn.PenumbralClearanceScanner([0.0, 1.0, 2.0], [constant_row(1.0)] * 3)
    with pytest.raises(ValueError) as info:
        scanner.scan(site, witness, with_values(constant_row(1.0), **row_changes))
    assert str(info.value) == text
    assert scanner.size == 3


def test_scanner_and_scan_keyword_names(zn):
    row = constant_row(1.0)
    scanner = zn.PenumbralClearanceScanner(epochs=[0.0, 1.0, 2.0], shadow_rows=[row] * 3)
    scan = scanner.scan(site_xyz_itrf_km=[0, 0, 1], witness_epoch=1, witness_shadow_row=row)
    assert scan.sampled_maximum == 1.0
    assert zn.penumbral_lawful_azimuth_interval(shadow_row=cylinder()[1])[2] == 1.0
