"""The three-component AVX2 Clenshaw kernels against the scalar sums.

The kernels are native and take a few nanoseconds, far below the cost of a
Python call, so this script compiles a small timing harness against the core
library of a build (default: ./build) and prints its table: for each
coefficient count G from 6 to 14 the time of three scalar sums, of one AVX2
kernel call, and their ratio, for values alone and for values with rates.
Goal: the kernel at least 1.5 times as fast.

    python bench/bench_clenshaw_kernels.py [build-dir]
"""
import os
import subprocess
import sys

from harness import ROOT, native_harness


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    with native_harness(build, "clenshaw_kernels_bench") as exe:
        subprocess.run([exe], check=True)


if __name__ == "__main__":
    main()
