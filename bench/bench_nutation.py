"""IAU 2000A nutation: _zarnu_native.nutation_2000a against ERFA's nut00a.

Run by hand (not collected by pytest), with the module on the path:

    PYTHONPATH=build python bench/bench_nutation.py

Times 10^4 distinct TT epochs over 1900-2100 three ways: this module called
once per epoch from Python, ERFA's C routine over the same epochs as one
array (the C loop alone, no Python per epoch), and ERFA called once per
epoch from Python. Then the repeated-epoch path (the per-thread memory of
the last results). Prints microseconds per epoch and the ratios.
"""
import os
import sys

import erfa
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import _zarnu_native as zn  # noqa: E402
from nutation_tables import register_iau2000a  # noqa: E402
from timing import best_of  # noqa: E402

N = 10_000
REPEATS = 5


def main():
    register_iau2000a(zn)
    rng = np.random.default_rng(2024)
    epochs = rng.uniform(2415020.5, 2488069.5, N)
    epoch_list = [float(e) for e in epochs]
    f = zn.nutation_2000a

    def ours():
        # Shift the epochs each pass so that no result is remembered.
        shift = rng.uniform(0.0, 1.0)
        for e in epoch_list:
            f(e + shift)

    def erfa_array():
        erfa.nut00a(epochs + rng.uniform(0.0, 1.0), 0.0)

    def erfa_scalar():
        shift = rng.uniform(0.0, 1.0)
        for e in epoch_list:
            erfa.nut00a(e + shift, 0.0)

    def ours_repeated():
        e = 2460000.5
        for _ in range(N):
            f(e)

    t_ours = best_of(ours, REPEATS) / N * 1e6
    t_erfa = best_of(erfa_array, REPEATS) / N * 1e6
    t_erfa_scalar = best_of(erfa_scalar, REPEATS) / N * 1e6
    t_ring = best_of(ours_repeated, REPEATS) / N * 1e6

    print(f"{N} distinct epochs, best of {REPEATS}")
    print(f"  zn.nutation_2000a, one Python call per epoch : {t_ours:8.2f} us/epoch")
    print(f"  erfa.nut00a over one array (C loop)          : {t_erfa:8.2f} us/epoch")
    print(f"  erfa.nut00a, one Python call per epoch       : {t_erfa_scalar:8.2f} us/epoch")
    print(f"  ratio zn / erfa array   : {t_ours / t_erfa:.3f}  (below 1: faster than ERFA's C loop)")
    print(f"  ratio zn / erfa scalar  : {t_ours / t_erfa_scalar:.3f}")
    print(f"  speed-up over ERFA's C loop: {t_erfa / t_ours:.1f}x")
    print(f"repeated epoch (per-thread memory): {t_ring:.3f} us/call")


if __name__ == "__main__":
    main()
