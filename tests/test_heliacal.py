"""Heliacal rising and setting by the arcus visionis rule, the arcus visionis
itself and the signed ecliptic elongation of a body from the Sun.

Each search result is checked against a day-by-day walk written here with
scipy's brentq for the Sun's depression and the module's tested altitude
routine, and each event morning (and the mornings around it) is checked on
its own: the Sun's altitude, the body's altitude and its elongation. The
elongation is checked against the true ecliptic of date rebuilt from ERFA.
"""
import math

import erfa
import numpy as np
import pytest
from scipy.optimize import brentq

import _zarnu_native as zn

J2000 = 2451545.0
C_KM_PER_DAY = 299792.458 * 86400.0
MAS = 1.0 / 3.6e6
LIMIT = -0.5667
DELTA_T = 69.0

ATHENS = (37.9838, 23.7275)
CAIRO = (30.04, 31.24)
SIRIUS = (101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.5)
JAN_2025 = 2460676.5
JUN_2025 = 2460827.5
SEP_2025 = 2460919.5
NOV_2022 = 2459904.5
JUN_2026 = 2461192.5


@pytest.fixture(scope="module")
def sky(de421, nutation_registered):
    earth = de421["earth"]
    return {
        "sun": de421.seen_from("sun"),
        "venus": de421.seen_from("venus"),
        "sirius": zn.RelativeEvaluator(zn.FixedStarEvaluator(*SIRIUS), earth),
        "earth": earth,
    }


# --- the arcus visionis -----------------------------------------------------


@pytest.mark.parametrize("mag, limiting, k, expected", [
    (-4.0, 6.5, 0.25, 5.0),
    (-4.0001, 6.5, 0.25, 5.0),
    (-3.9999, 6.5, 0.25, 6.5),
    (-2.0, 6.5, 0.25, 6.5),
    (-1.46, 6.5, 0.25, 7.5),      # Sirius
    (0.0, 6.5, 0.25, 9.0),
    (0.5, 6.5, 0.25, 10.0),
    (1.0, 6.5, 0.25, 10.0),
    (2.0, 6.5, 0.25, 11.0),
    (3.0, 6.5, 0.25, 12.0),
    (4.0, 6.5, 0.25, 13.0),
    (4.0001, 6.5, 0.25, 14.5),
    (1.0, 5.5, 0.25, 10.8),       # 0.8 per magnitude of limiting magnitude
    (1.0, 6.5, 0.35, 10.4),       # 4 per unit of extinction
    (-4.0, 12.0, 0.0, 3.0),       # 5 - 4.4 - 1 = -0.4, raised to 3
    (math.nan, 6.5, 0.25, 14.5),  # a NaN magnitude takes the last row
    (1.0, math.nan, 0.25, 3.0),
    (1.0, 6.5, math.nan, 3.0),
])
def test_arcus_visionis_table(mag, limiting, k, expected):
    assert zn.arcus_visionis(mag, limiting, k) == pytest.approx(expected, abs=1e-12)
    assert zn.arcus_visionis(mag=mag, limiting_mag=limiting, extinction_k=k) \
        == zn.arcus_visionis(mag, limiting, k)


# --- the signed elongation --------------------------------------------------


def true_ecliptic_longitude(p, jd_tt):
    """Longitude on the true ecliptic and equinox of date (ERFA pieces)."""
    epsa = erfa.obl06(jd_tt, 0.0)
    dpsi, deps = erfa.nut00a(jd_tt, 0.0)
    r = erfa.numat(epsa, dpsi, deps) @ erfa.pmat06(jd_tt, 0.0) @ np.asarray(p, dtype=float)
    eps = epsa + deps
    return math.degrees(math.atan2(r[1] * math.cos(eps) + r[2] * math.sin(eps), r[0]))


def reference_elongation(star_p, sun_p, earth_velocity, jd_tt):
    sun_p = np.asarray(sun_p, dtype=float)
    if earth_velocity is not None:
        d = np.linalg.norm(sun_p)
        beta = np.asarray(earth_velocity) / C_KM_PER_DAY
        sun_p = d * erfa.ab(sun_p / d, beta, 1e30, math.sqrt(1.0 - beta @ beta))
    e = true_ecliptic_longitude(star_p, jd_tt) - true_ecliptic_longitude(sun_p, jd_tt)
    e = (e + 180.0) % 360.0 - 180.0
    return 180.0 if e == -180.0 else e


