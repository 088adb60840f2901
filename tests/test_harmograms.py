"""Harmograms: the components of a set of longitudes against numpy's mean of
exp(i h lambda), the orb intensity spectrum against numpy.fft of the same
orb function sampled in numpy, and the trace batch against a numpy loop over
the samples, on one, two and all threads."""
import json
import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from kit.processes import HANG_BOUND_S

SCALING = "equated_to_harmonic_one"
ORB_MODES = ["cosine_bell", "top_hat", "triangular", "gaussian"]


def phase_deg(z):
    """numpy's phase in [0, 360)."""
    return np.mod(np.degrees(np.angle(z)), 360.0)


def assert_components(components, harmonics, z, amp_tol=1e-12):
    """components (harmonic, amplitude, phase) against complex values z."""
    assert [c[0] for c in components] == list(harmonics)
    amplitude = np.array([c[1] for c in components])
    np.testing.assert_allclose(amplitude, np.abs(z), rtol=1e-12, atol=amp_tol)
    for (_, amp, phase), value in zip(components, z):
        if amp < 1e-12:
            assert phase == 0.0
        elif amp > 1e-9:
            # Circular difference; the phase of a small vector is less sharp.
            diff = math.remainder(phase - phase_deg(value), 360.0)
            assert abs(diff) < 1e-9 / amp
            assert 0.0 <= phase < 360.0


# ---------------------------------------------------------------------------
# Components of a set of longitudes.

HARMONICS = [1, 2, 3, 5, 12, 0, -4, 360]


@pytest.mark.parametrize("raw_sum", [False, True])
@pytest.mark.parametrize("count", [1, 7, 200])
def test_components_are_numpys_resultant_vectors(zn, raw_sum, count):
    rng = np.random.default_rng(count)
    lons = rng.uniform(-720.0, 720.0, count)
    z = np.exp(1j * np.outer(HARMONICS, np.radians(lons))).sum(axis=1)
    if not raw_sum:
        z /= count
    found = zn.harmogram_compute_components(list(lons), HARMONICS, raw_sum)
    assert all(isinstance(c, tuple) for c in found)
    assert_components(found, HARMONICS, z, amp_tol=1e-12 * count)


def test_single_equal_and_opposite_longitudes(zn):
    # One longitude: amplitude 1 at every harmonic, phase h L reduced.
    for h, amp, phase in zn.harmogram_compute_components([37.5], [1, 2, 7, -1], False):
        assert amp == pytest.approx(1.0, abs=1e-15)
        assert phase == pytest.approx((h * 37.5) % 360.0, abs=1e-11)
    # k equal longitudes with raw sums: amplitude k.
    ((_, amp, _),) = zn.harmogram_compute_components([12.0] * 5, [3], True)
    assert amp == pytest.approx(5.0, abs=1e-14)
    # Opposite longitudes cancel at h = 1 (phase 0) and add at h = 2.
    (one, two) = zn.harmogram_compute_components([10.0, 190.0], [1, 2], False)
    assert one[1] < 1e-12 and one[2] == 0.0
    assert two[1] == pytest.approx(1.0) and two[2] == pytest.approx(20.0)


@pytest.mark.parametrize("longitude, expected_phase", [
    pytest.param(-1e-13, 0.0, id="phase within 1e-12 of 360 is 0"),
    pytest.param(-1e-11, 360.0 - 1e-11, id="phase 1e-11 below 360 is kept"),
    pytest.param(0.0, 0.0, id="phase 0"),
    pytest.param(-180.0, 180.0, id="phase 180 from -180"),
])
def test_phase_rule_near_360(zn, longitude, expected_phase):
    ((_, amp, phase),) = zn.harmogram_compute_components([longitude], [1], False)
    assert amp == pytest.approx(1.0)
    assert phase == pytest.approx(expected_phase, abs=1e-13)


@pytest.mark.parametrize("lons", [
    pytest.param([0.0, 120.0, 240.0], id="amplitude below 1e-12"),
    pytest.param([math.nan, 5.0], id="amplitude not a number"),
])
def test_phase_is_zero_without_a_measurable_amplitude(zn, lons):
    ((_, amp, phase),) = zn.harmogram_compute_components(lons, [1], False)
    assert phase == 0.0
    assert math.isnan(amp) or amp < 1e-12


