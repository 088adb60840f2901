"""Lunar-limb routines on 10^6 points against the same computation in numpy
and scipy.

Run by hand (not collected by pytest), with the module on the path:

    PYTHONPATH=build python bench/bench_lunar_limb.py

Both sides start from plain Python lists of floats, as the library's Python
layer holds them, so the conversion of the lists is timed on both sides:
LolaPointCloud(x, y, z) or the routine's own list arguments for this module,
numpy.array of each list for numpy; routines that answer lists are timed with
numpy's .tolist() of its results. The hull takes a ready (n, 2) array for
scipy.spatial.ConvexHull, and here a list of Point2D built outside the
timing and, in a second row, the same array turned into that list as a user
would (a Point2D of each row of its .tolist()) inside the timing. Prints the
best of a few runs in milliseconds and the ratio reference / module (above
1: the module is faster).
"""

import numpy as np
from scipy.spatial import ConvexHull

import _zarnu_native as zn
from timing import best_of

N = 1_000_000
REPEATS = 5
MOON_RADIUS_KM = 1737.4
DEG = 57.29577951308232


def report(name, ours, reference, reference_name="numpy"):
    t_ours, t_ref = best_of(ours, REPEATS), best_of(reference, REPEATS)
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


def bench_bulk(rng):
    x, y, z = limb_lists(rng)
    ref = (0.3, -0.8, 0.52)
    R = zn.Vec3(*ref)
    unit_normal = np.array(ref) / np.linalg.norm(ref)
    N_ = vec(unit_normal)

    def arrays():
        return np.array(x), np.array(y), np.array(z)

    def np_normalize():
        px, py, pz = arrays()
        r = np.sqrt(px * px + py * py + pz * pz)
        s = np.where(r < 1e-15, 0.0, 1.0 / np.where(r < 1e-15, 1.0, r))
        return (px * s).tolist(), (py * s).tolist(), (pz * s).tolist()

    def np_dot():
        px, py, pz = arrays()
        return (px * ref[0] + py * ref[1] + pz * ref[2]).tolist()

    def np_cross():
        px, py, pz = arrays()
        return ((py * ref[2] - pz * ref[1]).tolist(), (pz * ref[0] - px * ref[2]).tolist(),
                (px * ref[1] - py * ref[0]).tolist())

    def np_project():
        px, py, pz = arrays()
        f = px * unit_normal[0] + py * unit_normal[1] + pz * unit_normal[2]
        return ((px - f * unit_normal[0]).tolist(), (py - f * unit_normal[1]).tolist(),
                (pz - f * unit_normal[2]).tolist())

    def np_to_spherical():
        px, py, pz = arrays()
        r = np.sqrt(px * px + py * py + pz * pz)
        lon = np.degrees(np.arctan2(py, px))
        lat = np.degrees(np.arcsin(np.clip(pz / r, -1.0, 1.0)))
        return lon.tolist(), lat.tolist(), r.tolist()

    lon, lat, rad = zn.cartesian_to_spherical_bulk(x, y, z)

    def np_to_cartesian():
        lo, la, r = np.radians(np.array(lon)), np.radians(np.array(lat)), np.array(rad)
        c = np.cos(la) * r
        return (np.cos(lo) * c).tolist(), (c * np.sin(lo)).tolist(), (np.sin(la) * r).tolist()

    wide = (np.array(lon) * 3.0).tolist()

    def np_longitude():
        m = np.fmod(np.array(wide) + 180.0, 360.0)
        m[m < 0] += 360.0
        return (m - 180.0).tolist()

    report("normalize_vectors_bulk", lambda: zn.normalize_vectors_bulk(x, y, z), np_normalize)
    report("dot_product_bulk", lambda: zn.dot_product_bulk(x, y, z, R), np_dot)
    report("cross_product_bulk", lambda: zn.cross_product_bulk(x, y, z, R), np_cross)
    report("project_onto_plane_bulk", lambda: zn.project_onto_plane_bulk(x, y, z, N_), np_project)
    report("cartesian_to_spherical_bulk", lambda: zn.cartesian_to_spherical_bulk(x, y, z),
           np_to_spherical)
    report("spherical_to_cartesian_bulk", lambda: zn.spherical_to_cartesian_bulk(lon, lat, rad),
           np_to_cartesian)
    report("normalize_longitude_bulk", lambda: zn.normalize_longitude_bulk(wide), np_longitude)


def bench_bins(rng):
    pa = rng.uniform(0.0, 360.0, N).tolist()
    target, width = 47.0, 0.5
    bins = zn.bin_by_position_angle(pa, target, width)
    radii = (MOON_RADIUS_KM + rng.normal(0.0, 2.0, N)).tolist()

    def np_bins():
        d = np.mod(np.array(pa) - target + 180.0, 360.0) - 180.0
        d[d == -180.0] = 180.0
        q = d / width
        return (np.sign(q) * np.floor(np.abs(q) + 0.5)).astype(np.int32).tolist()

    def np_max_per_bin():
        b, r = np.array(bins, dtype=np.int32), np.array(radii)
        idx = np.arange(len(b))
        order = np.lexsort((idx, -r, b))
        first = np.r_[True, b[order][1:] != b[order][:-1]]
        return b[order][first].tolist(), r[order][first].tolist(), order[first].tolist()

    def np_lexsort():
        return np.lexsort((np.array(radii), np.array(bins, dtype=np.int32))).tolist()

    report("bin_by_position_angle", lambda: zn.bin_by_position_angle(pa, target, width), np_bins)
    report("select_max_radius_per_bin", lambda: zn.select_max_radius_per_bin(bins, radii),
           np_max_per_bin)
    report("lexsort_by_bin_and_radius", lambda: zn.lexsort_by_bin_and_radius(bins, radii),
           np_lexsort)


def bench_hull(rng):
    xy = rng.normal(0.0, MOON_RADIUS_KM / 2.0, size=(N, 2))
    points = [zn.Point2D(float(a), float(b)) for a, b in xy]
    report("convex_hull_2d (Point2D list)", lambda: zn.convex_hull_2d(points),
           lambda: ConvexHull(xy), "scipy")
    # How most users hold their points: an (n, 2) array, turned into the
    # Point2D list inside the timing.
    report("convex_hull_2d ((n, 2) array)",
           lambda: zn.convex_hull_2d([zn.Point2D(x, y) for x, y in xy.tolist()]),
           lambda: ConvexHull(xy), "scipy")


def main():
    rng = np.random.default_rng(2026)
    print(f"{N} points, best of {REPEATS}")
    bench_point_cloud(rng)
    bench_bulk(rng)
    bench_bins(rng)
    bench_hull(rng)


if __name__ == "__main__":
    main()
