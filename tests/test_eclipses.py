"""Solar and lunar eclipse searches: lunar eclipses 2000-2030 against
skyfield.eclipselib, solar eclipses from the Earth's centre and from sites
against an independent computation with the same geometric model (skyfield's
DE421 vectors, ERFA's site and sidereal time, scipy.optimize), the Event
record, the argument refusals and the edge cases of the search steps."""
import math
import warnings

import numpy as np
import pytest
from scipy.optimize import brentq, minimize_scalar

from kit.sun_moon import (EARTH_RADIUS_KM, MOON_RADIUS_KM, SUN_RADIUS_KM, angle_deg,
                          apparent_radius_deg, sun_moon_reference)

# 2000-01-01 and 2030-01-01, 0h TDB.
JD_2000 = 2451544.5
JD_2030 = 2462502.5


def minimiser_bound(t):
    # Brent's minimiser stops once its bracket is about four times the
    # acceptance width 1e-10 |t| + 1e-11 (2.5e-4 day at present-day dates),
    # so its minimum lies within 1e-3 day (85 s) of the true one.
    return 4.0 * (1e-10 * abs(t) + 1e-11)


@pytest.fixture(scope="module")
def ref(de421_path):
    return sun_moon_reference(de421_path)


@pytest.fixture(scope="module")
def geocentric(de421):
    return de421.seen_from("sun"), de421.seen_from("moon")


@pytest.fixture(scope="module")
def skyfield_ts():
    from skyfield.api import load

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return load.timescale(builtin=True)


def lunar(zn, sun, moon, a, b, dt=1.0, **radii):
    r = dict(r_sun_km=SUN_RADIUS_KM, r_moon_km=MOON_RADIUS_KM, r_earth_km=EARTH_RADIUS_KM)
    r.update(radii)
    return zn.find_lunar_eclipses(sun, moon, a, b, r["r_sun_km"], r["r_moon_km"],
                                  r["r_earth_km"], dt)


def solar(zn, sun, moon, a, b, dt=0.5, **radii):
    r = dict(r_sun_km=SUN_RADIUS_KM, r_moon_km=MOON_RADIUS_KM)
    r.update(radii)
    return zn.find_solar_eclipses(sun, moon, a, b, r["r_sun_km"], r["r_moon_km"], dt)


# ---------------------------------------------------------------------------
# Lunar eclipses against skyfield.eclipselib.


@pytest.fixture(scope="module")
def lunar_2000_2030(zn, geocentric, de421_path, skyfield_ts):
    from skyfield import eclipselib
    from skyfield.api import load_file

    ours = lunar(zn, *geocentric, JD_2000, JD_2030)
    t, code, details = eclipselib.lunar_eclipses(skyfield_ts.tdb_jd(JD_2000),
                                                 skyfield_ts.tdb_jd(JD_2030),
                                                 load_file(de421_path))
    return ours, t.tdb, code, details


def test_lunar_eclipses_2000_2030_are_skyfields_with_greatest_eclipse_within_two_minutes(
        lunar_2000_2030):
    # Both test the Moon against the penumbra enlarged by Danjon's rule, so
    # both list penumbral eclipses; the criteria agree on every full moon of
    # the span. The narrowest ones: 2027-07-18, penumbral by 0.0011 degree in
    # both (0.00114 here, 0.00109 in skyfield), and 2016-08-18, missed by
    # 0.0043 degree, listed by neither. skyfield takes the Sun's apparent
    # (aberrated) direction, the search its geometric one: the 20 arcseconds
    # of aberration move greatest eclipse by 30 to 50 seconds, always in the
    # same sense.
    ours, ref_jd, _, _ = lunar_2000_2030
    assert len(ref_jd) == 69
    mids = np.array([e.t_mid for e in ours])
    assert len(mids) == len(ref_jd)
    offsets = (mids - ref_jd) * 86400.0
    assert np.all(np.abs(offsets) < 120.0)
    assert 25.0 < np.min(np.abs(offsets)) and np.max(np.abs(offsets)) < 60.0


