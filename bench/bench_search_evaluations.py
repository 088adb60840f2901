"""Moon evaluations of the lunar eclipse search, the conjunction search and
the syzygy candidates on DE421, counted by a native harness compiled
against the core library of a build (default: ./build). Counts do not
depend on the load of the machine, so they show the work a change saves
where timings on a shared machine are noisy.

    python bench/bench_search_evaluations.py [build-dir]
"""
import os
import shutil
import subprocess
import sys
import tempfile

import _zarnu_native as zn

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# (centre, target) of the segments the harness reads, in its argument order.
SEGMENTS = ((0, 10), (0, 3), (3, 399), (3, 301))


def de421_path():
    import skyfield_data

    return os.path.join(os.path.dirname(skyfield_data.__file__), "data", "de421.bsp")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    library = os.path.join(build, "libzarnu_native_core.a")
    if not os.path.exists(library):
        sys.exit(f"no core library at {library}; build the project first")
    path = de421_path()
    specs = {}
    for summary in zn.open_spk_kernel(path).catalog()["summaries"]:
        d = summary["descriptor"]
        specs[(d[3], d[2])] = f"{d[6]},{d[7]},{d[5]}"
    compiler = shutil.which("c++") or shutil.which("g++")
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "search_evaluations")
        subprocess.run([compiler, "-std=c++17", "-O2", "-ffp-contract=off", "-fno-fast-math",
                        "-I", os.path.join(ROOT, "src"),
                        os.path.join(ROOT, "bench", "native", "search_evaluations.cpp"),
                        library, "-fopenmp", "-o", exe], check=True)
        subprocess.run([exe, path, *(specs[s] for s in SEGMENTS)], check=True)


if __name__ == "__main__":
    main()
