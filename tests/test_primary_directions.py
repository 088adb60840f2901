"""Primary directions: pole heights of circles of position, oblique ascensions
under a pole, under-pole and Placidian arcs of a pair, and the arc matrices.

The references are spherical trigonometry written here from first principles:
the Regiomontanus pole as the elevation of the celestial pole above the circle
through the horizon's north and south points and the point (cross products of
unit vectors), oblique ascension as the right ascension of the east point of
the horizon of latitude `pole` at the moment the point rises there (a root of
its altitude), and the Placidian arc as the rotation that brings the
promissor to the significator's proportional place in its semi-arcs (a root of
the promissor's temporal fraction).
"""
import itertools
import math
import struct

import numpy as np
import pytest
from scipy.optimize import brentq

import _zarnu_native as zn
from kit.speculum import Plain, semi_arcs, speculum_fields, temporal_fraction

D2R = math.pi / 180.0

# --- references -------------------------------------------------------------
#
# Local equatorial frame: u the equator on the upper meridian (hour angle 0),
# w the west point (hour angle +90), p the north celestial pole. The horizon
# of latitude lat has zenith Z = cos(lat) u + sin(lat) p and north point
# N = -sin(lat) u + cos(lat) p.


def point_vector(dec, ha):
    d, h = dec * D2R, ha * D2R
    return np.array([math.cos(d) * math.cos(h), math.cos(d) * math.sin(h), math.sin(d)])


def zenith(lat):
    return np.array([math.cos(lat * D2R), 0.0, math.sin(lat * D2R)])


def north_point(lat):
    return np.array([-math.sin(lat * D2R), 0.0, math.cos(lat * D2R)])


def circle_of_position_pole_axis(dec, ha, lat):
    """Unit normal of the great circle through N, S and the point."""
    n = np.cross(north_point(lat), point_vector(dec, ha))
    return n / np.linalg.norm(n)


def reference_sin_zenith_distance(dec, ha, lat):
    return abs(float(circle_of_position_pole_axis(dec, ha, lat) @ zenith(lat)))


def reference_regiomontanus_pole(dec, ha, lat):
    # Elevation of the celestial pole above the circle of position, taken on
    # the side of the latitude.
    n = circle_of_position_pole_axis(dec, ha, lat)
    return math.copysign(math.degrees(math.asin(abs(float(n[2])))), lat)


def altitude(dec, ha, lat):
    return math.degrees(math.asin(float(point_vector(dec, ha) @ zenith(lat))))


def reference_oblique_ascension(ra, dec, pole, eastern):
    """RA of the east (west) point of the horizon of latitude `pole` when the
    point rises (sets) there: oblique ascension (descension)."""
    if eastern:
        h = brentq(lambda x: altitude(dec, x, pole), -180.0, 0.0, xtol=1e-14, rtol=1e-15)
        armc = ra + h
        return (armc + 90.0) % 360.0
    h = brentq(lambda x: altitude(dec, x, pole), 0.0, 180.0, xtol=1e-14, rtol=1e-15)
    return (ra + h - 90.0) % 360.0


def reference_topocentric_pole(ha, dsa, nsa, upper, lat):
    import mpmath

    mpmath.mp.dps = 30
    x = abs(mpmath.mpf(ha)) if upper else 180 - abs(mpmath.mpf(ha))
    s = mpmath.mpf(dsa if upper else nsa)
    return float(mpmath.degrees(mpmath.atan(mpmath.tan(mpmath.radians(lat)) * x / s)))


def reference_placidian_arc(sig_f, prom_ha, prom_dsa, prom_nsa):
    """The rotation in [0, 360) that carries the promissor to fraction sig_f."""
    g = lambda a: temporal_fraction(prom_ha + a, prom_dsa, prom_nsa) - sig_f  # noqa: E731
    grid = np.linspace(0.0, 360.0, 1441)
    values = [g(a) for a in grid]
    for a0, a1, v0, v1 in zip(grid[:-1], grid[1:], values[:-1], values[1:]):
        if v0 == 0.0:
            return a0
        # The fraction jumps from +2 to -2 at the lower meridian: skip it.
        if v0 * v1 < 0 and abs(v0 - v1) < 1.0:
            return brentq(g, a0, a1, xtol=1e-13, rtol=1e-15)
    raise AssertionError("no rotation reaches the fraction")


def angle_diff(a, b):
    return abs((a - b + 180.0) % 360.0 - 180.0)


# --- tables of points -------------------------------------------------------

RNG = np.random.default_rng(20261215)


