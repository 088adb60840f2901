"""Stations, ingresses, conjunctions and aspects over a span, checked against
skyfield's find_discrete on the same geometric DE421 vectors (frame
longitudes of ICRF vectors are right ascensions) and, for aspects to a
longitude, against skyfield's true ecliptic of date."""
import math
import threading

import numpy as np
import pytest

import search_reference as ref

J2020 = 2458849.5  # 2020 January 1, 0h TDB
# find_discrete brackets each change to 1e-9 day; the module refines to the
# spacing of doubles (about 5e-10 day at these dates). Both sit on the same
# vectors, so the epochs agree far inside 1e-7 day.
EPOCH_TOL_DAYS = 1e-7


def assert_same_epochs(got, expected):
    got = np.asarray(got)
    assert len(got) == len(expected), (got, expected)
    if len(got):
        assert np.abs(got - expected).max() < EPOCH_TOL_DAYS
    assert (np.diff(got) > 0).all()


def ra(body):
    return lambda t: ref.right_ascension_deg(body, "earth", t)


def zeros_of_wrapped(g, a, b, step):
    """Epochs where the wrapped angle g(t) passes 0 (not where it jumps)."""
    f = lambda t: ref.wrap180(g(t)) >= 0.0  # noqa: E731
    t, _ = ref.discrete_changes(f, a, b, step)
    keep = np.abs(ref.wrap180(g(ref.times(t)))) < 1.0 if len(t) else np.zeros(0, bool)
    return t[keep]


@pytest.mark.parametrize("body1, body2, years", [("moon", "sun", 2), ("venus", "sun", 4),
                                                 ("mercury", "sun", 2), ("mars", "jupiter", 4)])
def test_conjunctions_match_skyfield(zn, de421, body1, body2, years):
    a, b = J2020, J2020 + 365.25 * years
    got = zn.find_conjunctions(de421[body1], de421[body2], de421["earth"], a, b, 1.0)
    expected = zeros_of_wrapped(lambda t: ra(body1)(t) - ra(body2)(t), a, b, 1.0)
    assert_same_epochs(got, expected)
    # Conjunctions only: the epochs where the difference jumps (oppositions)
    # are not returned.
    for t in got:
        assert abs(zn.longitude_difference(de421[body1], de421[body2], de421["earth"], t)) < 1e-6


@pytest.mark.parametrize("body, years, step", [("sun", 1, 1.0), ("moon", 1, 0.5),
                                               ("mars", 6, 1.0), ("mercury", 2, 1.0)])
def test_ingresses_match_skyfield_in_both_directions(zn, de421, body, years, step):
    # The step must be short enough that no step holds both a sign boundary
    # and the middle of a sign, 15 degrees apart: half a day for the Moon.
    a, b = J2020 - 730.0, J2020 - 730.0 + 365.25 * years
    got = zn.find_ingresses(de421[body], de421["earth"], a, b, step)
    f = lambda t: np.floor(ra(body)(t) / 30.0)  # noqa: E731
    expected, _ = ref.discrete_changes(f, a, b, step)
    assert_same_epochs(got, expected)
    # Every epoch lies on a multiple of 30 degrees: none is a mid-sign jump.
    lon = ra(body)(ref.times(got))
    assert np.abs(ref.wrap180(lon - 30.0 * np.round(lon / 30.0))).max() < 1e-6
    if body == "mercury":
        # Retrograde crossings are found too.
        _, v = ref.vector(body, "earth", ref.times(got))
        xyz, _ = ref.vector(body, "earth", ref.times(got))
        rate = xyz[0] * v[1] - xyz[1] * v[0]
        assert (rate < 0).any() and (rate > 0).any()