@pytest.mark.parametrize("body", ["sirius", "venus"])
def test_signed_elongation_matches_the_true_ecliptic_of_date(sky, body):
    # Within 10 mas of the ERFA rebuild, with and without aberrating the Sun
    # and with a nutation cache; the cache holds one entry per epoch.
    cache = zn.NutationEpochCache()
    worst = 0.0
    epochs = np.linspace(2433282.5, 2469807.5, 23) + 0.37
    for jd_ut in epochs:
        jd_tt = jd_ut + DELTA_T / 86400.0
        star_p = sky[body].evaluate(jd_tt)[:3]
        sun_p = sky["sun"].evaluate(jd_tt)[:3]
        v = sky["earth"].evaluate(jd_tt)[3:]
        plain = zn.heliacal_signed_elongation(sky[body], sky["sun"], jd_ut, DELTA_T)
        aberrated = zn.heliacal_signed_elongation(sky[body], sky["sun"], jd_ut, DELTA_T,
                                                  sky["earth"], cache)
        assert aberrated == zn.heliacal_signed_elongation(
            star_eval=sky[body], sun_eval=sky["sun"], jd_ut=jd_ut, delta_t=DELTA_T,
            earth_eval=sky["earth"], nutation_cache=None)
        assert -180.0 < plain <= 180.0
        worst = max(worst,
                    abs(plain - reference_elongation(star_p, sun_p, None, jd_tt)),
                    abs(aberrated - reference_elongation(star_p, sun_p, v, jd_tt)))
    assert worst <= 10 * MAS
    assert cache.size == len(epochs)


def test_elongation_of_a_body_opposite_the_sun_is_plus_180(sky):
    opposite = zn.NegateEvaluator(sky["sun"])
    for jd in np.linspace(2451545.0, 2469807.5, 11):
        e = zn.heliacal_signed_elongation(opposite, sky["sun"], jd)
        assert abs(abs(e) - 180.0) < 1e-9
        assert e != -180.0


def test_elongation_without_an_evaluator_matches_no_form(sky):
    with pytest.raises(TypeError):
        zn.heliacal_signed_elongation(None, sky["sun"], JAN_2025)


# --- a day-by-day walk for reference ----------------------------------------


class Walk:
    """The visibility rule of one body on each local morning, from the
    module's altitude routine and scipy's brentq (not the module's solve)."""

    def __init__(self, sky, body, jd_start, site, av, delta_t=DELTA_T, rate=0.0):
        self.sky, self.star, self.sun = sky, sky[body], sky["sun"]
        self.jd_start, (self.lat, self.lon), self.av = jd_start, site, av
        self.delta_t, self.rate = delta_t, rate
        self.m0 = math.floor(jd_start + 0.5 + self.lon / 360.0) - 0.5 - self.lon / 360.0

    def dt(self, day):
        return self.delta_t + self.rate * (self.m0 + day + 0.5 - self.jd_start)

    def elongation(self, day):
        return zn.heliacal_signed_elongation(self.star, self.sun, self.m0 + day + 0.5,
                                             self.dt(day), self.sky["earth"])

    def sun_altitude(self, jd, day):
        return zn.target_topocentric_altitude(self.sun, jd, self.lat, self.lon,
                                              use_refraction=False, delta_t=self.dt(day),
                                              earth_eval=self.sky["earth"])

    def star_altitude(self, jd, day):
        return zn.target_topocentric_altitude(self.star, jd, self.lat, self.lon,
                                              use_refraction=False, delta_t=self.dt(day))

    def morning(self, day):
        """The instant the rising Sun reaches -av, or None."""
        a = self.m0 + day
        f = lambda jd: self.sun_altitude(jd, day) + self.av  # noqa: E731
        fa, fb = f(a), f(a + 0.5)
        if not (fa <= 0.0 <= fb):
            return None
        return brentq(f, a, a + 0.5, xtol=1e-11)

    def sighting(self, day):
        """(jd, elongation, star altitude) of a visible morning, or None."""
        e = self.elongation(day)
        if not e < 0.0:
            return None
        t = self.morning(day)
        if t is None:
            return None
        h = self.star_altitude(t, day)
        return (t, e, h) if h > LIMIT else None

    def rising(self, days):
        previous = self.sighting(-1) is not None
        for day in range(days):
            s = self.sighting(day)
            if s is None:
                previous = False
            elif not previous:
                if s[0] >= self.jd_start:
                    return day, s
                previous = True
        return None

    def setting(self, days, threshold=12.0, factor=0.5):
        """(day, sighting) returned, plus the kept record at the span's end.

        At the span's end the kept sighting is the setting only when a later
        morning that could have shown the body (far enough west, the Sun
        reaching the depth) did not."""
        kept, unseen_since_kept = None, False
        for day in range(days):
            e = self.elongation(day)
            if e < 0.0 and abs(e) >= threshold:
                t = self.morning(day)
                if t is None or t < self.jd_start:
                    continue
                h = self.star_altitude(t, day)
                if h > LIMIT:
                    kept, unseen_since_kept = (day, (t, e, h)), False
                elif kept is not None:
                    unseen_since_kept = True
            elif kept is not None and abs(e) < threshold * factor:
                return kept, kept
        return (kept if unseen_since_kept else None), kept