def test_component_arguments(zn):
    assert zn.harmogram_compute_components([1.0], [], False) == []
    with pytest.raises(ValueError, match="^longitudes_deg must not be empty$"):
        zn.harmogram_compute_components([], [1], False)
    with pytest.raises(TypeError):
        zn.harmogram_compute_components("123", [1], False)
    with pytest.raises(TypeError):
        zn.harmogram_compute_components([1.0], [1.5], False)
    found = zn.harmogram_compute_components(longitudes_deg=(1.0, 2), harmonics=(1,),
                                            raw_sum=True)
    assert len(found) == 1


# ---------------------------------------------------------------------------
# The orb intensity spectrum.


def numpy_intensity(n, sample_count, mode, orb_width, include_conjunction, gaussian_width=0.0,
                    fwhm=False):
    """The orb function sampled at j 360 / N, from its definition."""
    x = np.arange(sample_count) * 360.0 / sample_count
    aspects = np.arange(0 if include_conjunction else 1, n) * 360.0 / n
    orb = orb_width / n
    sigma = gaussian_width / n / (2.0 * math.sqrt(2.0 * math.log(2.0)) if fwhm else 1.0)
    best = np.zeros(sample_count)
    for a in aspects:
        g = np.mod(x - a, 360.0)
        g = np.where(g >= 180.0, g - 360.0, g)
        t = np.abs(g)
        with np.errstate(divide="ignore", invalid="ignore"):
            value = {"cosine_bell": (np.cos(np.pi * g / orb) + 1.0) / 2.0,
                     "top_hat": np.ones_like(t),
                     "triangular": 1.0 - t / orb,
                     "gaussian": np.exp(-0.5 * (t / sigma) ** 2)}[mode]
        value = np.where((t <= orb) & ~np.isnan(value), value, 0.0)
        best = np.maximum(best, value)
    return best


@pytest.mark.parametrize("mode", ORB_MODES)
@pytest.mark.parametrize("n, sample_count, orb_width, include_conjunction, gaussian, fwhm", [
    pytest.param(1, 360, 10.0, True, 6.0, False, id="conjunction only"),
    pytest.param(4, 720, 16.0, True, 8.0, True, id="square, FWHM"),
    pytest.param(5, 1000, 30.0, False, 12.0, False, id="quintile without conjunction"),
    pytest.param(7, 97, 200.0, True, 40.0, True, id="overlapping orbs, odd N"),
])
def test_intensity_spectrum_is_numpys_fft_of_the_orb_function(
        zn, mode, n, sample_count, orb_width, include_conjunction, gaussian, fwhm):
    start, stop = -3, 2 * sample_count + 3
    h0, components = zn.harmogram_intensity_components(
        n, start, stop, sample_count, mode, orb_width, include_conjunction, SCALING,
        gaussian_width_deg=gaussian, gaussian_fwhm_mode=fwhm)
    samples = numpy_intensity(n, sample_count, mode, orb_width, include_conjunction,
                              gaussian, fwhm)
    spectrum = np.fft.fft(samples) / sample_count
    harmonics = list(range(start, stop + 1))
    assert h0 == pytest.approx(samples.mean(), abs=1e-14)
    assert_components(components, harmonics, spectrum[np.mod(harmonics, sample_count)],
                      amp_tol=1e-12)


@pytest.mark.parametrize("mode", ORB_MODES)
def test_harmonic_one_without_conjunction_has_no_aspect(zn, mode):
    h0, components = zn.harmogram_intensity_components(1, 0, 3, 90, mode, 30.0, False, SCALING,
                                                       5.0)
    assert h0 == 0.0
    assert components == [(h, 0.0, 0.0) for h in range(4)]