def test_lunar_events_carry_the_antisolar_separation_and_penumbral_contacts(
        lunar_2000_2030, ref):
    ours, _, _, _ = lunar_2000_2030
    assert all(e.type == "Lunar Eclipse" and e.description == "" for e in ours)
    assert all(e.t_start < e.t_mid < e.t_end for e in ours)
    mids = np.array([e.t_mid for e in ours])
    sun, moon = ref.seen_from(mids)
    np.testing.assert_allclose([e.value for e in ours], angle_deg(-sun, moon), rtol=0,
                               atol=1e-9)

    # Contacts with the penumbra, the Moon's limb included, by brentq on the
    # same criterion built from the reference vectors: within a second.
    def contact(x, t0):
        s, m = ref.seen_from(t0 + x)
        limit = (1.01 * apparent_radius_deg(EARTH_RADIUS_KM, m)
                 + apparent_radius_deg(SUN_RADIUS_KM, s)
                 + apparent_radius_deg(EARTH_RADIUS_KM, s)
                 + apparent_radius_deg(MOON_RADIUS_KM, m))
        return angle_deg(-s, m) - limit

    for e in ours[::7]:
        t0 = math.floor(e.t_mid)
        x = e.t_mid - t0
        start = brentq(contact, x - 0.2, x, args=(t0,), xtol=1e-12)
        end = brentq(contact, x, x + 0.2, args=(t0,), xtol=1e-12)
        assert abs((e.t_start - t0) - start) * 86400.0 < 1.0
        assert abs((e.t_end - t0) - end) * 86400.0 < 1.0


def test_lunar_minimum_is_within_the_minimiser_tolerance(lunar_2000_2030, ref):
    ours, _, _, _ = lunar_2000_2030

    def antisolar_separation(x, t0):
        sun, moon = ref.seen_from(t0 + x)
        return angle_deg(-sun, moon)

    for e in ours[::5]:
        t0 = math.floor(e.t_mid)
        x = e.t_mid - t0
        best = minimize_scalar(antisolar_separation, bounds=(x - 0.05, x + 0.05), args=(t0,),
                               method="bounded", options={"xatol": 1e-10})
        assert abs(x - best.x) <= minimiser_bound(e.t_mid)


# ---------------------------------------------------------------------------
# Solar eclipses from the Earth's centre and from sites.

KERRVILLE_TX = (30.05, -99.14, 500.0)      # on the central line of 2024-04-08
MADRAS_OR = (44.63, -121.13, 700.0)        # on the central line of 2017-08-21
NEW_YORK = (40.71, -74.01, 10.0)           # partial, 2024-04-08
MOSCOW = (55.75, 37.62, 150.0)             # partial, 2022-10-25
CAPE_TOWN = (-33.92, 18.42, 10.0)          # nothing on 2024-04-08

APR_2024 = 2460409.0
AUG_2017 = 2457986.5
OCT_2022 = 2459877.5


def seen_from_site(zn, de421, site):
    return tuple(zn.TopocentricEvaluator(de421.seen_from(body), *site) for body in ("sun", "moon"))


def reference_solar_event(ref, t_mid, site):
    """(t_mid, t_start, t_end) of the reference, minimum and contacts."""
    t0 = math.floor(t_mid)

    def sep(x):
        return angle_deg(*ref.seen_from(t0 + x, site))

    def contact(x):
        s, m = ref.seen_from(t0 + x, site)
        return angle_deg(s, m) - (apparent_radius_deg(SUN_RADIUS_KM, s)
                                  + apparent_radius_deg(MOON_RADIUS_KM, m))

    x = t_mid - t0
    best = minimize_scalar(sep, bounds=(x - 0.1, x + 0.1), method="bounded",
                           options={"xatol": 1e-10}).x
    start = brentq(contact, best - 0.1, best, xtol=1e-12)
    end = brentq(contact, best, best + 0.1, xtol=1e-12)
    return t0 + best, t0 + start, t0 + end