def assert_event_matches(event, kind, expected, av):
    day, (t, e, h) = expected
    assert event.is_found
    assert event.event_kind == kind
    assert event.day_offset == day
    assert event.jd_ut == pytest.approx(t, abs=1e-8)
    assert event.elongation == pytest.approx(e, abs=1e-12)
    assert event.star_altitude == pytest.approx(h, abs=1e-6)
    assert event.arcus_visionis == av


def assert_morning_meets_the_rule(walk, event):
    """The event morning on its own: the Sun at -av, the body above the
    limit and west of the Sun."""
    day = event.day_offset
    assert walk.sun_altitude(event.jd_ut, day) == pytest.approx(-walk.av, abs=1e-6)
    assert walk.star_altitude(event.jd_ut, day) > LIMIT
    assert walk.elongation(day) < 0.0
    assert walk.m0 + day <= event.jd_ut <= walk.m0 + day + 0.5


RISINGS = [
    # body, start, days, arcus visionis, delta T rate (s/day)
    ("sirius", JAN_2025, 365, 7.5, 0.0),
    ("sirius", JAN_2025, 365, 11.0, 0.0),
    ("venus", JAN_2025, 365, 5.0, 0.0),
    ("venus", JAN_2025, 200, 5.0, 2.0),
]


@pytest.mark.parametrize("body, start, days, av, rate", RISINGS)
def test_heliacal_rising_is_the_first_sighting_after_an_unseen_morning(sky, body, start, days,
                                                                       av, rate):
    walk = Walk(sky, body, start, ATHENS, av, rate=rate)
    expected = walk.rising(days)
    assert expected is not None
    event = zn.search_heliacal_rising(sky[body], sky["sun"], start, *ATHENS, av, days, DELTA_T,
                                      sky["earth"], rate)
    assert_event_matches(event, "heliacal_rising", expected, av)
    assert_morning_meets_the_rule(walk, event)
    # The morning before: not a sighting, by each criterion in turn.
    before = event.day_offset - 1
    e = walk.elongation(before)
    t = walk.morning(before)
    assert e >= 0.0 or t is None or walk.star_altitude(t, before) <= LIMIT


SETTINGS = [
    # body, start, days, arcus visionis, threshold, factor
    ("venus", JUN_2025, 300, 5.0, 12.0, 0.5),
    ("venus", JUN_2025, 300, 5.0, 15.0, 1.0),
    # Sirius: seen in the mornings from its August rising until it stands
    # opposite the Sun; the fall below 6 degrees comes the next summer.
    ("sirius", JUN_2025 + 30, 420, 7.5, 12.0, 0.5),
    # The same from Cairo in 2026, over a span that ends before that fall:
    # the mornings after the last sighting, still 12 degrees west, show it
    # unseen, and that is enough.
    ("sirius", JUN_2026, 365, 10.0, 12.0, 0.5),
]


