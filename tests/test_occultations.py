"""Transits and lunar occultations seen from the Earth's centre, checked
against contact times computed independently from skyfield's geometric DE421
vectors with scipy (search_reference.occultations)."""
import math

import numpy as np
import pytest

import search_reference as ref

J2000 = 2451545.0
# One second, in days: the agreement asked of the middle and the contacts.
SECOND = 1.0 / 86400.0

R_SUN = 695700.0
R_MOON = 1737.4
RADII = {"mercury": 2439.7, "venus": 6051.8, "mars": 3389.5, "jupiter": 69911.0,
         "saturn": 58232.0}


def fixed(zn, x, y, z):
    span = 1.3e10  # seconds on either side of J2000
    return zn.ChebyshevEvaluator(-span, 2.0 * span, 1, 6, 1, [x, y, z, 0.0, 0.0, 0.0])


def moving_y(zn, x, y_per_day, z, start_day, end_day):
    """At (x, y_per_day * (jd - J2000), z) km from J2000 + start_day to
    J2000 + end_day, and refused outside."""
    half = (end_day - start_day) / 2.0
    mid = (end_day + start_day) / 2.0
    init = start_day * 86400.0
    # Degree 1 first, then degree 0, per component; s runs from -1 to 1.
    coefficients = [0.0, x, y_per_day * half, y_per_day * mid, 0.0, z] + [0.0, 0.0] * 3
    return zn.ChebyshevEvaluator(init, 2.0 * half * 86400.0, 1, 6, 2, coefficients)


def assert_events_match(got, expected):
    assert len(got) == len(expected), ([e.t_mid for e in got], [e[0] for e in expected])
    for e, (t_mid, sep, t_start, t_end, total) in zip(got, expected):
        assert abs(e.t_mid - t_mid) < SECOND
        assert abs(e.t_start - t_start) < SECOND
        assert abs(e.t_end - t_end) < SECOND
        assert e.separation_min == pytest.approx(sep, abs=1e-8)
        assert e.is_total == total
    assert all(b.t_mid > a.t_mid for a, b in zip(got, got[1:]))


@pytest.mark.parametrize(
    "planet, a, b, hours",
    [("mercury", 2458790.5, 2458810.5, 5.48),   # 2019 November 11
     ("venus", 2456075.5, 2456095.5, 6.65)],    # 2012 June 5-6
)
@pytest.mark.parametrize("dt", [0.5, 0.05])
def test_transits_have_their_whole_duration(zn, de421, planet, a, b, hours, dt):
    # Both transits last longer than twice the 0.1-day first step of the
    # contact search: the contacts lie several steps out from the middle.
    got = zn.find_occultations(de421[planet], RADII[planet], de421["sun"], R_SUN, de421["earth"],
                               a, b, dt)
    expected = ref.occultations(planet, RADII[planet], "sun", R_SUN, "earth", a, b, dt)
    assert_events_match(got, expected)
    (event,) = got
    assert event.is_total
    assert (event.t_end - event.t_start) * 24.0 == pytest.approx(hours, abs=0.01)


@pytest.mark.parametrize("planet", ["venus", "mars", "jupiter", "saturn"])
def test_lunar_occultations_of_planets(zn, de421, planet):
    a, b = 2459580.5, 2459580.5 + 365.25 * 4  # 2022 to 2025
    got = zn.find_occultations(de421["moon"], R_MOON, de421[planet], RADII[planet],
                               de421["earth"], a, b, 0.5)
    expected = ref.occultations("moon", R_MOON, planet, RADII[planet], "earth", a, b, 0.5)
    assert len(got) >= 1
    assert_events_match(got, expected)


def test_the_bodies_may_be_given_in_either_order(zn, de421):
    args = (2458790.5, 2458810.5, 0.5)
    one = zn.find_occultations(de421["mercury"], RADII["mercury"], de421["sun"], R_SUN,
                               de421["earth"], *args)
    two = zn.find_occultations(target1=de421["sun"], r1_km=R_SUN, target2=de421["mercury"],
                               r2_km=RADII["mercury"], observer=de421["earth"], a=args[0],
                               b=args[1], dt=args[2])
    assert [(e.t_mid, e.t_start, e.t_end, e.is_total) for e in one] == \
        [(e.t_mid, e.t_start, e.t_end, e.is_total) for e in two]


