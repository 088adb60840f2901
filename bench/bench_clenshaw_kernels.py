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
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    library = os.path.join(build, "libzarnu_native_core.a")
    if not os.path.exists(library):
        sys.exit(f"no core library at {library}; build the project first")
    compiler = shutil.which("c++") or shutil.which("g++")
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "clenshaw_kernels_bench")
        subprocess.run([compiler, "-std=c++17", "-O2", "-ffp-contract=off", "-fno-fast-math",
                        "-I", os.path.join(ROOT, "src"),
                        os.path.join(ROOT, "bench", "native", "clenshaw_kernels_bench.cpp"),
                        library, "-fopenmp", "-o", exe], check=True)
        subprocess.run([exe], check=True)


if __name__ == "__main__":
    main()
