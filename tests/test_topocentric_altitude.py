"""Topocentric apparent altitude of a body for an observer on the WGS-84
ellipsoid, and the instant at which the Sun reaches an altitude.

References: the altitude model rebuilt from ERFA's pieces (pmat06 or ltpb
for bias and precession, nut00a and numat for nutation, gmst06 and eect00 for
sidereal time, gd2gc for the site, ab for annual aberration, hd2ae for the
horizon), and skyfield's apparent places and its find_discrete search where
the two models meet.
"""
import math
import warnings

import erfa
import numpy as np
import pytest

import _zarnu_native as zn

J2000 = 2451545.0
C_KM_PER_DAY = 299792.458 * 86400.0
MAS = 1.0 / 3.6e6  # degrees

SITES = {
    "greenwich": (51.4778, -0.0015),
    "sydney": (-33.8688, 151.2093),
    "mauna_kea": (19.8207, -155.4681),
    "tromso": (69.6492, 18.9553),
    "equator": (0.0, 0.0),
}

DATES_UT = [J2000, 2433282.5 + 0.3, 2460676.5 + 0.8123, 2469807.5 + 0.61]

SIRIUS = (101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.5)
POLARIS = (37.95456067, 89.26410897, 44.48, -11.85, 7.54, -17.4)


@pytest.fixture(scope="module")
def bodies(de421, nutation_registered):
    earth = de421["earth"]
    return {
        "sun": de421.seen_from("sun"),
        "moon": de421.seen_from("moon"),
        "mars": de421.seen_from("mars"),
        "jupiter": de421.seen_from("jupiter"),
        "sirius": zn.RelativeEvaluator(zn.FixedStarEvaluator(*SIRIUS), earth),
        "polaris": zn.RelativeEvaluator(zn.FixedStarEvaluator(*POLARIS), earth),
        "earth": earth,
    }


def reference_altitude(p_km, earth_velocity, jd_ut, delta_t, lat, lon):
    """The altitude model of this module rebuilt from ERFA: aberration by
    the Earth's velocity (when given), IAU 2006 bias-precession (long-term
    beyond 50 centuries), IAU 2000A nutation, GMST from the Earth rotation
    angle with the polynomial in UT, the equation of the equinoxes with the
    true obliquity, the WGS-84 site at zero height."""
    jd_tt = jd_ut + delta_t / 86400.0
    p = np.array(p_km, dtype=float)
    if earth_velocity is not None:
        d = np.linalg.norm(p)
        beta = np.array(earth_velocity) / C_KM_PER_DAY
        # A Sun distance of 1e30 au switches off ab's light-deflection term.
        p = d * erfa.ab(p / d, beta, 1e30, math.sqrt(1.0 - beta @ beta))
    t = (jd_tt - J2000) / 36525.0
    pb = erfa.pmat06(jd_tt, 0.0) if abs(t) <= 50.0 else erfa.ltpb(erfa.epj(jd_tt, 0.0))
    epsa = erfa.obl06(jd_tt, 0.0)
    dpsi, deps = erfa.nut00a(jd_tt, 0.0)
    r = erfa.numat(epsa, dpsi, deps) @ pb @ p
    gast = (erfa.gmst06(jd_ut, 0.0, jd_ut, 0.0) + dpsi * math.cos(epsa + deps)
            + erfa.eect00(jd_ut, 0.0))
    lst = gast + math.radians(lon)
    o = erfa.gd2gc(1, lst, math.radians(lat), 0.0) / 1000.0
    ra, dec = erfa.c2s(r - o)
    _, el = erfa.hd2ae(lst - ra, dec, math.radians(lat))
    return math.degrees(el)


def part_refraction(h, pressure_mbar, temperature_c):
    """Saemundsson's refraction (Meeus 16.4) scaled for the weather."""
    if not h > -5.0:
        return 0.0
    return ((283.0 / (273.0 + temperature_c)) * (pressure_mbar / 1010.0)
            * (1.02 / math.tan(math.radians(h + 10.3 / (h + 5.11))) / 60.0))


# --- the model --------------------------------------------------------------