def rising_point(lat, max_dec=60.0):
    """(ra, dec, ha) of a point that rises and sets at latitude lat."""
    while True:
        dec = float(RNG.uniform(-max_dec, max_dec))
        if abs(math.tan(dec * D2R) * math.tan(lat * D2R)) < 0.95:
            return (float(RNG.uniform(0.0, 360.0)), dec, float(RNG.uniform(-180.0, 180.0)))


def random_cases(count, max_lat=66.0):
    for _ in range(count):
        lat = float(RNG.uniform(-max_lat, max_lat))
        yield rising_point(lat) + (lat,)


POLE_CASES = list(random_cases(60))


@pytest.mark.parametrize("ra, dec, ha, lat", POLE_CASES[:30])
def test_regiomontanus_pole_is_the_elevation_of_the_celestial_pole_above_the_circle(
        ra, dec, ha, lat):
    assert zn.campanus_regio_sin_zenith_distance(dec, ha, lat) == pytest.approx(
        reference_sin_zenith_distance(dec, ha, lat), abs=1e-13)
    assert zn.regiomontanus_pole_height(dec, ha, lat) == pytest.approx(
        reference_regiomontanus_pole(dec, ha, lat), abs=1e-10)


@pytest.mark.parametrize("dec, lat", [(20.0, 40.0), (-15.0, 52.0), (5.0, -33.0), (-23.0, -12.0)])
def test_both_poles_equal_the_latitude_on_the_horizon_and_vanish_on_the_meridian(dec, lat):
    # On the horizon the circle of position is the horizon itself.
    dsa, nsa = semi_arcs(dec, lat)
    for ha in (-dsa, dsa):
        assert altitude(dec, ha, lat) == pytest.approx(0.0, abs=1e-12)
        assert zn.regiomontanus_pole_height(dec, ha, lat) == pytest.approx(lat, abs=1e-9)
        assert zn.topocentric_pole_height(ha, dsa, nsa, True, lat) == pytest.approx(lat, abs=1e-12)
        assert zn.topocentric_pole_height(ha, dsa, nsa, False, lat) == pytest.approx(lat, abs=1e-12)
    assert zn.regiomontanus_pole_height(dec, 0.0, lat) == pytest.approx(0.0, abs=1e-12)
    assert zn.topocentric_pole_height(0.0, dsa, nsa, True, lat) == 0.0
    assert zn.topocentric_pole_height(180.0, dsa, nsa, False, lat) == 0.0


@pytest.mark.parametrize("ra, dec, ha, lat", POLE_CASES[30:45])
@pytest.mark.parametrize("upper", [True, False])
def test_topocentric_pole_follows_the_semi_arc_proportion(ra, dec, ha, lat, upper):
    dsa, nsa = semi_arcs(dec, lat)
    assert zn.topocentric_pole_height(ha, dsa, nsa, upper, lat) == pytest.approx(
        reference_topocentric_pole(ha, dsa, nsa, upper, lat), abs=1e-12)


@pytest.mark.parametrize("ra, dec, ha, lat", POLE_CASES[:30])
@pytest.mark.parametrize("eastern", [True, False])
def test_oblique_ascension_is_the_east_point_when_the_point_rises_under_the_pole(
        ra, dec, ha, lat, eastern):
    pole = reference_regiomontanus_pole(dec, ha, lat)
    assert angle_diff(zn.under_pole_w(ra, dec, pole, eastern),
                      reference_oblique_ascension(ra, dec, pole, eastern)) < 1e-9


def test_spec_values_of_the_poles_and_the_ascension():
    assert zn.regiomontanus_pole_height(20, 10, 40) == pytest.approx(6.3862, abs=5e-5)
    assert zn.topocentric_pole_height(30, 100, 80, True, 40) == pytest.approx(14.1295, abs=5e-5)
    assert zn.topocentric_pole_height(150, 100, 80, False, 40) == pytest.approx(17.4668, abs=5e-5)
    assert zn.under_pole_w(100, 20, 30, True) == pytest.approx(87.8695, abs=5e-5)
    assert zn.under_pole_w(100, 20, 30, False) == pytest.approx(112.1305, abs=5e-5)
    assert all(zn.regiomontanus_pole_height(dec, ha, 0.0) == 0.0
               for dec, ha in [(20, 10), (-50, 170), (80, -45)])


# --- the direct arcs ----------------------------------------------------------

def random_pairs(count, max_lat=66.0):
    for _ in range(count):
        lat = float(RNG.uniform(-max_lat, max_lat))
        yield rising_point(lat), rising_point(lat), lat


ARC_CASES = list(random_pairs(20))


def pair_points(case):
    return case


