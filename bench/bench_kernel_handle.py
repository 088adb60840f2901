"""Segment positions through an SPK kernel handle on DE421, beside the
references a user would otherwise call:

1. batch_segment_position_requests with 10^4 requests (random segments and
   epochs) against a Python loop over jplephem's segment.compute for the
   same requests;
2. single segment_position calls against CSPICE spkez through spiceypy, one
   call per request on both sides.

Both sides see the same requests and a warm cache (every segment loaded, the
kernel furnished) so only the evaluation path is timed. The worst position
difference against each reference is printed as a check that both sides
computed the same thing.

Run by hand:  PYTHONPATH=build python bench/bench_kernel_handle.py
"""
import os

import numpy as np
import spiceypy
from jplephem.spk import SPK

import _zarnu_native as zn
from timing import best_of_with_result

J2000 = 2451545.0
DAY = 86400.0
REQUESTS = 10_000


def de421_path():
    import skyfield_data

    return os.path.join(os.path.dirname(skyfield_data.__file__), "data", "de421.bsp")


def main():
    path = de421_path()
    handle = zn.open_spk_kernel(path)
    kernel = SPK.open(path)
    rng = np.random.default_rng(2024)

    summaries = [s["descriptor"] for s in handle.catalog()["summaries"]]
    by_spec = {}
    for d, segment in zip(summaries, kernel.segments):
        by_spec[(d[6], d[7], d[5])] = (segment, d[2], d[3])
    specs = list(by_spec)
    picks = rng.integers(0, len(specs), REQUESTS)
    # 1900-2050, inside every DE421 segment.
    epochs = rng.uniform(2415021.0, 2469807.0, REQUESTS)
    requests = [specs[k] + (float(jd),) for k, jd in zip(picks, epochs)]
    for spec in specs:
        handle.load_segment_evaluator(*spec)

    # 1. One batch against a jplephem loop.
    t_batch, ours = best_of_with_result(lambda: handle.batch_segment_position_requests(requests), 5)

    def jplephem_loop():
        return [by_spec[r[:3]][0].compute(r[3]) for r in requests]

    t_jpl, theirs = best_of_with_result(jplephem_loop, 3)
    worst = max(float(np.abs(np.asarray(a) - b).max()) for a, b in zip(ours, theirs))
    print(f"batch_segment_position_requests, {REQUESTS} requests on DE421")
    print(f"  zarnu batch      {t_batch * 1e3:9.2f} ms  ({t_batch / REQUESTS * 1e6:.3f} us/request)")
    print(f"  jplephem loop    {t_jpl * 1e3:9.2f} ms  ({t_jpl / REQUESTS * 1e6:.3f} us/request)")
    print(f"  ratio jplephem / zarnu: {t_jpl / t_batch:.1f}x   worst |dr| {worst:.3g} km")

    # 2. Single calls against spkez.
    spiceypy.furnsh(path)
    try:
        segment_position = handle.segment_position

        def ours_single():
            return [segment_position(*r) for r in requests]

        ets = [(r[3] - J2000) * DAY for r in requests]
        bodies = [by_spec[r[:3]][1:] for r in requests]
        spkez = spiceypy.spkez

        def cspice_single():
            return [spkez(t, et, "J2000", "NONE", c)[0] for (t, c), et in zip(bodies, ets)]

        t_single, ours = best_of_with_result(ours_single, 5)
        t_spkez, theirs = best_of_with_result(cspice_single, 3)
    finally:
        spiceypy.unload(path)
    worst = max(float(np.abs(np.asarray(a) - np.asarray(b)[:3]).max())
                for a, b in zip(ours, theirs))
    print(f"single segment_position calls vs CSPICE spkez ({REQUESTS} calls each)")
    print(f"  zarnu            {t_single / REQUESTS * 1e6:9.3f} us/call")
    print(f"  spiceypy spkez   {t_spkez / REQUESTS * 1e6:9.3f} us/call")
    print(f"  ratio spkez / zarnu: {t_spkez / t_single:.1f}x   worst |dr| {worst:.3g} km")
    kernel.close()


if __name__ == "__main__":
    main()
