"""examples/first_steps.py runs as a new user runs it, and what it prints is
right: the seasons of 2024 against skyfield's geometric Sun on its true
ecliptic of date, the lunar eclipses against skyfield.eclipselib, the solar
eclipses against an independent minimum of the geometric Sun-Moon angle, and
the house cusps against pyswisseph."""
import datetime as dt
import os
import re
import subprocess
import sys
import warnings

import numpy as np
import pytest
from scipy.optimize import minimize_scalar

from kit.processes import HANG_BOUND_S
from kit.sun_moon import angle_deg, sun_moon_reference

EXAMPLE = os.path.join(os.path.dirname(__file__), os.pardir, "examples", "first_steps.py")
LINE = re.compile(r"^  (?P<label>\S.*?) +(?P<when>\d{4}-\d\d-\d\d \d\d:\d\d) UT")
CUSP = re.compile(r"^  house +(?P<house>\d+) +(?P<lon>\d+\.\d+) ")
# The example prints UT to the minute from TT - UT = 69.2 s; the references
# are UTC (TT - UTC = 69.184 s in 2024). Rounding dominates.
MINUTE = dt.timedelta(minutes=1)


@pytest.fixture(scope="module")
def printed():
    run = subprocess.run([sys.executable, EXAMPLE], capture_output=True, text=True, timeout=HANG_BOUND_S)
    assert run.returncode == 0, run.stderr
    dates = []
    cusps = {}
    for line in run.stdout.splitlines():
        if m := LINE.match(line):
            dates.append((m["label"], dt.datetime.strptime(m["when"], "%Y-%m-%d %H:%M")))
        elif m := CUSP.match(line):
            cusps[int(m["house"])] = float(m["lon"])
    return dates, cusps


@pytest.fixture(scope="module")
def skyfield(de421_path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        from skyfield.api import load, load_file

        return load_file(de421_path), load.timescale(builtin=True)


def utc(t):
    return t.utc_datetime().replace(tzinfo=None)


def labelled(dates, prefix):
    return [when for label, when in dates if label.startswith(prefix)]


def test_seasons_are_skyfields_geometric_sun_on_the_true_ecliptic(printed, skyfield):
    from skyfield.framelib import ecliptic_frame
    from skyfield.searchlib import find_discrete

    eph, ts = skyfield
    sun_from_earth = eph["sun"] - eph["earth"]

    def quarter(t):
        _, lon, _ = sun_from_earth.at(t).frame_latlon(ecliptic_frame)
        return (lon.degrees // 90.0).astype(int)

    quarter.step_days = 30.0
    t, _ = find_discrete(ts.utc(2024, 1, 1), ts.utc(2025, 1, 1), quarter)
    dates, _ = printed
    names = ["March equinox", "June solstice", "September equinox", "December solstice"]
    ours = [labelled(dates, name) for name in names]
    assert all(len(when) == 1 for when in ours), dates
    for (when,), reference in zip(ours, t):
        assert abs(when - utc(reference)) <= MINUTE


def test_the_right_ascension_ingress_is_skyfields_sun_at_ra_zero(printed, skyfield):
    from skyfield.searchlib import find_discrete

    eph, ts = skyfield
    sun_from_earth = eph["sun"] - eph["earth"]

    def half(t):
        x, y, _ = sun_from_earth.at(t).position.km
        return (y >= 0).astype(int)

    half.step_days = 1.0
    t, value = find_discrete(ts.utc(2024, 3, 19), ts.utc(2024, 3, 22), half)
    ((when,),) = [labelled(printed[0], "Sun at RA 0h")]
    assert list(value) == [1]
    assert abs(when - utc(t[0])) <= MINUTE


def test_lunar_eclipses_are_skyfields(printed, skyfield):
    from skyfield import eclipselib

    eph, ts = skyfield
    t, _, _ = eclipselib.lunar_eclipses(ts.utc(2024, 1, 1), ts.utc(2025, 1, 1), eph)
    ours = labelled(printed[0], "Lunar Eclipse")
    assert len(ours) == len(t) == 2
    # skyfield takes the greatest eclipse at the apparent Moon's closest
    # approach to the shadow axis; the example's minimum is geometric, as in
    # test_eclipses.
    for when, reference in zip(ours, t):
        assert abs(when - utc(reference)) <= 2 * MINUTE


def test_solar_eclipses_are_the_geometric_minima_of_the_sun_moon_angle(printed, skyfield,
                                                                       de421_path):
    _, ts = skyfield
    ref = sun_moon_reference(de421_path)
    ours = labelled(printed[0], "Solar Eclipse")
    # 2024-04-08 (total) and 2024-10-02 (annular), both central enough for
    # the discs to overlap from the Earth's centre.
    assert [when.date() for when in ours] == [dt.date(2024, 4, 8), dt.date(2024, 10, 2)]
    for when in ours:
        guess = ts.utc(when.year, when.month, when.day, when.hour, when.minute).tdb
        best = minimize_scalar(lambda x: angle_deg(*ref.geocentric(guess + x)),
                               bounds=(-0.05, 0.05), method="bounded",
                               options={"xatol": 1e-7})
        assert abs(when - utc(ts.tdb_jd(guess + best.x))) <= MINUTE


def test_placidus_cusps_are_pyswissephs(printed):
    import swisseph as swe

    _, cusps = printed
    # Dallas at 2024-04-08 18:42 UT, as in the example.
    reference, _ = swe.houses_ex(swe.julday(2024, 4, 8, 18.7), 32.7767, -96.7970, b"P")
    assert sorted(cusps) == list(range(1, 13))
    # Printed to 0.001 degree; the two sidereal times and obliquities agree
    # far closer than that.
    np.testing.assert_allclose([cusps[h] for h in range(1, 13)], reference, atol=1.5e-3)
