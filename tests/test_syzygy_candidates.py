"""Eclipse syzygy candidates: new and full moons 2000-2030 against skyfield's
almanac.moon_phases (with each least separation found by scipy.optimize on
skyfield's DE421 vectors), the spacing rule on a hand-made Moon, the four
argument checks in their order and the empty spans."""
import math
import warnings

import numpy as np
import pytest
from scipy.optimize import minimize_scalar

from kit.sun_moon import angle_deg, sun_moon_reference

JD_2000 = 2451544.5
JD_2030 = 2462502.5
SEARCHES = {"solar": "find_solar_syzygy_candidates", "lunar": "find_lunar_syzygy_candidates"}
# Phase numbers of almanac.moon_phases.
PHASE = {"solar": 0, "lunar": 2}


@pytest.fixture(scope="module")
def geocentric(de421):
    return de421.seen_from("sun"), de421.seen_from("moon")


@pytest.fixture(scope="module")
def moon_phases_2000_2030(de421_path):
    from skyfield import almanac
    from skyfield.api import load, load_file

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        ts = load.timescale(builtin=True)
    t, phase = almanac.find_discrete(ts.tdb_jd(JD_2000), ts.tdb_jd(JD_2030),
                                     almanac.moon_phases(load_file(de421_path)))
    return t.tdb, phase


def extremum_bound(t):
    # Brent's minimiser with relative tolerance 1e-9 stops once its bracket
    # is about four acceptance widths 1e-9 |t| + 1e-10: 1e-2 day (14 minutes)
    # at present-day dates.
    return 4.0 * (1e-9 * abs(t) + 1e-10)


@pytest.mark.parametrize("kind", ["solar", "lunar"])
def test_every_syzygy_within_the_separation_is_listed_once(zn, geocentric, de421_path,
                                                           moon_phases_2000_2030, kind):
    # skyfield gives the syzygies in apparent ecliptic longitude; the
    # candidates are the least angles between the geometric directions,
    # which lie within 35 minutes of them. The least angle of each syzygy is
    # found with minimize_scalar within half a day of skyfield's epoch.
    ref = sun_moon_reference(de421_path)
    sign = -1.0 if kind == "lunar" else 1.0

    def separation(x, t0):
        sun, moon = ref.seen_from(t0 + x)
        return float(angle_deg(sign * sun, moon))

    ref_jd, phase = moon_phases_2000_2030
    least = []
    for t0 in ref_jd[phase == PHASE[kind]]:
        # The angle at the phase epoch exceeds the least one by far less
        # than half a degree: syzygies beyond 3.5 degrees cannot qualify.
        if separation(0.0, t0) > 3.5:
            continue
        best = minimize_scalar(separation, bounds=(-0.5, 0.5), args=(t0,), method="bounded",
                               options={"xatol": 1e-10})
        if best.fun <= 3.0:
            least.append(t0 + best.x)
    least = np.array(least)

    candidates = np.array(getattr(zn, SEARCHES[kind])(*geocentric, JD_2000, JD_2030))
    assert len(least) > 150
    assert np.all(np.diff(candidates) > 0)
    assert len(candidates) == len(least)
    # Listed once each, within the refinement's bound (the largest offset
    # measured is about 165 s).
    offsets = np.abs(candidates - least)
    assert np.all(offsets <= extremum_bound(least))
    assert np.max(offsets) * 86400.0 < 240.0


def test_solar_span_with_only_a_full_moon_gives_nothing(zn, geocentric):
    # The full moon of 2024-03-25: the maximum of the Sun-Moon angle near it
    # is an extremum of the scan and fails the separation test.
    assert zn.find_solar_syzygy_candidates(*geocentric, 2460390.0, 2460400.0) == []
    (full,) = zn.find_lunar_syzygy_candidates(*geocentric, 2460390.0, 2460400.0)
    assert abs(full - 2460394.8) < 0.1


# ---------------------------------------------------------------------------
# The spacing rule on a hand-made Moon.


def oscillating_pair(zn, half_period_days, days=20.0):
    """A fixed Sun on the x axis and a Moon whose angle from it swings
    between 0.5 and 2.5 degrees, extremes every half_period_days from epoch
    0, as Type13 (Hermite) evaluators on small epochs (so the refinement's
    relative tolerance is tight)."""
    epochs = np.arange(-1.0, days + 1.0, 0.05)
    phi = np.radians(1.5 + np.cos(np.pi * epochs / half_period_days))
    dphi = -np.radians(1.0) * np.pi / half_period_days * np.sin(np.pi * epochs / half_period_days)
    r = 384400.0
    zeros = np.zeros_like(epochs)
    moon = [r * np.cos(phi), r * np.sin(phi), zeros,
            -r * np.sin(phi) * dphi / 86400.0, r * np.cos(phi) * dphi / 86400.0, zeros]
    sun = [np.full_like(epochs, 1.496e8), zeros, zeros, zeros, zeros, zeros]
    make = lambda rows: zn.Type13Evaluator(list(epochs), list(np.concatenate(rows)), 8)  # noqa: E731
    return make(sun), make(moon)


@pytest.mark.parametrize("half_period, step, kept_every", [
    pytest.param(2.01, 2.0, 1, id="extremes just beyond a step apart are all kept"),
    pytest.param(1.99, 2.0, 2, id="extremes just within a step: every other one is dropped"),
])
def test_a_candidate_closer_than_a_step_to_the_last_one_kept_is_dropped(
        zn, half_period, step, kept_every):
    # Every extreme, minimum or maximum, lies within max_separation_deg, so
    # all pass the angle test and only the spacing rule decides.
    sun, moon = oscillating_pair(zn, half_period)
    # The grid 0.5, 2.5, ..., 18.5 brackets the eight extremes k x half_period,
    # k = 1 .. 8.
    found = zn.find_solar_syzygy_candidates(sun, moon, 0.5, 18.5, 3.0, step)
    expected = [k * half_period for k in range(1, 9)][::kept_every]
    assert len(found) == len(expected)
    np.testing.assert_allclose(found, expected, atol=1e-6)


