"""Primary-direction arc matrices against the same formula in numpy, against
the same matrices built in Python from the pair functions, and on several
threads against one.

Run by hand (not collected by pytest), with the module on the path; the
numpy table is meant for one pinned core:

    PYTHONPATH=build OMP_NUM_THREADS=1 taskset -c 2 python bench/bench_primary_directions.py

For chart points at latitude 48 deg it times compute_under_pole_arcs_matrix
(Regiomontanus and topocentric poles) and compute_placidian_arcs_matrix:

- against the formula written in numpy over arrays of the same points (each
  point's pole, tan(dec) and tan(pole) once, one arcsin per ordered pair,
  the converse the transposed direct arcs), turned into the module's result
  (N lists of N (direct, converse) tuples, zipped from .tolist() of the two
  arrays) as a user would. A result is timed as a user meets it: the call,
  one plain pass over every cell (for row in m: for d, c in row: ...) and
  its release, each, and the three together; medians of rounds taken in
  turn, in this process (its OpenMP team: one thread with
  OMP_NUM_THREADS=1). Goals on one thread at N = 1000, for every matrix: the
  whole at least 1.3 times as fast as numpy's (whole ratio >= 1.3), and the
  pass over the module's result at most 1.25 times the pass over numpy's
  (pass ratio <= 1.25).
- against a Python loop over compute_under_pole_pair_arcs /
  compute_placidian_pair_arcs that builds the same nested lists, for points
  given as NativeSpeculumPoint records and as plain Python objects read by
  attribute; both must give the same numbers.
- in child processes with OMP_NUM_THREADS=1, 2 and 4, the call with its
  result's build counted (the lists are built on the calling thread, with
  the interpreter lock held, whatever the team), at N = 300, 1000 and 2000,
  children run in turn round after round, medians. Goal: 2 and 4 threads no
  slower than one (ratio >= 1, within the noise of the load); read the
  ratios with the load average beside them, and run it also pinned to two
  cores beside busy processes (taskset -c 0,1).
"""
import json
import math
import os
import sys
import time

import numpy as np

import _zarnu_native as zn
from harness import json_from_child
from timing import alternating_medians, best_of

LAT = 48.0
NUMPY_SIZES = (300, 1000)
LOOP_SIZES = (30, 300)
THREAD_SIZES = (300, 1000, 2000)
THREAD_TEAMS = (1, 2, 4)
THREAD_ROUNDS = 5
CASES = (("under-pole R", "R"), ("under-pole T", "T"), ("Placidian", None))
D2R = math.pi / 180.0
R2D = 180.0 / math.pi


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


# --- the formula in numpy -------------------------------------------------------------


def numpy_fields(points):
    """The points' fields as arrays, read once (outside the timing)."""
    def column(name, dtype=float):
        return np.array([getattr(p, name) for p in points], dtype=dtype)

    return dict(ra=column("ra"), dec=column("dec"), ha=column("ha"), dsa=column("dsa"),
                nsa=column("nsa"), f=column("f"), upper=column("upper", bool),
                east=column("is_eastern", bool))


def numpy_under_pole(a, lat, method):
    """(direct, converse) N x N arrays by the pair rule, without its checks."""
    phi = lat * D2R
    if method == "T":
        x = np.where(a["upper"], np.abs(a["ha"]), 180.0 - np.abs(a["ha"]))
        s = np.where(a["upper"], a["dsa"], a["nsa"])
        pole = np.arctan(math.tan(phi) * x / s) * R2D
    else:
        d, h = a["dec"] * D2R, a["ha"] * D2R
        cos_d = np.cos(d)
        u = cos_d * np.sin(h)
        v = math.cos(phi) * cos_d * np.cos(h) + math.sin(phi) * np.sin(d)
        pole = np.arcsin(np.clip(math.sin(phi) * np.abs(u) / np.hypot(u, v), -1.0, 1.0)) * R2D
    # Row i: every point's ascension under point i's pole, on i's side.
    q = np.arcsin(np.clip(np.outer(np.tan(pole * D2R), np.tan(a["dec"] * D2R)), -1.0, 1.0)) * R2D
    ascension = np.where(a["east"][:, None], a["ra"] - q, a["ra"] + q) % 360.0
    direct = (ascension - np.diagonal(ascension)[:, None]) % 360.0
    np.fill_diagonal(direct, 0.0)
    return direct, direct.T


def numpy_placidian(a):
    f = a["f"][:, None]
    dsa, nsa = a["dsa"][None, :], a["nsa"][None, :]
    required = np.where(np.abs(f) <= 1.0, f * dsa,
                        np.where(f > 1.0, dsa + (f - 1.0) * nsa, -dsa - (-f - 1.0) * nsa))
    direct = (required - a["ha"][None, :]) % 360.0
    np.fill_diagonal(direct, 0.0)
    return direct, direct.T


def numpy_call(method, arrays):
    if method is None:
        return lambda: numpy_placidian(arrays)
    return lambda: numpy_under_pole(arrays, LAT, method)


def as_tuple_lists(direct, converse):
    """N lists of N (direct, converse) tuples: the module's shape."""
    return [list(zip(d, c)) for d, c in zip(direct.tolist(), converse.tolist())]


def numpy_agrees(matrix, direct, converse):
    """Every arc within 1e-9 deg of numpy's (around the circle)."""
    ours = np.array(matrix)
    gap = np.abs((ours - np.stack((direct, converse), axis=-1) + 180.0) % 360.0 - 180.0)
    return float(gap.max()) < 1e-9


