"""Composite evaluators: negation, sums, relative states and the TT-to-TDB
time shift, built from other evaluators and owning them."""
import gc
import math
import subprocess
import sys
import textwrap
import threading

import erfa
import numpy as np
import pytest

import _zarnu_native as zn
from kit.processes import HANG_BOUND_S

J2000 = 2451545.0
# Spacing of doubles near a Julian date of the present era: 2**-31 day
# (about 40 microseconds).
JD_ULP = math.ulp(J2000)


def moving_star():
    """A nearby, fast star: its position changes visibly within a
    millisecond (about 90 km per second), so time shifts show up."""
    return zn.FixedStarEvaluator(269.45, 4.69, -802.8, 10362.5, 548.3, -110.5)


def observer_on(source):
    """An observer-shifted evaluator: non-zero velocities in five
    components, so that the composites are tested on all six values."""
    return zn.TopocentricEvaluator(source, 51.48, -0.0015, 46.0)


@pytest.fixture
def leaves():
    """Three unrelated evaluators with non-zero, date-dependent states."""
    a = observer_on(moving_star())
    b = zn.FixedStarEvaluator(101.287, -16.716, -546.01, -1223.07, 379.21, -5.5)
    c = observer_on(zn.FixedStarEvaluator(10.0, 80.0, 30.0, -40.0, 2.5, 17.0))
    return a, b, c


DATES = [J2000, 2451545.25, 2460000.123456, 2415020.5, 2488069.75]


# --- TT to TDB -------------------------------------------------------------


def test_convert_follows_erfa_dtdb_within_the_two_term_model():
    # erfa.dtdb is the Fairhead & Bretagnon series for TDB - TT (geocentre:
    # no topocentric terms). The converter uses the two-term model of the
    # NAIF leap-second kernel, K sin(M + EB sin M), which departs from the
    # full series by at most 43 microseconds over 1800-2200 (measured with
    # the same model in numpy against dtdb). The result is a Julian date, so
    # it is also rounded to the date's spacing (up to 40 microseconds).
    jd_tt = np.linspace(J2000 - 73050.0, J2000 + 73050.0, 4001)
    tdb = np.array([zn.TtToTdbEvaluator.convert(float(j)) for j in jd_tt])
    reference = jd_tt + erfa.dtdb(jd_tt, 0.0, 0.0, 0.0, 0.0, 0.0) / 86400.0
    worst_s = np.max(np.abs(tdb - reference)) * 86400.0
    assert worst_s <= 50e-6 + 2 * JD_ULP * 86400.0


def test_convert_at_j2000():
    # At J2000.0 K sin E = -0.0000727368 s (M = M0 = 6.239996 rad); the date
    # can only be resolved to its spacing, 2**-31 day.
    tdb = zn.TtToTdbEvaluator.convert(J2000)
    assert abs(tdb - (J2000 - 0.0000727368 / 86400.0)) <= JD_ULP
    assert tdb < J2000


@pytest.mark.parametrize("jd_tt", [0.0, -1e6, 1e6, 2451545.0, 2460310.5, 1e9, -3e7, 5e-300])
def test_convert_never_moves_a_date_by_more_than_its_amplitude(jd_tt):
    shift = zn.TtToTdbEvaluator.convert(jd_tt) - jd_tt
    assert abs(shift) <= 0.001657 / 86400.0 + math.ulp(jd_tt)


@pytest.mark.parametrize(
    "jd_tt, exc, text",
    [
        (math.nan, ValueError, "TT evaluator epoch must be finite"),
        (math.inf, ValueError, "TT evaluator epoch must be finite"),
        (-math.inf, ValueError, "TT evaluator epoch must be finite"),
        # (jd - J2000) * 86400 overflows to infinity: the anomaly is NaN in
        # every iteration and the iteration never settles.
        (1e305, RuntimeError, "NAIF LSK TT-to-TDB fixed-point iteration did not converge"),
    ],
)
def test_convert_refuses(jd_tt, exc, text):
    with pytest.raises(exc) as info:
        zn.TtToTdbEvaluator.convert(jd_tt)
    assert str(info.value) == text


def test_convert_is_a_plain_static_function_with_a_keyword():
    assert zn.TtToTdbEvaluator.convert(jd_tt=J2000) == zn.TtToTdbEvaluator.convert(J2000)
    star_eval = zn.TtToTdbEvaluator(moving_star())
    assert star_eval.convert(J2000) == zn.TtToTdbEvaluator.convert(J2000)
    assert zn.TtToTdbEvaluator.convert.__doc__.startswith("convert(jd_tt: ")