@pytest.mark.parametrize("case", ARC_CASES)
def test_direct_arcs_are_the_difference_of_oblique_ascensions_under_the_significators_pole(case):
    (sra, sdec, sha), (pra, pdec, _), lat = pair_points(case)
    eastern = sha < 0
    dsa, nsa = semi_arcs(sdec, lat)
    upper = abs(sha) <= dsa
    for pole, arc in [
        (reference_regiomontanus_pole(sdec, sha, lat),
         zn.regiomontanus_under_pole_arc(sra, sdec, sha, eastern, pra, pdec, lat)),
        (reference_topocentric_pole(sha, dsa, nsa, upper, lat),
         zn.topocentric_under_pole_arc(sra, sdec, sha, dsa, nsa, upper, eastern, pra, pdec, lat)),
    ]:
        expected = (reference_oblique_ascension(pra, pdec, pole, eastern)
                    - reference_oblique_ascension(sra, sdec, pole, eastern)) % 360.0
        assert angle_diff(arc, expected) < 1e-9
        assert 0.0 <= arc < 360.0
        assert zn.under_pole_arc_native(sra, sdec, eastern, pra, pdec, pole) == pytest.approx(
            arc, abs=1e-9)


def speculum(ra, dec, ha, lat):
    return zn.NativeSpeculumPoint(**speculum_fields(ra, dec, ha, lat))


@pytest.mark.parametrize("case", ARC_CASES[:10])
@pytest.mark.parametrize("method", ["R", "T"])
def test_pair_arcs_agree_with_the_scalar_functions_and_the_reference(case, method):
    (sra, sdec, sha), (pra, pdec, pha), lat = pair_points(case)
    sig, prom = speculum(sra, sdec, sha, lat), speculum(pra, pdec, pha, lat)
    direct, converse = zn.compute_under_pole_pair_arcs(sig, prom, lat, method)

    def pole(p):
        if method == "R":
            return zn.regiomontanus_pole_height(p.dec, p.ha, lat)
        return zn.topocentric_pole_height(p.ha, p.dsa, p.nsa, p.upper, lat)

    ps, pp = pole(sig), pole(prom)
    assert direct == zn.under_pole_arc_native(sig.ra, sig.dec, sig.is_eastern, prom.ra, prom.dec, ps)
    ws = zn.under_pole_w(sig.ra, sig.dec, pp, prom.is_eastern)
    wp = zn.under_pole_w(prom.ra, prom.dec, pp, prom.is_eastern)
    assert converse == ((ws - wp) % 360.0)
    # The converse measured under the promissor's pole, on its side.
    expected = (reference_oblique_ascension(sig.ra, sig.dec, pp, prom.is_eastern)
                - reference_oblique_ascension(prom.ra, prom.dec, pp, prom.is_eastern)) % 360.0
    assert angle_diff(converse, expected) < 1e-9


@pytest.mark.parametrize("method", ["R", "T"])
def test_a_point_directed_to_itself_has_no_arc(method):
    p = speculum(123.0, 17.0, -40.0, 48.0)
    assert zn.compute_under_pole_pair_arcs(p, p, 48.0, method) == (0.0, 0.0)


@pytest.mark.parametrize("regio_code", ["C", "M", "Regio", "Rx"])
def test_method_codes_naming_the_regiomontanus_pole_give_the_same_arcs(regio_code):
    sig, prom = speculum(10.0, 12.0, -35.0, 45.0), speculum(80.0, -8.0, 20.0, 45.0)
    assert (zn.compute_under_pole_pair_arcs(sig, prom, 45.0, regio_code)
            == zn.compute_under_pole_pair_arcs(sig, prom, 45.0, "R"))
    assert (zn.compute_under_pole_pair_arcs(sig, prom, 45.0, "Topo")
            == zn.compute_under_pole_pair_arcs(sig, prom, 45.0, "T"))


# --- errors and edge cases of the scalar functions ----------------------------

LAT_CR = "Campanus-Regiomontanus geometry requires geographic latitude in (-90, 90)"
LAT_TOPO = "Topocentric pole requires geographic latitude in (-90, 90)"
NO_OA = "Oblique ascension under pole has no real spherical solution"
FINITE_OA = "Oblique ascension under pole requires finite coordinates"
NAN, INF = math.nan, math.inf


def tan_product_pole(excess):
    """A declination whose tangent times tan(45 deg) is 1 + excess."""
    t = math.tan(45.0 * D2R)
    return math.degrees(math.atan((1.0 + excess) / t))


