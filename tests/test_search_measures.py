"""Longitude, declination and separation measures over evaluators, checked
against skyfield's geometric DE421 vectors (frame longitude = right
ascension) and skyfield's true ecliptic of date."""
import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from kit.processes import HANG_BOUND_S
import search_reference as ref

J2000 = 2451545.0
# Epochs from 1950 to 2050, a few per decade, TDB.
EPOCHS = list(np.linspace(2433282.5, 2469807.5, 23))
# DE421 positions through the module and through jplephem inside skyfield
# agree to about 1e-12 relative; 1e-9 degree is a few microarcseconds.
ANGLE_TOL_DEG = 1e-9
NOT_FINITE = "native evaluator epoch must be finite"
NOT_REGISTERED = "Native IERS 2000_R06 nutation tables are not registered"


@pytest.fixture(scope="module")
def t_epochs():
    return ref.times(EPOCHS)


def fixed(zn, x, y, z, vx=0.0, vy=0.0, vz=0.0):
    """An evaluator whose state is the same at every date from 1583 to 2416."""
    span = 1.3e10  # seconds on either side of J2000
    return zn.ChebyshevEvaluator(-span, 2.0 * span, 1, 6, 1, [x, y, z, vx, vy, vz])


@pytest.mark.parametrize("body1, body2", [("moon", "sun"), ("mars", "venus"), ("jupiter", "moon")])
def test_longitude_difference_and_separation_match_skyfield(zn, de421, t_epochs, body1, body2):
    b1, b2, earth = de421[body1], de421[body2], de421["earth"]
    lon_ref = ref.wrap180(ref.right_ascension_deg(body1, "earth", t_epochs)
                          - ref.right_ascension_deg(body2, "earth", t_epochs))
    sep_ref = ref.separation_deg(body1, body2, "earth", t_epochs)
    one_by_one = [zn.longitude_difference(b1, b2, earth, jd) for jd in EPOCHS]
    batch = zn.longitude_difference_batch(b1, b2, earth, EPOCHS)
    assert batch == one_by_one
    assert np.abs(ref.wrap180(np.array(batch) - lon_ref)).max() < ANGLE_TOL_DEG
    assert all(-180.0 < v <= 180.0 for v in batch)
    sep = [zn.angular_separation(b1, b2, earth, jd) for jd in EPOCHS]
    assert np.abs(np.array(sep) - sep_ref).max() < ANGLE_TOL_DEG


@pytest.mark.parametrize("body", ["sun", "moon", "mars"])
def test_declination_batch_matches_skyfield(zn, de421, t_epochs, body):
    xyz, _ = ref.vector(body, "earth", t_epochs)
    dec_ref = np.arcsin(xyz[2] / np.linalg.norm(xyz, axis=0)) * ref.RAD
    got = zn.declination_batch(de421[body], de421["earth"], EPOCHS)
    assert np.abs(np.array(got) - dec_ref).max() < ANGLE_TOL_DEG


@pytest.mark.parametrize("body", ["sun", "moon", "mars", "saturn"])
def test_ecliptic_longitude_batch_matches_skyfields_true_ecliptic(zn, de421, nutation_registered,
                                                                 t_epochs, body):
    # skyfield: IAU 2000A nutation and the IAU 2006 precession of its
    # ecliptic_frame; the module: the same nutation tables and its own
    # precession. 1e-6 degree is 3.6 mas; they agree far better.
    got = np.array(zn.ecliptic_longitude_batch(de421[body], de421["earth"], EPOCHS))
    expected = ref.true_ecliptic_longitude_deg(body, "earth", t_epochs)
    assert np.abs(ref.wrap180(got - expected)).max() < 1e-6
    assert ((got >= 0.0) & (got <= 360.0)).all()


def test_ecliptic_longitude_batch_repeats_an_epoch_with_equal_values(zn, de421, nutation_registered):
    values = zn.ecliptic_longitude_batch(de421["mars"], de421["earth"], [J2000, J2000 + 1.0, J2000])
    assert values[0] == values[2] != values[1]


def test_degenerate_geometry(zn):
    origin = fixed(zn, 0.0, 0.0, 0.0)
    east = fixed(zn, 0.0, 5.0, 0.0)        # longitude 90
    west = fixed(zn, 0.0, -5.0, 0.0)       # longitude 270
    also_east = fixed(zn, 0.0, 9.0, 1.0)   # longitude 90, off the plane
    pole = fixed(zn, 0.0, 0.0, 3.0)
    jd = J2000
    assert zn.longitude_difference(east, also_east, origin, jd) == 0.0
    # Opposite longitudes: +180, never -180, in either order.
    assert zn.longitude_difference(east, west, origin, jd) == 180.0
    assert zn.longitude_difference(west, east, origin, jd) == 180.0
    # A body at the observer has longitude 0.
    assert zn.longitude_difference(origin, east, origin, jd) == -90.0
    assert zn.longitude_difference(origin, west, origin, jd) == 90.0
    assert zn.angular_separation(origin, east, origin, jd) == 0.0
    assert zn.angular_separation(east, west, origin, jd) == 180.0
    assert zn.angular_separation(east, pole, origin, jd) == pytest.approx(90.0, abs=1e-12)
    dec = zn.declination_batch(pole, origin, [jd])
    assert dec == [90.0]
    assert math.isnan(zn.declination_batch(origin, origin, [jd])[0])
    for batch in (zn.declination_batch, zn.ecliptic_longitude_batch):
        assert batch(east, origin, []) == []
    assert zn.longitude_difference_batch(east, west, origin, ()) == []


