"""Lunar-limb routines on 10^6 points against the same computation in numpy.

Run by hand (not collected by pytest), with the module on the path:

    PYTHONPATH=build python bench/bench_lunar_limb.py

Both sides start from plain Python lists of floats, as the library's Python
layer holds them, so the conversion of the lists is timed on both sides:
LolaPointCloud(x, y, z) for this module, numpy.array of each list for numpy.
Prints the best of a few runs in milliseconds and the ratio numpy / module
(above 1: the module is faster).
"""
import math
import time

import numpy as np

import _zarnu_native as zn

N = 1_000_000
REPEATS = 5
MOON_RADIUS_KM = 1737.4
DEG = 57.29577951308232


def best_of(f):
    best = math.inf
    for _ in range(REPEATS):
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best


def report(name, ours, reference, reference_name="numpy"):
    t_ours, t_ref = best_of(ours), best_of(reference)
    print(f"{name:38s} module {t_ours * 1e3:8.1f} ms   {reference_name} {t_ref * 1e3:8.1f} ms"
          f"   ratio {t_ref / t_ours:6.2f}")


def limb_lists(rng):
    d = rng.normal(size=(N, 3))
    d /= np.linalg.norm(d, axis=1)[:, None]
    xyz = d * (MOON_RADIUS_KM + rng.normal(0.0, 2.0, N))[:, None]
    return [xyz[:, k].tolist() for k in range(3)]


def sky_basis(rng):
    o = rng.normal(size=3)
    o /= np.linalg.norm(o)
    pole = np.array([0.0, 0.0, 1.0])
    north = pole - (pole @ o) * o
    north /= np.linalg.norm(north)
    east = np.cross(north, o)
    return o, east, north


def vec(v):
    return zn.Vec3(*map(float, v))


def bench_point_cloud(rng):
    x, y, z = limb_lists(rng)
    o, east, north = sky_basis(rng)
    O, E, No = vec(o), vec(east), vec(north)

    def ours_combined():
        zn.LolaPointCloud(x, y, z).filter_combined(O, E, No, 60.0, 30.0, 1500.0)

    def numpy_combined():
        px, py, pz = np.array(x), np.array(y), np.array(z)
        depth = px * o[0] + py * o[1] + pz * o[2]
        e = px * east[0] + py * east[1] + pz * east[2]
        m = px * north[0] + py * north[1] + pz * north[2]
        rho = np.sqrt(e * e + m * m)
        pa = np.arctan2(e, m) * DEG
        pa[pa < 0] += 360.0
        d = np.abs(np.mod(pa - 60.0 + 180.0, 360.0) - 180.0)
        keep = (depth > 0) & (rho >= 1500.0) & (rho >= 1e-15) & (d <= 30.0)
        return px[keep], py[keep], pz[keep]

    report("filter_combined (lists in)", ours_combined, numpy_combined)

    lower, upper, width, distance = 0.0, 360.0, 0.1, 384400.0

    def ours_bins():
        zn.LolaPointCloud(x, y, z).project_max_radius_per_pa_bin(
            O, E, No, lower, upper, width, distance)

    def numpy_bins():
        px, py, pz = np.array(x), np.array(y), np.array(z)
        e = px * east[0] + py * east[1] + pz * east[2]
        m = px * north[0] + py * north[1] + pz * north[2]
        depth = px * o[0] + py * o[1] + pz * o[2]
        rho = np.hypot(e, m)
        pa = np.mod(np.arctan2(e, m) * DEG, 360.0)
        u = lower + np.mod(pa - np.mod(lower, 360.0), 360.0)
        k = np.floor((u - lower) / width)
        ok = (rho > 0) & (u < upper)
        r = rho * distance / np.hypot(distance - depth, rho)
        idx = np.nonzero(ok)[0]
        order = np.lexsort((idx, -r[idx], k[idx]))
        kk = k[idx][order]
        first = np.r_[True, kk[1:] != kk[:-1]]
        return kk[first], r[idx[order][first]], idx[order][first]

    report("project_max_radius_per_pa_bin (lists)", ours_bins, numpy_bins)


def main():
    rng = np.random.default_rng(2026)
    print(f"{N} points, best of {REPEATS}")
    bench_point_cloud(rng)


if __name__ == "__main__":
    main()