@pytest.mark.parametrize("body1, body2, step", [
    ("moon", "sun", 1.0), ("moon", "sun", 0.25), ("moon", "sun", 7.0), ("sun", "moon", 2.0),
    ("moon", "venus", 1.0), ("mercury", "sun", 1.0), ("venus", "mars", 5.0),
    # Coarse: the difference moves 0.7 to 1.7 turns per step.
    ("moon", "sun", 20.0), ("sun", "moon", 25.0), ("moon", "sun", 29.0), ("moon", "sun", 50.0),
    ("venus", "mars", 400.0),
])
def test_conjunctions_are_the_plain_scans_roots_bit_for_bit(zn, de421, body1, body2, step):
    # The plain scan refines every sign change of the longitude difference,
    # jumps included, and drops the refined epochs more than 36 degrees from
    # 0 afterwards; the search leaves the jump steps unrefined, coarse steps
    # included, and must keep the same epochs to the last bit.
    a, b = J2020 - 1000.0, J2020 - 1000.0 + 3652.5
    b1, b2, earth = de421[body1], de421[body2], de421["earth"]

    def difference(t):
        return zn.longitude_difference(b1, b2, earth, t)

    plain = [t for t in zn.find_roots(difference, a, b, step, 1e-12) if abs(difference(t)) <= 36.0]
    found = zn.find_conjunctions(b1, b2, earth, a, b, step)
    assert [t.hex() for t in found] == [t.hex() for t in plain]


@pytest.mark.parametrize("body, years", [("mercury", 3), ("mars", 4), ("jupiter", 3)])
def test_stations_match_skyfield(zn, de421, body, years):
    a, b = J2020, J2020 + 365.25 * years
    got = zn.find_stations(de421[body], de421["earth"], a, b, 1.0)

    def direct(t):
        xyz, v = ref.vector(body, "earth", t)
        return xyz[0] * v[1] - xyz[1] * v[0] > 0.0

    expected, _ = ref.discrete_changes(direct, a, b, 1.0)
    assert len(expected) >= 2
    assert_same_epochs(got, expected)


def test_stations_of_a_body_that_never_turns_back(zn, de421):
    assert zn.find_stations(de421["sun"], de421["earth"], J2020, J2020 + 400.0, 1.0) == []


@pytest.mark.parametrize("aspect, same_as", [(90.0, 450.0), (-90.0, 270.0), (120.0, -240.0)])
def test_aspects_match_skyfield_and_any_equivalent_angle(zn, de421, aspect, same_as):
    mars, sun, earth = de421["mars"], de421["sun"], de421["earth"]
    a, b = J2020, J2020 + 365.25 * 5
    got = zn.find_aspects(mars, sun, earth, aspect, a, b, 1.0)
    expected = zeros_of_wrapped(lambda t: ra("mars")(t) - ra("sun")(t) - aspect, a, b, 1.0)
    assert len(got) >= 2
    assert_same_epochs(got, expected)
    np.testing.assert_allclose(zn.find_aspects(mars, sun, earth, same_as, a, b, 1.0), got,
                               rtol=0, atol=1e-8)


def test_aspect_zero_finds_the_conjunctions(zn, de421):
    args = (de421["moon"], de421["sun"], de421["earth"])
    a, b = J2020, J2020 + 200.0
    assert zn.find_aspects(*args, 0.0, a, b, 1.0) == zn.find_conjunctions(*args, a, b, 1.0)


@pytest.mark.parametrize("angle1, angle2", [(0.0, 0.0), (45.0, 45.0), (200.0, -20.0),
                                            (300.0, -30.0)])
def test_aspects_to_longitude_of_the_sun_match_skyfields_true_ecliptic(
        zn, de421, nutation_registered, angle1, angle2):
    a, b = J2020, J2020 + 365.25 * 2
    got = zn.find_aspects_to_longitude(de421["sun"], de421["earth"], angle1, angle2, a, b, 1.0)
    target = angle1 + angle2
    expected = zeros_of_wrapped(
        lambda t: ref.true_ecliptic_longitude_deg("sun", "earth", t) - target, a, b, 1.0)
    assert len(got) == 2
    assert_same_epochs(got, expected)