@pytest.mark.parametrize("body, start, days, av, threshold, factor", SETTINGS)
def test_heliacal_setting_is_the_last_sighting_before_the_body_nears_the_sun(
        sky, body, start, days, av, threshold, factor):
    site = CAIRO if start == JUN_2026 else ATHENS
    walk = Walk(sky, body, start, site, av)
    expected, _ = walk.setting(days, threshold, factor)
    assert expected is not None
    event = zn.search_heliacal_setting(sky[body], sky["sun"], start, *site, av, days, DELTA_T,
                                       sky["earth"], threshold, factor)
    assert_event_matches(event, "heliacal_setting", expected, av)
    assert_morning_meets_the_rule(walk, event)
    assert abs(event.elongation) >= threshold
    # The morning after it, the body is no longer seen at that elongation.
    after = event.day_offset + 1
    e = walk.elongation(after)
    t = walk.morning(after)
    assert not (e < 0.0 and abs(e) >= threshold) or t is None \
        or walk.star_altitude(t, after) <= LIMIT


def test_a_setting_that_has_not_happened_is_not_reported(sky):
    # Venus is a morning star all through the span and still more than 6
    # degrees from the Sun at its end: mornings were seen, but the
    # disappearance was not, so there is no setting to report.
    walk = Walk(sky, "venus", JUN_2025, ATHENS, 5.0)
    returned, kept = walk.setting(120)
    assert returned is None and kept is not None
    assert min(abs(walk.elongation(d)) for d in range(120)) >= 6.0
    event = zn.search_heliacal_setting(sky["venus"], sky["sun"], JUN_2025, *ATHENS, 5.0, 120,
                                       DELTA_T, sky["earth"])
    assert_not_found(event, "heliacal_setting")


def test_a_morning_star_still_seen_when_the_span_ends_has_not_set(sky):
    # Venus from Athens over 500 days from 2022 November 21: a morning star
    # from its 2023 rising, seen on every morning it stands 12 degrees west
    # up to the span's end (day 499), and last seen on day 503. Over 510 days
    # the unseen mornings after that show the setting.
    walk = Walk(sky, "venus", NOV_2022, ATHENS, 6.5)
    returned, kept = walk.setting(500)
    assert returned is None and kept is not None and kept[0] == 499
    event = zn.search_heliacal_setting(sky["venus"], sky["sun"], NOV_2022, *ATHENS, 6.5, 500,
                                       DELTA_T, sky["earth"])
    assert_not_found(event, "heliacal_setting")
    expected, _ = walk.setting(510)
    assert expected is not None and expected[0] == 503
    longer = zn.search_heliacal_setting(sky["venus"], sky["sun"], NOV_2022, *ATHENS, 6.5, 510,
                                        DELTA_T, sky["earth"])
    assert_event_matches(longer, "heliacal_setting", expected, 6.5)


@pytest.fixture(scope="module")
def skyfield_cairo():
    """Skyfield's DE421, timescale, Sirius and the Cairo site."""
    from search_reference import skyfield_setup
    from skyfield.api import Star, wgs84

    eph, ts = skyfield_setup()
    ra, dec, pmra, pmdec, parallax, rv = SIRIUS
    star = Star(ra_hours=ra / 15.0, dec_degrees=dec, ra_mas_per_year=pmra,
                dec_mas_per_year=pmdec, parallax_mas=parallax, radial_km_per_s=rv)
    return eph, ts, star, eph["earth"] + wgs84.latlon(*CAIRO)


