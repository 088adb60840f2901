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


def precise_separation_deg(body1, body2, observer, t):
    """Separation by atan2(|a x b|, a . b), accurate at small angles."""
    a, _ = vector(body1, observer, t)
    b, _ = vector(body2, observer, t)
    cross = np.linalg.norm(np.cross(a, b, axis=0), axis=0)
    return np.arctan2(cross, np.sum(a * b, axis=0)) * RAD


def distance_km(body, observer, t):
    xyz, _ = vector(body, observer, t)
    return np.linalg.norm(xyz, axis=0)


def occultations(body1, r1_km, body2, r2_km, observer, a, b, step):
    """Disc contacts by skyfield vectors and scipy: the separation sampled on
    a, a + step, ..., every strict minimum of three samples refined by
    minimize_scalar, an event where the separation is below the sum of the
    apparent radii asin(r / d) at the minimum, and the contacts found by
    brentq on the separation minus that sum (radii fixed at the minimum),
    bracketed by stepping 0.01 day outwards.

    Returns (t_mid, separation_min, t_start, t_end, is_total) tuples."""
    from scipy.optimize import brentq, minimize_scalar

    def sep(t):
        return float(precise_separation_deg(body1, body2, observer, times(t)))

    grid = a + step * np.arange(int(np.floor((b - a) / step)) + 1)
    s = precise_separation_deg(body1, body2, observer, times(grid))
    events = []
    for k in np.nonzero((s[1:-1] < s[:-2]) & (s[1:-1] < s[2:]))[0] + 1:
        centre = grid[k]
        res = minimize_scalar(lambda u: sep(centre + u), bounds=(-step, step), method="bounded",
                              options={"xatol": 1e-10})
        tm = centre + res.x
        sm = sep(tm)
        tt = times(tm)
        ar1 = np.degrees(np.arcsin(min(1.0, r1_km / float(distance_km(body1, observer, tt)))))
        ar2 = np.degrees(np.arcsin(min(1.0, r2_km / float(distance_km(body2, observer, tt)))))
        if not ar1 + ar2 > sm:
            continue

        def g(u):
            return sep(tm + u) - (ar1 + ar2)

        contacts = []
        for direction in (-1.0, 1.0):
            inner = 0.0
            while g(inner + direction * 0.01) < 0.0:
                inner += direction * 0.01
            outer = inner + direction * 0.01
            contacts.append(tm + brentq(g, min(inner, outer), max(inner, outer), xtol=1e-11))
        events.append((tm, sm, contacts[0], contacts[1], abs(ar1 - ar2) > sm))
    return events