def test_short_and_empty_spans(zn, de421):
    args = (de421["moon"], de421["sun"], de421["earth"])
    first = zn.find_conjunctions(*args, J2020, J2020 + 40.0, 1.0)[0]
    # A span shorter than dt is one step from a to b.
    short = zn.find_conjunctions(*args, first - 0.3, first + 0.2, 5.0)
    assert len(short) == 1 and abs(short[0] - first) < 1e-8
    assert zn.find_conjunctions(*args, J2020, J2020, 1.0) == []
    assert zn.find_conjunctions(*args, J2020 + 1.0, J2020, 1.0) == []
    # b <= a still evaluates at a, so an epoch outside the coverage raises.
    with pytest.raises(ValueError, match="outside descriptor coverage"):
        zn.find_stations(de421["mars"], de421["earth"], 2.0e6, 1.9e6, 1.0)


SEARCH_CALLS = {
    "stations": lambda zn, d, *s: zn.find_stations(d["mars"], d["earth"], *s),
    "ingresses": lambda zn, d, *s: zn.find_ingresses(d["mars"], d["earth"], *s),
    "conjunctions": lambda zn, d, *s: zn.find_conjunctions(d["moon"], d["sun"], d["earth"], *s),
    "aspects": lambda zn, d, *s: zn.find_aspects(d["moon"], d["sun"], d["earth"], 90.0, *s),
    "aspects_to_longitude": lambda zn, d, *s: zn.find_aspects_to_longitude(
        d["sun"], d["earth"], 10.0, 20.0, *s),
}