@pytest.mark.parametrize(
    "call, error, text",
    [
        # The latitude is tested first by every pole routine.
        (lambda: zn.campanus_regio_sin_zenith_distance(NAN, 0, 90.0), ValueError, LAT_CR),
        (lambda: zn.regiomontanus_pole_height(10, 10, -90.0), ValueError, LAT_CR),
        (lambda: zn.regiomontanus_pole_height(10, 10, NAN), ValueError, LAT_CR),
        (lambda: zn.regiomontanus_under_pole_arc(0, 10, 10, True, 5, 5, INF), ValueError, LAT_CR),
        (lambda: zn.topocentric_pole_height(NAN, 0, 0, True, 90.0), ValueError, LAT_TOPO),
        (lambda: zn.topocentric_under_pole_arc(0, 1, 2, 90, 90, True, True, 3, 4, -90.0),
         ValueError, LAT_TOPO),
        (lambda: zn.campanus_regio_sin_zenith_distance(NAN, 0, 40), ValueError,
         "Campanus-Regiomontanus geometry requires finite equatorial coordinates"),
        (lambda: zn.regiomontanus_pole_height(10, INF, 40), ValueError,
         "Campanus-Regiomontanus geometry requires finite equatorial coordinates"),
        (lambda: zn.topocentric_pole_height(INF, 100, 80, True, 40), ValueError,
         "Topocentric pole requires finite equatorial coordinates"),
        # The point on the horizon's north point: the circle is not defined.
        (lambda: zn.campanus_regio_sin_zenith_distance(45, 180, 45), ValueError,
         "Campanus-Regiomontanus house circle is singular at the horizon axis"),
        (lambda: zn.regiomontanus_pole_height(-45, 180, -45), ValueError,
         "Campanus-Regiomontanus house circle is singular at the horizon axis"),
        (lambda: zn.topocentric_pole_height(30, 0.0, 80, True, 40), ValueError,
         "Topocentric pole requires a non-zero semi-arc"),
        (lambda: zn.topocentric_pole_height(30, 100, 1e-9, False, 40), ValueError,
         "Topocentric pole requires a non-zero semi-arc"),
        (lambda: zn.topocentric_pole_height(30, -5, 80, True, 40), ValueError,
         "Topocentric pole requires a non-zero semi-arc"),
        # A circumpolar point under the pole never rises.
        (lambda: zn.under_pole_w(100, 60, 45, True), ValueError, NO_OA),
        (lambda: zn.under_pole_w(100, 70, 30, False), ValueError, NO_OA),
        (lambda: zn.under_pole_w(100, tan_product_pole(1e-11), 45, True), ValueError, NO_OA),
        (lambda: zn.under_pole_w(NAN, 10, 10, True), ValueError, FINITE_OA),
        (lambda: zn.under_pole_w(10, 10, INF, True), ValueError, FINITE_OA),
        (lambda: zn.under_pole_arc_native(10, 10, True, 20, NAN, 10), ValueError, FINITE_OA),
        # A NaN semi-arc gives a NaN pole, which the ascension refuses.
        (lambda: zn.topocentric_under_pole_arc(0, 1, 2, NAN, 90, True, True, 3, 4, 40),
         ValueError, FINITE_OA),
    ],
)
def test_scalar_errors(call, error, text):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == text


@pytest.mark.parametrize(
    "call, expected",
    [
        # The celestial pole seen from the equator lies on the axis: answered.
        (lambda: zn.campanus_regio_sin_zenith_distance(90, 0, 0), 1.0),
        (lambda: zn.campanus_regio_sin_zenith_distance(-90, 30, 0), 1.0),
        (lambda: zn.campanus_regio_sin_zenith_distance(90, 0, 1e-14), 1.0),
        (lambda: zn.regiomontanus_pole_height(90, 0, 0), 0.0),
        # Within the domain tolerance the argument is clamped: the point
        # rises on the meridian's north or south point.
        (lambda: zn.under_pole_w(100, tan_product_pole(5e-13), 45, True), 10.0),
        (lambda: zn.under_pole_w(100, tan_product_pole(5e-13), 45, False), 190.0),
        # An arc a hair below 0 before reduction is 0, never 360.
        (lambda: zn.under_pole_w(-1e-20, 0, 0, True), 0.0),
        (lambda: zn.placidian_mundane_arc(0.0, 1e-20, 100, 80), 0.0),
    ],
)
def test_scalar_edge_values(call, expected):
    assert call() == expected


def test_the_domain_tolerance_cases_straddle_one():
    # The two declinations above do put tan(dec) tan(45) just past 1.
    t45 = math.tan(45.0 * D2R)
    inside = math.tan(tan_product_pole(5e-13) * D2R) * t45
    outside = math.tan(tan_product_pole(1e-11) * D2R) * t45
    assert 1.0 < inside <= 1.000000000001 < outside


def test_a_nan_semi_arc_gives_a_nan_pole():
    assert math.isnan(zn.topocentric_pole_height(30, NAN, 80, True, 40))


