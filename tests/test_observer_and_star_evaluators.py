"""The topocentric evaluator (an observer on the WGS-84 ellipsoid turned by
mean sidereal time) and the fixed-star evaluator (catalogue positions moved
by linear space motion)."""
import math

import erfa
import numpy as np
import pytest

import _zarnu_native as zn

J2000 = 2451545.0
KM_PER_AU = 149597870.7
AU_PER_PARSEC = 206264.80624709636
# 7.292115e-5 rad/s in rad per day.
OMEGA = 6.30038736


def zero_source():
    """An evaluator whose state is exactly zero at every date, so that a
    topocentric evaluator over it shows minus the observer's state."""
    star = zn.FixedStarEvaluator(10.0, 20.0, 0.0, 0.0, 0.0, 0.0)
    return zn.RelativeEvaluator(star, star)


# --- observer ---------------------------------------------------------------


SITES = [
    (0.0, 0.0, 0.0),
    (51.4778, -0.0015, 46.0),
    (-33.9249, 18.4241, 1086.0),
    (19.8207, -155.4681, 4205.0),
    (-89.99, 139.27, 2835.0),
    (90.0, 0.0, 0.0),
    (37.0, 237.0, -420.0),
]

DATES = [J2000, 2451545.3, 2415020.0, 2460676.5 + 0.8123, 2488069.5]


@pytest.mark.parametrize("lat, lon, height_m", SITES)
@pytest.mark.parametrize("jd", DATES)
def test_observer_matches_erfa_geodetic_position_and_sidereal_time(lat, lon, height_m, jd):
    # Reference: erfa.gd2gc (WGS-84, metres) for the Earth-fixed site, turned
    # about z by erfa.gmst06 with the one date as UT1 and TT, which is the
    # IAU 2006 mean sidereal time that the evaluator applies to its date.
    # The evaluator's Earth rotation angle is one product in doubles (its
    # rounding at a date near 2488069 is ~1e-11 rad, 1e-7 km at the
    # surface); ERFA splits the date. 1e-6 km (1 mm) leaves room for that
    # and catches any real fault (a wrong axis, constant or sign is km off).
    site_km = erfa.gd2gc(1, math.radians(lon), math.radians(lat), height_m) / 1000.0
    theta = erfa.gmst06(jd, 0.0, jd, 0.0)
    c, s = math.cos(theta), math.sin(theta)
    x = site_km[0] * c - site_km[1] * s
    y = site_km[0] * s + site_km[1] * c
    z = site_km[2]
    state = zn.TopocentricEvaluator(zero_source(), lat, lon, height_m).evaluate(jd)
    expected = [-x, -y, -z, OMEGA * y, -OMEGA * x, 0.0]
    assert np.max(np.abs(np.array(state[:3]) - expected[:3])) <= 1e-6
    # The rotation speed is 465 m/s at the equator, 40000 km per day: the
    # same error scaled by OMEGA.
    assert np.max(np.abs(np.array(state[3:]) - expected[3:])) <= 1e-6 * OMEGA


@pytest.mark.skipif(not hasattr(zn, "greenwich_mean_sidereal_time"),
                    reason="sidereal time is not built")
@pytest.mark.parametrize("jd", DATES)
def test_observer_turns_with_the_module_mean_sidereal_time(jd):
    # A site on the equator at longitude 0 lies in the direction of the mean
    # sidereal angle itself.
    theta = math.radians(zn.greenwich_mean_sidereal_time(jd))
    x, y, z = (-v for v in zn.TopocentricEvaluator(zero_source(), 0.0, 0.0, 0.0).evaluate(jd)[:3])
    assert math.hypot(x, y) == pytest.approx(6378.137, abs=1e-9)
    assert math.atan2(y, x) % (2 * math.pi) == pytest.approx(theta % (2 * math.pi), abs=1e-13)
    assert z == 0.0


def test_observer_at_the_pole_has_no_rotation():
    # Z = (1 - e^2) N + h with N = a / sqrt(1 - e^2); X and Y are of the
    # order of cos 90 deg = 6e-17 times the radius.
    n = 6378.137 / math.sqrt(1.0 - 0.0066943799901413165)
    for lon in (0.0, 77.0, -140.0):
        for jd in DATES:
            state = zn.TopocentricEvaluator(zero_source(), 90.0, lon, 250.0).evaluate(jd)
            assert -state[2] == pytest.approx(0.9933056200098587 * n + 0.25, rel=1e-15)
            assert max(abs(v) for v in state[:2]) < 1e-12
            assert max(abs(v) for v in state[3:5]) < 1e-11


