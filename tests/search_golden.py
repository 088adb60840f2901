"""Event searches whose results must not change bit for bit when the scans
skip work, and the file that holds their results as the module gave them
before any step of a scan was skipped.

The file search_golden_b0e0264.json beside this module was written by

    PYTHONPATH=<build of commit b0e0264> python tests/search_golden.py

with the module built from commit b0e0264, the last one whose scans refined
every sign change and every maximum; each result is kept as float.hex
strings. The cases span the steps at which the searches resolve their
events (the Moon's motion per step below 0.6 of the wrapped angle's jump),
coarse steps over which the angle moves from half its jump to several jumps
(coarse_cases), radii that make every disc huge or nothing, and evaluators
that make the geometry degenerate.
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
    out.extend(coarse_cases(zn, de421))
    out.append(("syzygy candidates mars", lambda: zn.find_solar_syzygy_candidates(
        mars, moon, J2020, J2020 + 3000.0, 10.0, 1.0)))
    out.append(("syzygy candidates moon moon", lambda: zn.find_lunar_syzygy_candidates(
        moon, moon, J2020, J2020 + 100.0, 5.0, 1.0)))
    return out


def lost_event_examples(zn, de421):
    """(name, call) of scans whose steps let the angle move beyond 0.6 of its
    jump and that lost events while jump steps were judged by their end
    values alone: one Moon step of 1.5 days across 19 degrees of right
    ascension and an ingress, and coarse scans of the Moon's and the Sun's
    ingresses, the Moon-Sun conjunctions and the lunar eclipses."""
    earth, moon, sun = de421["earth"], de421["moon"], de421["sun"]
    t1 = zn.julian_day(2024, 1, 17, 12.0)
    y2024, y2025 = zn.julian_day(2024, 1, 1), zn.julian_day(2025, 1, 1)
    y1950, y2000, y2050 = zn.julian_day(1950, 1, 1), zn.julian_day(2000, 1, 1), zn.julian_day(
        2050, 1, 1)
    geo_sun, geo_moon = de421.seen_from("sun"), de421.seen_from("moon")
    return [
        ("coarse one Moon step with an ingress",
         lambda: zn.find_ingresses(moon, earth, t1, t1 + 1.5, 1.5)),
        ("coarse Moon ingresses 2024 1.5", lambda: zn.find_ingresses(moon, earth, y2024, y2025,
                                                                     1.5)),
        ("coarse Sun ingresses 1950-2024 22.0",
         lambda: zn.find_ingresses(sun, earth, y1950, y2025, 22.0)),
        ("coarse Moon Sun conjunctions 2024 20.0",
         lambda: zn.find_conjunctions(moon, sun, earth, y2024, y2025, 20.0)),
        ("coarse lunar eclipses 2000-2050 22.0", lambda: zn.find_lunar_eclipses(
            geo_sun, geo_moon, y2000, y2050, *RADII, 22.0)),
    ]


def coarse_cases(zn, de421):
    """lost_event_examples and coarse scans over the range of motion per
    step from half a jump to several jumps, in both directions of motion."""
    earth = de421["earth"]
    sun, moon = de421.seen_from("sun"), de421.seen_from("moon")
    out = lost_event_examples(zn, de421)
    for body, dts, span in (("moon", (1.0, 1.5, 2.0, 3.0, 4.2, 7.0), (J2020, J2020 + 730.0)),
                            ("sun", (15.0, 20.0, 22.0, 28.0, 40.0), (JD_1900, JD_2050)),
                            ("mercury", (5.0, 10.0, 20.0), (J2020, J2020 + 3652.5)),
                            ("mars", (30.0, 60.0), (J2020 - 7305.0, J2020))):
        for dt in dts:
            out.append((f"coarse ingresses {body} {dt}", lambda body=body, dt=dt, span=span:
                        zn.find_ingresses(de421[body], earth, *span, dt)))
    for dt in (15.0, 20.0, 25.0, 29.0, 50.0):
        for b1, b2 in (("moon", "sun"), ("sun", "moon")):
            out.append((f"coarse conjunctions {b1} {b2} {dt}", lambda b1=b1, b2=b2, dt=dt:
                        zn.find_conjunctions(de421[b1], de421[b2], earth, JD_1900,
                                             JD_1900 + 7305.0, dt)))
        for aspect in (90.0, -60.0):
            out.append((f"coarse aspects moon sun {aspect} {dt}", lambda dt=dt, aspect=aspect:
                        zn.find_aspects(de421["moon"], de421["sun"], earth, aspect, JD_1900,
                                        JD_1900 + 7305.0, dt)))
    for body, dts, span in (("moon", (1.5, 14.0, 20.0, 27.0, 29.0, 50.0), (J2020, J2020 + 1500.0)),
                            ("sun", (120.0, 200.0, 250.0, 300.0, 370.0), (JD_1900, JD_2050))):
        for angle1, angle2 in ((0.0, 0.0), (30.0, 0.0), (0.0, 270.0)):
            for dt in dts:
                out.append((f"coarse aspects to longitude {body} {angle1} {angle2} {dt}",
                            lambda body=body, dt=dt, span=span, angle1=angle1, angle2=angle2:
                            zn.find_aspects_to_longitude(de421[body], earth, angle1, angle2,
                                                         *span, dt)))
    for dt in (22.0, 25.0, 29.0, 50.0):
        out.append((f"coarse lunar eclipses {dt}", lambda dt=dt: zn.find_lunar_eclipses(
            sun, moon, JD_1900, JD_2050, *RADII, dt)))
        out.append((f"coarse solar eclipses {dt}", lambda dt=dt: zn.find_solar_eclipses(
            sun, moon, JD_1900, JD_2050, RADII[0], RADII[1], dt)))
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

