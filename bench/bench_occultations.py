"""The occultation search and the search pool, side by side with their
references in one run.

Run by hand (not collected by pytest), with the module on the path:
    PYTHONPATH=build python3 bench/bench_occultations.py

- SearchPool.run over ten years with station, ingress and occultation tasks,
  against the same searches called one by one from Python;
- find_occultations of the Moon and Mars over ten years with a half-day step,
  against a skyfield separation scan on the same grid (vectorised sampling,
  then scipy's minimize_scalar and brentq for each minimum and its contacts,
  search_reference.occultations).
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import _zarnu_native as zn  # noqa: E402
import search_reference as ref  # noqa: E402
from kit.bodies import De421Bodies  # noqa: E402
from timing import best_of_with_result  # noqa: E402

J2020 = 2458849.5
SPAN = 3652.5
STEP = 0.5
R_MOON, R_MARS, R_VENUS = 1737.4, 3389.5, 6051.8


def main():
    d = De421Bodies(zn)
    sun, moon, earth = d["sun"], d["moon"], d["earth"]
    mercury, venus, mars = d["mercury"], d["venus"], d["mars"]
    a, b = J2020, J2020 + SPAN

    pool = zn.SearchPool()
    pool.add_station_task(mercury, earth)
    pool.add_station_task(mars, earth)
    pool.add_ingress_task(sun, earth)
    pool.add_ingress_task(mars, earth)
    pool.add_occultation_task(moon, R_MOON, venus, R_VENUS, earth)
    pool.add_occultation_task(moon, R_MOON, mars, R_MARS, earth)

    def one_by_one():
        out = [(zn.STATION, t) for t in zn.find_stations(mercury, earth, a, b, STEP)]
        out += [(zn.STATION, t) for t in zn.find_stations(mars, earth, a, b, STEP)]
        out += [(zn.INGRESS, t) for t in zn.find_ingresses(sun, earth, a, b, STEP)]
        out += [(zn.INGRESS, t) for t in zn.find_ingresses(mars, earth, a, b, STEP)]
        for body, r in ((venus, R_VENUS), (mars, R_MARS)):
            out += [(zn.OCCULTATION, e.t_mid)
                    for e in zn.find_occultations(moon, R_MOON, body, r, earth, a, b, STEP)]
        return sorted(out, key=lambda x: x[1])

    ours, results = best_of_with_result(lambda: pool.run(a, b, STEP))
    theirs, expected = best_of_with_result(one_by_one)
    same = [(r.type, r.jd) for r in results] == expected
    print(f"{'SearchPool.run, 6 tasks, 10 years, 0.5 day':46s} pool {ours * 1e3:8.2f} ms  "
          f"one by one {theirs * 1e3:8.2f} ms  ratio {theirs / ours:6.2f}  "
          f"results {len(results)} same {same}")

    ref.skyfield_setup()
    ours, got = best_of_with_result(
        lambda: zn.find_occultations(moon, R_MOON, mars, R_MARS, earth, a, b, STEP))
    theirs, expected = best_of_with_result(
        lambda: ref.occultations("moon", R_MOON, "mars", R_MARS, "earth", a, b, STEP), 1)
    worst = math.nan
    if len(got) == len(expected):
        worst = max(max(abs(e.t_mid - x[0]), abs(e.t_start - x[2]), abs(e.t_end - x[3]))
                    for e, x in zip(got, expected)) * 86400.0
    print(f"{'Moon-Mars occultations, 10 years, 0.5 day':46s} zn {ours * 1e3:8.2f} ms  "
          f"skyfield+scipy {theirs * 1e3:9.2f} ms  ratio {theirs / ours:7.1f}  "
          f"events {len(got)}/{len(expected)}  worst {worst:.2e} s")

    # The sampling alone, without any refinement on the skyfield side.
    grid = a + STEP * np.arange(int(SPAN / STEP) + 1)
    scan, _ = best_of_with_result(
        lambda: ref.precise_separation_deg("moon", "mars", "earth", ref.times(grid)), 3)
    print(f"{'  skyfield separation samples alone':46s} zn {ours * 1e3:8.2f} ms  "
          f"skyfield       {scan * 1e3:9.2f} ms  ratio {scan / ours:7.1f}")


if __name__ == "__main__":
    main()