@pytest.mark.parametrize("body", ["sun", "moon", "mars", "jupiter", "sirius", "polaris"])
def test_altitude_matches_the_model_rebuilt_from_erfa(bodies, body):
    # Within 10 mas for every site and date, with and without aberration.
    # What remains is ERFA's longer series for the complementary terms and
    # rounding; a wrong rotation, sign or constant is arcseconds off.
    ev = bodies[body]
    worst = 0.0
    for lat, lon in SITES.values():
        for jd_ut in DATES_UT:
            for delta_t in (64.184, 0.0):
                jd_tt = jd_ut + delta_t / 86400.0
                p = ev.evaluate(jd_tt)[:3]
                v = bodies["earth"].evaluate(jd_tt)[3:]
                ours = zn.target_topocentric_altitude(ev, jd_ut, lat, lon, use_refraction=False,
                                                      delta_t=delta_t)
                ours_ab = zn.target_topocentric_altitude(ev, jd_ut, lat, lon,
                                                         use_refraction=False, delta_t=delta_t,
                                                         earth_eval=bodies["earth"])
                worst = max(worst,
                            abs(ours - reference_altitude(p, None, jd_ut, delta_t, lat, lon)),
                            abs(ours_ab - reference_altitude(p, v, jd_ut, delta_t, lat, lon)))
    assert worst <= 10 * MAS


@pytest.mark.parametrize("centuries, branch", [
    (50.0, "IAU 2006 angles"),
    (50.0 + 1e-6, "long-term series"),
    (-50.0 - 1e-6, "long-term series"),
    (-120.0, "long-term series"),
    (200.0, "long-term series"),
])
def test_precession_branches_at_and_beyond_fifty_centuries(bodies, centuries, branch):
    # The two precession models differ by 27" at 50 centuries, so the
    # reference's choice of pmat06 or ltpb tells which branch was taken. A
    # star about the barycentre is the only body defined at these dates.
    jd_tt = J2000 + centuries * 36525.0
    ev = zn.FixedStarEvaluator(*SIRIUS)
    p = ev.evaluate(jd_tt)[:3]
    for lat, lon in SITES.values():
        ours = zn.target_topocentric_altitude(ev, jd_tt, lat, lon, use_refraction=False,
                                              delta_t=0.0)
        assert ours == pytest.approx(reference_altitude(p, None, jd_tt, 0.0, lat, lon),
                                     abs=10 * MAS), branch


def test_refraction_term_is_the_weather_scaled_saemundsson_formula(bodies):
    # The refracted altitude is the geometric one plus the formula, at every
    # altitude above -5 degrees; at and below -5 nothing is added.
    sun = bodies["sun"]
    lat, lon = SITES["greenwich"]
    seen_above = seen_below = 0
    for jd in np.linspace(2460676.5, 2460677.5, 97):
        for pressure, temperature in ((1013.25, 10.0), (800.0, -20.0), (1040.0, 35.0)):
            h = zn.target_topocentric_altitude(sun, jd, lat, lon, use_refraction=False)
            refracted = zn.target_topocentric_altitude(sun, jd, lat, lon, pressure, temperature,
                                                       True)
            assert refracted == pytest.approx(h + part_refraction(h, pressure, temperature),
                                              abs=1e-12)
            if h <= -5.0:
                assert refracted == h
                seen_below += 1
            else:
                seen_above += 1
    assert seen_above and seen_below


def test_refraction_differs_from_skyfields_bennett_formula_by_a_few_arcseconds():
    # skyfield.earthlib.refraction is Bennett's formula for an apparent
    # altitude with its own weather scaling; the module adds Saemundsson's
    # formula for the geometric altitude. Above 3 degrees the two stay
    # within 4 arcseconds of each other (the widest near 10 degrees, under
    # 2" from 30 degrees up); at the horizon they part by 5", at -1 degree
    # by 27".
    from skyfield import earthlib

    for h in np.linspace(3.0, 89.0, 87):
        # Bennett applied to the apparent altitude h + R: iterate R.
        r = 0.0
        for _ in range(20):
            r = float(earthlib.refraction(h + r, 10.0, 1013.25))
        ours = part_refraction(h, 1013.25, 10.0)
        assert abs(ours - r) * 3600.0 < 4.0
        if h >= 30.0:
            assert abs(ours - r) * 3600.0 < 2.0


# --- against skyfield's apparent places -------------------------------------


@pytest.fixture(scope="module")
def skyfield_sky(de421_path):
    from skyfield.api import load, load_file

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        ts = load.timescale(builtin=True)
    return ts, load_file(de421_path)


