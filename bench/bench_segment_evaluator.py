"""SpkSegmentEvaluator on DE421 against jplephem and CSPICE (spiceypy).

1. position_and_velocity called from Python at changing epochs, one call per
   epoch, against jplephem's compute_and_differentiate and CSPICE's spkez per
   call. Goals: at least 20 times jplephem, at least 3 times CSPICE.
2. evaluate_batch over 10^5 epochs against jplephem's compute_and_differentiate
   on a numpy array of the same epochs. Goal: faster per epoch.
3. The first use of each record: a newly loaded evaluator asked once in every
   record of the segment (each record's coefficients are bounded on its first
   use), beside a second pass over the same epochs and jplephem's
   compute_and_differentiate on them. Both passes are timed on a new
   evaluator each run, the loading outside the clock.

    PYTHONPATH=build python bench/bench_segment_evaluator.py
"""
import os

import numpy as np
import spiceypy
import skyfield_data
from jplephem.spk import SPK

import _zarnu_native as zn
from timing import best_of

J2000 = 2451545.0
DAY = 86400.0
PATH = os.path.join(os.path.dirname(skyfield_data.__file__), "data", "de421.bsp")


def main():
    kernel = SPK.open(PATH)
    spiceypy.furnsh(PATH)
    rng = np.random.default_rng(1)
    print(f"{'segment':>10} {'ours us':>9} {'jplephem us':>12} {'ratio':>7} {'spkez us':>9} {'ratio':>7}")
    for center, target in ((3, 301), (0, 3), (0, 5)):
        segment = kernel[center, target]
        evaluator = zn.load_spk_segment_evaluator(PATH, segment.start_i, segment.end_i, True, 2)
        epochs = rng.uniform(segment.start_jd + 1, segment.end_jd - 1, 20000).tolist()
        seconds = [(jd - J2000) * DAY for jd in epochs]
        pv = evaluator.position_and_velocity
        cd = segment.compute_and_differentiate
        spkez = spiceypy.spkez

        def ours():
            for jd in epochs:
                pv(jd)

        def jpl():
            for jd in epochs[:4000]:
                cd(jd)

        def cspice():
            for et in seconds[:4000]:
                spkez(target, et, "J2000", "NONE", center)

        t_ours = best_of(ours) / len(epochs) * 1e6
        t_jpl = best_of(jpl, 3) / 4000 * 1e6
        t_spice = best_of(cspice, 3) / 4000 * 1e6
        print(f"{center:>4}->{target:<5} {t_ours:9.3f} {t_jpl:12.3f} {t_jpl / t_ours:7.1f} "
              f"{t_spice:9.3f} {t_spice / t_ours:7.1f}")

    print()
    print(f"{'segment':>10} {'batch of':>9} {'ours ns/epoch':>14} {'jplephem ns/epoch':>18} {'ratio':>7}")
    for center, target in ((3, 301), (0, 3)):
        segment = kernel[center, target]
        evaluator = zn.load_spk_segment_evaluator(PATH, segment.start_i, segment.end_i, True, 2)
        epochs = rng.uniform(segment.start_jd + 1, segment.end_jd - 1, 100000)
        as_list = epochs.tolist()
        t_ours = best_of(lambda: evaluator.evaluate_batch(as_list)) / len(epochs) * 1e9
        t_jpl = best_of(lambda: segment.compute_and_differentiate(epochs)) / len(epochs) * 1e9
        print(f"{center:>4}->{target:<5} {len(epochs):9d} {t_ours:14.1f} {t_jpl:18.1f} {t_jpl / t_ours:7.2f}")

    print()
    print(f"{'segment':>10} {'records':>8} {'first use ns':>13} {'later ns':>9} {'ratio':>6} "
          f"{'jplephem ns':>12} {'ratio':>6}")
    for center, target in ((3, 301), (0, 3)):
        segment = kernel[center, target]
        init, intlen, coefficients = segment._data
        count = coefficients.shape[2]
        # One epoch a third of the way into every record, in a shuffled order.
        seconds = init + (np.arange(count) + 1.0 / 3.0) * intlen
        epochs = rng.permutation(seconds / DAY + J2000)
        as_list = epochs.tolist()
        first, later = float("inf"), float("inf")
        for _ in range(5):
            evaluator = zn.load_spk_segment_evaluator(PATH, segment.start_i, segment.end_i, True, 2)
            first = min(first, best_of(lambda: evaluator.evaluate_batch(as_list), 1))
            later = min(later, best_of(lambda: evaluator.evaluate_batch(as_list), 1))
        t_jpl = best_of(lambda: segment.compute_and_differentiate(epochs)) / count * 1e9
        first, later = first / count * 1e9, later / count * 1e9
        print(f"{center:>4}->{target:<5} {count:8d} {first:13.1f} {later:9.1f} {first / later:6.2f} "
              f"{t_jpl:12.1f} {t_jpl / first:6.2f}")
    spiceypy.unload(PATH)
    kernel.close()


if __name__ == "__main__":
    main()