def test_intensity_edge_cases(zn):
    # A zero-width top hat still counts the samples on the four aspects.
    h0, _ = zn.harmogram_intensity_components(4, 0, 0, 360, "top_hat", 0.0, True, SCALING)
    assert h0 == pytest.approx(4.0 / 360.0)
    # An orb of 180 with the conjunction covers every sample; the maximum of
    # overlapping orbs, not their sum, counts.
    h0, ((_, amp0, phase0),) = zn.harmogram_intensity_components(3, 0, 0, 360, "top_hat", 180.0,
                                                                 True, SCALING)
    assert h0 == 1.0 and amp0 == pytest.approx(1.0) and phase0 == 0.0
    # The default Gaussian width 0: 0 off the aspects, and the samples on an
    # aspect (0 / 0) are ignored.
    h0, components = zn.harmogram_intensity_components(6, 1, 4, 360, "gaussian", 30.0, True,
                                                       SCALING)
    assert h0 == 0.0 and all(c[1:] == (0.0, 0.0) for c in components)
    # One harmonic when start equals stop, none when stop is below start.
    assert len(zn.harmogram_intensity_components(3, 5, 5, 64, "triangular", 9.0, True,
                                                 SCALING)[1]) == 1
    assert zn.harmogram_intensity_components(3, 5, 4, 64, "triangular", 9.0, True,
                                             SCALING)[1] == []
    # h = 0 is the mean intensity, phase 0.
    h0, ((_, amp, phase),) = zn.harmogram_intensity_components(3, 0, 0, 64, "cosine_bell", 30.0,
                                                               True, SCALING)
    assert amp == pytest.approx(h0, rel=1e-14) and phase == 0.0


@pytest.mark.parametrize("args, message", [
    # The checks run in this order, before any sampling.
    pytest.param((0, 0, 3, 0, "bad", 10.0, True, "bad"), "^harmonic_number must be positive$",
                 id="harmonic number first"),
    pytest.param((-2, 0, 3, 36, "top_hat", 10.0, True, SCALING),
                 "^harmonic_number must be positive$", id="negative harmonic number"),
    pytest.param((3, 0, 3, 0, "bad", 10.0, True, "proportional"),
                 "^unsupported orb_scaling_mode: proportional$", id="scaling before orb mode"),
    pytest.param((3, 0, 3, 0, "Gaussian", 10.0, True, SCALING), "^unknown orb_mode: Gaussian$",
                 id="orb mode is case sensitive"),
    pytest.param((3, 0, 3, 0, "top_hat ", 10.0, True, SCALING), "^unknown orb_mode: top_hat $",
                 id="orb mode is length sensitive"),
    # No samples would give NaN as a result: refused.
    pytest.param((3, 0, 3, 0, "top_hat", 10.0, True, SCALING), "^sample_count must be positive$",
                 id="no samples"),
    pytest.param((3, 0, 3, -5, "top_hat", 10.0, True, SCALING),
                 "^sample_count must be positive$", id="negative sample count"),
])
def test_intensity_argument_errors(zn, args, message):
    with pytest.raises(ValueError, match=message):
        zn.harmogram_intensity_components(*args)


def test_intensity_argument_types_and_keywords(zn):
    with pytest.raises(TypeError):
        zn.harmogram_intensity_components(3.0, 0, 3, 36, "top_hat", 10.0, True, SCALING)
    by_keyword = zn.harmogram_intensity_components(
        harmonic_number=3, harmonic_start=0, harmonic_stop=3, sample_count=36,
        orb_mode="gaussian", orb_width_deg=10.0, include_conjunction=True,
        orb_scaling_mode=SCALING, gaussian_width_deg=4.0, gaussian_fwhm_mode=True)
    assert by_keyword == zn.harmogram_intensity_components(3, 0, 3, 36, "gaussian", 10.0, True,
                                                           SCALING, 4.0, True)


# ---------------------------------------------------------------------------
# The trace batch.

# (same_source_target, ordered, include_self)
PAIRINGS = [(False, False, False), (True, True, False), (True, True, True),
            (True, False, False), (True, False, True)]


def numpy_trace(sources, targets, same, ordered, include_self, raw_sum, h0, harmonics, intensity):
    """A loop over the samples: the pair differences, their spectrum and the
    projection on the intensity coefficients, in numpy."""
    h = np.asarray(harmonics, dtype=float)
    a = np.array([amp * np.exp(1j * np.radians(ph)) for _, amp, ph in intensity[:len(h)]])
    totals, spectra = [], []
    for s, src in enumerate(sources):
        src = np.asarray(src, dtype=float)
        if not same:
            d = np.subtract.outer(src, np.asarray(targets[s], dtype=float)).ravel()
        else:
            i, j = np.meshgrid(np.arange(len(src)), np.arange(len(src)), indexing="ij")
            keep = (i != j) if ordered else (i < j)
            keep |= (i == j) & include_self
            d = (src[i] - src[j])[keep]
        d = np.mod(d, 360.0)
        norm = 1.0 if raw_sum or len(d) == 0 else 1.0 / len(d)
        z = norm * np.exp(1j * np.outer(h, np.radians(d))).sum(axis=1)
        totals.append(h0 + np.sum(2.0 * (a * z).real))
        spectra.append(z)
    return np.array(totals), spectra