def test_observer_is_subtracted_from_the_source_state():
    # Over a real source the shift is the same as over the zero source, to
    # the rounding of the source's coordinates.
    source = zn.TopocentricEvaluator(zero_source(), 12.0, 34.0, 56.0)  # any moving state
    topo = zn.TopocentricEvaluator(source, -20.5, 147.0, 300.0)
    shift = zn.TopocentricEvaluator(zero_source(), -20.5, 147.0, 300.0)
    for jd in DATES:
        got = np.array(topo.evaluate(jd))
        want = np.array(source.evaluate(jd)) + np.array(shift.evaluate(jd))
        assert np.max(np.abs(got - want)) <= 1e-11


def test_observer_needs_a_source_and_takes_arguments_by_position():
    with pytest.raises(ValueError) as info:
        zn.TopocentricEvaluator(None, 0.0, 0.0, 0.0)
    assert str(info.value) == "TopocentricEvaluator requires a source evaluator"
    with pytest.raises(TypeError):
        zn.TopocentricEvaluator(zero_source(), latitude_deg=0.0, longitude_deg=0.0, elevation_m=0.0)


def test_observer_passes_on_its_source_errors_and_keeps_it_alive():
    topo = zn.TopocentricEvaluator(zn.TtToTdbEvaluator(zero_source()), 10.0, 20.0, 30.0)
    with pytest.raises(RuntimeError, match="did not converge"):
        topo.evaluate(1e305)
    assert isinstance(topo, zn.IEvaluator)
    assert topo.evaluate(J2000)[5] == 0.0


def test_observer_takes_non_finite_sites_without_complaint():
    state = zn.TopocentricEvaluator(zero_source(), math.nan, 0.0, 0.0).evaluate(J2000)
    assert all(math.isnan(v) for v in state[:5])


# --- fixed stars --------------------------------------------------------------


def linear_space_motion(ra_deg, dec_deg, pmra_mas, pmdec_mas, parallax_mas, rv_km_s, jd):
    """Position in km by linear motion, written from the partial derivatives
    of the unit vector (not from the evaluator's east and north vectors):
    r(t) = d u + t (d (du/da mu_a + du/dd mu_d) + rv u), with mu_a the rate
    of right ascension itself, pmra / cos(dec)."""
    a, d = math.radians(ra_deg), math.radians(dec_deg)
    mas = math.radians(1.0 / 3600.0 / 1000.0)
    u = erfa.s2c(a, d)
    du_da = np.array([-math.cos(d) * math.sin(a), math.cos(d) * math.cos(a), 0.0])
    du_dd = np.array([-math.sin(d) * math.cos(a), -math.sin(d) * math.sin(a), math.cos(d)])
    mu_a = pmra_mas * mas / math.cos(d)
    mu_d = pmdec_mas * mas
    t = (jd - J2000) / 365.25
    if parallax_mas > 1e-9:
        dist = 1000.0 / parallax_mas * AU_PER_PARSEC * KM_PER_AU
        vel = dist * (du_da * mu_a + du_dd * mu_d) + rv_km_s * 86400.0 * 365.25 * u
        return dist * u + t * vel
    return 9.4607e18 * (u + t * (du_da * mu_a + du_dd * mu_d))


STARS = [
    # Barnard's star, Sirius, Vega, Polaris, a star with no parallax, and one
    # with a negative parallax (both take the far branch).
    (269.452, 4.693, -802.8, 10362.5, 548.3, -110.5),
    (101.287, -16.716, -546.01, -1223.07, 379.21, -5.5),
    (279.234, 38.784, 200.94, 286.23, 130.23, -13.5),
    (37.955, 89.264, 44.48, -11.85, 7.54, -17.4),
    (83.633, 22.015, 2.0, -1.5, 0.0, 25.0),
    (300.0, -60.0, 5.0, 5.0, -0.3, 0.0),
]