@pytest.mark.parametrize("jd", DATES)
def test_tt_evaluator_asks_its_raw_source_at_the_converted_date(jd):
    raw = moving_star()
    tt = zn.TtToTdbEvaluator(raw_tdb_evaluator=raw)
    probe = moving_star()
    assert tt.evaluate(jd) == probe.evaluate(zn.TtToTdbEvaluator.convert(jd))


def test_tt_evaluator_shifts_the_date_visibly():
    # 1.7 ms at 90 km/s is about 0.15 km, well above the 0.004 km spacing of
    # the star's coordinates.
    jd = 2451545.0 + 91.3
    shifted = zn.TtToTdbEvaluator(moving_star()).evaluate(jd)
    assert shifted != moving_star().evaluate(jd)


# --- negation, sums and relative states ------------------------------------


@pytest.mark.parametrize("jd", DATES)
def test_identities_on_all_six_values(leaves, jd):
    a, b, c = leaves
    sa, sb, sc = a.evaluate(jd), b.evaluate(jd), c.evaluate(jd)
    assert all(v != 0.0 for v in sa[:5])
    assert zn.NegateEvaluator(a).evaluate(jd) == [-v for v in sa]
    assert zn.SumEvaluator(a, zn.NegateEvaluator(a)).evaluate(jd) == [0.0] * 6
    assert zn.RelativeEvaluator(a, a).evaluate(jd) == [0.0] * 6
    assert zn.RelativeEvaluator(a, b).evaluate(jd) == [x - y for x, y in zip(sa, sb)]
    assert zn.SumEvaluator(a, b).evaluate(jd) == [x + y for x, y in zip(sa, sb)]
    # Nested sums keep their order of addition.
    nested = zn.SumEvaluator(zn.SumEvaluator(a, b), c).evaluate(jd)
    assert nested == [(x + y) + z for x, y, z in zip(sa, sb, sc)]
    nested = zn.SumEvaluator(a, zn.SumEvaluator(b, c)).evaluate(jd)
    assert nested == [x + (y + z) for x, y, z in zip(sa, sb, sc)]


def test_composites_are_evaluators_and_batch_like_single_calls(leaves):
    a, b, _ = leaves
    composites = [
        zn.NegateEvaluator(a),
        zn.SumEvaluator(a, b),
        zn.RelativeEvaluator(a, b),
        zn.TtToTdbEvaluator(a),
    ]
    for comp in composites:
        assert isinstance(comp, zn.IEvaluator)
        assert comp.evaluate_batch(DATES) == [comp.evaluate(jd) for jd in DATES]


def test_children_outlive_their_python_objects():
    a = observer_on(moving_star())
    b = zn.FixedStarEvaluator(45.0, 45.0, 1.0, 2.0, 3.0, 4.0)
    expected = [x - y for x, y in zip(a.evaluate(2451600.5), b.evaluate(2451600.5))]
    rel = zn.RelativeEvaluator(a, zn.NegateEvaluator(zn.NegateEvaluator(b)))
    del a, b
    gc.collect()
    assert rel.evaluate(2451600.5) == expected


@pytest.mark.parametrize(
    "build, text",
    [
        (lambda e: zn.NegateEvaluator(None), "NegateEvaluator requires a source evaluator"),
        (lambda e: zn.SumEvaluator(None, e), "SumEvaluator requires a first evaluator"),
        (lambda e: zn.SumEvaluator(e, None), "SumEvaluator requires a second evaluator"),
        (lambda e: zn.RelativeEvaluator(None, e), "RelativeEvaluator requires a target evaluator"),
        (lambda e: zn.RelativeEvaluator(e, None), "RelativeEvaluator requires a center evaluator"),
        (lambda e: zn.TtToTdbEvaluator(None), "TtToTdbEvaluator requires a raw evaluator"),
        (lambda e: zn.TtToTdbEvaluator(raw_tdb_evaluator=None), "TtToTdbEvaluator requires a raw evaluator"),
    ],
)
def test_missing_children_are_refused(build, text):
    with pytest.raises(ValueError) as info:
        build(moving_star())
    assert str(info.value) == text


# --- nesting depth ------------------------------------------------------------

# Each composite evaluates and releases its children one level of native
# calls per level, so nesting stops at 1000 levels. A chain that deep is
# built, evaluated and destroyed on a thread with a 512 KiB stack (a sixteenth
# of the usual main-thread stack) in a separate interpreter, so that an
# overflow fails the test instead of killing the run.
DEPTH_BOUND = 1000
NESTING = {
    "NegateEvaluator": "zn.NegateEvaluator(e)",
    "SumEvaluator": "zn.SumEvaluator(e, e)",
    "RelativeEvaluator": "zn.RelativeEvaluator(e, e)",
    "TtToTdbEvaluator": "zn.TtToTdbEvaluator(e)",
    "TopocentricEvaluator": "zn.TopocentricEvaluator(e, 51.48, -0.0015, 46.0)",
}