def random_batch(seed, samples=40, longest=6):
    rng = np.random.default_rng(seed)
    sources = [list(rng.uniform(-400.0, 400.0, rng.integers(0, longest + 1)))
               for _ in range(samples)]
    targets = [list(rng.uniform(0.0, 360.0, rng.integers(0, longest)))
               for _ in range(samples + 2)]
    harmonics = [1, 2, 3, 0, 4, 7, -2, 12]
    intensity = [(99, float(rng.uniform(0.0, 0.3)), float(rng.uniform(0.0, 360.0)))
                 for _ in range(len(harmonics) + 1)]
    return sources, targets, harmonics, intensity


@pytest.mark.parametrize("raw_sum", [False, True])
@pytest.mark.parametrize("same, ordered, include_self", PAIRINGS)
def test_trace_batch_is_the_numpy_loop(zn, same, ordered, include_self, raw_sum):
    sources, targets, harmonics, intensity = random_batch(7)
    totals, spectra = zn.harmogram_trace_batch(sources, targets, same, ordered, include_self,
                                               raw_sum, 0.25, harmonics, intensity)
    ref_totals, ref_spectra = numpy_trace(sources, targets, same, ordered, include_self, raw_sum,
                                          0.25, harmonics, intensity)
    assert len(totals) == len(spectra) == len(sources)
    np.testing.assert_allclose(totals, ref_totals, rtol=1e-12, atol=1e-12)
    for found, z in zip(spectra, ref_spectra):
        assert_components(found, harmonics, z, amp_tol=1e-12 * max(1.0, np.abs(z).max()))


def test_trace_of_grid_differences_reconstructs_the_intensity(zn):
    # With h0 and the components of an odd number N of samples for h = 1 ..
    # (N - 1) / 2, each total is the orb function's Fourier series, which
    # passes through the samples: one pair whose difference lies on the grid
    # gives the intensity there.
    n_samples = 45
    h0, components = zn.harmogram_intensity_components(4, 1, 22, n_samples, "cosine_bell", 40.0,
                                                       True, SCALING)
    harmonics = [c[0] for c in components]
    samples = numpy_intensity(4, n_samples, "cosine_bell", 40.0, True)
    step = 360.0 / n_samples
    sources = [[30.0 + j * step] for j in range(n_samples)]
    targets = [[30.0]] * n_samples
    totals, _ = zn.harmogram_trace_batch(sources, targets, False, False, False, False, h0,
                                         harmonics, components)
    np.testing.assert_allclose(totals, samples, atol=1e-12)


def test_trace_edge_cases(zn):
    comps = [(1, 0.5, 30.0), (2, 0.25, 100.0)]
    assert zn.harmogram_trace_batch([], [], True, True, False, False, 1.0, [1], comps) == ([], [])
    # No harmonics: every total is h0_contribution.
    assert zn.harmogram_trace_batch([[1.0, 2.0]], [[3.0]], False, False, False, False, 0.75,
                                    [], []) == ([0.75], [[]])
    # Samples without pairs: no sources, no targets, one source unpaired.
    totals, spectra = zn.harmogram_trace_batch([[], [5.0], [5.0]], [[1.0], [], [9.0]], False,
                                               False, False, False, 0.5, [1, 2], comps)
    assert totals[:2] == [0.5, 0.5] and spectra[:2] == [[(1, 0.0, 0.0), (2, 0.0, 0.0)]] * 2
    assert zn.harmogram_trace_batch([[5.0]], [], True, True, False, False, 0.5, [1, 2],
                                    comps) == ([0.5], [[(1, 0.0, 0.0), (2, 0.0, 0.0)]])
    # n equal longitudes, ordered with self pairs, raw sums: |Z| = n x n.
    _, ((c,),) = zn.harmogram_trace_batch([[42.0] * 4], [], True, True, True, True, 0.0, [3],
                                          comps)
    assert c[1] == pytest.approx(16.0)
    # Harmonic 0: Z_0 is 1 once normalised, phase 0.
    _, ((c,),) = zn.harmogram_trace_batch([[1.0, 50.0, 300.0]], [], True, False, False, False,
                                          0.0, [0], comps)
    assert c == (0, pytest.approx(1.0), 0.0)


