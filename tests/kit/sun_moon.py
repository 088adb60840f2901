"""Reference geometry of the Sun and the Moon, independent of the module.

Geometric positions from skyfield's own reading of DE421 (its raw SPK
segments, as skyfield.eclipselib uses them): no light time, no aberration, km
in the ICRF on TDB Julian dates. A site on the WGS-84 ellipsoid is placed by
``erfa.gd2gc`` and turned about the ICRF z axis by ``erfa.gmst06`` taken with
the one date as both UT and TT: the same model of an observer as the
module's TopocentricEvaluator, built from ERFA.
"""
from __future__ import annotations

from functools import lru_cache

import erfa
import numpy as np

SUN_RADIUS_KM = 696340.0
MOON_RADIUS_KM = 1737.1
# IERS 2010 equatorial radius, skyfield's ERAD.
EARTH_RADIUS_KM = 6378.1366


class SunMoonReference:
    def __init__(self, path: str):
        from skyfield.api import load_file

        eph = load_file(path)
        seg = {(s.center, s.target): s.spk_segment for s in eph.segments}
        self._sun = seg[0, 10]
        self._emb = seg[0, 3]
        self._earth = seg[3, 399]
        self._moon = seg[3, 301]

    def geocentric(self, jd):
        """(sun, moon): geocentric position arrays of shape (3,) + shape(jd)."""
        jd = np.asarray(jd, dtype=float)
        whole = np.floor(jd)
        frac = jd - whole
        earth_about_emb = self._earth.compute(whole, frac)
        sun = self._sun.compute(whole, frac) - self._emb.compute(whole, frac) - earth_about_emb
        moon = self._moon.compute(whole, frac) - earth_about_emb
        return sun, moon

    def seen_from(self, jd, site=None):
        """(sun, moon) seen from the Earth's centre, or from ``site``
        (latitude, longitude in degrees, elevation in m)."""
        sun, moon = self.geocentric(jd)
        if site is not None:
            offset = site_position_km(jd, *site)
            sun = sun - offset
            moon = moon - offset
        return sun, moon


def site_position_km(jd, lat_deg, lon_deg, elevation_m):
    """Site on the WGS-84 ellipsoid turned by Greenwich mean sidereal time."""
    jd = np.asarray(jd, dtype=float)
    xe, ye, ze = erfa.gd2gc(1, np.radians(lon_deg), np.radians(lat_deg), elevation_m) / 1000.0
    theta = erfa.gmst06(jd, 0.0, jd, 0.0)
    c, s = np.cos(theta), np.sin(theta)
    return np.array([xe * c - ye * s, xe * s + ye * c, np.broadcast_to(ze, np.shape(jd))])


def angle_deg(u, v):
    """Angle between vectors along axis 0, degrees."""
    c = np.sum(u * v, axis=0) / (np.linalg.norm(u, axis=0) * np.linalg.norm(v, axis=0))
    return np.degrees(np.arccos(np.clip(c, -1.0, 1.0)))


def apparent_radius_deg(radius_km, vector):
    return np.degrees(np.arcsin(radius_km / np.linalg.norm(vector, axis=0)))


@lru_cache(maxsize=None)
def sun_moon_reference(path: str) -> SunMoonReference:
    return SunMoonReference(path)
