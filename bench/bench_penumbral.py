"""Penumbral geometry: envelope candidates and the clearance scan against the
same computations vectorised in numpy, on the penumbra of the 2024 April 8
eclipse from DE421 (the cones built as the tests build them).

Run by hand (not collected by pytest), with the module on the path:

    PYTHONPATH=build python bench/bench_penumbral.py

- penumbral_envelope_candidates: one call per epoch, over cones every 20
  minutes from first to last contact (full circles and partial arcs). The
  numpy version finds the lawful arc from 3,600 samples of the squared half
  chord and bisects its limb sign changes, then samples the envelope
  objective at 3,600 azimuths of the arc (ten times denser than the native
  one-degree grid, without its subdivision, extremum and end stages) and
  bisects every sign change, all brackets at once, 60 times; then the Earth
  points of the roots. Both give the same candidates on these cones.
- PenumbralClearanceScanner.scan over 10,000 epochs (one every 1.8 s) for a
  site in Dallas with a witness epoch between two stored ones; numpy computes
  the 10,000 clearances in one vectorised pass, inserts the witness sample
  and takes the maximum and the local-maximum brackets by array comparisons.

Prints microseconds per call and the ratios numpy / native.
"""
import math
import os
import sys

import erfa
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import _zarnu_native as zn  # noqa: E402
from timing import best_of  # noqa: E402
from kit.bodies import de421_bodies  # noqa: E402
from test_penumbral_geometry import (  # noqa: E402
    R_MOON_KM, R_SUN_KM, TT_MINUS_UTC_DAYS, TWO_PI, clearance_km, half_chord_sq, jd_tdb_at,
    moving_cone, nearest_earth_points, envelope_objective, bisect_roots, sign_change_roots)

REPEATS = 5
N_SCAN = 10_000


def numpy_lawful_arc(basis, n=3600):
    phi = np.arange(n) * (TWO_PI / n)
    hc = half_chord_sq(basis, phi)
    top = int(np.argmax(hc))
    if hc.min() >= 0.0:
        return phi[top], phi[top] + TWO_PI
    # The sign changes nearest the longest chord on either side.
    rolled = np.roll(hc, -top)
    changes = np.nonzero((rolled[:-1] > 0) != (rolled[1:] > 0))[0]
    step = TWO_PI / n
    lo = np.array([(top + changes[-1]) * step, (top + changes[0]) * step])
    lo[0] -= TWO_PI
    f = lambda x: half_chord_sq(basis, x)  # noqa: E731
    start, end = bisect_roots(f, lo, lo + step, iterations=52)
    return start, end


def numpy_envelope(basis, before, after, n=3600):
    start, end = numpy_lawful_arc(basis)
    f = lambda x: envelope_objective(basis, before, after, x)  # noqa: E731
    roots = np.sort(np.mod(sign_change_roots(f, start, end, n), TWO_PI))
    return roots, nearest_earth_points(basis, roots) if roots.size else np.empty((0, 3))


def cone_rows_many(de421, jds):
    """8-value rows (Moon-centred) at many epochs, with ERFA vectorised."""
    sun = np.array([de421["sun"].evaluate(j)[:3] for j in jds])
    moon = np.array([de421["moon"].evaluate(j)[:3] for j in jds])
    earth = np.array([de421["earth"].evaluate(j)[:3] for j in jds])
    jds = np.asarray(jds)
    ut = jds - TT_MINUS_UTC_DAYS
    rc2t = erfa.c2t06a(2400000.5, jds - 2400000.5, 2400000.5, ut - 2400000.5, 0.0, 0.0)
    s = np.einsum("nij,nj->ni", rc2t, sun - earth)
    m = np.einsum("nij,nj->ni", rc2t, moon - earth)
    d = m - s
    dist = np.linalg.norm(d, axis=1)
    axis = d / dist[:, None]
    sin_f = (R_SUN_KM + R_MOON_KM) / dist
    cos_f = np.sqrt(1.0 - sin_f**2)
    return np.column_stack([m, axis, R_MOON_KM / cos_f, sin_f / cos_f])


