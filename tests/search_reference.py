"""Skyfield references for the event searches: geometric DE421 vectors of one
body seen from another (``(body - observer).at(t)``, no light time, ICRF),
their right ascensions and separations, and skyfield's ``find_discrete`` over
a step function of those vectors.

Frame longitudes of DE421 vectors are right ascensions, so every reference
here is computed from skyfield's ICRF positions with plain numpy.
"""
from __future__ import annotations

import warnings
from functools import lru_cache

import numpy as np

from kit.reference_kernels import de421_path

RAD = 180.0 / np.pi

# The names of tests/kit/bodies.py in skyfield's ephemeris.
SKYFIELD_NAMES = {
    "sun": "sun", "moon": "moon", "earth": "earth", "mercury": "mercury barycenter",
    "venus": "venus barycenter", "mars": "mars barycenter", "jupiter": "jupiter barycenter",
    "saturn": "saturn barycenter",
}

# find_discrete stops when its brackets are narrower than this (days).
DISCRETE_EPSILON = 1e-9


@lru_cache(maxsize=None)
def skyfield_setup():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        from skyfield.api import load, load_file

        ts = load.timescale(builtin=True)
    return load_file(de421_path()), ts


def times(jd_tdb):
    _, ts = skyfield_setup()
    return ts.tdb_jd(np.asarray(jd_tdb, dtype=float))


def vector(body, observer, t):
    """Geometric position (km) and velocity (km/day) of body - observer."""
    eph, _ = skyfield_setup()
    p = (eph[SKYFIELD_NAMES[body]] - eph[SKYFIELD_NAMES[observer]]).at(t)
    return p.position.km, p.velocity.km_per_s * 86400.0


def right_ascension_deg(body, observer, t):
    xyz, _ = vector(body, observer, t)
    return np.mod(np.arctan2(xyz[1], xyz[0]) * RAD, 360.0)


def wrap180(x):
    """Into (-180, 180]."""
    return 180.0 - np.mod(180.0 - np.asarray(x), 360.0)


def separation_deg(body1, body2, observer, t):
    a, _ = vector(body1, observer, t)
    b, _ = vector(body2, observer, t)
    c = np.sum(a * b, axis=0) / (np.linalg.norm(a, axis=0) * np.linalg.norm(b, axis=0))
    return np.arccos(np.clip(c, -1.0, 1.0)) * RAD


def discrete_changes(f, jd_start, jd_end, step_days):
    """Epochs (TDB Julian dates) where the step function f(t) changes value,
    by skyfield's find_discrete with the given sampling step."""
    from skyfield.searchlib import find_discrete

    f.step_days = step_days
    t, values = find_discrete(times(jd_start), times(jd_end), f, epsilon=DISCRETE_EPSILON)
    return np.asarray(t.tdb), np.asarray(values)


def true_ecliptic_longitude_deg(body, observer, t):
    """Longitude on skyfield's true ecliptic and equinox of date."""
    from skyfield.framelib import ecliptic_frame

    xyz, _ = vector(body, observer, t)
    r = ecliptic_frame.rotation_at(t)
    ecl = np.einsum("ij...,j...->i...", r, xyz)
    return np.mod(np.arctan2(ecl[1], ecl[0]) * RAD, 360.0)
