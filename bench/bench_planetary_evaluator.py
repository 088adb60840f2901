"""Apparent geocentric ecliptic positions of the ten bodies: the planetary
evaluator against skyfield, on DE421.

Run by hand (not collected by pytest), with the module on the path:

    PYTHONPATH=build python bench/bench_planetary_evaluator.py

One evaluation is the Sun, the Moon and the eight planets at one TDB epoch,
with light time, deflection and aberration, in the true ecliptic of date.
Times, per epoch:

- this module, one call per epoch, handed the precession-nutation matrix and
  the true obliquity (made beforehand, as a caller that caches them per epoch
  would), and again with them computed per epoch by ERFA (pnm06a, obl06,
  nut06a) inside the timing;
- skyfield at one epoch per call (earth.at(t).observe(body).apparent() and
  frame_latlon(ecliptic_frame) for each body);
- skyfield vectorised over 1,000 epochs at once, per epoch.

Prints microseconds per epoch and the ratios.
"""
import os
import sys

import erfa
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import _zarnu_native as zn  # noqa: E402
from kit.reference_kernels import de421_path  # noqa: E402
from test_planetary_evaluator import BODIES, SKYFIELD_NAMES, kernel_routes  # noqa: E402
from timing import best_of  # noqa: E402

N_SINGLE = 200       # epochs timed one by one
N_VECTOR = 1_000     # epochs of the vectorised skyfield call
REPEATS = 3


def main():
    from skyfield.api import load, load_file
    from skyfield.framelib import ecliptic_frame

    path = de421_path()
    eph = load_file(path)
    ts = load.timescale(builtin=True)
    earth = eph["earth"]
    targets = [eph[SKYFIELD_NAMES[b]] for b in BODIES]

    rng = np.random.default_rng(9)
    epochs = rng.uniform(2415020.5, 2469807.5, N_VECTOR)
    single = [float(e) for e in epochs[:N_SINGLE]]

    public, routes = kernel_routes(zn, path)
    evaluator = zn.NativePlanetaryEvaluator(zn.open_spk_kernel(path))
    t_all = ts.tdb_jd(epochs[:N_SINGLE])
    _, d_eps = t_all._nutation_angles_radians
    obliquities = np.degrees(t_all._mean_obliquity_radians + d_eps).tolist()
    matrices = [np.asarray(t_all.M)[:, :, k].tolist() for k in range(N_SINGLE)]
    f = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic
    f(BODIES, public, routes, single[0], obliquities[0], matrices[0])  # load the segments

    def ours():
        for e, o, m in zip(single, obliquities, matrices):
            f(BODIES, public, routes, e, o, m)

    def ours_with_erfa():
        for e in single:
            m = erfa.pnm06a(e, 0.0)
            _, deps = erfa.nut06a(e, 0.0)
            f(BODIES, public, routes, e, np.degrees(erfa.obl06(e, 0.0) + deps), m.tolist())

    def skyfield_single():
        for e in single[:N_SINGLE // 4]:
            t = ts.tdb_jd(e)
            e_at = earth.at(t)
            for target in targets:
                e_at.observe(target).apparent().frame_latlon(ecliptic_frame)

    def skyfield_vector():
        t = ts.tdb_jd(epochs)
        e_at = earth.at(t)
        for target in targets:
            e_at.observe(target).apparent().frame_latlon(ecliptic_frame)

    us_ours = best_of(ours, REPEATS) / N_SINGLE * 1e6
    us_ours_erfa = best_of(ours_with_erfa, REPEATS) / N_SINGLE * 1e6
    us_sky1 = best_of(skyfield_single, REPEATS) / (N_SINGLE // 4) * 1e6
    us_skyv = best_of(skyfield_vector, REPEATS) / N_VECTOR * 1e6

    print("ten bodies, apparent geocentric ecliptic of date, per epoch:")
    print(f"  NativePlanetaryEvaluator (matrix, obliquity given): {us_ours:10.1f} us")
    print(f"  NativePlanetaryEvaluator + ERFA pnm06a/obl06/nut06a: {us_ours_erfa:9.1f} us")
    print(f"  skyfield, one epoch per call:                       {us_sky1:10.1f} us")
    print(f"  skyfield, vectorised over {N_VECTOR} epochs:            {us_skyv:10.1f} us")
    print(f"ratio skyfield single / ours:      {us_sky1 / us_ours:8.1f}  (with ERFA: {us_sky1 / us_ours_erfa:.1f})")
    print(f"ratio skyfield vectorised / ours:  {us_skyv / us_ours:8.1f}  (with ERFA: {us_skyv / us_ours_erfa:.1f})")


if __name__ == "__main__":
    main()