@pytest.mark.parametrize("jd0, site", [
    pytest.param(APR_2024, KERRVILLE_TX, id="2024-04-08 central line, Texas"),
    pytest.param(AUG_2017, MADRAS_OR, id="2017-08-21 central line, Oregon"),
    pytest.param(APR_2024, NEW_YORK, id="2024-04-08 partial, New York"),
    pytest.param(OCT_2022, MOSCOW, id="2022-10-25 partial, Moscow"),
    pytest.param(APR_2024, None, id="2024-04-08 from the Earth's centre"),
])
def test_solar_eclipse_contacts_and_minimum_match_an_independent_computation(
        zn, de421, ref, jd0, site):
    evaluators = seen_from_site(zn, de421, site) if site else (de421.seen_from("sun"),
                                                               de421.seen_from("moon"))
    events = solar(zn, *evaluators, jd0 - 3.0, jd0 + 3.0)
    assert len(events) == 1
    e = events[0]
    assert e.type == "Solar Eclipse" and e.description == ""
    t_mid, t_start, t_end = reference_solar_event(ref, e.t_mid, site)
    assert abs(e.t_start - t_start) * 86400.0 < 1.0
    assert abs(e.t_end - t_end) * 86400.0 < 1.0
    assert abs(e.t_mid - t_mid) <= minimiser_bound(e.t_mid)
    assert e.value == pytest.approx(float(angle_deg(*ref.seen_from(e.t_mid, site))), abs=1e-9)


def test_from_the_earths_centre_only_eclipses_central_enough_are_found(zn, de421, geocentric):
    # The partial eclipse of 2022-10-25 (axis passing 1.07 Earth radii from
    # the centre) is seen from Moscow but the discs do not overlap as seen
    # from the centre; the central eclipse of 2024-04-08 is found from both.
    assert solar(zn, *geocentric, OCT_2022 - 3.0, OCT_2022 + 3.0) == []
    assert len(solar(zn, *seen_from_site(zn, de421, MOSCOW), OCT_2022 - 3.0, OCT_2022 + 3.0)) == 1
    assert len(solar(zn, *geocentric, APR_2024 - 3.0, APR_2024 + 3.0)) == 1


def test_from_a_site_the_geometry_ignores_the_horizon(zn, de421):
    # Cape Town lies far from the shadow axis of 2024-04-08 and sees nothing.
    # Sydney, where the Sun is below the horizon, lies near the axis's
    # continuation through the Earth: the line-of-sight geometry alone
    # counts it as an eclipse.
    assert solar(zn, *seen_from_site(zn, de421, CAPE_TOWN), APR_2024 - 3.0, APR_2024 + 3.0) == []
    sydney = seen_from_site(zn, de421, (-33.87, 151.21, 10.0))
    assert len(solar(zn, *sydney, APR_2024 - 3.0, APR_2024 + 3.0)) == 1


# ---------------------------------------------------------------------------
# Edge cases of the steps.

# The full moon of 2024-03-25 07:00 UT and the new moon of 2024-04-08.
FULL_MOON_MAR_2024 = 2460394.8


@pytest.mark.parametrize("a, b", [
    pytest.param(APR_2024 + 3.0, APR_2024 - 3.0, id="reversed span"),
    pytest.param(APR_2024, APR_2024, id="empty span"),
    pytest.param(APR_2024 + 3.0, APR_2024 + 9.0, id="no syzygy"),
    pytest.param(FULL_MOON_MAR_2024 - 2.0, FULL_MOON_MAR_2024 + 2.0, id="full moon only"),
])
def test_spans_without_a_new_moon_give_no_solar_eclipse(zn, geocentric, a, b):
    assert solar(zn, *geocentric, a, b) == []


def test_the_full_moon_jump_root_is_rejected_but_the_full_moon_is_a_lunar_eclipse(zn, geocentric):
    # 2024-03-25 is a penumbral eclipse: the lunar search over the same span
    # finds it, the solar search examines the jump of its objective and
    # rejects it.
    a, b = FULL_MOON_MAR_2024 - 2.0, FULL_MOON_MAR_2024 + 2.0
    assert solar(zn, *geocentric, a, b) == []
    (e,) = lunar(zn, *geocentric, a, b)
    assert abs(e.t_mid - FULL_MOON_MAR_2024) < 0.1


