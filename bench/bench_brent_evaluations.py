"""Objective evaluations per root of brent_root at Julian-date abscissae,
beside scipy.optimize.brentq on the same objectives and brackets.

At JD 2451545 the spacing of doubles is about 4.7e-10 day, far above the
default tolerance 1e-12: a stop test on the bracket width that is purely
absolute could never be met there, and each refinement would run all of its
max_iter passes. The counts below show whether that happens.

Run by hand:  PYTHONPATH=build python bench/bench_brent_evaluations.py
"""
import math
import time

from scipy.optimize import brentq

import _zarnu_native as zn

ROOT = 2451545.3


class Counted:
    def __init__(self, f):
        self.f = f
        self.calls = 0

    def __call__(self, x):
        self.calls += 1
        return self.f(x)


def days_from_root(x):
    # Time from the root counted, as ephemeris code does, from J2000.0; the
    # root is not a double, so no sample lands on an exact zero.
    return (x - 2451545.0) - 0.3


# Objectives with a simple root near JD 2451545.3, the kind the searches see:
# a linear drift, a slow sinusoid (a longitude difference) and a steep one.
OBJECTIVES = {
    "linear (x - r)": days_from_root,
    "sin(2 pi (x - r) / 27.3)": lambda x: math.sin(2.0 * math.pi * days_from_root(x) / 27.3),
    "13.2 deg/day drift": lambda x: 13.2 * days_from_root(x) + 1e-3 * days_from_root(x) ** 2,
}

BRACKETS = [(ROOT - 0.7, ROOT + 0.45), (ROOT - 1.0, ROOT + 1.0), (ROOT - 0.013, ROOT + 0.2)]


def main():
    print(f"{'objective':28s} {'bracket':>9s} {'zn.brent_root':>14s} {'brentq':>7s}"
          f" {'|zn - brentq|':>14s}")
    totals = [0, 0]
    for name, f in OBJECTIVES.items():
        for a, b in BRACKETS:
            cz = Counted(f)
            rz = zn.brent_root(cz, a, b)
            cs = Counted(f)
            # brentq's defaults: xtol=2e-12 absolute, rtol=4*eps relative.
            rs = brentq(cs, a, b)
            totals[0] += cz.calls
            totals[1] += cs.calls
            print(f"{name:28s} {b - a:9.3f} {cz.calls:14d} {cs.calls:7d} {abs(rz - rs):14.3e}")
    print(f"{'total evaluations':38s} {totals[0]:14d} {totals[1]:7d}"
          f"   ratio zn/brentq = {totals[0] / totals[1]:.2f}")

    # Wall time of one refinement with a Python objective, both sides.
    f = OBJECTIVES["sin(2 pi (x - r) / 27.3)"]
    a, b = BRACKETS[0]
    n = 2000
    t0 = time.perf_counter()
    for _ in range(n):
        zn.brent_root(f, a, b)
    tz = (time.perf_counter() - t0) / n
    t0 = time.perf_counter()
    for _ in range(n):
        brentq(f, a, b)
    ts = (time.perf_counter() - t0) / n
    print(f"time per root: zn {tz * 1e6:.1f} us, brentq {ts * 1e6:.1f} us, ratio {tz / ts:.2f}")


if __name__ == "__main__":
    main()