@pytest.mark.parametrize("star", STARS)
@pytest.mark.parametrize("jd", [J2000, 2415020.5, 2488069.5, 2451545.0 + 1e5])
def test_star_follows_linear_space_motion(star, jd):
    # Both sides are a handful of products of ~1e13 to ~1e18 km quantities;
    # 1e-13 relative to the distance is a few hundred ulps of slack for the
    # different association.
    got = np.array(zn.FixedStarEvaluator(*star).evaluate(jd))
    want = linear_space_motion(*star, jd)
    assert np.max(np.abs(got[:3] - want)) <= 1e-13 * np.linalg.norm(want)
    assert list(got[3:]) == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("star", STARS[:4])
def test_star_proper_motion_agrees_with_erfa_starpv(star):
    # erfa.starpv builds the catalogue pv-vector (au, au/day). Its
    # relativistic treatment gives a star of zero radial velocity a radial
    # speed of about -v_t^2 / 2c (metres per second) and scales the
    # tangential velocity by 1 + O((v_t/c)^2), so the position at the epoch
    # and the tangential velocity are compared, the latter to (v_t/c)^2 of
    # itself plus 1e-10 for reading the velocity from positions a century
    # apart (at 4e15 km a double resolves 0.5 km).
    ra, dec, pmra, pmdec, px, _ = star
    mas = math.radians(1.0 / 3600.0 / 1000.0)
    pv = erfa.starpv(math.radians(ra), math.radians(dec), pmra * mas / math.cos(math.radians(dec)),
                     pmdec * mas, px / 1000.0, 0.0)
    p_ref, v_ref = pv["p"] * KM_PER_AU, pv["v"] * KM_PER_AU
    star_eval = zn.FixedStarEvaluator(*star[:5], 0.0)
    p0 = np.array(star_eval.evaluate(J2000)[:3])
    p1 = np.array(star_eval.evaluate(J2000 + 36525.0)[:3])
    assert np.max(np.abs(p0 - p_ref)) <= 1e-14 * np.linalg.norm(p_ref)
    u = p_ref / np.linalg.norm(p_ref)
    v = (p1 - p0) / 36525.0
    v_t = v - np.dot(v, u) * u
    v_t_ref = v_ref - np.dot(v_ref, u) * u
    speed = np.linalg.norm(v_t_ref)
    beta2 = (speed / 25902068371.2) ** 2
    assert np.max(np.abs(v_t - v_t_ref)) <= (beta2 + 1e-10) * speed
    assert abs(np.dot(v, u)) <= 1e-10 * speed


def test_star_catalogue_edge_cases():
    one_kpc_au = AU_PER_PARSEC * KM_PER_AU
    still = zn.FixedStarEvaluator(0.0, 0.0, 0.0, 0.0, 1000.0, 0.0)
    for jd in (J2000, 2400000.5, 2500000.5):
        assert still.evaluate(jd) == [one_kpc_au, 0.0, 0.0, 0.0, 0.0, 0.0]
    receding = zn.FixedStarEvaluator(0.0, 0.0, 0.0, 0.0, 1000.0, 1.0)
    assert receding.evaluate(J2000)[0] == one_kpc_au
    assert receding.evaluate(J2000 + 365.25)[0] - one_kpc_au == pytest.approx(3.15576e7, abs=0.01)
    far = zn.FixedStarEvaluator(0.0, 0.0, 0.0, 0.0, 0.0, 0.0)
    assert far.evaluate(J2000) == [9.4607e18, 0.0, 0.0, 0.0, 0.0, 0.0]
    nan_parallax = zn.FixedStarEvaluator(0.0, 0.0, 0.0, 0.0, math.nan, 0.0)
    assert nan_parallax.evaluate(J2000) == [9.4607e18, 0.0, 0.0, 0.0, 0.0, 0.0]


def test_star_takes_keywords_and_is_an_evaluator():
    star = zn.FixedStarEvaluator(ra_deg=1.0, dec_deg=2.0, pmra_mas=3.0, pmdec_mas=4.0,
                                 parallax=5.0, rv=6.0)
    assert isinstance(star, zn.IEvaluator)
    assert star.evaluate(J2000) == zn.FixedStarEvaluator(1.0, 2.0, 3.0, 4.0, 5.0, 6.0).evaluate(J2000)
    with pytest.raises(TypeError):
        zn.FixedStarEvaluator(1.0, 2.0, 3.0, 4.0, 5.0)