def test_a_setting_seen_before_the_span_ends_is_reported(sky, skyfield_cairo):
    # Sirius from Cairo, arcus visionis 10, from 2026 June 1 over 365 days:
    # last seen on the morning of day 204 (2026 December 21), unseen on the
    # mornings after while it is still 12 degrees or more west of the Sun,
    # then east of the Sun up to the span's end; its elongation falls below
    # 6 degrees only at the 2027 conjunction, after the span. The 400-day
    # search, which sees that fall, reports the same morning.
    from scipy.optimize import brentq
    from skyfield.framelib import ecliptic_frame

    eph, ts, star, site = skyfield_cairo
    args = (sky["sirius"], sky["sun"], JUN_2026, *CAIRO, 10.0)
    event = zn.search_heliacal_setting(*args, 365, DELTA_T, sky["earth"])
    longer = zn.search_heliacal_setting(*args, 400, DELTA_T, sky["earth"])
    assert event.is_found and event.day_offset == 204
    assert (event.jd_ut, event.elongation, event.star_altitude) == \
        (longer.jd_ut, longer.elongation, longer.star_altitude)

    # Skyfield's apparent places (light time, aberration, deflection; the
    # module's star is geometric and its Sun unretarded): 0.01 degree covers
    # the difference of the models, some 20 arcseconds, and the events below
    # clear the limits by 0.07 degree or more.
    def tt(jd_ut):
        return ts.tt_jd(np.asarray(jd_ut) + DELTA_T / 86400.0)

    def altitude(body, jd_ut):
        return site.at(tt(jd_ut)).observe(body).apparent().altaz()[0].degrees

    def elongation(jd_ut):
        e = eph["earth"].at(tt(jd_ut))
        lon = [e.observe(b).apparent().frame_latlon(ecliptic_frame)[1].degrees
               for b in (star, eph["sun"])]
        return (lon[0] - lon[1] + 180.0) % 360.0 - 180.0

    walk = Walk(sky, "sirius", JUN_2026, CAIRO, 10.0)
    noons = walk.m0 + np.arange(365) + 0.5
    e = elongation(noons)
    assert event.elongation == pytest.approx(e[204], abs=0.01) and e[204] <= -12.0
    assert altitude(eph["sun"], event.jd_ut) == pytest.approx(-10.0, abs=0.01)
    assert altitude(star, event.jd_ut) == pytest.approx(event.star_altitude, abs=0.01)
    assert event.star_altitude > LIMIT + 0.05
    assert np.min(np.abs(e[205:])) > 6.0 + 1.0
    qualifying = [d for d in range(205, 365) if e[d] <= -12.0]
    assert qualifying
    for day in qualifying:
        a = walk.m0 + day
        t = brentq(lambda jd: altitude(eph["sun"], jd) + 10.0, a, a + 0.5, xtol=1e-7)
        assert altitude(star, t) < LIMIT - 0.05


def assert_not_found(event, kind):
    assert event.event_kind == kind
    assert event.is_found is False
    assert (event.jd_ut, event.arcus_visionis, event.elongation, event.star_altitude,
            event.day_offset) == (0.0, 0.0, 0.0, 0.0, 0)


def test_a_rising_search_begun_while_the_star_is_seen_waits_for_the_next_period(sky):
    # Sirius is seen every morning from its August rising on; a search from
    # September over 300 days ends before the next rising.
    walk = Walk(sky, "sirius", SEP_2025, ATHENS, 7.5)
    assert walk.sighting(-1) is not None
    event = zn.search_heliacal_rising(sky["sirius"], sky["sun"], SEP_2025, *ATHENS, 7.5, 300,
                                      DELTA_T, sky["earth"])
    assert_not_found(event, "heliacal_rising")


def test_a_first_appearance_before_jd_start_is_not_reported(sky):
    # Start a few hours after the rising morning's event, on the same local
    # day: that morning lies before jd_start, the following ones continue
    # the same period of visibility, and nothing is reported.
    first = zn.search_heliacal_rising(sky["sirius"], sky["sun"], JAN_2025, *ATHENS, 7.5, 365,
                                      DELTA_T, sky["earth"])
    start = first.jd_ut + 0.1
    event = zn.search_heliacal_rising(sky["sirius"], sky["sun"], start, *ATHENS, 7.5, 100,
                                      DELTA_T, sky["earth"])
    assert_not_found(event, "heliacal_rising")