@pytest.mark.parametrize("site", sorted(SITES))
def test_sun_and_moon_agree_with_skyfield_apparent_altitudes(bodies, skyfield_sky, site):
    # skyfield's apparent places include light time, light deflection and
    # diurnal aberration, which the module leaves out. The Sun, aberrated by
    # the Earth's velocity, differs by the diurnal aberration and the Sun's
    # light-time motion: under 0.5". The Moon, left unaberrated, differs by
    # the aberration of its motion relative to the Earth (about 0.7") plus
    # the diurnal aberration: under 1.5".
    from skyfield.api import wgs84

    ts, eph = skyfield_sky
    lat, lon = SITES[site]
    observer = eph["earth"] + wgs84.latlon(lat, lon)
    for jd_ut in np.linspace(2451545.0, 2469807.5, 7) + 0.137:
        t = ts.ut1_jd(jd_ut)
        delta_t = float(t.delta_t)
        for name, earth, tolerance in (("sun", bodies["earth"], 0.5), ("moon", None, 1.5)):
            alt, _, _ = observer.at(t).observe(eph[name]).apparent().altaz()
            ours = zn.target_topocentric_altitude(bodies[name], jd_ut, lat, lon,
                                                  use_refraction=False, delta_t=delta_t,
                                                  earth_eval=earth)
            assert abs(ours - alt.degrees) * 3600.0 < tolerance, name


def test_planets_differ_from_skyfield_by_their_light_time_displacement(de421, bodies,
                                                                       skyfield_sky):
    # Without light time the module places a planet where it is, skyfield
    # where it was when the light left. The module's model (its rebuilt
    # form) given the planet's barycentric position at t - tau meets
    # skyfield within 0.5" again, while the module's own altitude is off by
    # the displacement, arcseconds.
    from skyfield.api import wgs84

    ts, eph = skyfield_sky
    lat, lon = SITES["greenwich"]
    observer = eph["earth"] + wgs84.latlon(lat, lon)
    earth = bodies["earth"]
    for jd_ut in (2451545.3, 2460676.8):
        t = ts.ut1_jd(jd_ut)
        delta_t = float(t.delta_t)
        jd_tt = jd_ut + delta_t / 86400.0
        for name, key in (("mars", "mars barycenter"), ("jupiter", "jupiter barycenter")):
            astrometric = observer.at(t).observe(eph[key])
            tau = float(astrometric.light_time)
            alt = astrometric.apparent().altaz()[0].degrees
            retarded = (np.array(de421[name].evaluate(jd_tt - tau)[:3])
                        - np.array(earth.evaluate(jd_tt)[:3]))
            v = earth.evaluate(jd_tt)[3:]
            assert abs(reference_altitude(retarded, v, jd_ut, delta_t, lat, lon) - alt) * 3600.0 \
                < 0.5, name
            ours = zn.target_topocentric_altitude(bodies[name], jd_ut, lat, lon,
                                                  use_refraction=False, delta_t=delta_t,
                                                  earth_eval=earth)
            assert abs(ours - alt) * 3600.0 > 1.0, name


# --- the Sun at an altitude -------------------------------------------------


def local_midnight(jd_0h_ut, lon):
    """UT of the local mean midnight that begins the civil date."""
    return jd_0h_ut - lon / 360.0


SUN_CASES = [
    # site, UT 0h of the civil date, target altitude
    ("greenwich", 2460754.5, -0.8333),   # 2025-03-20
    ("greenwich", 2460754.5, -18.0),
    ("sydney", 2460847.5, -0.8333),      # 2025-06-21, southern winter
    ("sydney", 2460847.5, -12.0),
    ("mauna_kea", 2451179.5, -6.0),      # 1999-01-01
    ("tromso", 2461030.5, -6.0),         # 2025-12-21, polar night: twilight only
    ("tromso", 2460935.5, -0.8333),      # 2025-09-17
]


@pytest.mark.parametrize("site, jd0, target", SUN_CASES)
@pytest.mark.parametrize("morning", [True, False])
def test_sun_at_altitude_matches_skyfield_crossings(bodies, skyfield_sky, site, jd0, target,
                                                     morning):
    # skyfield's find_discrete on the apparent altitude (no refraction) of
    # the Sun. The models differ by under 0.5" in altitude (see above), so
    # the two instants may differ by that over the Sun's altitude rate:
    # a fraction of a second.
    from skyfield.api import wgs84
    from skyfield.searchlib import find_discrete

    ts, eph = skyfield_sky
    lat, lon = SITES[site]
    observer = eph["earth"] + wgs84.latlon(lat, lon)
    m = local_midnight(jd0, lon)
    a, b = (m, m + 0.5) if morning else (m + 0.5, m + 1.0)

    def above(t):
        return observer.at(t).observe(eph["sun"]).apparent().altaz()[0].degrees > target
    above.step_days = 0.02

    times, _ = find_discrete(ts.ut1_jd(a), ts.ut1_jd(b), above)
    assert len(times) == 1
    expected = float(times[0].ut1)
    delta_t = float(ts.ut1_jd(expected).delta_t)
    ours = zn.find_sun_at_alt(bodies["sun"], m, lat, lon, target, morning, delta_t,
                              bodies["earth"])
    assert ours is not None
    rate = abs(zn.target_topocentric_altitude(bodies["sun"], ours + 1e-4, lat, lon,
                                              use_refraction=False, delta_t=delta_t,
                                              earth_eval=bodies["earth"])
               - zn.target_topocentric_altitude(bodies["sun"], ours - 1e-4, lat, lon,
                                                use_refraction=False, delta_t=delta_t,
                                                earth_eval=bodies["earth"])) / 17.28  # deg/s
    seconds = abs(ours - expected) * 86400.0
    assert seconds * rate * 3600.0 <= 0.5
    assert seconds < 1.0
    # The root itself: the module's own altitude equals the target there.
    alt = zn.target_topocentric_altitude(bodies["sun"], ours, lat, lon, use_refraction=False,
                                         delta_t=delta_t, earth_eval=bodies["earth"])
    assert alt == pytest.approx(target, abs=1e-6)