def test_intensity_entries_pair_with_harmonics_by_position(zn):
    sources, targets, harmonics, intensity = random_batch(3, samples=6)
    renumbered = [(-h, amp, ph) for h, amp, ph in intensity]
    base = zn.harmogram_trace_batch(sources, targets, False, False, False, False, 0.0,
                                    harmonics, intensity)
    assert zn.harmogram_trace_batch(sources, targets, False, False, False, False, 0.0, harmonics,
                                    renumbered) == base
    reordered = intensity[1::-1] + intensity[2:]
    assert zn.harmogram_trace_batch(sources, targets, False, False, False, False, 0.0, harmonics,
                                    reordered)[0] != base[0]


def test_short_inputs_are_refused_before_the_region(zn):
    comps = [(1, 0.5, 30.0)]
    with pytest.raises(ValueError, match="samples_target_lons must hold at least as many"):
        zn.harmogram_trace_batch([[1.0], [2.0]], [[3.0]], False, False, False, False, 0.0, [1],
                                 comps)
    with pytest.raises(ValueError, match="intensity_components must hold at least as many"):
        zn.harmogram_trace_batch([[1.0]], [[3.0]], False, False, False, False, 0.0, [1, 2],
                                 comps)
    # Targets are not read when the sources pair among themselves.
    assert len(zn.harmogram_trace_batch([[1.0, 2.0]], [], True, True, False, False, 0.0, [1],
                                        comps)[0]) == 1
    with pytest.raises(TypeError):
        zn.harmogram_trace_batch([[1.0]], [[3.0]], False, False, False, False, 0.0, [1],
                                 [(1, 0.5)])


def reduced_deg(d):
    """The batch's reduction of a difference to [0, 360), in Python floats."""
    x = d - 360.0 * math.floor(d / 360.0)
    return 0.0 if x >= 360.0 or x < 0.0 else x


def pair_differences(source, target, same, ordered, include_self):
    """A sample's differences in the batch's order, first index outer."""
    if not same:
        return [reduced_deg(x - y) for x in source for y in target]
    n = len(source)
    if ordered:
        return [reduced_deg(source[i] - source[j]) for i in range(n) for j in range(n)
                if i != j or include_self]
    return [reduced_deg(source[j] - source[l]) for j in range(n)
            for l in range(j if include_self else j + 1, n)]


@pytest.mark.parametrize("same, ordered, include_self", PAIRINGS)
def test_raw_spectra_are_the_components_of_the_pair_differences_bit_for_bit(
        zn, same, ordered, include_self):
    # harmogram_compute_components with raw_sum sums cos and sin over the
    # list it is given, in order; the batch must give the same bits over its
    # differences, which it sums in blocks and never lists. 90 longitudes
    # paired in both orders make 8010 differences: several blocks and a
    # partial one.
    rng = np.random.default_rng(17)
    sources = [list(rng.uniform(-400.0, 400.0, n)) for n in (90, 1, 0, 33)]
    targets = [list(rng.uniform(0.0, 360.0, n)) for n in (89, 3, 5, 0)]
    harmonics = [1, 2, 3, 0, 7, -5, 12, 360]
    intensity = [(h, 0.1, 10.0 * k) for k, h in enumerate(harmonics)]
    _, spectra = zn.harmogram_trace_batch(sources, targets, same, ordered, include_self, True,
                                          0.0, harmonics, intensity)
    for source, target, spectrum in zip(sources, targets, spectra):
        d = pair_differences(source, target, same, ordered, include_self)
        expected = (zn.harmogram_compute_components(d, harmonics, True) if d else
                    [(h, 0.0, 0.0) for h in harmonics])
        assert [(h, a.hex(), p.hex()) for h, a, p in spectrum] == \
            [(h, a.hex(), p.hex()) for h, a, p in expected]


PEAK_PROBE = textwrap.dedent("""
    import resource, sys
    import numpy as np
    import _zarnu_native as zn
    samples, count = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(3)
    sources = [list(rng.uniform(0.0, 360.0, count)) for _ in range(samples)]
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    totals, _ = zn.harmogram_trace_batch(sources, [], True, True, False, False, 0.0, [1],
                                         [(1, 0.5, 0.0)])
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(len(totals), (after - before) * 1024)
""")


