"""Span searches against skyfield's find_discrete on the same geometric DE421
vectors, side by side in one run.

Run by hand (not collected by pytest), with the module on the path:
    PYTHONPATH=build python3 bench/bench_span_searches.py

- find_conjunctions of the Sun and Moon over ten years with a 1-day step;
- find_stations of Mercury over ten years with a 1-day step.

skyfield samples the same span at the same step (vectorised numpy) and
refines every change to 1e-9 day; both lists of events are compared.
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
STEP = 1.0


def report(name, ours, theirs, n_ours, n_theirs, worst):
    print(f"{name:44s} zn {ours * 1e3:8.2f} ms  skyfield {theirs * 1e3:8.2f} ms  "
          f"skyfield/zn {theirs / ours:7.1f}  events {n_ours}/{n_theirs}  "
          f"worst {worst:.1e} d")


def skyfield_conjunctions():
    moon, sun = ref.right_ascension_deg, ref.right_ascension_deg

    def f(t):
        return ref.wrap180(moon("moon", "earth", t) - sun("sun", "earth", t)) >= 0.0

    t, _ = ref.discrete_changes(f, J2020, J2020 + SPAN, STEP)
    tt = ref.times(t)
    d = ref.wrap180(moon("moon", "earth", tt) - sun("sun", "earth", tt))
    return t[np.abs(d) < 1.0]


def skyfield_stations():
    def f(t):
        xyz, v = ref.vector("mercury", "earth", t)
        return xyz[0] * v[1] - xyz[1] * v[0] > 0.0

    t, _ = ref.discrete_changes(f, J2020, J2020 + SPAN, STEP)
    return t


def main():
    bodies = De421Bodies(zn)
    sun, moon, earth, mercury = bodies["sun"], bodies["moon"], bodies["earth"], bodies["mercury"]
    ref.skyfield_setup()

    ours, got = best_of_with_result(
        lambda: zn.find_conjunctions(moon, sun, earth, J2020, J2020 + SPAN, STEP))
    theirs, expected = best_of_with_result(skyfield_conjunctions, 3)
    worst = np.abs(np.array(got) - expected).max() if len(got) == len(expected) else math.nan
    report("Sun-Moon conjunctions, 10 years, 1 day", ours, theirs, len(got), len(expected), worst)

    ours, got = best_of_with_result(
        lambda: zn.find_stations(mercury, earth, J2020, J2020 + SPAN, STEP))
    theirs, expected = best_of_with_result(skyfield_stations, 3)
    worst = np.abs(np.array(got) - expected).max() if len(got) == len(expected) else math.nan
    report("Mercury stations, 10 years, 1 day", ours, theirs, len(got), len(expected), worst)


if __name__ == "__main__":
    main()