class TestSyntheticApproach:
    """A body at (1e8, 0, 0) km and another passing it at (1e8, 1e6 t, 1e5)
    km, t in days from J2000, seen from the origin: the closest approach is
    atan(1e-3) at J2000. Radii of 2.5e5 km each make the discs touch about
    half a day either side."""

    def bodies(self, zn, start_day=-3.0, end_day=3.0):
        return (fixed(zn, 1e8, 0.0, 0.0), moving_y(zn, 1e8, 1e6, 1e5, start_day, end_day),
                fixed(zn, 0.0, 0.0, 0.0))

    def contact_day(self, r):
        # The separation equals the sum of the radii taken at J2000:
        # tan^2(sum) = (1e12 t^2 + 1e10) / 1e16.
        reach = math.asin(r / 1e8) + math.asin(r / math.hypot(1e8, 1e5))
        return math.sqrt(math.tan(reach) ** 2 * 1e16 - 1e10) / 1e6

    def test_contacts_of_a_long_overlap(self, zn):
        still, moving, origin = self.bodies(zn)
        (e,) = zn.find_occultations(still, 2.5e5, moving, 2.5e5, origin, J2000 - 2.05, J2000 + 2.0,
                                    0.3)
        # Brent's minimiser stops within 1e-12 |t| + 1e-13 of its bracket.
        assert e.t_mid == pytest.approx(J2000, abs=1e-6)
        assert e.separation_min == pytest.approx(math.degrees(math.atan(1e-3)), abs=1e-10)
        assert e.is_total is False  # equal radii: neither disc is within the other
        half = self.contact_day(2.5e5)
        assert e.t_start == pytest.approx(J2000 - half, abs=1e-9)
        assert e.t_end == pytest.approx(J2000 + half, abs=1e-9)

    def test_overlap_beyond_the_span_keeps_the_middle(self, zn):
        still, moving, origin = self.bodies(zn)
        # The span ends at +0.35 day, inside the overlap: no last contact.
        (e,) = zn.find_occultations(still, 2.5e5, moving, 2.5e5, origin, J2000 - 2.05,
                                    J2000 + 0.35, 0.3)
        assert e.t_end == e.t_mid
        assert e.t_start == pytest.approx(J2000 - self.contact_day(2.5e5), abs=1e-9)

    def test_an_evaluator_failure_near_the_event_keeps_the_event(self, zn):
        # The moving body's coverage ends at +0.35 day, within the overlap;
        # the contact search steps past it and both contacts fall back.
        still, moving, origin = self.bodies(zn, end_day=0.35)
        (e,) = zn.find_occultations(still, 2.5e5, moving, 2.5e5, origin, J2000 - 2.05,
                                    J2000 + 0.35, 0.3)
        assert e.t_start == e.t_end == e.t_mid

    def test_total_when_one_disc_lies_within_the_other(self, zn):
        still, moving, origin = self.bodies(zn)
        (e,) = zn.find_occultations(still, 2.5e6, moving, 1e4, origin, J2000 - 2.05, J2000 + 2.0,
                                    0.3)
        assert e.is_total

    @pytest.mark.parametrize("r1, r2", [(math.nan, 2.5e5), (2.5e5, math.nan)])
    def test_a_radius_that_is_not_a_number_gives_no_contact(self, zn, r1, r2):
        # The approach is a clear minimum of the separation; a disc of
        # unknown size does not make it an occultation.
        still, moving, origin = self.bodies(zn)
        assert zn.find_occultations(still, r1, moving, r2, origin, J2000 - 2.05, J2000 + 2.0,
                                    0.3) == []

    def test_discs_that_never_touch_and_spans_too_short(self, zn):
        still, moving, origin = self.bodies(zn)
        assert zn.find_occultations(still, 1e3, moving, 1e3, origin, J2000 - 2.05, J2000 + 2.0,
                                    0.3) == []
        # b < a + 2 dt: nothing is evaluated, so even epochs outside the
        # coverage give an empty list.
        assert zn.find_occultations(still, 2.5e5, moving, 2.5e5, origin, J2000 + 10.0,
                                    J2000 + 10.5, 0.3) == []


def test_event_records_are_read_only_and_have_no_constructor(zn, de421):
    (e,) = zn.find_occultations(de421["mercury"], RADII["mercury"], de421["sun"], R_SUN,
                                de421["earth"], 2458790.5, 2458810.5, 0.5)
    assert isinstance(e.t_mid, float) and isinstance(e.is_total, bool)
    with pytest.raises(AttributeError):
        e.t_mid = 0.0
    with pytest.raises(TypeError, match="No constructor defined!"):
        zn.OccultationEvent()


@pytest.mark.parametrize(
    "change, exc, text",
    [
        ({"target1": None}, TypeError, None),
        ({"observer": None}, TypeError, None),
        ({"a": math.nan}, ValueError, "find_occultations: a, b and dt must be finite"),
        ({"b": math.inf}, ValueError, "find_occultations: a, b and dt must be finite"),
        ({"dt": math.nan}, ValueError, "find_occultations: a, b and dt must be finite"),
        ({"dt": 0.0}, ValueError, "find_occultations: dt must be greater than zero"),
        ({"dt": -0.5}, ValueError, "find_occultations: dt must be greater than zero"),
        ({"dt": 1e-12}, ValueError, "find_occultations: dt is below the spacing of doubles on [a, b]"),
        ({"a": 2.0e6, "b": 2.0e6 + 10.0}, ValueError,
         "SPK evaluator epoch is outside descriptor coverage"),
    ],
    ids=["none-target", "none-observer", "nan-a", "inf-b", "nan-dt", "zero-dt", "negative-dt",
         "tiny-dt", "coverage"],
)
def test_argument_errors(zn, de421, change, exc, text):
    args = dict(target1=de421["moon"], r1_km=R_MOON, target2=de421["venus"], r2_km=6051.8,
                observer=de421["earth"], a=2459580.5, b=2459590.5, dt=0.5)
    args.update(change)
    with pytest.raises(exc) as info:
        zn.find_occultations(**args)
    if text is not None:
        assert str(info.value) == text