def test_equal_separation_and_limit_give_no_event(zn, de421):
    # One evaluator for both bodies: the separation is 0 everywhere, and with
    # radii 0 the limit is 0 too; the test is strict. Any positive radius
    # makes every root an event of separation 0.
    moon = de421.seen_from("moon")
    assert solar(zn, moon, moon, APR_2024, APR_2024 + 2.0, r_sun_km=0.0, r_moon_km=0.0) == []
    events = solar(zn, moon, moon, APR_2024, APR_2024 + 2.0, r_sun_km=0.0, r_moon_km=1.0)
    assert events and all(e.value == 0.0 for e in events)


def test_a_radius_beyond_the_distance_spans_ninety_degrees(zn, geocentric):
    # A Moon of radius 1e9 km spans 90 degrees: every new moon of the year
    # (thirteen, 2024-04-08 to 2025-03-29) is an eclipse, no full moon is
    # (their separation is near 180), and the
    # contact function stays negative through both windows, so both contacts
    # are t_mid.
    events = solar(zn, *geocentric, APR_2024, APR_2024 + 365.0, r_moon_km=1e9)
    assert len(events) == 13
    assert all(e.value < 6.0 and e.t_start == e.t_mid == e.t_end for e in events)


@pytest.mark.parametrize("search, radius", [
    (solar, "r_sun_km"), (solar, "r_moon_km"),
    (lunar, "r_sun_km"), (lunar, "r_moon_km"), (lunar, "r_earth_km"),
])
def test_a_radius_that_is_not_a_number_makes_no_eclipse(zn, geocentric, search, radius):
    # A disc of unknown size never overlaps another: the new and full moons
    # of this quarter are not all eclipses.
    assert search(zn, *geocentric, APR_2024, APR_2024 + 90.0, **{radius: math.nan}) == []


# DE421's geocentric Moon fitted by Chebyshev records over [start, end]; any
# other epoch is refused (ValueError), as at the end of a kernel's coverage.
def truncated_moon(zn, ref, start, end, records=4, degree=15):
    nodes = np.cos(np.pi * (np.arange(degree + 1) + 0.5) / (degree + 1))
    length = (end - start) / records
    coefficients = []
    for k in range(records):
        _, moon = ref.geocentric(start + length * (k + 0.5 * (nodes + 1.0)))
        for axis in range(3):
            coefficients.extend(np.polynomial.chebyshev.chebfit(nodes, moon[axis], degree)[::-1])
    return zn.ChebyshevEvaluator((start - 2451545.0) * 86400.0, length * 86400.0, records, 3,
                                 degree + 1, coefficients)


@pytest.fixture(scope="module")
def new_moon_apr_2024(ref):
    """The root of the geocentric right-ascension difference Sun - Moon."""
    def ra_difference(x):
        s, m = ref.geocentric(APR_2024 + x)
        return math.remainder(math.atan2(s[1], s[0]) - math.atan2(m[1], m[0]), 2 * math.pi)

    return APR_2024 + brentq(ra_difference, 0.0, 0.5, xtol=1e-12)


def test_a_moon_whose_coverage_holds_the_windows_finds_the_full_search_event(
        zn, ref, geocentric, new_moon_apr_2024):
    w = new_moon_apr_2024
    sun, full_moon = geocentric
    (full,) = solar(zn, sun, full_moon, w - 2.9, w + 1.4)
    (e,) = solar(zn, sun, truncated_moon(zn, ref, w - 3.0, w + 1.5), w - 2.9, w + 1.4)
    assert abs(e.t_mid - full.t_mid) < 1e-6
    assert abs(e.t_start - full.t_start) < 1e-8 and abs(e.t_end - full.t_end) < 1e-8


def test_evaluator_failures_in_the_refinements_fall_back_to_the_root_and_t_mid(
        zn, ref, geocentric, new_moon_apr_2024):
    # The Moon's coverage ends 0.08 day after the new moon: the minimisation
    # over a day either side of the root steps beyond it, so t_mid is the
    # root; the last-contact window (0.1 day) does too, so both contacts are
    # t_mid. The event is still reported.
    w = new_moon_apr_2024
    moon = truncated_moon(zn, ref, w - 3.0, w + 0.08)
    (e,) = solar(zn, geocentric[0], moon, w - 2.9, w + 0.07)
    assert abs(e.t_mid - w) < 1e-6
    assert e.t_start == e.t_mid == e.t_end
    with pytest.raises(ValueError, match="outside payload coverage"):
        moon.evaluate(w + 0.1)