def test_circumpolar_reference_never_crosses_the_horizon():
    # The case refused above: dec 70 under pole 30 stays above the horizon.
    assert min(altitude(70, h, 30) for h in np.linspace(-180, 180, 361)) > 0


# --- Placidian arcs -----------------------------------------------------------


@pytest.mark.parametrize("f, expected", [(0.5, 50.0), (1.0, 100.0), (-1.0, -100.0),
                                         (1.5, 140.0), (-1.5, -140.0), (2.0, 180.0),
                                         (2.5, 220.0), (0.0, 0.0)])
def test_required_hour_angle_of_a_fraction(f, expected):
    assert zn.placidian_required_ha(f, 100.0, 80.0) == pytest.approx(expected, abs=1e-12)
    # Inverse of the proportional place (wrapped hour angles).
    if abs(f) <= 2:
        assert temporal_fraction(expected, 100.0, 80.0) == pytest.approx(f, abs=1e-12)


def test_required_hour_angle_of_a_nan_fraction_is_nan():
    assert math.isnan(zn.placidian_required_ha(NAN, 100.0, 80.0))
    assert math.isnan(zn.placidian_mundane_arc(0.5, INF, 100.0, 80.0))


def bits(x):
    return struct.pack("<d", x)


NAN_FIELDS = [NAN, -NAN, INF, -0.0, 100.0]


@pytest.mark.parametrize("mode", ["T", "N"])
@pytest.mark.parametrize("f", [NAN, -NAN, 1.5, -1.5, 0.5, -INF])
def test_the_pair_routines_nan_arcs_are_the_scalar_functions_to_the_bit(mode, f):
    # Where NaNs meet (a NaN fraction beside NaN semi-arcs), the sign and
    # payload of the NaN that comes out are the same in every routine.
    for ha, dsa, nsa in itertools.product(NAN_FIELDS, repeat=3):
        sig = zn.NativeSpeculumPoint(f=f, ha=-ha, dsa=nsa, nsa=dsa)
        prom = zn.NativeSpeculumPoint(f=-f, ha=ha, dsa=dsa, nsa=nsa)
        direct, converse = zn.compute_placidian_pair_arcs(sig, prom, mode)
        assert bits(direct) == bits(zn.placidian_mundane_arc(f, ha, dsa, nsa))
        if mode == "T":
            assert bits(converse) == bits(zn.placidian_mundane_arc(-f, -ha, nsa, dsa))
        elif math.isnan(direct):
            assert math.isnan(converse)
        else:
            assert bits(converse) == bits((360.0 - direct) % 360.0), (ha, dsa, nsa, direct)


@pytest.mark.parametrize("prom_ha, expected", [(20.0, 30.0), (60.0, 350.0)])
def test_mundane_arc_values(prom_ha, expected):
    assert zn.placidian_mundane_arc(0.5, prom_ha, 100.0, 80.0) == pytest.approx(expected, abs=1e-12)


PLACIDIAN_CASES = [(float(RNG.uniform(-1.99, 1.99)),) + rising_point(lat)[1:] + (lat,)
                   for lat in RNG.uniform(-60, 60, 25)]


@pytest.mark.parametrize("sig_f, prom_dec, prom_ha, lat", PLACIDIAN_CASES)
def test_mundane_arc_brings_the_promissor_to_the_significators_proportional_place(
        sig_f, prom_dec, prom_ha, lat):
    dsa, nsa = semi_arcs(prom_dec, lat)
    arc = zn.placidian_mundane_arc(sig_f, prom_ha, dsa, nsa)
    assert 0.0 <= arc < 360.0
    assert angle_diff(arc, reference_placidian_arc(sig_f, prom_ha, dsa, nsa)) < 1e-9


def test_placidian_pair_arcs_exchange_the_roles_or_complement_the_direct_arc():
    sig = speculum(10.0, 12.0, -35.0, 45.0)
    prom = speculum(80.0, -8.0, 20.0, 45.0)
    direct = zn.placidian_mundane_arc(sig.f, prom.ha, prom.dsa, prom.nsa)
    exchanged = zn.placidian_mundane_arc(prom.f, sig.ha, sig.dsa, sig.nsa)
    for mode in ["T", "", "x", "TN", "é"]:
        assert zn.compute_placidian_pair_arcs(sig, prom, mode) == (direct, exchanged)
    assert zn.compute_placidian_pair_arcs(sig, prom) == (direct, exchanged)
    for mode in ["N", "n", "No"]:
        assert zn.compute_placidian_pair_arcs(sig, prom, converse_mode=mode) == (
            direct, (360.0 - direct) % 360.0)
    assert zn.compute_placidian_pair_arcs(sig, sig) == (0.0, 0.0)