@pytest.mark.parametrize("site, jd0, target, morning", [
    ("tromso", 2461030.5, -0.8333, True),    # polar night: the Sun stays below
    ("tromso", 2461030.5, -0.8333, False),
    ("tromso", 2460847.5, -0.8333, True),    # midnight sun: it stays above
    ("tromso", 2460847.5, -6.0, False),
    ("greenwich", 2460754.5, 50.0, True),    # never that high in March
    ("greenwich", 2460754.5, -80.0, False),  # nor that low
])
def test_sun_that_never_reaches_the_altitude_gives_none(bodies, skyfield_sky, site, jd0,
                                                        target, morning):
    lat, lon = SITES[site]
    m = local_midnight(jd0, lon)
    assert zn.find_sun_at_alt(bodies["sun"], m, lat, lon, target, morning, 69.0,
                              bodies["earth"]) is None
    # And skyfield sees no crossing either.
    from skyfield.api import wgs84
    from skyfield.searchlib import find_discrete

    ts, eph = skyfield_sky
    observer = eph["earth"] + wgs84.latlon(lat, lon)

    def above(t):
        return observer.at(t).observe(eph["sun"]).apparent().altaz()[0].degrees > target
    above.step_days = 0.02
    a, b = (m, m + 0.5) if morning else (m + 0.5, m + 1.0)
    assert len(find_discrete(ts.ut1_jd(a), ts.ut1_jd(b), above)[0]) == 0


def test_sun_at_altitude_window_ends_and_direction(bodies):
    # A target equal to an end altitude still brackets; the morning window
    # wants a rising Sun, the evening window a setting one.
    sun, earth = bodies["sun"], bodies["earth"]
    lat, lon = SITES["greenwich"]
    m = local_midnight(2460754.5, lon)

    def alt(jd):
        return zn.target_topocentric_altitude(sun, jd, lat, lon, use_refraction=False,
                                              earth_eval=earth)
    at_noon = alt(m + 0.5)
    assert zn.find_sun_at_alt(sun, m, lat, lon, at_noon, True, earth_eval=earth) \
        == pytest.approx(m + 0.5, abs=1e-9)
    at_midnight = alt(m)
    assert zn.find_sun_at_alt(sun, m, lat, lon, at_midnight, True, earth_eval=earth) \
        == pytest.approx(m, abs=1e-9)
    # The Sun sets in the evening window: -6 degrees there is after noon.
    evening = zn.find_sun_at_alt(sun, m, lat, lon, -6.0, False, earth_eval=earth)
    morning = zn.find_sun_at_alt(sun, m, lat, lon, -6.0, True, earth_eval=earth)
    assert m < morning < m + 0.5 < evening < m + 1.0
    # The defaults are delta_t = 64.184 and no Earth evaluator.
    assert zn.find_sun_at_alt(sun, m, lat, lon, -6.0, True) \
        == zn.find_sun_at_alt(sun, m, lat, lon, -6.0, True, 64.184, None)


# --- inputs and edge cases --------------------------------------------------


def test_defaults_and_keywords(bodies):
    sun = bodies["sun"]
    jd = 2460676.8
    base = zn.target_topocentric_altitude(sun, jd, 51.5, 0.0)
    assert base == zn.target_topocentric_altitude(
        target_eval=sun, jd_ut=jd, lat_deg=51.5, lon_deg=0.0, pressure_mbar=1013.25,
        temperature_c=10.0, use_refraction=True, delta_t=64.184, earth_eval=None)
    assert zn.target_topocentric_altitude.__doc__.rstrip().endswith(
        "Compute topocentric altitude with optional annual aberration via Earth evaluator.")
    assert zn.find_sun_at_alt.__doc__.rstrip().endswith(
        "Solve for JD within a half-day window where the Sun reaches a target altitude.")