def test_evaluator_failures_during_the_scan_propagate(zn, geocentric):
    # DE421 ends at JD 2471184.5.
    with pytest.raises(ValueError):
        lunar(zn, *geocentric, 2471100.0, 2471300.0)


# ---------------------------------------------------------------------------
# The record and the argument refusals.


def test_event_has_no_constructor_and_six_read_write_fields(zn, geocentric):
    with pytest.raises(TypeError, match="No constructor defined"):
        zn.Event()
    (e,) = solar(zn, *geocentric, APR_2024 - 3.0, APR_2024 + 3.0)
    (other,) = solar(zn, *geocentric, APR_2024 - 3.0, APR_2024 + 3.0)
    e.type, e.description = "x", "annotated"
    e.t_mid, e.t_start, e.t_end, e.value = 1.0, 2, 3.5, -4.0
    assert (e.type, e.t_mid, e.t_start, e.t_end, e.value, e.description) == (
        "x", 1.0, 2.0, 3.5, -4.0, "annotated")
    assert other.type == "Solar Eclipse" and other.description == ""
    with pytest.raises(TypeError):
        e.t_mid = "noon"


def test_search_signatures_name_the_native_record(zn):
    # The searches are registered before Event.
    assert zn.find_solar_eclipses.__doc__.startswith(
        "find_solar_eclipses(sun: _zarnu_native.IEvaluator, moon: _zarnu_native.IEvaluator, "
        "jd_start:")
    assert "zarnu::native::Event" in zn.find_lunar_eclipses.__doc__


def test_arguments_are_keywords(zn, geocentric):
    sun, moon = geocentric
    kwargs = dict(sun=sun, moon=moon, jd_start=APR_2024 - 3.0, jd_end=APR_2024 + 3.0,
                  r_sun_km=SUN_RADIUS_KM, r_moon_km=MOON_RADIUS_KM, dt_days=0.5)
    assert len(zn.find_solar_eclipses(**kwargs)) == 1
    kwargs.update(jd_start=FULL_MOON_MAR_2024 - 2.0, jd_end=FULL_MOON_MAR_2024 + 2.0,
                  r_earth_km=EARTH_RADIUS_KM)
    assert len(zn.find_lunar_eclipses(**kwargs)) == 1


NAN, INF = math.nan, math.inf


@pytest.mark.parametrize("search", ["find_solar_eclipses", "find_lunar_eclipses"])
@pytest.mark.parametrize("which, value, message", [
    ("sun", None, "requires Sun and Moon evaluators"),
    ("moon", None, "requires Sun and Moon evaluators"),
    ("jd_start", NAN, "a, b and dt must be finite"),
    ("jd_start", -INF, "a, b and dt must be finite"),
    ("jd_end", INF, "a, b and dt must be finite"),
    ("dt_days", NAN, "a, b and dt must be finite"),
    ("dt_days", INF, "a, b and dt must be finite"),
    ("dt_days", 0.0, "dt must be greater than zero"),
    ("dt_days", -1.0, "dt must be greater than zero"),
    # Below the spacing of doubles near JD 2.46e6 (4.7e-10 day): the scan
    # would stand still.
    ("dt_days", 1e-10, "dt is below the spacing of doubles"),
    ("jd_end", 1e300, "dt is below the spacing of doubles"),
])
def test_bad_arguments_are_refused_before_the_scan(zn, geocentric, search, which, value, message):
    sun, moon = geocentric
    args = dict(sun=sun, moon=moon, jd_start=APR_2024, jd_end=APR_2024 + 30.0,
                r_sun_km=SUN_RADIUS_KM, r_moon_km=MOON_RADIUS_KM, dt_days=1.0)
    if search == "find_lunar_eclipses":
        args["r_earth_km"] = EARTH_RADIUS_KM
    args[which] = value
    with pytest.raises(ValueError, match=f"^{search} .*{message}|^{search}: {message}"):
        getattr(zn, search)(**args)
