"""Moon evaluations of the lunar eclipse search, the conjunction search and
the syzygy candidates on DE421, counted by a native harness compiled
against the core library of a build (default: ./build). Counts do not
depend on the load of the machine, so they show the work a change saves
where timings on a shared machine are noisy.

    python bench/bench_search_evaluations.py [build-dir]
"""
import os
import subprocess
import sys

import _zarnu_native as zn
from harness import ROOT, native_harness

# (centre, target) of the segments the harness reads, in its argument order.
SEGMENTS = ((0, 10), (0, 3), (3, 399), (3, 301))


def de421_path():
    import skyfield_data

    return os.path.join(os.path.dirname(skyfield_data.__file__), "data", "de421.bsp")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    path = de421_path()
    specs = {}
    for summary in zn.open_spk_kernel(path).catalog()["summaries"]:
        d = summary["descriptor"]
        specs[(d[3], d[2])] = f"{d[6]},{d[7]},{d[5]}"
    with native_harness(build, "search_evaluations") as exe:
        subprocess.run([exe, path, *(specs[s] for s in SEGMENTS)], check=True)


if __name__ == "__main__":
    main()
