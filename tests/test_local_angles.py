"""reduce_local_angles: ARMC, true obliquity, nutation and the four angles of
a chart from a UT and a TT date and a place.

References: ERFA (gst06a, gmst06, eect00, nut00a, obl06) for the sidereal
time, the obliquity and the nutation; pyswisseph's houses_armc for the MC,
ascendant and vertex on the same ARMC and obliquity; the equator's east point
built from vectors (chart_geometry).
"""
import math
import subprocess
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

import erfa
import numpy as np
import pytest
import swisseph as swe

import _zarnu_native as zn
import chart_geometry as geo
from chart_geometry import separation

NOT_REGISTERED = "Native IERS 2000_R06 nutation tables are not registered"

# UT dates from 1800 to 2200 with a TT - UT of the right order (the split
# only has to be the same on both sides), sites at several latitudes.
JD_UT = np.linspace(2378496.5, 2524593.5, 97)
LATITUDES = (-66.0, -45.5, -12.0, 0.0, 0.3, 23.0, 51.5, 64.0)
LONGITUDES = (-179.5, -73.9, 0.0, 13.4, 151.2)


def tt_of(jd_ut):
    t = (jd_ut - 2451545.0) / 36525.0
    return jd_ut + (64.0 + 32.0 * t * t) / 86400.0


def cases():
    for i, jd_ut in enumerate(JD_UT):
        yield float(jd_ut), float(tt_of(jd_ut)), LATITUDES[i % len(LATITUDES)], \
            LONGITUDES[i % len(LONGITUDES)]


@pytest.fixture(scope="module", autouse=True)
def tables(nutation_registered):
    return nutation_registered


def test_armc_against_erfa_apparent_sidereal_time():
    """ARMC = GAST + lon. ERFA's gst06a takes the sidereal-time polynomial in
    TT and the full equation of the origins; the polynomial here runs in UT,
    which parts by up to 1.2e-7 degree over 1800-2200, so 3e-7. The same
    polynomial evaluated by ERFA in UT (gmst06 with UT as its TT argument)
    plus the equation of the equinoxes built from nut00a, obl06 and eect00
    agrees to 5e-9 degree, the rounding of the rotation angle in one double:
    1e-8."""
    worst_gst = worst_composed = 0.0
    for jd_ut, jd_tt, lat, lon in cases():
        armc = zn.reduce_local_angles(jd_ut, jd_tt, lat, lon)[0]
        assert 0.0 <= armc < 360.0
        gast = erfa.gst06a(jd_ut, 0.0, jd_tt, 0.0)
        worst_gst = max(worst_gst, separation(armc, math.degrees(gast) + lon))
        dpsi, deps = erfa.nut00a(jd_tt, 0.0)
        eps = erfa.obl06(jd_tt, 0.0) + deps
        composed = (erfa.gmst06(jd_ut, 0.0, jd_ut, 0.0) + dpsi * math.cos(eps)
                    + erfa.eect00(jd_ut, 0.0))
        worst_composed = max(worst_composed, separation(armc, math.degrees(composed) + lon))
    assert worst_gst < 3e-7
    assert worst_composed < 1e-8


def test_obliquity_and_nutation_against_erfa():
    """Position 1 is obl06 + the nutation in obliquity, position 2 the
    nutation in longitude, both of nut00a at jd_tt: 1e-9 degree (the tables
    agree with ERFA to 0.5 microarcsecond)."""
    for jd_ut, jd_tt, lat, lon in cases():
        _, eps, dpsi_deg = zn.reduce_local_angles(jd_ut, jd_tt, lat, lon)[:3]
        dpsi, deps = erfa.nut00a(jd_tt, 0.0)
        assert abs(eps - math.degrees(erfa.obl06(jd_tt, 0.0) + deps)) < 1e-9
        assert abs(dpsi_deg - math.degrees(dpsi)) < 1e-9
        # nutation_2000a gives degrees.
        assert abs(eps - (zn.mean_obliquity_p03(jd_tt) + zn.nutation_2000a(jd_tt)[1])) < 1e-13
        assert abs(dpsi_deg - zn.nutation_2000a(jd_tt)[0]) < 1e-13