def test_placidian_complement_of_30_is_330_and_of_0_is_0():
    sig = zn.NativeSpeculumPoint(f=0.5)
    prom = zn.NativeSpeculumPoint(ha=20.0, dsa=100.0, nsa=80.0)
    assert zn.compute_placidian_pair_arcs(sig, prom, "N") == pytest.approx((30.0, 330.0), abs=1e-12)
    at_place = zn.NativeSpeculumPoint(ha=50.0, dsa=100.0, nsa=80.0)
    assert zn.compute_placidian_pair_arcs(sig, at_place, "n") == (0.0, 0.0)


# --- speculum points ----------------------------------------------------------

FIELDS = ("name", "lon", "lat", "ra", "dec", "ha", "dsa", "nsa", "upper", "f", "is_eastern")


def test_a_speculum_point_built_without_arguments_holds_the_defaults():
    p = zn.NativeSpeculumPoint()
    assert [getattr(p, k) for k in FIELDS] == ["", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, True, 0.0,
                                               False]
    assert type(p.upper) is bool and type(p.ra) is float


def test_speculum_point_fields_are_read_write_in_order_and_unchecked():
    values = ["Mars", 1.5, -2.5, 3.5, 4.5, -5.5, 6.5, 7.5, False, 8.5, True]
    p = zn.NativeSpeculumPoint(*values)
    assert [getattr(p, k) for k in FIELDS] == values
    q = zn.NativeSpeculumPoint()
    for k, v in zip(FIELDS, values):
        setattr(q, k, v)
    assert [getattr(q, k) for k in FIELDS] == values
    q.dsa = math.inf
    q.ha = 7  # ints convert
    assert q.dsa == math.inf and q.ha == 7.0
    assert [k for k in vars(zn.NativeSpeculumPoint) if k in FIELDS] == list(FIELDS)


def test_a_name_is_refused_unless_it_reads_back_as_text():
    assert zn.NativeSpeculumPoint(name=b"Sol").name == "Sol"
    assert zn.NativeSpeculumPoint(name="Mercurius \u263f").name == "Mercurius \u263f"
    with pytest.raises(ValueError, match="^NativeSpeculumPoint name must be valid UTF-8$"):
        zn.NativeSpeculumPoint(name=b"\xff\xfe")
    p = zn.NativeSpeculumPoint(name="Luna")
    with pytest.raises(ValueError, match="^NativeSpeculumPoint name must be valid UTF-8$"):
        p.name = b"\xed\xa0\x80"  # an encoded surrogate
    assert p.name == "Luna"


BASE = dict(ra=40.0, dec=15.0, ha=-30.0, dsa=105.0, nsa=75.0, upper=True, f=-30.0 / 105.0)
OTHER = zn.NativeSpeculumPoint(ra=130.0, dec=-10.0, ha=50.0, dsa=80.0, nsa=100.0, upper=True,
                               f=50.0 / 80.0, is_eastern=False)


def arcs(point):
    """Every arc that reads the point's fields, as significator and promissor."""
    out = []
    for method in ("R", "T"):
        out += zn.compute_under_pole_pair_arcs(point, OTHER, 40.0, method)
        out += zn.compute_under_pole_pair_arcs(OTHER, point, 40.0, method)
    out += zn.compute_placidian_pair_arcs(point, OTHER)
    out += zn.compute_placidian_pair_arcs(OTHER, point)
    return out


@pytest.mark.parametrize(
    "plain, record",
    [
        # is_eastern missing: it follows the sign of the hour angle.
        (dict(BASE), dict(BASE, is_eastern=True)),
        (dict(BASE, ha=30.0), dict(BASE, ha=30.0, is_eastern=False)),
        (dict(BASE, ha=0.0), dict(BASE, ha=0.0, is_eastern=False)),
        # None: western whatever the hour angle; numbers by their truth.
        (dict(BASE, is_eastern=None), dict(BASE, is_eastern=False)),
        (dict(BASE, is_eastern=1), dict(BASE, is_eastern=True)),
        (dict(BASE, is_eastern=np.bool_(True)), dict(BASE, is_eastern=True)),
        (dict(BASE, is_eastern=0.0), dict(BASE, is_eastern=False)),
        # Optional fields left out or None keep their defaults.
        (dict(BASE, dsa=None, upper=False), dict(BASE, dsa=0.0, upper=False, is_eastern=True)),
        ({k: v for k, v in BASE.items() if k not in ("nsa", "f", "upper")},
         dict(BASE, nsa=0.0, f=0.0, upper=True, is_eastern=True)),
        (dict(BASE, upper=None, f=None), dict(BASE, upper=True, f=0.0, is_eastern=True)),
        # Ints, numpy numbers and objects with __index__ convert.
        (dict(BASE, ra=40, dec=np.float32(15.0), ha=np.int64(-30)), dict(BASE, is_eastern=True)),
        # lon and lat are never read; a name of bytes is taken as it is.
        (dict(BASE, lon="x", lat=None, name=b"\xff"), dict(BASE, is_eastern=True)),
    ],
)
def test_a_plain_object_reads_as_the_equivalent_record(plain, record):
    assert arcs(Plain(**plain)) == arcs(zn.NativeSpeculumPoint(**record))


