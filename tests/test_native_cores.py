"""The evaluator cores checked natively, where Python cannot look: the
IEvaluator cache from inside compute_state, the ascending-order kernels and
segment blocks (Python only ever hands in descending rows), and the record
locator at the edges of a segment.

tests/native/evaluator_checks.cpp is built by CMake against the core library
with the module's own flags and placed beside the module; it is run once per
check.
"""
import os
import subprocess

import numpy as np
import pytest

from kit.epochs import split_epochs
from kit.processes import HANG_BOUND_S
from native_programs import native_environment, native_program


@pytest.fixture(scope="module")
def checks_binary():
    return native_program("evaluator_checks")


@pytest.mark.parametrize("check", [
    "cache",
    "kernels",
    "segment_orders_and_units",
    "segment_type13",
    "segment_coverage_and_locator",
    "segment_selection_and_factories",
    "threads",
])
def test_native_check(checks_binary, check):
    # A deadlock (a lock held while computing) shows as a timeout.
    run = subprocess.run([checks_binary, check], capture_output=True, text=True,
                         timeout=HANG_BOUND_S, env=native_environment())
    assert run.returncode == 0, run.stdout + run.stderr


# --- SpkSegmentEvaluator on DE421, built natively from its records ----------

J2000 = 2451545.0
DAY = 86400.0


def test_spk_segment_evaluator_reproduces_de421(checks_binary, tmp_path):
    """Every DE421 segment as an SpkSegmentEvaluator in both coefficient
    orders, against jplephem compute_and_differentiate and CSPICE spkez:
    positions and velocities (km per day) to 1e-12 relative. The two orders
    give identical bits, and position() the bits of position_and_velocity()."""
    from jplephem.spk import SPK
    import spiceypy

    import skyfield_data

    path = os.path.join(os.path.dirname(skyfield_data.__file__), "data", "de421.bsp")
    if not os.path.exists(path):
        pytest.skip("DE421 is not installed")
    kernel = SPK.open(path)
    rng = np.random.default_rng(421)
    words = [float(len(kernel.segments))]
    plan = []
    for segment in kernel.segments:
        init, intlen, coefficients = segment._data  # highest degree first
        ascending = np.ascontiguousarray(np.transpose(coefficients[::-1], (2, 1, 0)))
        n, nc, k = ascending.shape
        pairs = split_epochs(segment, rng)
        words += [2.0, init, intlen, n, nc, k, segment.start_second, segment.end_second, len(pairs)]
        words += ascending.ravel().tolist()
        words += [x for pair in pairs for x in pair]
        plan.append((segment, pairs))
    infile, outfile = tmp_path / "in.bin", tmp_path / "out.bin"
    np.asarray(words, dtype="<f8").tofile(infile)
    run = subprocess.run([checks_binary, "evaluate_file", str(infile), str(outfile)],
                         capture_output=True, text=True,
                         timeout=HANG_BOUND_S, env=native_environment())
    assert run.returncode == 0, run.stdout + run.stderr
    rows = np.fromfile(outfile, dtype="<f8").reshape(-1, 15)

    spiceypy.furnsh(path)
    try:
        i = 0
        worst = {"jplephem": 0.0, "cspice": 0.0}
        for segment, pairs in plan:
            for jd, jd2 in pairs:
                row = rows[i]
                i += 1
                assert row[0:6].tobytes() == row[6:12].tobytes()
                assert row[12:15].tobytes() == row[0:3].tobytes()
                pos, vel = segment.compute_and_differentiate(jd, jd2)
                references = [("jplephem", pos, vel)]
                if jd2 == 0.0:
                    # CSPICE takes one double of seconds, which cannot carry a
                    # split date: compared where the date is one double.
                    et = (jd - J2000) * DAY
                    state, _ = spiceypy.spkez(segment.target, et, "J2000", "NONE", segment.center)
                    state = np.asarray(state)
                    references.append(("cspice", state[:3], state[3:] * DAY))
                for name, rp, rv in references:
                    ps = max(np.abs(rp).max(), 1e-3)
                    vs = max(np.abs(rv).max(), 1e-3)
                    err = max(np.abs(row[0:3] - rp).max() / ps, np.abs(row[3:6] - rv).max() / vs)
                    worst[name] = max(worst[name], err)
        assert i == len(rows)
        # jplephem locates records the same way: agreement to a few ulps.
        assert worst["jplephem"] <= 1e-12, worst
        # CSPICE measures the epoch from each record's midpoint; the locator
        # (like jplephem) measures it from INIT, up to 5e9 s away at the end
        # of DE421, where half an ulp is 0.5 microseconds: 5e-7 km of the
        # Moon's motion, 1.2e-12 of its distance. Measured worst: 1.6e-12.
        assert worst["cspice"] <= 3e-12, worst
    finally:
        spiceypy.unload(path)
        kernel.close()
