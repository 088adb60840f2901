"""House cusps: _zarnu_native.calculate_houses_cusps against pyswisseph's
houses_armc, one call per chart from Python, for each of the seven systems.

Run by hand (not collected by pytest), with the module on the path:

    PYTHONPATH=build python bench/bench_houses.py

Both sides get the same 10^4 charts (ARMC over the circle, latitudes from -60
to 60 degrees, obliquities about 23.44). Prints microseconds per call and the
ratio reference / this module (above 1: this module is faster).
"""

import numpy as np
import swisseph as swe

import _zarnu_native as zn
from timing import best_of

N = 10_000
REPEATS = 5
SYSTEMS = (("C", "Campanus"), ("E", "Equal"), ("K", "Koch"), ("O", "Porphyry"),
           ("P", "Placidus"), ("R", "Regiomontanus"), ("W", "Whole sign"))


def main():
    rng = np.random.default_rng(17)
    charts = [(float(a), float(l), float(e)) for a, l, e in
              zip(rng.uniform(0.0, 360.0, N), rng.uniform(-60.0, 60.0, N),
                  rng.uniform(23.40, 23.45, N))]
    angles = [(zn.asc_from_armc(a, e, l), zn.mc_from_armc(a, e)) for a, l, e in charts]
    cusps = zn.calculate_houses_cusps
    houses = swe.houses_armc

    print(f"{N} charts per pass, best of {REPEATS} passes, microseconds per call")
    print(f"{'system':<14} {'_zarnu_native':>14} {'houses_armc':>12} {'ratio':>7}")
    for code, name in SYSTEMS:
        code_bytes = code.encode()
        rows = [(a, e, l, asc, mc) for (a, l, e), (asc, mc) in zip(charts, angles)]

        def ours():
            for a, e, l, asc, mc in rows:
                cusps(a, e, l, asc, mc, code)

        def reference():
            for a, l, e in charts:
                houses(a, l, e, code_bytes)

        t_ours = best_of(ours, REPEATS) / N * 1e6
        t_ref = best_of(reference, REPEATS) / N * 1e6
        print(f"{name:<14} {t_ours:14.3f} {t_ref:12.3f} {t_ref / t_ours:7.2f}")


if __name__ == "__main__":
    main()
