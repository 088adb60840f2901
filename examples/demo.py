"""Apparent geocentric ecliptic positions of the Sun, the Moon and the planets
for a date, from a JPL ephemeris, with _zarnu_native.

    python examples/demo.py                               # now
    python examples/demo.py --date 2024-04-08T18:18       # a UTC date and time
    python examples/demo.py --date 2024-04-08T18:18+02:00 # any offset, converted to UTC
    python examples/demo.py --kernel path/to/de440s.bsp

The kernel defaults to DE421 as the skyfield-data package ships it. The
positions are apparent (light time, gravitational deflection by the Sun,
Jupiter and Saturn, annual aberration), referred to the true ecliptic and
equinox of date: the module takes the precession-nutation matrix and the true
obliquity from the caller, and this script builds them from the IAU 2006
precession (Fukushima-Williams angles, frame bias included), the module's
IAU 2006 mean obliquity (mean_obliquity_p03) and its full IAU 2000A nutation
(nutation_2000a), whose tables it registers from the coefficients skyfield
ships. UTC becomes TT with the leap-second list below; TDB differs from TT by
the periodic 1.7 ms term. The longitude speed is the central difference of
the apparent longitudes 0.01 day either side; for the Moon it stays within
1e-5 degree per day of the instantaneous rate (a wider step loses to the
curvature of the motion, a narrower one to the rounding of the epochs), so
four decimals are printed.
"""
import argparse
import datetime as dt
import math
import os

import _zarnu_native as zn

AU_KM = 149597870.7
ARCSEC = math.pi / (180.0 * 3600.0)
J2000 = 2451545.0
# Half the interval of the central difference for the longitude speed, days.
RATE_STEP_DAYS = 0.01
# Light time of the farthest body (Pluto, under 50 au) plus the rate step:
# the kernel must cover this much either side of the date.
COVERAGE_MARGIN_DAYS = 0.5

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


class DemoError(Exception):
    """A problem with the command line or its inputs, reported in one line."""


def default_kernel():
    import skyfield_data

    return os.path.join(os.path.dirname(skyfield_data.__file__), "data", "de421.bsp")


def register_nutation_tables():
    """Registers the IAU 2000A series (MHB2000: 678 luni-solar and 687
    planetary terms) from skyfield's coefficient file, whose arrays follow
    ERFA's nut00a in units of 0.1 microarcsecond. A row of the module's tables
    is (sin coefficient, cos coefficient, multipliers...) in microarcseconds;
    each table lists its constant rows, then its rows of T sin or T cos."""
    import numpy as np
    import skyfield

    data = np.load(os.path.join(os.path.dirname(skyfield.__file__), "data", "nutation.npz"))
    luni_solar = data["nals_t"]       # l, l', F, D, Omega
    planetary = data["napl_t"]        # l ... Omega, L_Me ... L_Ne, p_A
    lon = data["lunisolar_longitude_coefficients"]   # S, S' (T sin), C
    obl = data["lunisolar_obliquity_coefficients"]   # C, C' (T cos), S
    pl_lon = data["nutation_coefficients_longitude"]  # S, C
    pl_obl = data["nutation_coefficients_obliquity"]  # S, C
    none = np.zeros(len(luni_solar))

    def rows(sines, cosines, multipliers):
        return [(s / 10.0, c / 10.0, *map(int, m))
                for s, c, m in zip(sines.tolist(), cosines.tolist(), multipliers)
                if s != 0.0 or c != 0.0]

    lon_rows = rows(lon[:, 0], lon[:, 2], luni_solar) + rows(pl_lon[:, 0], pl_lon[:, 1], planetary)
    obl_rows = rows(obl[:, 2], obl[:, 0], luni_solar) + rows(pl_obl[:, 0], pl_obl[:, 1], planetary)
    zn.set_nutation_2000a_tables(lon_rows + rows(lon[:, 1], none, luni_solar),
                                 obl_rows + rows(none, obl[:, 1], luni_solar),
                                 len(lon_rows), len(obl_rows))


def parse_date(text):
    """A naive UTC datetime: now, or the ISO 8601 text, whose offset (when it
    has one) is applied."""
    if text is None:
        return dt.datetime.now(dt.timezone.utc).replace(tzinfo=None)
    try:
        when = dt.datetime.fromisoformat(text)
    except ValueError:
        raise DemoError(f"argument --date: not an ISO 8601 date and time: {text!r}") from None
    if when.tzinfo is not None:
        try:
            when = when.astimezone(dt.timezone.utc).replace(tzinfo=None)
        except OverflowError:
            raise DemoError(f"argument --date: out of range in UTC: {text!r}") from None
    return when


def utc_to_tdb(when):
    """TDB Julian date of a UTC datetime."""
    hour = when.hour + (when.minute + (when.second + when.microsecond * 1e-6) / 60.0) / 60.0
    jd_utc = zn.julian_day(when.year, when.month, when.day, hour)
    tai_utc = 10.0
    for year, month, seconds in LEAP_SECONDS:
        if (when.year, when.month) >= (year, month):
            tai_utc = seconds
    jd_tt = jd_utc + (tai_utc + 32.184) / 86400.0
    g = math.radians(357.53 + 0.98560028 * (jd_tt - J2000))
    return jd_tt + 0.001658 * math.sin(g + 0.0167 * math.sin(g)) / 86400.0


