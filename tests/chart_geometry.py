"""Chart points built from vectors with numpy, for the angle and house tests.

Everything is in the equatorial frame of date (x toward the equinox, z toward
the north celestial pole), angles in degrees. The points are the crossings of
the ecliptic with a great circle, found as the cross product of the two
circles' poles, with no use of the closed formulas the module evaluates.
"""
import numpy as np


def wrap180(x):
    """x reduced to [-180, 180)."""
    return (np.asarray(x) + 180.0) % 360.0 - 180.0


def separation(a, b):
    """Distance of two longitudes along the circle, degrees in [0, 180]."""
    return np.abs(wrap180(np.asarray(a) - np.asarray(b)))


def ecliptic_pole(obliquity):
    e = np.radians(obliquity)
    return np.array([0.0, -np.sin(e), np.cos(e)])


def ecliptic_longitude(v, obliquity):
    """Longitude of the direction v on the ecliptic of the obliquity: v
    turned about the x axis by the obliquity."""
    e = np.radians(obliquity)
    rot = np.array([[1.0, 0.0, 0.0],
                    [0.0, np.cos(e), np.sin(e)],
                    [0.0, -np.sin(e), np.cos(e)]])
    w = rot @ np.asarray(v, dtype=float)
    return float(np.degrees(np.arctan2(w[1], w[0])) % 360.0)


def ecliptic_point(lon, obliquity):
    """Unit vector of the ecliptic point at longitude lon."""
    lam = np.radians(lon)
    e = np.radians(obliquity)
    return np.array([np.cos(lam), np.sin(lam) * np.cos(e), np.sin(lam) * np.sin(e)])


def zenith(armc, lat):
    t, p = np.radians(armc), np.radians(lat)
    return np.array([np.cos(p) * np.cos(t), np.cos(p) * np.sin(t), np.sin(p)])


def east_point(armc):
    """The east point of the horizon: the equator's point 90 degrees east of
    the meridian."""
    t = np.radians(armc)
    return np.array([-np.sin(t), np.cos(t), 0.0])


def ecliptic_crossings(circle_pole, obliquity):
    """The two opposite unit vectors where the great circle of the given
    pole meets the ecliptic."""
    x = np.cross(circle_pole, ecliptic_pole(obliquity))
    u = x / np.linalg.norm(x)
    return u, -u


def ascendant(armc, obliquity, lat):
    """The ecliptic's crossing with the horizon on its eastern half."""
    u, v = ecliptic_crossings(zenith(armc, lat), obliquity)
    rising = u if u @ east_point(armc) > 0.0 else v
    return ecliptic_longitude(rising, obliquity)


def vertex_nearer_west_longitude(armc, obliquity, lat):
    """Of the ecliptic's two crossings with the prime vertical (the vertical
    circle through the east and west points, whose pole is the north point of
    the horizon), the one whose longitude is nearer to armc - 90."""
    north = np.cross(east_point(armc), zenith(armc, lat))
    u, v = ecliptic_crossings(north, obliquity)
    lu, lv = ecliptic_longitude(u, obliquity), ecliptic_longitude(v, obliquity)
    return lv if separation(lv, armc - 90.0) < separation(lu, armc - 90.0) else lu


def equator_east_point_longitude(armc, obliquity):
    """Ecliptic longitude of the equator's point at right ascension armc + 90
    (not a point of the ecliptic)."""
    return ecliptic_longitude(east_point(armc), obliquity)


def altitude(v, armc, lat):
    return float(np.degrees(np.arcsin(np.clip(v @ zenith(armc, lat), -1.0, 1.0))))