def test_a_nan_star_altitude_is_not_a_sighting(sky):
    # A star whose positions are NaN, at 65 N from midsummer: the Sun first
    # sinks to -10 degrees in the mornings of August. Were a NaN altitude
    # counted as seen, the first such morning would be reported.
    ghost = zn.FixedStarEvaluator(math.nan, 10.0, 0.0, 0.0, 1.0, 0.0)
    site = (65.0, 25.0)
    walk = Walk(sky, "sun", JUN_2025 + 20, site, 10.0)
    assert walk.morning(0) is None and any(walk.morning(d) is not None for d in range(90))
    rising = zn.search_heliacal_rising(ghost, sky["sun"], JUN_2025 + 20, *site, 10.0, 90)
    assert_not_found(rising, "heliacal_rising")
    setting = zn.search_heliacal_setting(ghost, sky["sun"], JUN_2025 + 20, *site, 10.0, 90)
    assert_not_found(setting, "heliacal_setting")


def test_a_nutation_cache_changes_nothing_but_fills(sky):
    cache = zn.NutationEpochCache()
    args = (sky["sirius"], sky["sun"], JAN_2025, *ATHENS, 7.5, 365, DELTA_T, sky["earth"])
    plain = zn.search_heliacal_rising(*args)
    cached = zn.search_heliacal_rising(*args, nutation_cache=cache)
    assert (plain.jd_ut, plain.elongation, plain.star_altitude, plain.day_offset) \
        == (cached.jd_ut, cached.elongation, cached.star_altitude, cached.day_offset)
    # One elongation per day up to the event, and the day before the span.
    assert cache.size == plain.day_offset + 2
    again = zn.search_heliacal_rising(*args, nutation_cache=cache)
    assert again.jd_ut == plain.jd_ut and cache.size == plain.day_offset + 2


# --- the surface ------------------------------------------------------------


def test_setting_defaults_are_twelve_degrees_and_one_half(sky):
    args = (sky["venus"], sky["sun"], JUN_2025, *ATHENS, 5.0, 300)
    default = zn.search_heliacal_setting(*args)
    explicit = zn.search_heliacal_setting(*args, 64.184, None, 12.0, 0.5, 0.0, None)
    keywords = zn.search_heliacal_setting(*args, setting_elongation_threshold=12.0,
                                          setting_visibility_factor=0.5)
    assert default.is_found
    assert default.jd_ut == explicit.jd_ut == keywords.jd_ut


def test_search_signatures_and_docstrings():
    rising = zn.search_heliacal_rising.__doc__
    assert "delta_t: typing.SupportsFloat | typing.SupportsIndex = 64.184" in rising \
        or "delta_t: float = 64.184" in rising
    assert "earth_eval: _zarnu_native.IEvaluator = None" in rising
    assert "= 0.0, nutation_cache: _zarnu_native.NutationEpochCache = None" in rising
    assert rising.rstrip().endswith(
        "Native fast-path search for star heliacal rising (morning appearance).")
    assert zn.search_heliacal_setting.__doc__.rstrip().endswith(
        "Native fast-path search for star heliacal setting (morning disappearance).")
    assert zn.arcus_visionis.__doc__.rstrip().endswith(
        "Compute required Arcus Visionis for visibility via Schoch/Ptolemy logic.")
    assert zn.heliacal_signed_elongation.__doc__.rstrip().endswith(
        "Compute signed ecliptic elongation between star and Sun.")


def test_heliacal_event_is_a_read_only_record_without_constructor(sky):
    event = zn.search_heliacal_rising(sky["sirius"], sky["sun"], JAN_2025, *ATHENS, 7.5, 365)
    assert isinstance(event.event_kind, str) and isinstance(event.day_offset, int)
    assert isinstance(event.is_found, bool) and isinstance(event.jd_ut, float)
    for name in ("event_kind", "jd_ut", "is_found", "arcus_visionis", "elongation",
                 "star_altitude", "day_offset"):
        with pytest.raises(AttributeError):
            setattr(event, name, getattr(event, name))
    with pytest.raises(TypeError, match="No constructor defined"):
        zn.HeliacalEvent()