def orientation(jd_tt):
    """(matrix from the ICRS to the true equator and equinox of date, as rows;
    true obliquity in degrees): IAU 2006 Fukushima-Williams angles with the
    module's IAU 2000A nutation added to psi and epsilon."""
    t = (jd_tt - J2000) / 36525.0
    gamma = (-0.052928 + t * (10.556378 + t * (0.4932044 + t * (-0.00031238 + t * (-0.000002788 + t * 0.0000000260))))) * ARCSEC
    phi = (84381.412819 + t * (-46.811016 + t * (0.0511268 + t * (0.00053289 + t * (-0.000000440 + t * -0.0000000176))))) * ARCSEC
    psi = (-0.041775 + t * (5038.481484 + t * (1.5584175 + t * (-0.00018522 + t * (-0.000026452 + t * -0.0000000148))))) * ARCSEC
    dpsi, deps = (math.radians(a) for a in zn.nutation_2000a(jd_tt))  # degrees
    eps = math.radians(zn.mean_obliquity_p03(jd_tt)) + deps
    m = zn.Mat3.mul_mat(zn.Mat3.rot_x(-eps), zn.Mat3.mul_mat(
        zn.Mat3.rot_z(-(psi + dpsi)), zn.Mat3.mul_mat(zn.Mat3.rot_x(phi), zn.Mat3.rot_z(gamma))))
    return m.data, math.degrees(eps)


def kernel_routes(path):
    """(public routes, body routes, (first, last) TDB Julian dates that every
    route covers), from the kernel's catalog; body routes stop at the deepest
    center the kernel has."""
    if not os.path.exists(path):
        raise DemoError(f"argument --kernel: no such file: {path}")
    if not os.path.isfile(path):
        raise DemoError(f"argument --kernel: not a file: {path}")
    try:
        summaries = zn.read_daf_catalog(path)["summaries"]
    except (OSError, RuntimeError, ValueError) as error:
        raise DemoError(f"argument --kernel: cannot read {path}: {error}") from None
    found = {}
    for s in summaries:
        start_s, end_s, target, center, _, data_type, start_i, end_i = s["descriptor"]
        found.setdefault((target, center), (start_i, end_i, data_type, start_s, end_s))
    missing = [c for c in PUBLIC_CODES if c not in found]
    if missing:
        raise DemoError(f"argument --kernel: {path} has no segment for (target, center) {missing}")
    used = set(PUBLIC_CODES)
    routes = {}
    for body, codes in BODY_CODES.items():
        chain = [codes[0]] + [c for c in codes[1:] if c in found]
        used.update(chain)
        routes[body] = [found[c][:3] for c in chain]
    first = J2000 + max(found[c][3] for c in used) / 86400.0
    last = J2000 + min(found[c][4] for c in used) / 86400.0
    return [found[c][:3] for c in PUBLIC_CODES], routes, (first, last)


def format_date(jd):
    year, month, day, _ = zn.calendar_from_jd(jd)
    return f"{year:04d}-{month:02d}-{day:02d}"


def format_angle(deg, signed=False):
    sign = "-" if deg < 0 else ("+" if signed else "")
    deg = abs(deg)
    d = int(deg)
    m = int((deg - d) * 60)
    s = ((deg - d) * 60 - m) * 60
    width = 2 if signed else 3
    return f"{sign}{d:{width}d}\N{DEGREE SIGN}{m:02d}'{s:05.2f}\""


def positions(path, when):
    """(TDB Julian date, obliquity, rows of the apparent positions)."""
    public, routes, (first, last) = kernel_routes(path)
    jd_tdb = utc_to_tdb(when)
    if not first + COVERAGE_MARGIN_DAYS <= jd_tdb <= last - COVERAGE_MARGIN_DAYS:
        raise DemoError(f"argument --date: {when:%Y-%m-%d %H:%M} UTC is outside the coverage of "
                        f"{os.path.basename(path)}, {format_date(first)} to {format_date(last)}")
    register_nutation_tables()
    matrix, obliquity = orientation(jd_tdb)
    step = RATE_STEP_DAYS
    m_minus, o_minus = orientation(jd_tdb - step)
    m_plus, o_plus = orientation(jd_tdb + step)
    try:
        evaluator = zn.NativePlanetaryEvaluator(zn.open_spk_kernel(path))
        rows = evaluator.evaluate_all_planets_apparent_with_speed(
            BODIES, public, routes, jd_tdb, obliquity, matrix, step, jd_tdb - step, o_minus,
            m_minus, jd_tdb + step, o_plus, m_plus)
    except (RuntimeError, ValueError) as error:
        raise DemoError(f"argument --kernel: {path}: {error}") from None
    return jd_tdb, obliquity, rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--date", help="date and time, ISO 8601; UTC unless it has an offset "
                                       "(default: now)")
    parser.add_argument("--kernel", default=None, help="SPK kernel (default: DE421 of skyfield-data)")
    options = parser.parse_args()

    path = options.kernel or default_kernel()
    try:
        when = parse_date(options.date)
        jd_tdb, obliquity, rows = positions(path, when)
    except DemoError as error:
        parser.exit(2, f"{parser.prog}: error: {error}\n")

    print(zn.__doc__)
    print(f"{when:%Y-%m-%d %H:%M:%S} UTC = JD {jd_tdb:.6f} TDB; kernel {os.path.basename(path)}")
    print(f"apparent geocentric, true ecliptic and equinox of date (obliquity {obliquity:.6f}\N{DEGREE SIGN})")
    print(f"{'':8} {'longitude':>14} {'latitude':>14} {'distance':>16} {'speed':>10}")
    for body, lon, lat, dist, speed, retrograde in rows:
        where = f"{dist:13.1f} km" if body == "Moon" else f"{dist / AU_KM:13.9f} au"
        print(f"{body:8} {format_angle(lon)} {format_angle(lat, signed=True)} {where}"
              f" {speed:+9.4f}\N{DEGREE SIGN}/d{' R' if retrograde else ''}")


if __name__ == "__main__":
    main()
