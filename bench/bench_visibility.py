"""Topocentric altitude and the heliacal search: _zarnu_native against skyfield.

Run by hand (not collected by pytest), with the module on the path:

    PYTHONPATH=build python bench/bench_visibility.py

1. One altitude of the Sun (aberrated by the Earth's velocity) per call, at
   distinct epochs: target_topocentric_altitude against skyfield's
   (earth + wgs84.latlon).at(t).observe(sun).apparent().altaz() for one
   epoch, and against skyfield's vectorised form over 1000 epochs per
   epoch, for scale.
2. The heliacal rising of Sirius from Athens over 365 days:
   search_heliacal_rising against the same day-by-day rule written with
   skyfield (ecliptic elongation of date at local noon, scipy's brentq on
   the Sun's altitude, the star's altitude at that instant).
Prints microseconds or seconds per item and the ratios.
"""
import math
import os
import sys
import time
import warnings

import numpy as np
from scipy.optimize import brentq

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import _zarnu_native as zn  # noqa: E402
from kit.bodies import de421_bodies  # noqa: E402
from kit.reference_kernels import de421_path  # noqa: E402
from nutation_tables import register_iau2000a  # noqa: E402
from timing import best_of  # noqa: E402

ATHENS = (37.9838, 23.7275)
SIRIUS = (101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.5)
JAN_2025 = 2460676.5
DELTA_T = 69.0
N = 2000
REPEATS = 3


def main():
    warnings.simplefilter("ignore")
    from skyfield.api import Star, load, load_file, wgs84

    register_iau2000a(zn)
    bodies = de421_bodies(zn)
    earth = bodies["earth"]
    sun = bodies.seen_from("sun")
    sirius = zn.RelativeEvaluator(zn.FixedStarEvaluator(*SIRIUS), earth)
    ts = load.timescale(builtin=True)
    eph = load_file(de421_path())
    observer = eph["earth"] + wgs84.latlon(*ATHENS)
    rng = np.random.default_rng(7)

    # 1. One altitude per call.
    epochs = [float(e) for e in rng.uniform(2451545.0, 2469807.5, N)]
    f = zn.target_topocentric_altitude

    def ours():
        shift = rng.uniform(0.0, 1.0)
        for e in epochs:
            f(sun, e + shift, ATHENS[0], ATHENS[1], 1013.25, 10.0, False, DELTA_T, earth)

    times = [ts.ut1_jd(e) for e in epochs[:200]]

    def skyfield_scalar():
        for t in times:
            observer.at(t).observe(eph["sun"]).apparent().altaz()

    t_vector = ts.ut1_jd(np.array(epochs[:1000]))

    def skyfield_vector():
        observer.at(t_vector).observe(eph["sun"]).apparent().altaz()

    ours_us = best_of(ours, REPEATS) / N * 1e6
    scalar_us = best_of(skyfield_scalar, REPEATS) / len(times) * 1e6
    vector_us = best_of(skyfield_vector, REPEATS) / 1000 * 1e6
    print("altitude of the Sun, one epoch per call")
    print(f"  _zarnu_native             {ours_us:9.2f} us")
    print(f"  skyfield, one epoch       {scalar_us:9.2f} us   ratio {scalar_us / ours_us:7.1f}")
    print(f"  skyfield, 1000 at once    {vector_us:9.2f} us   ratio {vector_us / ours_us:7.1f}")

    # 2. A heliacal rising over 365 days.
    def ours_search():
        return zn.search_heliacal_rising(sirius, sun, JAN_2025, *ATHENS, 7.5, 365, DELTA_T, earth)

    event = ours_search()
    ours_s = best_of(ours_search, REPEATS)

    star = Star(ra_hours=SIRIUS[0] / 15.0, dec_degrees=SIRIUS[1], ra_mas_per_year=SIRIUS[2],
                dec_mas_per_year=SIRIUS[3], parallax_mas=SIRIUS[4], radial_km_per_s=SIRIUS[5])
    lat, lon = ATHENS
    m0 = math.floor(JAN_2025 + 0.5 + lon / 360.0) - 0.5 - lon / 360.0

    def t_of(jd_ut):
        return ts.tt_jd(jd_ut + DELTA_T / 86400.0)

    def altitude(body, jd_ut):
        return observer.at(t_of(jd_ut)).observe(body).apparent().altaz()[0].degrees

    def elongation(jd_ut):
        e = eph["earth"].at(t_of(jd_ut))
        star_lon = e.observe(star).apparent().ecliptic_latlon(epoch="date")[1].degrees
        sun_lon = e.observe(eph["sun"]).apparent().ecliptic_latlon(epoch="date")[1].degrees
        return (star_lon - sun_lon + 180.0) % 360.0 - 180.0

    def skyfield_search():
        previous = False
        for day in range(-1, 365):
            visible = False
            if elongation(m0 + day + 0.5) < 0.0:
                a = m0 + day
                g = lambda jd: altitude(eph["sun"], jd) + 7.5  # noqa: E731
                if g(a) <= 0.0 <= g(a + 0.5):
                    t = brentq(g, a, a + 0.5, xtol=1e-10)
                    visible = bool(altitude(star, t) > -0.5667)
                    if visible and not previous and day >= 0:
                        return day, t
            previous = visible
        return None

    t0 = time.perf_counter()
    found = skyfield_search()
    skyfield_s = time.perf_counter() - t0
    print("heliacal rising of Sirius, 365 days")
    print(f"  _zarnu_native             {ours_s * 1e3:9.2f} ms   day {event.day_offset}")
    print(f"  skyfield day walk         {skyfield_s * 1e3:9.2f} ms   day {found[0] if found else None}"
          f"   ratio {skyfield_s / ours_s:7.1f}")
    if found:
        print(f"  event instants differ by {abs(found[1] - event.jd_ut) * 86400.0:.2f} s")


if __name__ == "__main__":
    main()
