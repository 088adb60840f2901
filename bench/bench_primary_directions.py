"""Primary-direction arc matrices against the same matrices built in Python
from the pair functions, and on every core against one thread.

Run by hand (not collected by pytest), with the module on the path:

    PYTHONPATH=build python bench/bench_primary_directions.py

For N = 30 and N = 300 chart points at latitude 48 deg, given as
NativeSpeculumPoint records and as plain Python objects read by attribute,
it times compute_under_pole_arcs_matrix (Regiomontanus and
topocentric poles) and compute_placidian_arcs_matrix against a Python loop
over compute_under_pole_pair_arcs / compute_placidian_pair_arcs that builds
the same nested lists, checks that both give the same numbers, and prints
the ratio. The thread comparison runs the matrices in child processes with
OMP_NUM_THREADS=1, 2, 4 and the run time's default (every core), since the
OpenMP team size is fixed when the run time starts. The rows are divided
statically, so on a machine whose cores are busy with other work the slowest
thread sets the time: read the speed-ups with the load average beside them.
"""
import json
import math
import os
import sys

import numpy as np

import _zarnu_native as zn
from harness import json_from_child
from timing import best_of

LAT = 48.0
SIZES = (30, 300)
CASES = (("under-pole R", "R"), ("under-pole T", "T"), ("Placidian", None))


def chart(count, seed=2026):
    rng = np.random.default_rng(seed)
    points = []
    for _ in range(count):
        ra, dec, ha = rng.uniform(0, 360), rng.uniform(-40, 40), rng.uniform(-180, 180)
        ad = math.degrees(math.asin(math.tan(math.radians(dec)) * math.tan(math.radians(LAT))))
        dsa, nsa = 90.0 + ad, 90.0 - ad
        if abs(ha) <= dsa:
            f = ha / dsa
        elif ha > 0:
            f = 1.0 + (ha - dsa) / nsa
        else:
            f = -1.0 - (-ha - dsa) / nsa
        points.append(zn.NativeSpeculumPoint(ra=ra, dec=dec, ha=ha, dsa=dsa, nsa=nsa,
                                             upper=abs(ha) <= dsa, f=f, is_eastern=ha < 0))
    return points


class PlainPoint:
    """A chart point of the caller's own class, read by attribute."""

    def __init__(self, record):
        for k in ("name", "ra", "dec", "ha", "dsa", "nsa", "upper", "f", "is_eastern"):
            setattr(self, k, getattr(record, k))


def matrix_call(method, points):
    if method is None:
        return lambda: zn.compute_placidian_arcs_matrix(points)
    return lambda: zn.compute_under_pole_arcs_matrix(points, LAT, method)


def python_loop(method, points):
    if method is None:
        pair = zn.compute_placidian_pair_arcs
        return lambda: [[(0.0, 0.0) if s is p else pair(s, p) for p in points] for s in points]
    pair = zn.compute_under_pole_pair_arcs
    return lambda: [[(0.0, 0.0) if s is p else pair(s, p, LAT, method) for p in points]
                    for s in points]


def repeats_for(n):
    return 30 if n <= 30 else 5


def child():
    """Times the matrices only; prints seconds per call as JSON."""
    out = {}
    for n in SIZES:
        points = chart(n)
        for label, method in CASES:
            call = matrix_call(method, points)
            call()  # start the OpenMP team
            out[f"{label} {n}"] = best_of(call, repeats_for(n) * 2)
    print(json.dumps(out))


def run_child(threads):
    return json_from_child([sys.executable, os.path.abspath(__file__), "--child"], threads)


def main():
    cores = os.cpu_count() or 1
    print(f"module: {zn.__file__}")
    print(f"cores: {cores}; load average {os.getloadavg()[0]:.1f}; latitude {LAT} deg; "
          "best of several runs\n")
    print(f"{'matrix':<14} {'N':>4} {'points':>8} {'native ms':>10} {'Python loop ms':>15} "
          f"{'ratio':>8}")
    for n in SIZES:
        records = chart(n)
        for kind, points in (("records", records), ("objects", [PlainPoint(p) for p in records])):
            for label, method in CASES:
                native, loop = matrix_call(method, points), python_loop(method, points)
                assert native() == loop(), label
                t_native = best_of(native, repeats_for(n))
                t_loop = best_of(loop, max(1, repeats_for(n) // 5))
                print(f"{label:<14} {n:>4} {kind:>8} {t_native * 1e3:>10.3f} "
                      f"{t_loop * 1e3:>15.3f} {t_loop / t_native:>7.1f}x")

    one = run_child(1)
    teams = [t for t in (2, 4) if t < cores] + [None]
    runs = {t: run_child(t) for t in teams}
    names = [f"{t} threads" if t else f"all ({cores})" for t in teams]
    print(f"\nthreads: speed-up over one thread; goal for N = 300 on all cores: "
          f">= {0.6 * cores:.1f}")
    print(f"{'matrix':<14} {'N':>4} {'1 thread ms':>12} " + " ".join(f"{n:>12}" for n in names)
          + f" {'all ms':>9}")
    for key in one:
        label, n = key.rsplit(" ", 1)
        ups = " ".join(f"{one[key] / runs[t][key]:>11.2f}x" for t in teams)
        print(f"{label:<14} {n:>4} {one[key] * 1e3:>12.3f} {ups} {runs[None][key] * 1e3:>9.3f}")


if __name__ == "__main__":
    if "--child" in sys.argv:
        child()
    else:
        main()
