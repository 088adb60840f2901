"""harmogram_trace_batch against a vectorised numpy computation of the same
traces, and on all cores against one thread (run by hand:
PYTHONPATH=build python bench/...).

10^4 samples of 10 longitudes each, paired among themselves (45 unordered
pairs per sample), 32 harmonics projected on an orb intensity spectrum. The
module's times include the conversion of the Python lists and the building
of the result tuples; the thread counts are set by OMP_NUM_THREADS in child
processes.
"""
import json
import math
import os
import subprocess
import sys

import numpy as np

from timing import best_of

SAMPLES = 10_000
LONGITUDES = 10
HARMONICS = list(range(1, 33))

CHILD = """
import json, math, sys, time
import numpy as np
import _zarnu_native as zn
sources, harmonics, intensity, h0 = json.loads(sys.stdin.read())
best = math.inf
for _ in range(5):
    t0 = time.perf_counter()
    result = zn.harmogram_trace_batch(sources, [], True, False, False, False, h0, harmonics,
                                      intensity)
    best = min(best, time.perf_counter() - t0)
    del result
print(best)
"""


def numpy_traces(sources, h0, harmonics, intensity):
    """Totals and (amplitude, phase) of every sample at once."""
    lons = np.asarray(sources)
    j, l = np.triu_indices(lons.shape[1], k=1)
    d = np.radians(np.mod(lons[:, j] - lons[:, l], 360.0))
    h = np.asarray(harmonics, dtype=float)
    z = np.exp(1j * h[:, None, None] * d[None, :, :]).mean(axis=2)
    a = np.array([amp * np.exp(1j * math.radians(ph)) for _, amp, ph in intensity])
    totals = h0 + 2.0 * (a[:, None] * z).real.sum(axis=0)
    amplitude = np.abs(z)
    phase = np.mod(np.degrees(np.angle(z)), 360.0)
    phase[(amplitude < 1e-12) | (360.0 - phase < 1e-12)] = 0.0
    return totals, amplitude, phase


def child_time(threads, payload):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    out = subprocess.run([sys.executable, "-c", CHILD], input=payload, capture_output=True,
                         text=True, env=env, check=True)
    return float(out.stdout)


def main():
    import _zarnu_native as zn

    rng = np.random.default_rng(1)
    sources = rng.uniform(0.0, 360.0, (SAMPLES, LONGITUDES)).tolist()
    h0, intensity = zn.harmogram_intensity_components(4, 1, 32, 720, "cosine_bell", 12.0, True,
                                                      "equated_to_harmonic_one")

    ours = best_of(lambda: zn.harmogram_trace_batch(sources, [], True, False, False, False, h0,
                                                    HARMONICS, intensity))
    ref = best_of(lambda: numpy_traces(sources, h0, HARMONICS, intensity), 3)
    cores = os.cpu_count() or 1
    print(f"trace batch, {SAMPLES} samples x 45 pairs x 32 harmonics, {cores} threads:"
          f" zn {ours * 1e3:8.1f} ms   numpy {ref * 1e3:8.1f} ms   numpy/zn {ref / ours:6.2f}")

    # The machine's load is printed with the figures: on a shared machine
    # the threads compete with other work.
    payload = json.dumps([sources, HARMONICS, intensity, h0])
    one = child_time(1, payload)
    print(f"trace batch, 1 thread {one * 1e3:8.1f} ms   (load average {os.getloadavg()[0]:.1f})")
    for threads in sorted({2, 4, cores}):
        many = child_time(threads, payload)
        print(f"trace batch, {threads} threads {many * 1e3:8.1f} ms   speed-up {one / many:5.2f}"
              f"   goal {0.6 * threads:4.1f}")


if __name__ == "__main__":
    main()
