"""Parallel regions on a machine busy with other work: the arc matrices and
the harmogram batch on every core against one thread, while this script
keeps four processes of its own spinning beside them.

A region waits for its slowest thread, and on a loaded machine the scheduler
may set a thread aside for milliseconds; a region sized by its work runs
small calls on one thread and gives large ones a thread per share of work.
Goal: under load no call much slower on every core than on one thread
(ratio all/one near 1 or below), large calls still faster.

Each case runs in a child process (the OpenMP team size is fixed when the run
time starts) with OMP_NUM_THREADS=1 and with the run time's default, best of
several calls. The load processes are ended when the script ends, however it
ends, and stop by themselves after LOAD_SECONDS.

    PYTHONPATH=build python bench/bench_loaded_teams.py
"""
import os
import subprocess
import sys

from harness import json_from_child

LOAD_PROCESSES = 4
LOAD_SECONDS = 240
SIZES = (6, 30, 100, 1000)
# (samples, longitudes): a small batch and a large one, 12 harmonics.
BATCHES = ((8, 20), (8, 400))

SPIN = "import time\nend = time.monotonic() + {seconds}\nwhile time.monotonic() < end: pass\n"

CHILD = """
import json, sys
sys.path.insert(0, {bench!r})
import numpy as np
import _zarnu_native as zn
from bench_primary_directions import chart
from timing import best_of
out = {{}}
for n in {sizes!r}:
    points = chart(n)
    repeats = 200 if n <= 100 else 5
    for label, call in (("under-pole R", lambda: zn.compute_under_pole_arcs_matrix(points, 48.0, "R")),
                        ("Placidian", lambda: zn.compute_placidian_arcs_matrix(points))):
        call()
        out[f"{{label}} N={{n}}"] = best_of(call, repeats)
rng = np.random.default_rng(7)
h0, intensity = zn.harmogram_intensity_components(5, 1, 12, 720, "cosine_bell", 8.0, True,
                                                  "equated_to_harmonic_one", 2.0, False)
for samples, count in {batches!r}:
    sources = [list(rng.uniform(0, 360, count)) for _ in range(samples)]
    call = lambda: zn.harmogram_trace_batch(sources, [], True, True, False, False, h0,
                                            list(range(1, 13)), intensity)
    call()
    out[f"harmogram {{samples}} x {{count}}"] = best_of(call, 50 if count <= 20 else 5)
print(json.dumps(out))
"""


def run_child(threads):
    code = CHILD.format(bench=os.path.dirname(os.path.abspath(__file__)), sizes=SIZES,
                        batches=BATCHES)
    return json_from_child([sys.executable, "-c", code], threads)


def main():
    import _zarnu_native as zn

    cores = os.cpu_count() or 1
    print(f"module: {zn.__file__}")
    print(f"cores: {cores}; load average before the added load "
          f"{os.getloadavg()[0]:.1f}; best of several calls")
    load = [subprocess.Popen([sys.executable, "-c", SPIN.format(seconds=LOAD_SECONDS)])
            for _ in range(LOAD_PROCESSES)]
    try:
        one = run_child(1)
        every = run_child(None)
        print(f"with {LOAD_PROCESSES} spinning processes of this script; load average "
              f"{os.getloadavg()[0]:.1f}\n")
        print(f"{'call':<26} {'1 thread ms':>12} {'all cores ms':>13} {'all/one':>8}")
        for key in one:
            print(f"{key:<26} {one[key] * 1e3:>12.3f} {every[key] * 1e3:>13.3f} "
                  f"{every[key] / one[key]:>8.2f}")
    finally:
        for p in load:
            p.kill()
        for p in load:
            p.wait()


if __name__ == "__main__":
    main()
