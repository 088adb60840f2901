"""Apparent geocentric ecliptic positions of the Sun, the Moon and the planets
for a date, from a JPL ephemeris, with _zarnu_native.

    python examples/demo.py                         # now
    python examples/demo.py --date 2024-04-08T18:18 # a UTC date and time
    python examples/demo.py --kernel path/to/de440s.bsp

The kernel defaults to DE421 as the skyfield-data package ships it. The
positions are apparent (light time, gravitational deflection by the Sun,
Jupiter and Saturn, annual aberration), referred to the true ecliptic and
equinox of date: the module takes the precession-nutation matrix and the true
obliquity from the caller, and this script builds them with the IAU 2006
precession (Fukushima-Williams angles, frame bias included) and the leading
terms of the IAU 2000A nutation, which keep the equator and equinox within
0.03 arcsecond of the full series over 1900-2050 (the module's nutation_2000a
gives the full series once its tables are registered). UTC becomes TT with the
leap-second list below; TDB differs from TT by the periodic 1.7 ms term.
"""
import argparse
import datetime as dt
import math
import os

import _zarnu_native as zn

AU_KM = 149597870.7
ARCSEC = math.pi / (180.0 * 3600.0)

BODIES = ["Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune",
          "Pluto"]
# NAIF (target, center) of the fourteen public routes, in the evaluator's
# order: Sun, Earth-Moon barycenter, Earth, Moon, Mercury barycenter and
# Mercury, Venus barycenter and Venus, then the barycenters of Mars to Pluto.
PUBLIC_CODES = [(10, 0), (3, 0), (399, 3), (301, 3), (1, 0), (199, 1), (2, 0), (299, 2), (4, 0),
                (5, 0), (6, 0), (7, 0), (8, 0), (9, 0)]
# Each body's barycentric chain, for the light-time iteration; a planet is
# taken as its system barycenter where the kernel has nothing nearer.
BODY_CODES = {"Sun": [(10, 0)], "Moon": [(3, 0), (301, 3)], "Mercury": [(1, 0), (199, 1)],
              "Venus": [(2, 0), (299, 2)], "Mars": [(4, 0), (499, 4)], "Jupiter": [(5, 0), (599, 5)],
              "Saturn": [(6, 0), (699, 6)], "Uranus": [(7, 0), (799, 7)],
              "Neptune": [(8, 0), (899, 8)], "Pluto": [(9, 0), (999, 9)]}

# TAI - UTC (s) from each date on; before 1972 the offset is taken as 10 s.
LEAP_SECONDS = [(1972, 7, 11), (1973, 1, 12), (1974, 1, 13), (1975, 1, 14), (1976, 1, 15),
                (1977, 1, 16), (1978, 1, 17), (1979, 1, 18), (1980, 1, 19), (1981, 7, 20),
                (1982, 7, 21), (1983, 7, 22), (1985, 7, 23), (1988, 1, 24), (1990, 1, 25),
                (1991, 1, 26), (1992, 7, 27), (1993, 7, 28), (1994, 7, 29), (1996, 1, 30),
                (1997, 7, 31), (1999, 1, 32), (2006, 1, 33), (2009, 1, 34), (2012, 7, 35),
                (2015, 7, 36), (2017, 1, 37)]