BAD_ARGUMENTS = [
    # (jd_start, lat, lon, av, days, threshold, factor), message
    ((math.nan, 38.0, 23.0, 7.5, 10, 12.0, 0.5), "jd_start must be finite"),
    ((math.inf, 38.0, 23.0, 7.5, 10, 12.0, 0.5), "jd_start must be finite"),
    ((JAN_2025, 90.5, 23.0, 7.5, 10, 12.0, 0.5), r"latitude must be finite and in \[-90, 90\]"),
    ((JAN_2025, math.nan, 23.0, 7.5, 10, 12.0, 0.5), r"latitude must be finite"),
    ((JAN_2025, 38.0, -180.5, 7.5, 10, 12.0, 0.5),
     r"longitude must be finite and in \[-180, 180\]"),
    ((JAN_2025, 38.0, math.inf, 7.5, 10, 12.0, 0.5), r"longitude must be finite"),
    ((JAN_2025, 38.0, 23.0, 0.0, 10, 12.0, 0.5), "arcus_visionis must be positive and finite"),
    ((JAN_2025, 38.0, 23.0, math.nan, 10, 12.0, 0.5), "arcus_visionis must be positive"),
    ((JAN_2025, 38.0, 23.0, 7.5, 0, 12.0, 0.5), "search_days must be positive"),
    ((JAN_2025, 38.0, 23.0, 7.5, -5, 12.0, 0.5), "search_days must be positive"),
    ((JAN_2025, 38.0, 23.0, 7.5, 10, 0.0, 0.5),
     "setting_elongation_threshold must be positive and finite"),
    ((JAN_2025, 38.0, 23.0, 7.5, 10, math.inf, 0.5), "setting_elongation_threshold must be"),
    ((JAN_2025, 38.0, 23.0, 7.5, 10, 12.0, 0.0), r"setting_visibility_factor must be in \(0, 1\]"),
    ((JAN_2025, 38.0, 23.0, 7.5, 10, 12.0, 1.0000001), "setting_visibility_factor must be in"),
    ((JAN_2025, 38.0, 23.0, 7.5, 10, 12.0, math.nan), "setting_visibility_factor must be in"),
]


@pytest.mark.parametrize("values, message", BAD_ARGUMENTS)
def test_argument_checks(sky, values, message):
    jd, lat, lon, av, days, threshold, factor = values
    star, sun = sky["sirius"], sky["sun"]
    setting_only = "setting_" in message
    if not setting_only:
        with pytest.raises(ValueError, match=message):
            zn.search_heliacal_rising(star, sun, jd, lat, lon, av, days)
    with pytest.raises(ValueError, match=message):
        zn.search_heliacal_setting(star, sun, jd, lat, lon, av, days,
                                   setting_elongation_threshold=threshold,
                                   setting_visibility_factor=factor)


@pytest.mark.parametrize("lat, lon", [(90.0, 0.0), (-90.0, 0.0), (38.0, -180.0), (38.0, 180.0)])
def test_site_limits_are_accepted(sky, lat, lon):
    for search in (zn.search_heliacal_rising, zn.search_heliacal_setting):
        assert search(sky["sirius"], sky["sun"], JAN_2025, lat, lon, 7.5, 1).event_kind


def test_search_failures_reach_python(sky):
    with pytest.raises(ValueError, match="native evaluator epoch must be finite"):
        zn.search_heliacal_rising(sky["sirius"], sky["sun"], JAN_2025, *ATHENS, 7.5, 5,
                                  math.nan)
    with pytest.raises(ValueError, match="native evaluator epoch must be finite"):
        zn.search_heliacal_setting(sky["sirius"], sky["sun"], JAN_2025, *ATHENS, 7.5, 5,
                                   delta_t_rate_seconds_per_day=math.inf)
    with pytest.raises(TypeError):
        zn.search_heliacal_rising(None, sky["sun"], JAN_2025, *ATHENS, 7.5, 5)
    with pytest.raises(TypeError):
        zn.search_heliacal_setting(sky["sirius"], None, JAN_2025, *ATHENS, 7.5, 5)
    # Outside the ephemeris the evaluator's own error aborts the search.
    with pytest.raises(ValueError, match="outside descriptor coverage"):
        zn.search_heliacal_rising(sky["sirius"], sky["sun"], 2471184.5 + 10, *ATHENS, 7.5, 5)