def test_only_the_earth_evaluators_velocity_matters(bodies):
    # A second Earth evaluator with the same velocity but a position moved by
    # a fixed star's (velocity 0) gives the same altitude bit for bit.
    earth = bodies["earth"]
    moved = zn.SumEvaluator(earth, zn.FixedStarEvaluator(*SIRIUS))
    for name in ("sun", "moon", "sirius"):
        ev = bodies[name]
        a = zn.target_topocentric_altitude(ev, 2460676.8, 51.5, 0.0, earth_eval=earth)
        b = zn.target_topocentric_altitude(ev, 2460676.8, 51.5, 0.0, earth_eval=moved)
        assert a == b
        assert a != zn.target_topocentric_altitude(ev, 2460676.8, 51.5, 0.0)


def test_target_at_the_geocentre_is_not_aberrated(bodies):
    # A zero position has no direction: the observer looks at the Earth's
    # centre, straight down, with or without the Earth's velocity.
    star = zn.FixedStarEvaluator(*SIRIUS)
    nothing = zn.RelativeEvaluator(star, star)
    for lat in (0.0, 45.0, -80.0):
        plain = zn.target_topocentric_altitude(nothing, 2460676.8, lat, 10.0,
                                               use_refraction=False)
        aberrated = zn.target_topocentric_altitude(nothing, 2460676.8, lat, 10.0,
                                                   use_refraction=False,
                                                   earth_eval=bodies["earth"])
        assert plain == aberrated
        # The geocentre lies below the horizon by 90 degrees less the angle
        # between the geodetic and geocentric verticals (at most 0.19 deg).
        assert -90.0 <= plain < -89.8


@pytest.mark.parametrize("call", [
    lambda b: zn.target_topocentric_altitude(b["sun"], math.nan, 51.5, 0.0),
    lambda b: zn.target_topocentric_altitude(b["sun"], 2460676.8, 51.5, 0.0, delta_t=math.inf),
    lambda b: zn.find_sun_at_alt(b["sun"], math.nan, 51.5, 0.0, -6.0, True),
    lambda b: zn.find_sun_at_alt(b["sun"], 2460676.5, 51.5, 0.0, -6.0, True, math.nan),
], ids=["jd_ut", "delta_t", "find_jd", "find_delta_t"])
def test_non_finite_epochs_are_refused(bodies, call):
    with pytest.raises(ValueError, match="native evaluator epoch must be finite"):
        call(bodies)


def test_a_missing_evaluator_matches_no_form(bodies):
    with pytest.raises(TypeError):
        zn.target_topocentric_altitude(None, 2460676.8, 51.5, 0.0)
    with pytest.raises(TypeError):
        zn.find_sun_at_alt(None, 2460676.5, 51.5, 0.0, -6.0, True)


def test_nan_site_gives_nan_and_is_never_refracted(bodies):
    assert math.isnan(zn.target_topocentric_altitude(bodies["sun"], 2460676.8, math.nan, 0.0))
    assert math.isnan(zn.target_topocentric_altitude(bodies["sun"], 2460676.8, 51.5, math.nan))


@pytest.mark.parametrize("check", ["root_search_errors", "heliacal_passes_bad_alloc"])
def test_only_evaluator_and_bracket_failures_mean_no_crossing(check):
    # Natively (tests/native/visibility_checks.cpp): an evaluator error or a
    # failed bracket inside the window gives no crossing, while running out
    # of memory reaches the caller, also through the heliacal search.
    from native_programs import run_native

    run = run_native("visibility_checks", check)
    assert run.returncode == 0, run.stdout + run.stderr


def test_the_site_takes_wgs84_e_squared_as_0_00669437999014133():
    # Natively (tests/native/visibility_checks.cpp): for a body 20 km up near
    # the site, whose altitude shows every bit of the site vector, the
    # altitude equals the one put together from the Earth-orientation pieces
    # with the site N = a / sqrt(1 - e^2 sin^2 lat), e^2 = 0.00669437999014133
    # (not the geodetic conversion's 0.0066943799901413165), at latitudes
    # every 0.07 degree, many of which tell the two apart.
    from native_programs import run_native

    run = run_native("visibility_checks", "altitude_site")
    assert run.returncode == 0, run.stdout + run.stderr