def test_the_separation_bound_filters_the_extremes(zn):
    # Minima (0.5 degree) at 2.5, 7.5, 12.5 and 17.5, maxima (2.5 degrees) at
    # 5, 10 and 15: a bound of 1 keeps the minima only, 2.6 all seven, 0.4
    # none.
    sun, moon = oscillating_pair(zn, 2.5)
    found = zn.find_solar_syzygy_candidates(sun, moon, 0.3, 19.3, 1.0, 1.0)
    np.testing.assert_allclose(found, [2.5, 7.5, 12.5, 17.5], atol=1e-6)
    found = zn.find_solar_syzygy_candidates(sun, moon, 0.3, 19.3, 2.6, 1.0)
    np.testing.assert_allclose(found, [2.5 * k for k in range(1, 8)], atol=1e-6)
    assert zn.find_solar_syzygy_candidates(sun, moon, 0.3, 19.3, 0.4, 1.0) == []


# ---------------------------------------------------------------------------
# Arguments.


def test_defaults_and_keywords(zn, geocentric):
    sun, moon = geocentric
    by_default = zn.find_lunar_syzygy_candidates(sun=sun, moon=moon, jd_start_tt=2460380.0,
                                                 jd_end_tt=2460420.0)
    explicit = zn.find_lunar_syzygy_candidates(sun, moon, 2460380.0, 2460420.0,
                                               max_separation_deg=3.0, step_days=2.0)
    assert by_default == explicit and len(explicit) == 1


@pytest.mark.parametrize("kind", ["solar", "lunar"])
@pytest.mark.parametrize("a, b, step", [
    pytest.param(2460400.0, 2460400.0, 2.0, id="empty span"),
    pytest.param(2460400.0, 2460403.9, 2.0, id="shorter than two steps"),
    pytest.param(2460430.0, 2460400.0, 2.0, id="reversed span"),
])
def test_short_and_reversed_spans(zn, geocentric, kind, a, b, step):
    found = getattr(zn, SEARCHES[kind])(*geocentric, a, b, 10.0, step)
    assert found == []


def test_largest_separation_and_step_are_accepted(zn, geocentric):
    # 2024-04-08, 10 degrees and 5-day steps.
    (t,) = zn.find_solar_syzygy_candidates(*geocentric, 2460400.0, 2460420.0, 10.0, 5.0)
    assert abs(t - 2460409.26) < 0.05


NAN, INF = math.nan, math.inf
EVALUATORS = "eclipse syzygy candidates require Sun and Moon evaluators"
BOUNDS = "eclipse syzygy candidate bounds must be finite"
SEPARATION = r"eclipse syzygy candidate separation must be in \(0, 10\] degrees"
STEP = r"eclipse syzygy candidate step must be in \(0, 5\] days"


@pytest.mark.parametrize("kind", ["solar", "lunar"])
@pytest.mark.parametrize("changes, message", [
    # The first check wins even when every other argument is bad too.
    pytest.param({"sun": None, "jd_start_tt": NAN, "max_separation_deg": 0.0,
                  "step_days": 0.0}, EVALUATORS, id="no Sun"),
    pytest.param({"moon": None}, EVALUATORS, id="no Moon"),
    pytest.param({"jd_start_tt": INF, "max_separation_deg": NAN, "step_days": -1.0}, BOUNDS,
                 id="infinite bound before separation and step"),
    pytest.param({"jd_end_tt": NAN}, BOUNDS, id="NaN bound"),
    pytest.param({"jd_end_tt": -INF}, BOUNDS, id="negative infinite bound"),
    pytest.param({"max_separation_deg": 0.0, "step_days": 0.0}, SEPARATION,
                 id="separation 0 before the step"),
    pytest.param({"max_separation_deg": -1.0}, SEPARATION, id="negative separation"),
    pytest.param({"max_separation_deg": 10.000001}, SEPARATION, id="separation above 10"),
    pytest.param({"max_separation_deg": NAN}, SEPARATION, id="NaN separation"),
    pytest.param({"max_separation_deg": INF}, SEPARATION, id="infinite separation"),
    pytest.param({"step_days": 0.0}, STEP, id="step 0"),
    pytest.param({"step_days": -2.0}, STEP, id="negative step"),
    pytest.param({"step_days": 5.000001}, STEP, id="step above 5"),
    pytest.param({"step_days": NAN}, STEP, id="NaN step"),
    pytest.param({"step_days": INF}, STEP, id="infinite step"),
    # A step below the spacing of doubles on the span would never advance
    # the scan.
    pytest.param({"jd_start_tt": 1e17, "jd_end_tt": 1.0000000001e17, "step_days": 5.0},
                 "dt is below the spacing of doubles", id="step that cannot advance"),
])
def test_argument_checks_in_their_order(zn, geocentric, kind, changes, message):
    sun, moon = geocentric
    args = dict(sun=sun, moon=moon, jd_start_tt=2460400.0, jd_end_tt=2460420.0,
                max_separation_deg=3.0, step_days=2.0)
    args.update(changes)
    with pytest.raises(ValueError, match=message):
        getattr(zn, SEARCHES[kind])(**args)


def test_evaluator_errors_propagate(zn, geocentric):
    # DE421 ends at JD 2471184.5.
    with pytest.raises(ValueError):
        zn.find_lunar_syzygy_candidates(*geocentric, 2471100.0, 2471300.0)