def test_angular_separation_keeps_the_vector_form_last(zn, de421):
    doc = zn.angular_separation.__doc__
    lines = [line for line in doc.splitlines() if line[:1].isdigit()]
    assert len(lines) == 3
    assert lines[0].split(". ", 1)[1] == lines[1].split(". ", 1)[1]
    assert "IEvaluator" in lines[0] and "Vec3" in lines[2]
    assert zn.angular_separation(zn.Vec3(1.0, 0.0, 0.0), zn.Vec3(0.0, 2.0, 0.0)) == \
        pytest.approx(90.0)
    # An int epoch runs the evaluator form.
    assert zn.angular_separation(de421["sun"], de421["moon"], de421["earth"], 2451545) == \
        zn.angular_separation(de421["sun"], de421["moon"], de421["earth"], 2451545.0)


def _sun_earth(de421):
    return de421["sun"], de421["earth"]


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda zn, s, e: zn.longitude_difference(None, s, e, J2000), ValueError,
         "longitude_difference requires two body evaluators and an observer evaluator"),
        (lambda zn, s, e: zn.angular_separation(s, s, None, J2000), ValueError,
         "angular_separation requires two body evaluators and an observer evaluator"),
        (lambda zn, s, e: zn.longitude_difference_batch(s, None, e, [J2000]), ValueError,
         "longitude_difference_batch requires two body evaluators and an observer evaluator"),
        (lambda zn, s, e: zn.ecliptic_longitude_batch(None, e, [J2000]), ValueError,
         "ecliptic_longitude_batch requires a body evaluator and an observer evaluator"),
        (lambda zn, s, e: zn.declination_batch(s, None, [J2000]), ValueError,
         "declination_batch requires a body evaluator and an observer evaluator"),
        (lambda zn, s, e: zn.longitude_difference(s, s, e, math.nan), ValueError, NOT_FINITE),
        (lambda zn, s, e: zn.angular_separation(s, s, e, math.inf), ValueError, NOT_FINITE),
        (lambda zn, s, e: zn.declination_batch(s, e, [J2000, math.nan]), ValueError, NOT_FINITE),
        (lambda zn, s, e: zn.longitude_difference_batch(s, s, e, [math.inf]), ValueError,
         NOT_FINITE),
        (lambda zn, s, e: zn.declination_batch(s, e, [2.0e6]), ValueError,
         "SPK evaluator epoch is outside descriptor coverage"),
        (lambda zn, s, e: zn.declination_batch(s, e, [J2000, "x"]), TypeError, None),
        (lambda zn, s, e: zn.declination_batch(s, e, "12"), TypeError, None),
        (lambda zn, s, e: zn.longitude_difference(s, s, e, jd=J2000), TypeError, None),
    ],
    ids=["none-longitude", "none-separation", "none-lon-batch", "none-ecliptic", "none-dec",
         "nan-epoch", "inf-epoch", "nan-in-batch", "inf-in-lon-batch", "coverage",
         "non-numeric-item", "string", "keyword"],
)
def test_argument_errors(zn, de421, nutation_registered, call, exc, text):
    sun, earth = _sun_earth(de421)
    with pytest.raises(exc) as info:
        call(zn, sun, earth)
    if text is not None:
        assert str(info.value) == text


def test_true_ecliptic_measures_need_registered_nutation(zn):
    # A fresh interpreter: no tables registered yet.
    tests = os.path.dirname(os.path.abspath(__file__))
    code = textwrap.dedent(
        f"""
        import sys
        sys.path[:0] = [{os.path.dirname(zn.__file__)!r}, {tests!r}]
        import _zarnu_native as zn
        from kit.bodies import de421_bodies
        b = de421_bodies(zn)
        for call in (lambda: zn.ecliptic_longitude_batch(b["sun"], b["earth"], [2451545.0]),
                     lambda: zn.find_aspects_to_longitude(b["sun"], b["earth"], 0.0, 0.0,
                                                          2451545.0, 2451546.0, 1.0)):
            try:
                call()
            except RuntimeError as e:
                print(e)
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         timeout=HANG_BOUND_S)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [NOT_REGISTERED, NOT_REGISTERED]