# Leading luni-solar nutation terms (IAU 2000A): multipliers of l, l', F, D,
# Omega; longitude sin, T sin, cos; obliquity cos, T cos, sin (arcseconds).
NUTATION_TERMS = [
    ((0, 0, 0, 0, 1), -17.2064161, -0.0174666, 0.0033386, 9.2052331, 0.0009086, 0.0015377),
    ((0, 0, 2, -2, 2), -1.3170906, -0.0001675, -0.0013696, 0.5730336, -0.0003015, -0.0004587),
    ((0, 0, 2, 0, 2), -0.2276413, -0.0000234, 0.0002796, 0.0978459, -0.0000485, 0.0001374),
    ((0, 0, 0, 0, 2), 0.2074554, 0.0000207, -0.0000698, -0.0897492, 0.0000470, -0.0000291),
    ((0, 1, 0, 0, 0), 0.1475877, -0.0003633, 0.0011817, 0.0073871, -0.0000184, -0.0001924),
    ((0, 1, 2, -2, 2), -0.0516821, 0.0001226, -0.0000524, 0.0224386, -0.0000677, -0.0000174),
    ((1, 0, 0, 0, 0), 0.0711159, 0.0000073, -0.0000872, -0.0006750, 0.0, 0.0000358),
    ((0, 0, 2, 0, 1), -0.0387298, -0.0000367, 0.0000380, 0.0200728, 0.0000018, 0.0000318),
    ((1, 0, 2, 0, 2), -0.0301461, -0.0000036, 0.0000816, 0.0129025, -0.0000063, 0.0000367),
    ((0, -1, 2, -2, 2), 0.0215829, -0.0000494, 0.0000111, -0.0095929, 0.0000299, 0.0000132),
    ((0, 0, 2, -2, 1), 0.0128227, 0.0000137, 0.0000181, -0.0068982, -0.0000009, 0.0000039),
    ((-1, 0, 2, 0, 2), 0.0123457, 0.0000011, 0.0000019, -0.0053311, 0.0000032, -0.0000004),
    ((-1, 0, 0, 2, 0), 0.0156994, 0.0000010, -0.0000168, -0.0001235, 0.0, 0.0000082),
    ((1, 0, 0, 0, 1), 0.0063110, 0.0000063, 0.0000027, -0.0033228, 0.0, -0.0000009),
    ((-1, 0, 0, 0, 1), -0.0057976, -0.0000063, -0.0000189, 0.0031429, 0.0, -0.0000075),
    ((-1, 0, 2, 2, 2), -0.0059641, -0.0000011, 0.0000149, 0.0025543, -0.0000011, 0.0000066),
    ((1, 0, 2, 0, 1), -0.0051613, -0.0000042, 0.0000129, 0.0026366, 0.0, 0.0000078),
    ((-2, 0, 2, 0, 1), 0.0045893, 0.0000050, 0.0000031, -0.0024236, -0.0000010, 0.0000020),
]


def default_kernel():
    import skyfield_data

    return os.path.join(os.path.dirname(skyfield_data.__file__), "data", "de421.bsp")


def parse_date(text):
    if text is None:
        return dt.datetime.now(dt.timezone.utc).replace(tzinfo=None)
    return dt.datetime.fromisoformat(text)


def utc_to_tdb(when):
    """TDB Julian date of a UTC datetime."""
    hour = when.hour + (when.minute + (when.second + when.microsecond * 1e-6) / 60.0) / 60.0
    jd_utc = zn.julian_day(when.year, when.month, when.day, hour)
    tai_utc = 10.0
    for year, month, seconds in LEAP_SECONDS:
        if (when.year, when.month) >= (year, month):
            tai_utc = seconds
    jd_tt = jd_utc + (tai_utc + 32.184) / 86400.0
    g = math.radians(357.53 + 0.98560028 * (jd_tt - 2451545.0))
    return jd_tt + 0.001658 * math.sin(g + 0.0167 * math.sin(g)) / 86400.0


def nutation_rad(t):
    """(dpsi, deps) in radians from the leading IAU 2000A terms, t in Julian
    centuries of TT from J2000.0."""
    args = [  # l, l', F, D, Omega (IERS Conventions 2003), arcseconds
        485868.249036 + t * (1717915923.2178 + t * (31.8792 + t * 0.051635)),
        1287104.79305 + t * (129596581.0481 + t * (-0.5532 + t * 0.000136)),
        335779.526232 + t * (1739527262.8478 + t * (-12.7512 - t * 0.001037)),
        1072260.70369 + t * (1602961601.2090 + t * (-6.3706 + t * 0.006593)),
        450160.398036 + t * (-6962890.5431 + t * (7.4722 + t * 0.007702)),
    ]
    args = [(a % 1296000.0) * ARCSEC for a in args]
    dpsi = deps = 0.0
    for m, ps, pst, pc, ec, ect, es in NUTATION_TERMS:
        a = sum(k * x for k, x in zip(m, args))
        dpsi += (ps + pst * t) * math.sin(a) + pc * math.cos(a)
        deps += (ec + ect * t) * math.cos(a) + es * math.sin(a)
    return dpsi * ARCSEC, deps * ARCSEC