def walk(matrix):
    for row in matrix:
        for d, c in row:
            pass


def phase_medians(calls, rounds):
    """Median seconds of the call, one pass over the result and its release,
    and of the three together, for each of several calls taken in turn."""
    times = {name: {"call": [], "pass": [], "release": [], "whole": []} for name in calls}
    for _ in range(rounds):
        for name, f in calls.items():
            t0 = time.perf_counter()
            result = f()
            t1 = time.perf_counter()
            walk(result)
            t2 = time.perf_counter()
            del result
            t3 = time.perf_counter()
            for phase, t in (("call", t1 - t0), ("pass", t2 - t1), ("release", t3 - t2),
                             ("whole", t3 - t0)):
                times[name][phase].append(t)
    return {name: {phase: sorted(ts)[len(ts) // 2] for phase, ts in phases.items()}
            for name, phases in times.items()}


def numpy_table():
    print("against numpy as the same lists of tuples: medians of rounds taken in turn; "
          f"module threads {os.environ.get('OMP_NUM_THREADS', 'default')}")
    print("goals on one thread at N = 1000: whole ratio >= 1.3, pass ratio <= 1.25")
    print(f"{'matrix':<14} {'N':>5} {'':>7} {'call ms':>9} {'pass ms':>9} {'release ms':>11} "
          f"{'whole ms':>9}")
    for n in NUMPY_SIZES:
        points = chart(n)
        arrays = numpy_fields(points)
        for label, method in CASES:
            ours, formula = matrix_call(method, points), numpy_call(method, arrays)
            assert numpy_agrees(ours(), *formula()), label
            t = phase_medians({"module": ours, "numpy": lambda: as_tuple_lists(*formula())},
                              15 if n < 1000 else 9)
            for name in ("module", "numpy"):
                m = t[name]
                print(f"{label:<14} {n:>5} {name:>7} {m['call'] * 1e3:>9.2f} "
                      f"{m['pass'] * 1e3:>9.2f} {m['release'] * 1e3:>11.2f} "
                      f"{m['whole'] * 1e3:>9.2f}")
            mod, ref = t["module"], t["numpy"]
            print(f"{'':<14} {'':>5} {'ratio':>7} whole numpy/module {ref['whole'] / mod['whole']:.2f}x,"
                  f" pass module/numpy {mod['pass'] / ref['pass']:.2f}x", flush=True)


def loop_table():
    print("\nagainst a Python loop over the pair functions: best of several runs")
    print(f"{'matrix':<14} {'N':>4} {'points':>8} {'native ms':>10} {'Python loop ms':>15} "
          f"{'ratio':>8}")
    for n in LOOP_SIZES:
        records = chart(n)
        for kind, points in (("records", records), ("objects", [PlainPoint(p) for p in records])):
            for label, method in CASES:
                native, loop = matrix_call(method, points), python_loop(method, points)
                assert native() == loop(), label
                t_native = best_of(native, repeats_for(n))
                t_loop = best_of(loop, max(1, repeats_for(n) // 5))
                print(f"{label:<14} {n:>4} {kind:>8} {t_native * 1e3:>10.3f} "
                      f"{t_loop * 1e3:>15.3f} {t_loop / t_native:>7.1f}x", flush=True)


def repeats_for(n):
    return 30 if n <= 30 else 5


def child():
    """Times the matrices only, each call with its result's build; prints
    the median seconds per call as JSON."""
    out = {}
    for n in THREAD_SIZES:
        points = chart(n)
        for label, method in CASES:
            call = matrix_call(method, points)
            call()  # start the OpenMP run time
            out[f"{label} {n}"] = alternating_medians({"call": call},
                                                      9 if n < 1000 else 3)["call"]
    print(json.dumps(out))


def run_child(threads):
    return json_from_child([sys.executable, os.path.abspath(__file__), "--child"], threads)


def thread_table():
    rounds = {t: [] for t in THREAD_TEAMS}
    for _ in range(THREAD_ROUNDS):
        for t in THREAD_TEAMS:
            rounds[t].append(run_child(t))
    runs = {t: {key: sorted(r[key] for r in rs)[len(rs) // 2] for key in rs[0]}
            for t, rs in rounds.items()}
    one = runs[1]
    print(f"\nthreads: whole call, result's build counted, medians of {THREAD_ROUNDS} child "
          f"processes per team taken in turn; load average {os.getloadavg()[0]:.1f}")
    print("goal: 2 and 4 threads no slower than one (speed-up >= 1)")
    print(f"{'matrix':<14} {'N':>5} " + " ".join(f"{f'{t} thr ms':>10}" for t in THREAD_TEAMS)
          + " " + " ".join(f"{f'{t}/1':>7}" for t in THREAD_TEAMS[1:]))
    for key in one:
        label, n = key.rsplit(" ", 1)
        ms = " ".join(f"{runs[t][key] * 1e3:>10.2f}" for t in THREAD_TEAMS)
        ups = " ".join(f"{one[key] / runs[t][key]:>6.2f}x" for t in THREAD_TEAMS[1:])
        print(f"{label:<14} {n:>5} {ms} {ups}", flush=True)


def main():
    cores = os.cpu_count() or 1
    print(f"module: {zn.__file__}")
    print(f"cores: {cores}; load average {os.getloadavg()[0]:.1f}; latitude {LAT} deg\n")
    numpy_table()
    loop_table()
    thread_table()


if __name__ == "__main__":
    if "--child" in sys.argv:
        child()
    else:
        main()