@pytest.mark.parametrize("search", sorted(SEARCH_CALLS))
@pytest.mark.parametrize(
    "span, text",
    [
        ((math.nan, J2020 + 10, 1.0), ": a, b and dt must be finite"),
        ((J2020, math.inf, 1.0), ": a, b and dt must be finite"),
        ((J2020, J2020 + 10, math.nan), ": a, b and dt must be finite"),
        ((J2020, J2020 + 10, 0.0), ": dt must be greater than zero"),
        ((J2020, J2020 + 10, -1.0), ": dt must be greater than zero"),
        ((J2020, J2020 + 10, 1e-12), ": dt is below the spacing of doubles on [a, b]"),
        ((J2020, J2020 - 10, 0.0), ": dt must be greater than zero"),
    ],
    ids=["nan-a", "inf-b", "nan-dt", "zero-dt", "negative-dt", "tiny-dt", "zero-dt-empty-span"],
)
def test_spans_that_cannot_be_scanned_are_refused(zn, de421, nutation_registered, search, span,
                                                  text):
    name = "find_" + search
    with pytest.raises(ValueError) as info:
        SEARCH_CALLS[search](zn, de421, *span)
    assert str(info.value) == name + text


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda zn, d: zn.find_stations(None, d["earth"], J2020, J2020 + 1, 1.0), ValueError,
         "find_stations requires a body evaluator and an observer evaluator"),
        (lambda zn, d: zn.find_ingresses(d["sun"], None, J2020, J2020 + 1, 1.0), ValueError,
         "find_ingresses requires a body evaluator and an observer evaluator"),
        (lambda zn, d: zn.find_conjunctions(d["sun"], None, d["earth"], J2020, J2020 + 1, 1.0),
         ValueError, "find_conjunctions requires two body evaluators and an observer evaluator"),
        (lambda zn, d: zn.find_aspects(d["sun"], d["moon"], None, 90.0, J2020, J2020 + 1, 1.0),
         ValueError, "find_aspects requires two body evaluators and an observer evaluator"),
        (lambda zn, d: zn.find_aspects_to_longitude(None, d["earth"], 0.0, 0.0, J2020,
                                                    J2020 + 1, 1.0),
         ValueError, "find_aspects_to_longitude requires a body evaluator and an observer "
                     "evaluator"),
        (lambda zn, d: zn.find_aspects(d["sun"], d["moon"], d["earth"], math.inf, J2020,
                                       J2020 + 1, 1.0),
         ValueError, "find_aspects: aspect_deg must be finite and within 1e6 degrees of 0"),
        (lambda zn, d: zn.find_aspects(d["sun"], d["moon"], d["earth"], math.nan, J2020,
                                       J2020 + 1, 1.0),
         ValueError, "find_aspects: aspect_deg must be finite and within 1e6 degrees of 0"),
        (lambda zn, d: zn.find_aspects(d["sun"], d["moon"], d["earth"], 1e300, J2020,
                                       J2020 + 1, 1.0),
         ValueError, "find_aspects: aspect_deg must be finite and within 1e6 degrees of 0"),
        (lambda zn, d: zn.find_aspects_to_longitude(d["sun"], d["earth"], -math.inf, 0.0, J2020,
                                                    J2020 + 1, 1.0),
         ValueError,
         "find_aspects_to_longitude: angle1 must be finite and within 1e6 degrees of 0"),
        (lambda zn, d: zn.find_aspects_to_longitude(d["sun"], d["earth"], 0.0, 2e18, J2020,
                                                    J2020 + 1, 1.0),
         ValueError,
         "find_aspects_to_longitude: angle2 must be finite and within 1e6 degrees of 0"),
        (lambda zn, d: zn.find_stations(d["mars"], d["earth"], 2.0e6, 2.0e6 + 10, 1.0),
         ValueError, "SPK evaluator epoch is outside descriptor coverage"),
        (lambda zn, d: zn.find_ingresses(d["mars"], d["earth"], 2471180.5, 2471190.5, 1.0),
         ValueError, "SPK evaluator epoch is outside descriptor coverage"),
        (lambda zn, d: zn.find_stations(d["mars"], d["earth"], J2020, J2020 + 1, dt=1.0),
         TypeError, None),
        (lambda zn, d: zn.find_stations(d["mars"], d["earth"], J2020, J2020 + 1), TypeError, None),
    ],
    ids=["none-target", "none-observer", "none-body2", "none-observer-aspects",
         "none-body-longitude", "inf-aspect", "nan-aspect", "huge-aspect", "inf-angle1",
         "huge-angle2", "before-coverage", "runs-past-coverage", "keyword", "missing-step"],
)
def test_argument_errors(zn, de421, nutation_registered, call, exc, text):
    with pytest.raises(exc) as info:
        call(zn, de421)
    if text is not None:
        assert str(info.value) == text


def test_an_aspect_of_ordinary_size_beyond_one_turn_is_accepted(zn, de421):
    args = (de421["moon"], de421["sun"], de421["earth"])
    base = zn.find_aspects(*args, 90.0, J2020, J2020 + 60.0, 1.0)
    many_turns = zn.find_aspects(*args, 90.0 + 360.0 * 2000, J2020, J2020 + 60.0, 1.0)
    np.testing.assert_allclose(many_turns, base, rtol=0, atol=1e-8)


def test_threads_sharing_evaluators_get_the_single_threaded_results(zn, de421):
    sun, moon, earth, mars = de421["sun"], de421["moon"], de421["earth"], de421["mars"]
    a, b = J2020, J2020 + 365.25 * 3
    jobs = [
        lambda: zn.find_conjunctions(moon, sun, earth, a, b, 1.0),
        lambda: zn.find_stations(mars, earth, a, b, 1.0),
        lambda: zn.find_ingresses(moon, earth, a, b, 1.0),
        lambda: zn.find_aspects(mars, sun, earth, 90.0, a, b, 1.0),
    ]
    single = [job() for job in jobs]
    results = {}

    def run(k):
        results[k] = [jobs[k % len(jobs)]() for _ in range(3)]

    threads = [threading.Thread(target=run, args=(k,)) for k in range(8)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    for k in range(8):
        assert results[k] == [single[k % len(jobs)]] * 3
