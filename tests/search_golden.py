"""Event searches whose results must not change bit for bit when the scans
skip work, and the file that holds their results as the module gave them
before any step of a scan was skipped.

The file search_golden_b0e0264.json beside this module was written by

    PYTHONPATH=<build of commit b0e0264> python tests/search_golden.py

with the module built from commit b0e0264, the last one whose scans refined
every sign change and every maximum; each result is kept as float.hex
strings. The cases span the steps at which the searches resolve their
events (the Moon's motion per step below 0.6 of the wrapped angle's jump),
radii that make every disc huge or nothing, and evaluators that make the
geometry degenerate.
"""
from __future__ import annotations

import json
import os
import sys

GOLDEN_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           "search_golden_b0e0264.json")

J2020 = 2458849.5
JD_1900 = 2415020.5
JD_2050 = 2469807.5
RADII = (696340.0, 1737.1, 6378.1366)
# Sun, Moon and Earth radii: real ones, then each one huge, none, negative.
HOSTILE_RADII = ((1e9, 1737.1, 6378.0), (696340.0, 1e9, 6378.0), (696340.0, 1737.1, 1e9),
                 (0.0, 0.0, 0.0), (-1e9, 1737.1, 6378.0), (696340.0, 1737.1, 1e7),
                 (696340.0, 5e5, 6378.0))


def hexed(value):
    if isinstance(value, float):
        return value.hex()
    if isinstance(value, (list, tuple)):
        return [hexed(v) for v in value]
    if hasattr(value, "t_mid"):
        return [value.type] + [hexed(getattr(value, k))
                               for k in ("t_mid", "t_start", "t_end", "value")]
    return value


def cases(zn, de421):
    """(name, call) of every search of the file; aspects to a longitude need
    the nutation tables registered."""
    earth = de421["earth"]
    sun, moon = de421.seen_from("sun"), de421.seen_from("moon")
    mars = de421.seen_from("mars")
    out = []
    for b1, b2, dt in (("moon", "sun", 0.5), ("moon", "sun", 1.0), ("moon", "sun", 7.0),
                       ("sun", "moon", 1.0), ("moon", "venus", 2.0), ("venus", "sun", 1.0),
                       ("mercury", "sun", 3.0), ("mars", "jupiter", 7.0)):
        out.append((f"conjunctions {b1} {b2} {dt}", lambda b1=b1, b2=b2, dt=dt:
                    zn.find_conjunctions(de421[b1], de421[b2], earth, J2020, J2020 + 3652.5, dt)))
        for aspect in (60.0, -90.0, 120.0, 180.0, 179.9, 45.5):
            out.append((f"aspects {b1} {b2} {aspect} {dt}",
                        lambda b1=b1, b2=b2, dt=dt, aspect=aspect: zn.find_aspects(
                            de421[b1], de421[b2], earth, aspect, J2020, J2020 + 1500.0, dt)))
    for body, dt in (("sun", 1.0), ("sun", 7.0), ("moon", 0.5), ("moon", 1.0), ("mars", 2.0),
                     ("mercury", 1.0)):
        out.append((f"ingresses {body} {dt}", lambda body=body, dt=dt:
                    zn.find_ingresses(de421[body], earth, J2020 - 730.0, J2020 + 1500.0, dt)))
    for body, dt in (("sun", 1.0), ("moon", 0.5)):
        out.append((f"aspects to longitude {body} {dt}", lambda body=body, dt=dt:
                    zn.find_aspects_to_longitude(de421[body], earth, 10.0, 33.3, J2020,
                                                 J2020 + 1500.0, dt)))
    for dt in (0.25, 1.0, 2.0, 5.0, 14.0):
        span = (JD_1900, JD_2050) if dt >= 1.0 else (J2020, J2020 + 7300.0)
        out.append((f"lunar eclipses {dt}",
                    lambda dt=dt, span=span: zn.find_lunar_eclipses(sun, moon, *span, *RADII, dt)))
        out.append((f"solar eclipses {dt}", lambda dt=dt, span=span: zn.find_solar_eclipses(
            sun, moon, *span, RADII[0], RADII[1], dt)))
    for radii in HOSTILE_RADII:
        out.append((f"lunar eclipses radii {radii}", lambda radii=radii: zn.find_lunar_eclipses(
            sun, moon, J2020, J2020 + 3000.0, *radii, 1.0)))
        out.append((f"solar eclipses radii {radii}", lambda radii=radii: zn.find_solar_eclipses(
            sun, moon, J2020, J2020 + 3000.0, radii[0], radii[1], 1.0)))
    out.append(("solar eclipses moon moon", lambda: zn.find_solar_eclipses(
        moon, moon, J2020, J2020 + 60.0, 0.0, 1.0, 0.5)))
    out.append(("lunar eclipses sun sun", lambda: zn.find_lunar_eclipses(
        sun, sun, J2020, J2020 + 60.0, 1.0, 1.0, 1.0, 0.5)))
    out.append(("solar eclipses mars", lambda: zn.find_solar_eclipses(
        sun, mars, J2020, J2020 + 3000.0, RADII[0], 3e6, 1.0)))
    for step, separation, years in ((2.0, 3.0, 150), (1.0, 10.0, 30), (5.0, 0.5, 30),
                                    (0.5, 1.5, 30)):
        for name, search in (("solar", zn.find_solar_syzygy_candidates),
                             ("lunar", zn.find_lunar_syzygy_candidates)):
            out.append((f"{name} syzygy candidates {step} {separation}",
                        lambda search=search, step=step, separation=separation, years=years:
                        search(sun, moon, JD_1900, JD_1900 + 365.25 * years, separation, step)))
    out.append(("syzygy candidates mars", lambda: zn.find_solar_syzygy_candidates(
        mars, moon, J2020, J2020 + 3000.0, 10.0, 1.0)))
    out.append(("syzygy candidates moon moon", lambda: zn.find_lunar_syzygy_candidates(
        moon, moon, J2020, J2020 + 100.0, 5.0, 1.0)))
    return out


def results(zn, de421):
    return {name: hexed(call()) for name, call in cases(zn, de421)}


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import _zarnu_native

    from kit.bodies import De421Bodies
    from nutation_tables import register_iau2000a

    register_iau2000a(_zarnu_native)
    recorded = {"source": "the module built from commit b0e0264",
                "results": results(_zarnu_native, De421Bodies(_zarnu_native))}
    with open(GOLDEN_PATH, "w") as f:
        json.dump(recorded, f, separators=(",", ":"), sort_keys=True)
        f.write("\n")