def numpy_scan(epochs, rows, site, witness_epoch, witness_row):
    d = site - rows[:, :3]
    axis = rows[:, 3:6]
    along = np.einsum("ij,ij->i", d, axis)
    perp = d - along[:, None] * axis
    values = along * rows[:, 7] + rows[:, 6] - np.sqrt(np.einsum("ij,ij->i", perp, perp))
    i = np.searchsorted(epochs, witness_epoch)
    if not (i < epochs.size and epochs[i] == witness_epoch):
        epochs = np.insert(epochs, i, witness_epoch)
        values = np.insert(values, i, clearance_km(witness_row, site)[0])
    maximum = values.max()
    mid = values[1:-1]
    j = np.nonzero(~(values[:-2] > mid) & ~(values[2:] > mid))[0] + 1
    brackets = np.column_stack([epochs[j - 1], epochs[j], epochs[j + 1]])
    return maximum, brackets


def main():
    de421 = de421_bodies(zn)

    # Envelope candidates.
    cones = [moving_cone(de421, m, "moon") for m in range(-150, 151, 20)]
    for cone in cones:
        native = zn.penumbral_envelope_candidates(*cone)
        roots, points = numpy_envelope(*cone)
        assert len(native) == len(roots), (len(native), len(roots))
        assert all(abs(c.azimuth_rad - r) < 1e-9 for c, r in zip(native, roots))
        assert all(np.allclose(c.xyz_itrf_km, p, atol=1e-6) for c, p in zip(native, points))

    def ours_envelope():
        for cone in cones:
            zn.penumbral_envelope_candidates(*cone)

    def numpy_envelope_all():
        for cone in cones:
            numpy_envelope(*cone)

    us_env = best_of(ours_envelope, REPEATS) / len(cones) * 1e6
    us_env_np = best_of(numpy_envelope_all, REPEATS) / len(cones) * 1e6

    # Clearance scan.
    jd0 = jd_tdb_at(-150)
    jds = [jd0 + k * (300.0 / 1440.0) / N_SCAN for k in range(N_SCAN)]
    rows = cone_rows_many(de421, jds)
    epochs = np.array(jds)
    witness_epoch = 0.5 * (jds[4000] + jds[4001])
    witness_row = cone_rows_many(de421, [witness_epoch])[0]
    lon, lat = math.radians(-96.797), math.radians(32.777)
    site = erfa.gd2gc(1, lon, lat, 0.0) / 1000.0
    scanner = zn.PenumbralClearanceScanner(jds, rows.tolist())
    site_list, witness_list = site.tolist(), witness_row.tolist()
    scan = scanner.scan(site_list, witness_epoch, witness_list)
    maximum, brackets = numpy_scan(epochs, rows, site, witness_epoch, witness_row)
    assert abs(scan.sampled_maximum - maximum) < 1e-8
    assert scan.local_maximum_brackets == brackets.tolist()

    def ours_scan():
        for _ in range(20):
            scanner.scan(site_list, witness_epoch, witness_list)

    def numpy_scan_20():
        for _ in range(20):
            numpy_scan(epochs, rows, site, witness_epoch, witness_row)

    us_scan = best_of(ours_scan, REPEATS) / 20 * 1e6
    us_scan_np = best_of(numpy_scan_20, REPEATS) / 20 * 1e6

    print(f"penumbral_envelope_candidates, per call ({len(cones)} cones of the 2024-04-08 penumbra):")
    print(f"  native:                          {us_env:10.1f} us")
    print(f"  numpy (3600 samples, bisection): {us_env_np:10.1f} us")
    print(f"  ratio numpy / native:            {us_env_np / us_env:10.1f}")
    print(f"PenumbralClearanceScanner.scan over {N_SCAN} epochs with a witness, per scan:")
    print(f"  native:                          {us_scan:10.1f} us")
    print(f"  numpy (vectorised):              {us_scan_np:10.1f} us")
    print(f"  ratio numpy / native:            {us_scan_np / us_scan:10.1f}")


if __name__ == "__main__":
    main()
