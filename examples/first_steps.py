"""First steps with _zarnu_native: the Sun, the Moon and the Earth from DE421,
the seasons of 2024, its eclipses and the house cusps of one chart, printed
as dates and longitudes that any almanac or chart program can confirm.

    python examples/first_steps.py

What the entries take:

- Evaluators give positions in km and velocities in km per day, in the
  kernel's own frame (the ICRS for DE421), at TDB Julian dates. Sums and
  differences of evaluators chain the kernel's segments: DE421 stores the
  Earth and the Moon about the Earth-Moon barycentre, which it stores about
  the solar-system barycentre.
- The searches take and return Julian dates on the evaluators' time
  argument (TDB here), and measure angles in degrees.
- The span searches find_stations, find_ingresses, find_conjunctions and
  find_aspects measure longitude in the evaluators' own frame: on the ICRS
  that is right ascension. ecliptic_longitude_batch and
  find_aspects_to_longitude rotate to the true ecliptic and equinox of date,
  with the nutation tables registered first.
- The eclipse searches want the radii of the Sun, the Moon and (for lunar
  eclipses) the Earth in km, and Sun and Moon evaluators of one origin: the
  Earth's centre here.
- reduce_local_angles takes the moment twice, as a UT and a TT Julian date,
  and gives what calculate_houses_cusps takes.

The positions are geometric (no light time or aberration), so the Sun
reaches each season's longitude about 8 minutes before the apparent Sun of
the almanacs, and the eclipse maxima come within a minute or two of the
published ones.
"""
import datetime as dt
import os

import _zarnu_native as zn
import skyfield_data

# The nutation tables, from the coefficients skyfield ships (see demo.py).
from demo import register_nutation_tables

# IAU nominal radii, km.
SUN_RADIUS_KM = 696340.0
MOON_RADIUS_KM = 1737.1
EARTH_RADIUS_KM = 6378.1366
# TT - UT during 2024, seconds (TDB differs from TT by under 2 ms).
DELTA_T_2024 = 69.2
J2000_UT = dt.datetime(2000, 1, 1, 12)
SIGNS = ["Aries", "Taurus", "Gemini", "Cancer", "Leo", "Virgo", "Libra", "Scorpio",
         "Sagittarius", "Capricorn", "Aquarius", "Pisces"]


def de421_bodies():
    """(Sun, Moon, Earth) about the solar-system barycentre, from DE421."""
    path = os.path.join(os.path.dirname(skyfield_data.__file__), "data", "de421.bsp")
    kernel = zn.open_spk_kernel(path)
    segments = {}
    for summary in kernel.catalog()["summaries"]:
        _, _, target, center, _, data_type, start_i, end_i = summary["descriptor"]
        segments[(target, center)] = kernel.load_segment_evaluator(start_i, end_i, data_type)
    # NAIF codes: 0 the solar-system barycentre, 3 the Earth-Moon barycentre,
    # 10 the Sun, 301 the Moon, 399 the Earth.
    sun = segments[(10, 0)]
    moon = zn.SumEvaluator(segments[(3, 0)], segments[(301, 3)])
    earth = zn.SumEvaluator(segments[(3, 0)], segments[(399, 3)])
    return sun, moon, earth


def ut(jd_tdb):
    """A TDB Julian date of 2024 as UT, to the minute."""
    when = J2000_UT + dt.timedelta(days=jd_tdb - 2451545.0, seconds=-DELTA_T_2024)
    return f"{when + dt.timedelta(seconds=30):%Y-%m-%d %H:%M} UT"


def zodiac(lon):
    """12.345 -> "12°20' Aries"."""
    arcminutes = round(lon * 60.0) % (360 * 60)
    degrees, minutes = divmod(arcminutes, 60)
    return f"{degrees % 30:2d}\N{DEGREE SIGN}{minutes:02d}' {SIGNS[degrees // 30]}"


def main():
    sun, moon, earth = de421_bodies()
    register_nutation_tables()
    # Geocentric Sun and Moon, each body minus the Earth, for the eclipse
    # searches; the span searches take a body and an observer and subtract
    # the observer themselves.
    sun_geo = zn.RelativeEvaluator(sun, earth)
    moon_geo = zn.RelativeEvaluator(moon, earth)
    start = zn.julian_day(2024, 1, 1, 0.0)  # taken as TDB
    end = zn.julian_day(2025, 1, 1, 0.0)

    print("Seasons of 2024: the geometric Sun seen from the Earth reaches these true")
    print("ecliptic longitudes of date (find_aspects_to_longitude, one-day steps)")
    for name, longitude in [("March equinox", 0.0), ("June solstice", 90.0),
                            ("September equinox", 180.0), ("December solstice", 270.0)]:
        # Body, observer, longitude, aspect angle to it (0: on it), span, step.
        (jd,) = zn.find_aspects_to_longitude(sun, earth, longitude, 0.0, start, end, 1.0)
        print(f"  {name:18} {ut(jd)}")
    # The frame searches measure right ascension on this kernel: the Sun's
    # "ingress" into 0 degrees is its ICRS right ascension passing 0h, hours
    # after the equinox of date.
    (jd,) = zn.find_ingresses(sun, earth, zn.julian_day(2024, 3, 19, 0.0),
                              zn.julian_day(2024, 3, 22, 0.0), 1.0)
    print(f"  {'Sun at RA 0h':18} {ut(jd)} (find_ingresses, ICRS right ascension)")

    print()
    print("Eclipses of 2024 seen from the Earth's centre (greatest eclipse)")
    for event in zn.find_solar_eclipses(sun_geo, moon_geo, start, end, SUN_RADIUS_KM,
                                        MOON_RADIUS_KM, 1.0):
        print(f"  {event.type:14} {ut(event.t_mid)}, centres {event.value:.3f} deg apart")
    for event in zn.find_lunar_eclipses(sun_geo, moon_geo, start, end, SUN_RADIUS_KM,
                                        MOON_RADIUS_KM, EARTH_RADIUS_KM, 1.0):
        print(f"  {event.type:14} {ut(event.t_mid)}, {event.value:.3f} deg from the anti-Sun")

    print()
    # Dallas during the total eclipse: 2024-04-08 18:42 UT.
    lat, lon = 32.7767, -96.7970
    jd_ut = zn.julian_day(2024, 4, 8, 18.7)
    jd_tt = jd_ut + DELTA_T_2024 / 86400.0
    armc, obliquity, _, mc, asc, _, _ = zn.reduce_local_angles(jd_ut, jd_tt, lat, lon)
    print(f"Placidus houses for Dallas ({lat} N, {-lon} W) at {ut(jd_tt)}")
    print(f"  ARMC {armc:.4f}, true obliquity {obliquity:.4f}, Ascendant {zodiac(asc)},"
          f" Midheaven {zodiac(mc)}")
    cusps = zn.calculate_houses_cusps(armc, obliquity, lat, asc, mc, "P")
    for house, cusp in enumerate(cusps, start=1):
        print(f"  house {house:2d} {cusp:8.3f}  {zodiac(cusp)}")


if __name__ == "__main__":
    main()