def test_angles_against_the_reference_on_the_computed_armc():
    """MC, ascendant and vertex against houses_armc on the ARMC and true
    obliquity returned (1e-9 degree); the vertex parts from the reference
    only where the ecliptic passes within a few degrees of the zenith (see
    test_angles_and_houses), and there equals the vector construction. The
    east point against the equator's east point built from vectors."""
    for jd_ut, jd_tt, lat, lon in cases():
        armc, eps, _, mc, asc, vertex, east = zn.reduce_local_angles(jd_ut, jd_tt, lat, lon)
        _, ascmc = swe.houses_armc(armc, lat, eps, b"P")
        assert separation(mc, ascmc[1]) < 1e-9
        assert separation(asc, ascmc[0]) < 1e-9
        if lat == 0.0:
            assert vertex == 0.0
        elif separation(vertex, ascmc[3]) > 1e-9:
            assert abs(lat) < eps
            assert separation(vertex, geo.vertex_nearer_west_longitude(armc, eps, lat)) < 1e-9
        assert separation(east, geo.equator_east_point_longitude(armc, eps)) < 1e-9


def test_angles_are_the_angle_functions_on_positions_0_and_1():
    for jd_ut, jd_tt, lat, lon in cases():
        armc, eps, _, mc, asc, vertex, east = zn.reduce_local_angles(jd_ut, jd_tt, lat, lon)
        assert mc == zn.mc_from_armc(armc, eps)
        assert asc == zn.asc_from_armc(armc, eps, lat)
        assert vertex == zn.vertex_from_armc(armc, eps, lat)
        assert east == zn.east_point_from_armc(armc, eps)


def test_armc_at_j2000():
    """At jd_ut = 2451545 the rotation angle is 280.46061837504 degrees and
    the mean sidereal time 0.014506 arcsecond more; the apparent time adds
    the equation of the equinoxes (ERFA's ee06a form with nut00a)."""
    armc, eps, dpsi = zn.reduce_local_angles(2451545.0, 2451545.0, 0.0, 0.0)[:3]
    assert zn.earth_rotation_angle(2451545.0) == pytest.approx(280.46061837504, abs=1e-10)
    ee = dpsi * math.cos(math.radians(eps)) + math.degrees(erfa.eect00(2451545.0, 0.0))
    assert separation(armc, 280.46061837504 + 0.014506 / 3600.0 + ee) < 1e-9


def test_the_longitude_shifts_armc_only():
    jd_ut, jd_tt = 2460000.25, 2460000.25 + 69.2 / 86400.0
    at_zero = zn.reduce_local_angles(jd_ut, jd_tt, 40.0, 0.0)
    full_turn = zn.reduce_local_angles(jd_ut, jd_tt, 40.0, 360.0)
    assert np.abs(np.array(full_turn) - np.array(at_zero)).max() < 1e-9
    west = zn.reduce_local_angles(jd_ut, jd_tt, 40.0, -90.0)
    assert 0.0 <= west[0] < 360.0
    assert separation(west[0], at_zero[0] - 90.0) < 1e-9
    assert west[1:3] == at_zero[1:3]


def test_surface():
    out = zn.reduce_local_angles(jd_ut=2451545, jd_tt=2451545.0008, lat=10, lon=20)
    assert type(out) is tuple and len(out) == 7 and all(type(v) is float for v in out)
    with pytest.raises(TypeError):
        zn.reduce_local_angles(2451545.0, 2451545.0, 10.0)
    with pytest.raises(TypeError):
        zn.reduce_local_angles(2451545.0, 2451545.0, "10", 20.0)
    assert all(math.isnan(v) for v in zn.reduce_local_angles(math.nan, math.nan, 10.0, 0.0)[:2])


def test_threads_give_the_results_of_one_thread():
    """The computation runs with the interpreter lock released."""
    jobs = list(cases())
    serial = [zn.reduce_local_angles(*job) for job in jobs]
    with ThreadPoolExecutor(4) as pool:
        assert list(pool.map(lambda job: zn.reduce_local_angles(*job), jobs)) == serial


def test_nothing_is_computed_before_tables_are_registered():
    # The nutation registry is process-wide, so ask a fresh interpreter.
    code = textwrap.dedent(
        """
        import _zarnu_native as zn
        try:
            zn.reduce_local_angles(2451545.0, 2451545.0, 10.0, 20.0)
        except RuntimeError as e:
            print(e)
        print(zn.mc_from_armc(10.0, 23.0) > 0.0)
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.splitlines() == [NOT_REGISTERED, "True"]