@pytest.mark.parametrize("name", list(NESTING))
def test_nesting_is_bounded_and_the_deepest_chain_evaluates_and_frees(name):
    code = textwrap.dedent(
        f"""
        import threading
        import _zarnu_native as zn

        def nest(e):
            return {NESTING[name]}

        def run():
            leaf = zn.FixedStarEvaluator(10.0, 80.0, 30.0, -40.0, 2.5, 17.0)
            e = leaf
            for _ in range({DEPTH_BOUND} - 1):
                e = nest(e)
            middle = zn.NegateEvaluator(e)   # a different kind at the last level
            deepest = nest(e)
            for top in (middle, deepest):
                for bad in (lambda: nest(top), lambda: zn.NegateEvaluator(top),
                            lambda: zn.SumEvaluator(leaf, top), lambda: zn.RelativeEvaluator(top, leaf)):
                    try:
                        bad()
                        print("accepted")
                    except ValueError as error:
                        print(error)
            print(deepest.evaluate(2451545.0))
            del e, middle, deepest
            print("freed")

        threading.stack_size(512 * 1024)
        worker = threading.Thread(target=run)
        worker.start()
        worker.join()
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         timeout=HANG_BOUND_S)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    refused = [f"{nested}: composite evaluators nest at most {DEPTH_BOUND} levels deep"
               for nested in (name, "NegateEvaluator", "SumEvaluator", "RelativeEvaluator")]
    assert lines[:8] == refused + refused
    assert lines[9:] == ["freed"]


def test_a_chain_of_negations_at_the_bound_is_its_source():
    # 1000 negations give the source's state bit for bit, 999 its negation.
    leaf = moving_star()
    e = leaf
    for _ in range(DEPTH_BOUND - 1):
        e = zn.NegateEvaluator(e)
    deepest = zn.NegateEvaluator(e)
    for jd in DATES:
        source = leaf.evaluate(jd)
        assert deepest.evaluate(jd) == source
        assert e.evaluate(jd) == [-v for v in source]


@pytest.mark.parametrize(
    "build",
    [
        lambda e: zn.NegateEvaluator(source=e),
        lambda e: zn.SumEvaluator(first=e, second=e),
        lambda e: zn.RelativeEvaluator(e, center=e),
        lambda e: zn.NegateEvaluator(1.0),
        lambda e: zn.SumEvaluator(e),
        lambda e: zn.TtToTdbEvaluator(source=e),
    ],
)
def test_constructors_take_what_they_are_registered_with(build):
    with pytest.raises(TypeError):
        build(moving_star())


def test_a_failing_child_fails_the_composite_and_leaves_its_cache():
    # A TT evaluator cannot convert 1e305, so it fails there; whatever comes
    # after it is never consulted and the composite still answers its last
    # date from the cache.
    failing = zn.TtToTdbEvaluator(moving_star())
    good = moving_star()
    for comp in (zn.RelativeEvaluator(failing, good), zn.SumEvaluator(good, failing),
                 zn.NegateEvaluator(failing)):
        before = comp.evaluate(J2000)
        with pytest.raises(RuntimeError, match="did not converge"):
            comp.evaluate(1e305)
        assert comp.evaluate(J2000) == before


@pytest.mark.skipif(not hasattr(zn, "ChebyshevEvaluator"), reason="ChebyshevEvaluator not built")
def test_children_are_evaluated_target_first():
    # Two children failing at the same date with different errors: the
    # composite reports the one evaluated first.
    cheb = zn.ChebyshevEvaluator(0.0, 86400.0, 1, 3, 2, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
    tt = zn.TtToTdbEvaluator(moving_star())
    with pytest.raises(ValueError, match="outside payload coverage"):
        zn.RelativeEvaluator(cheb, tt).evaluate(1e305)
    with pytest.raises(RuntimeError, match="did not converge"):
        zn.RelativeEvaluator(tt, cheb).evaluate(1e305)
    with pytest.raises(RuntimeError, match="did not converge"):
        zn.SumEvaluator(tt, cheb).evaluate(1e305)


def test_a_shared_composite_gives_the_single_threaded_values():
    # One tree whose leaves are shared by several branches, evaluated from
    # eight threads at once (each in its own order, so the caches are raced);
    # every thread must see exactly what one thread computes on a fresh tree.
    def tree():
        a = observer_on(moving_star())
        b = zn.FixedStarEvaluator(101.287, -16.716, -546.01, -1223.07, 379.21, -5.5)
        return zn.SumEvaluator(zn.RelativeEvaluator(a, b),
                               zn.TtToTdbEvaluator(zn.NegateEvaluator(a)))

    dates = [J2000 + 0.37 * k for k in range(300)]
    reference = [tree().evaluate(jd) for jd in dates]
    shared = tree()
    results = {}

    def work(idx):
        order = list(range(len(dates)))
        np.random.default_rng(idx).shuffle(order)
        got = {}
        for _ in range(3):
            for i in order:
                got[i] = shared.evaluate(dates[i])
        results[idx] = [got[i] for i in range(len(dates))]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 8
    for got in results.values():
        assert got == reference


# --- DE421 ----------------------------------------------------------------
#
# Segments come from a kernel handle when the module has them; otherwise
# from ChebyshevEvaluators over the segments' payloads (positions only: a
# type 2 payload has three components, so the velocities are zero).


class De421:
    def __init__(self, path):
        from jplephem.spk import SPK

        self.path = path
        self.ref = SPK.open(path)
        self.handle = zn.open_spk_kernel(path) if hasattr(zn, "open_spk_kernel") else None
        self.has_velocity = self.handle is not None

    def segment(self, center, target):
        seg = self.ref[center, target]
        if self.handle is not None:
            return self.handle.load_segment_evaluator(seg.start_i, seg.end_i, seg.data_type)
        payload = zn.read_spk_chebyshev_segment_payload(self.path, seg.start_i, seg.end_i, True,
                                                        seg.data_type)
        flat = [c for record in payload["coefficients"] for comp in record for c in comp]
        return zn.ChebyshevEvaluator(payload["init"], payload["intlen"], payload["record_count"],
                                     payload["component_count"], payload["coefficient_count"], flat)

    def close(self):
        if self.handle is not None:
            self.handle.close()
        self.ref.close()


@pytest.fixture(scope="module")
def de421():
    if not hasattr(zn, "open_spk_kernel") and not (
            hasattr(zn, "ChebyshevEvaluator") and hasattr(zn, "read_spk_chebyshev_segment_payload")):
        pytest.skip("neither SPK kernel handles nor Chebyshev evaluators are built")
    from kit.reference_kernels import de421_path

    try:
        kernel = De421(de421_path())
    except FileNotFoundError:
        pytest.skip("DE421 is not installed")
    yield kernel
    kernel.close()


DE421_DATES = [J2000, 2440000.5, 2455197.5, 2469807.5, 2433282.5 + 0.1234]


@pytest.mark.parametrize("jd", DE421_DATES)
def test_exact_identities_on_de421_segments(de421, jd):
    sun = de421.segment(0, 10)
    emb = de421.segment(0, 3)
    moon = de421.segment(3, 301)
    s, e, m = sun.evaluate(jd), emb.evaluate(jd), moon.evaluate(jd)
    assert zn.SumEvaluator(emb, zn.NegateEvaluator(emb)).evaluate(jd) == [0.0] * 6
    assert zn.RelativeEvaluator(sun, emb).evaluate(jd) == [x - y for x, y in zip(s, e)]
    nested = zn.SumEvaluator(zn.SumEvaluator(sun, emb), moon).evaluate(jd)
    assert nested == [(x + y) + z for x, y, z in zip(s, e, m)]


@pytest.mark.parametrize("jd", DE421_DATES)
def test_geocentric_moon_and_sun_from_barycentric_segments(de421, jd):
    # Reference: jplephem's own Chebyshev evaluation of the same segments,
    # summed in numpy. The two sums of Chebyshev series round differently;
    # at 1.5e8 km a double resolves 3e-8 km, so 1e-6 km (1 mm) and 1e-6 km
    # per day are far above rounding and far below any real fault.
    emb = de421.segment(0, 3)
    earth = zn.SumEvaluator(emb, de421.segment(3, 399))
    moon = zn.SumEvaluator(emb, de421.segment(3, 301))
    sun = de421.segment(0, 10)
    n = 6 if de421.has_velocity else 3

    def pv(center, target):
        p, v = de421.ref[center, target].compute_and_differentiate(jd)
        return np.concatenate([p, v])[:n]

    earth_ref = pv(0, 3) + pv(3, 399)
    for comp, body_ref in ((moon, pv(0, 3) + pv(3, 301)), (sun, pv(0, 10))):
        geo = np.array(zn.RelativeEvaluator(comp, earth).evaluate(jd))
        assert np.max(np.abs(geo[:n] - (body_ref - earth_ref))) <= 1e-6
    assert np.max(np.abs(np.array(earth.evaluate(jd))[:n] - earth_ref)) <= 1e-6