def test_the_upper_flag_and_the_dsa_reach_the_topocentric_pole():
    # Guards the table above: these fields do change the arcs it compares.
    base = zn.NativeSpeculumPoint(**dict(BASE, is_eastern=True))
    assert arcs(base) != arcs(zn.NativeSpeculumPoint(**dict(BASE, upper=False, is_eastern=True)))
    assert arcs(base) != arcs(zn.NativeSpeculumPoint(**dict(BASE, is_eastern=False)))
    assert arcs(base) != arcs(zn.NativeSpeculumPoint(**dict(BASE, dsa=90.0, is_eastern=True)))


def test_a_lookup_that_raises_counts_as_absent_for_optional_fields():
    class Raising(Plain):
        @property
        def f(self):
            raise RuntimeError("no fraction here")

        @property
        def is_eastern(self):
            raise KeyError("no side")

    # f absent gives 0; is_eastern absent follows the sign of ha.
    fields = {k: v for k, v in BASE.items() if k != "f"}
    expected = arcs(zn.NativeSpeculumPoint(**dict(BASE, f=0.0, is_eastern=True)))
    assert arcs(Raising(**fields)) == expected
    assert expected != arcs(zn.NativeSpeculumPoint(**dict(BASE, is_eastern=True)))


def test_a_subclass_is_copied_as_a_record_not_read_by_attribute():
    class Shadowed(zn.NativeSpeculumPoint):
        @property
        def ha(self):
            raise AttributeError("hidden")

        ra = property(lambda self: 999.0)

    p = Shadowed(**dict(BASE, is_eastern=True))
    assert arcs(p) == arcs(zn.NativeSpeculumPoint(**dict(BASE, is_eastern=True)))


@pytest.mark.parametrize(
    "fields, error, text",
    [
        ({k: v for k, v in BASE.items() if k != "ha"} | {"is_eastern": True}, AttributeError, "ha"),
        ({k: v for k, v in BASE.items() if k != "ra"}, AttributeError, "ra"),
        ({k: v for k, v in BASE.items() if k != "dec"}, AttributeError, "dec"),
        (dict(BASE, name=None), RuntimeError, "Unable to cast"),
        (dict(BASE, name=12), RuntimeError, "Unable to cast"),
        (dict(BASE, ra="40"), RuntimeError, "Unable to cast"),
        (dict(BASE, dec=None), RuntimeError, "Unable to cast"),
        (dict(BASE, dsa="wide"), RuntimeError, "Unable to cast"),
        (dict(BASE, upper="yes"), RuntimeError, "Unable to cast"),
        (dict(BASE, is_eastern="east"), RuntimeError, "Unable to cast"),
    ],
)
def test_a_missing_or_bad_attribute_fails_the_pair_routines(fields, error, text):
    point = Plain(**fields)
    for call in (lambda: zn.compute_under_pole_pair_arcs(point, OTHER, 40.0, "R"),
                 lambda: zn.compute_under_pole_pair_arcs(OTHER, point, 40.0, "T"),
                 lambda: zn.compute_placidian_pair_arcs(point, OTHER),
                 lambda: zn.compute_placidian_pair_arcs(OTHER, point, "N")):
        with pytest.raises(error, match=text):
            call()


def test_an_error_raised_while_fetching_a_required_attribute_passes_unchanged():
    class Broken(Plain):
        @property
        def dec(self):
            raise KeyError("declination withheld")

    with pytest.raises(KeyError, match="declination withheld"):
        zn.compute_placidian_pair_arcs(Broken(**{k: v for k, v in BASE.items() if k != "dec"}),
                                       OTHER)


