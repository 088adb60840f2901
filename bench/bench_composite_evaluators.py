"""Composite, observer and fixed-star evaluators against their references,
side by side in one run (run by hand: PYTHONPATH=build python bench/...).

- TtToTdbEvaluator.convert against erfa.dtdb, one date per call;
- FixedStarEvaluator.evaluate_batch against the same linear space motion in
  numpy (erfa.s2c for the unit vector), one star at many dates;
- a TopocentricEvaluator over a composite, evaluate_batch against the
  numpy observer built from erfa.gd2gc and erfa.gmst06.
"""
import math

import erfa
import numpy as np

import _zarnu_native as zn
from timing import best_of

J2000 = 2451545.0


def report(name, ours, ref):
    print(f"{name:58s} zn {ours * 1e3:9.3f} ms   ref {ref * 1e3:9.3f} ms   ref/zn {ref / ours:7.2f}")


def main():
    dates = list(np.linspace(J2000 - 36525.0, J2000 + 36525.0, 20000))
    convert = zn.TtToTdbEvaluator.convert
    report("TT->TDB, 20000 scalar calls (erfa.dtdb)",
           best_of(lambda: [convert(d) for d in dates]),
           best_of(lambda: [erfa.dtdb(d, 0.0, 0.0, 0.0, 0.0, 0.0) for d in dates]))

    star = (269.452, 4.693, -802.8, 10362.5, 548.3, -110.5)
    ev = zn.FixedStarEvaluator(*star)
    jd = np.array(dates)

    def numpy_star():
        a, d = math.radians(star[0]), math.radians(star[1])
        mas = math.radians(1.0 / 3600.0 / 1000.0)
        u = erfa.s2c(a, d)
        east = np.array([-math.sin(a), math.cos(a), 0.0])
        north = np.array([-math.cos(a) * math.sin(d), -math.sin(a) * math.sin(d), math.cos(d)])
        dist = 1000.0 / star[4] * 206264.80624709636 * 149597870.7
        vel = dist * (star[2] * mas * east + star[3] * mas * north) + 3.15576e7 * star[5] * u
        t = (jd - J2000) / 365.25
        return dist * u + t[:, None] * vel

    report("fixed star, evaluate_batch of 20000 dates (numpy)",
           best_of(lambda: ev.evaluate_batch(dates)), best_of(numpy_star))

    base = zn.FixedStarEvaluator(10.0, 20.0, 0.0, 0.0, 0.0, 0.0)
    topo = zn.TopocentricEvaluator(zn.RelativeEvaluator(base, base), 51.48, -0.0015, 46.0)

    def numpy_topo():
        site = erfa.gd2gc(1, math.radians(-0.0015), math.radians(51.48), 46.0) / 1000.0
        theta = erfa.gmst06(jd, 0.0, jd, 0.0)
        c, s = np.cos(theta), np.sin(theta)
        x = site[0] * c - site[1] * s
        y = site[0] * s + site[1] * c
        return np.stack([-x, -y, np.full_like(x, -site[2]), 6.30038736 * y, -6.30038736 * x,
                         np.zeros_like(x)], axis=1)

    report("observer over a composite, evaluate_batch of 20000 (numpy)",
           best_of(lambda: topo.evaluate_batch(dates)), best_of(numpy_topo))


if __name__ == "__main__":
    main()