def orientation(jd_tt):
    """(matrix from the ICRS to the true equator and equinox of date, as rows;
    true obliquity in degrees): IAU 2006 Fukushima-Williams angles with the
    nutation added to psi and epsilon."""
    t = (jd_tt - 2451545.0) / 36525.0
    gamma = (-0.052928 + t * (10.556378 + t * (0.4932044 + t * (-0.00031238 + t * (-0.000002788 + t * 0.0000000260))))) * ARCSEC
    phi = (84381.412819 + t * (-46.811016 + t * (0.0511268 + t * (0.00053289 + t * (-0.000000440 + t * -0.0000000176))))) * ARCSEC
    psi = (-0.041775 + t * (5038.481484 + t * (1.5584175 + t * (-0.00018522 + t * (-0.000026452 + t * -0.0000000148))))) * ARCSEC
    dpsi, deps = nutation_rad(t)
    eps = math.radians(zn.mean_obliquity_p03(jd_tt)) + deps
    m = zn.Mat3.mul_mat(zn.Mat3.rot_x(-eps), zn.Mat3.mul_mat(
        zn.Mat3.rot_z(-(psi + dpsi)), zn.Mat3.mul_mat(zn.Mat3.rot_x(phi), zn.Mat3.rot_z(gamma))))
    return m.data, math.degrees(eps)


def kernel_routes(path):
    """The public and body routes of the kernel, from its catalog; body
    routes stop at the deepest center the kernel has."""
    found = {}
    for s in zn.read_daf_catalog(path)["summaries"]:
        _, _, target, center, _, data_type, start_i, end_i = s["descriptor"]
        found.setdefault((target, center), (start_i, end_i, data_type))
    missing = [c for c in PUBLIC_CODES if c not in found]
    if missing:
        raise SystemExit(f"{path}: no segment for (target, center) {missing}")
    public = [found[c] for c in PUBLIC_CODES]
    routes = {}
    for body, codes in BODY_CODES.items():
        routes[body] = [found[codes[0]]] + [found[c] for c in codes[1:] if c in found]
    return public, routes


def format_angle(deg, signed=False):
    sign = "-" if deg < 0 else ("+" if signed else "")
    deg = abs(deg)
    d = int(deg)
    m = int((deg - d) * 60)
    s = ((deg - d) * 60 - m) * 60
    width = 2 if signed else 3
    return f"{sign}{d:{width}d}\N{DEGREE SIGN}{m:02d}'{s:05.2f}\""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--date", help="UTC date and time, ISO 8601 (default: now)")
    parser.add_argument("--kernel", default=None, help="SPK kernel (default: DE421 of skyfield-data)")
    options = parser.parse_args()

    path = options.kernel or default_kernel()
    when = parse_date(options.date)
    jd_tdb = utc_to_tdb(when)
    matrix, obliquity = orientation(jd_tdb)
    public, routes = kernel_routes(path)
    evaluator = zn.NativePlanetaryEvaluator(zn.open_spk_kernel(path))
    step = 0.5  # days either side, for the apparent longitude rate
    m_minus, o_minus = orientation(jd_tdb - step)
    m_plus, o_plus = orientation(jd_tdb + step)
    rows = evaluator.evaluate_all_planets_apparent_with_speed(
        BODIES, public, routes, jd_tdb, obliquity, matrix, step, jd_tdb - step, o_minus,
        m_minus, jd_tdb + step, o_plus, m_plus)

    print(zn.__doc__)
    print(f"{when:%Y-%m-%d %H:%M:%S} UTC = JD {jd_tdb:.6f} TDB; kernel {os.path.basename(path)}")
    print(f"apparent geocentric, true ecliptic and equinox of date (obliquity {obliquity:.6f}\N{DEGREE SIGN})")
    print(f"{'':8} {'longitude':>14} {'latitude':>14} {'distance':>16} {'speed':>10}")
    for body, lon, lat, dist, speed, retrograde in rows:
        where = f"{dist:13.1f} km" if body == "Moon" else f"{dist / AU_KM:13.9f} au"
        print(f"{body:8} {format_angle(lon)} {format_angle(lat, signed=True)} {where}"
              f" {speed:+9.5f}\N{DEGREE SIGN}/d{' R' if retrograde else ''}")


if __name__ == "__main__":
    main()