@pytest.mark.parametrize(
    "sig, method, error, text",
    [
        # The empty code is refused before the points are read.
        (object(), "", ValueError, "Primary direction method code cannot be empty"),
        # The point is read before the code is judged.
        (Plain(dec=1.0, ha=2.0), "X", AttributeError, "ra"),
        (Plain(**BASE), "X", ValueError, "Unknown under-pole method code: X"),
        (Plain(**BASE), "r", ValueError, "Unknown under-pole method code: r"),
        (Plain(**BASE), "topo", ValueError, "Unknown under-pole method code: t"),
        # The first character whole, not its first byte.
        (Plain(**BASE), "\u00e9R", ValueError, "Unknown under-pole method code: \u00e9"),
        (Plain(**BASE), "\U0001d4e1", ValueError, "Unknown under-pole method code: \U0001d4e1"),
        (Plain(**BASE), b"\xffR", ValueError, "Unknown under-pole method code: \\xFF"),
    ],
)
def test_method_code_errors_of_the_pair_routine(sig, method, error, text):
    with pytest.raises(error) as info:
        zn.compute_under_pole_pair_arcs(sig, OTHER, 40.0, method)
    assert text in str(info.value)
    if error is ValueError:
        assert str(info.value) == text


def test_pair_routines_take_their_arguments_by_keyword():
    p = zn.NativeSpeculumPoint(**dict(BASE, is_eastern=True))
    assert (zn.compute_under_pole_pair_arcs(prom=OTHER, sig=p, method="R", geo_lat=40.0)
            == zn.compute_under_pole_pair_arcs(p, OTHER, 40.0, "R"))
    assert zn.compute_placidian_pair_arcs(prom=OTHER, sig=p) == zn.compute_placidian_pair_arcs(
        p, OTHER, "T")
    assert zn.under_pole_w(ra=100, dec=20, pole_deg=30, is_eastern=True) == zn.under_pole_w(
        100, 20, 30, True)


@pytest.mark.parametrize(
    "name, arguments, doc",
    [
        ("campanus_regio_sin_zenith_distance", "dec, ha, geo_lat",
         "Branch-independent sine of zenith distance for Campanus/Regiomontanus."),
        ("regiomontanus_pole_height", "dec, ha, geo_lat",
         "Pole height in degrees under the Regiomontanus circle of position."),
        ("topocentric_pole_height", "ha, dsa, nsa, upper, geo_lat",
         "Pole height in degrees under the Topocentric proportional semi-arc law."),
        ("under_pole_w", "ra, dec, pole_deg, is_eastern",
         "Oblique ascension/descension under pole height in degrees [0, 360)."),
        ("under_pole_arc_native", "sig_ra, sig_dec, sig_is_eastern, prom_ra, prom_dec, pole_deg",
         "Direct arc under pole in degrees [0, 360)."),
        ("regiomontanus_under_pole_arc",
         "sig_ra, sig_dec, sig_ha, sig_is_eastern, prom_ra, prom_dec, geo_lat",
         "Regiomontanus under-pole direct arc in degrees [0, 360)."),
        ("topocentric_under_pole_arc", "sig_ra, sig_dec, sig_ha, sig_dsa, sig_nsa, sig_upper, "
         "sig_is_eastern, prom_ra, prom_dec, geo_lat",
         "Topocentric under-pole direct arc in degrees [0, 360)."),
        ("compute_under_pole_pair_arcs", "sig, prom, geo_lat, method",
         "Compute traditional (direct, converse) primary direction under-pole arcs for a single "
         "pair."),
        ("compute_under_pole_arcs_matrix", "points, geo_lat, method",
         "Compute NxN matrix of (direct, converse) primary direction under-pole arcs with GIL "
         "released."),
        ("placidian_required_ha", "f, dsa, nsa",
         "Required hour angle for temporal fraction under Placidian semi-arcs."),
        ("placidian_mundane_arc", "sig_f, prom_ha, prom_dsa, prom_nsa",
         "Direct Placidian mundane primary direction arc in degrees [0, 360)."),
        ("compute_placidian_pair_arcs", "sig, prom, converse_mode='T'",
         "Compute Placidian (direct, converse) primary direction arcs for a single pair."),
        ("compute_placidian_arcs_matrix", "points, converse_mode='T'",
         "Compute NxN matrix of Placidian (direct, converse) primary direction arcs with GIL "
         "released."),
    ],
)
def test_entries_carry_their_argument_names_defaults_and_docstrings(name, arguments, doc):
    signature, text = getattr(zn, name).__doc__.split("\n", 1)
    shown = []
    for part in signature[signature.index("(") + 1:signature.rindex(") ->")].split(", "):
        default = part.split(" = ")[1:]
        shown.append(part.split(":")[0] + "".join("=" + d for d in default))
    assert ", ".join(shown) == arguments
    assert text.strip() == doc


def test_the_speculum_point_class_has_no_docstring():
    assert zn.NativeSpeculumPoint.__doc__ is None
    assert "name: str = ''" in zn.NativeSpeculumPoint.__init__.__doc__
    assert "upper: bool = True" in zn.NativeSpeculumPoint.__init__.__doc__