def test_a_batch_of_long_samples_needs_no_memory_for_their_pair_differences(zn):
    # Two samples of 4000 longitudes paired in both orders: 16e6
    # differences each, 128 MB apiece were they listed. The peak resident
    # size of the child grows by far less than one such list.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [os.path.dirname(zn.__file__), os.environ.get("PYTHONPATH", "")]))
    out = subprocess.run([sys.executable, "-c", PEAK_PROBE, "2", "4000"], capture_output=True,
                         text=True, env=env, timeout=HANG_BOUND_S)
    assert out.returncode == 0, out.stderr
    samples, growth = map(int, out.stdout.split())
    assert samples == 2
    assert growth < 32e6, growth


THREAD_PROBE = textwrap.dedent("""
    import json, sys
    import numpy as np
    import _zarnu_native as zn
    sources, targets, harmonics, intensity = json.loads(sys.stdin.read())
    out = []
    for same, ordered, include_self in %r:
        totals, spectra = zn.harmogram_trace_batch(sources, targets, same, ordered,
                                                   include_self, False, 0.1,
                                                   harmonics, intensity)
        out.append([[t.hex() for t in totals],
                    [[(c[0], c[1].hex(), c[2].hex()) for c in s] for s in spectra]])
    json.dump(out, sys.stdout)
""") % (PAIRINGS,)


def test_results_on_one_two_and_all_threads_are_the_numpy_loop_bit_for_bit_alike(zn):
    # 257 samples: no team size divides them evenly. Up to 60 longitudes
    # each: work enough for a team of every core.
    sources, targets, harmonics, intensity = random_batch(11, samples=257, longest=60)
    batch = json.dumps([sources, targets, harmonics, intensity])
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [os.path.dirname(zn.__file__), os.environ.get("PYTHONPATH", "")]))
    results = []
    for threads in sorted({1, 2, os.cpu_count() or 2}):
        env["OMP_NUM_THREADS"] = str(threads)
        out = subprocess.run([sys.executable, "-c", THREAD_PROBE], input=batch,
                             capture_output=True, text=True, env=env,
                             timeout=HANG_BOUND_S)
        assert out.returncode == 0, out.stderr
        results.append(json.loads(out.stdout))
    assert all(r == results[0] for r in results[1:])
    for (same, ordered, include_self), (totals, spectra) in zip(PAIRINGS, results[0]):
        ref_totals, ref_spectra = numpy_trace(sources, targets, same, ordered, include_self,
                                              False, 0.1, harmonics, intensity)
        np.testing.assert_allclose([float.fromhex(t) for t in totals], ref_totals, rtol=1e-12,
                                   atol=1e-12)
        for found, z in zip(spectra, ref_spectra):
            found = [(h, float.fromhex(a), float.fromhex(p)) for h, a, p in found]
            assert_components(found, harmonics, z)


FORK_CHILD = textwrap.dedent(
    """
    import json, os, signal, sys
    import _zarnu_native as zn
    sources, targets, harmonics, intensity = json.loads(sys.stdin.read())
    def trace():
        return zn.harmogram_trace_batch(sources, targets, False, True, False, False, 0.1,
                                        harmonics, intensity)
    before = trace()
    pid = os.fork()
    if pid == 0:
        # The parent's OpenMP team does not survive the fork; should the
        # child wait for it, the alarm ends it (long before the parent's
        # time limit).
        signal.alarm(300)
        os._exit(0 if trace() == before else 3)
    _, status = os.waitpid(pid, 0)
    print(os.waitstatus_to_exitcode(status), trace() == before)
    """
)


def test_a_forked_child_runs_the_trace_batch_after_the_parent_ran_threads(zn):
    # Work enough for the parent to start a team of two. The fork comes
    # between regions, beside the team's idle threads only, so the sanitizer
    # pass runs this too.
    sources, targets, harmonics, intensity = random_batch(5, samples=64, longest=60)
    env = dict(os.environ, OMP_NUM_THREADS="2", PYTHONPATH=os.pathsep.join(
        [os.path.dirname(zn.__file__), os.environ.get("PYTHONPATH", "")]))
    out = subprocess.run([sys.executable, "-c", FORK_CHILD],
                         input=json.dumps([sources, targets, harmonics, intensity]),
                         capture_output=True, text=True, env=env,
                         timeout=HANG_BOUND_S)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["0", "True"]
