"""The physical-visibility response weights after a colour warp, and the
direct-extinction kernel, against numpy's interpolation of the same tables
(np.interp for the warp, linear blending of rows, math.fsum for the
integrals)."""
import math

import numpy as np
import pytest

import _zarnu_native as zn

resolve = zn._physical_visibility_resolve_response_weights
Kernel = zn._PhysicalVisibilityDirectExtinctionKernel

BANDS_NM = [360.0, 440.0, 550.0, 640.0, 790.0]
BAND_MAG = [0.8, 0.35, 0.0, -0.2, -0.45]


def reference_weights(bands, mags, bins, ratio, photopic, scotopic):
    m = np.interp(bins, bands, mags)
    warp = 10.0 ** (-0.4 * (m - m.min()))
    p = math.fsum(np.asarray(photopic) * warp)
    s = math.fsum(np.asarray(scotopic) * warp)
    return ratio * s / p, np.asarray(photopic) * warp / p, np.asarray(scotopic) * warp / s


def vision_curves(bins):
    """Smooth stand-ins for the photopic and scotopic sensitivities."""
    bins = np.asarray(bins)
    return (np.exp(-0.5 * ((bins - 555.0) / 45.0) ** 2),
            np.exp(-0.5 * ((bins - 507.0) / 40.0) ** 2))


@pytest.mark.parametrize("bins", [
    list(np.arange(380.0, 780.0, 10.0)),
    list(np.linspace(360.0, 789.9, 401)),
    [360.0, 500.0],                       # a bin at the first band is inside
    [555.0],
])
def test_weights_match_numpy_interpolation(bins):
    photopic, scotopic = vision_curves(bins)
    ratio, pw, sw = resolve(BANDS_NM, BAND_MAG, bins, 2.5, list(photopic), list(scotopic))
    r_ratio, r_pw, r_sw = reference_weights(BANDS_NM, BAND_MAG, bins, 2.5, photopic, scotopic)
    assert isinstance(pw, tuple) and isinstance(sw, tuple)
    assert ratio == pytest.approx(r_ratio, rel=1e-13)
    np.testing.assert_allclose(pw, r_pw, rtol=1e-13, atol=1e-300)
    np.testing.assert_allclose(sw, r_sw, rtol=1e-13, atol=1e-300)
    assert math.fsum(pw) == pytest.approx(1.0, abs=1e-14)


def test_equal_band_magnitudes_leave_the_base_weights_normalised():
    bins = list(np.arange(400.0, 700.0, 25.0))
    photopic, scotopic = vision_curves(bins)
    ratio, pw, sw = resolve(BANDS_NM, [1.7] * 5, bins, 3.0, list(photopic), list(scotopic))
    assert ratio == pytest.approx(3.0 * math.fsum(scotopic) / math.fsum(photopic), rel=1e-14)
    np.testing.assert_allclose(pw, photopic / math.fsum(photopic), rtol=1e-14)
    np.testing.assert_allclose(sw, scotopic / math.fsum(scotopic), rtol=1e-14)


def test_two_and_a_half_magnitudes_are_a_factor_ten():
    # Bins exactly at bands 0 and 1, the second 2.5 magnitudes fainter.
    _, pw, _ = resolve([400.0, 500.0, 600.0], [0.0, 2.5, 2.5], [400.0, 500.0], 1.0,
                       [1.0, 1.0], [1.0, 1.0])
    assert pw[0] / pw[1] == pytest.approx(10.0, rel=1e-14)


def test_extreme_magnitudes_do_not_overflow_and_sums_are_compensated():
    # A warp spanning 600 magnitudes would overflow 10^(0.4 m) unshifted; the
    # least attenuated bin has warp 1. Many tiny terms after a large one are
    # summed as fsum does.
    bins = [400.0] + list(np.linspace(500.0, 599.0, 5000))
    photopic = [1.0] + [1e-12] * 5000
    ratio, pw, sw = resolve([400.0, 600.0], [-300.0, -300.0], bins, 1.0, photopic, photopic)
    total = math.fsum(photopic)
    assert pw[0] == pytest.approx(1.0 / total, rel=1e-15)
    assert ratio == pytest.approx(1.0, rel=1e-15)
    ratio, pw, _ = resolve([400.0, 600.0], [600.0, 0.0], [400.0, 599.0], 1.0, [1.0, 1.0],
                           [1.0, 1.0])
    assert pw[1] == pytest.approx(1.0) and pw[0] < 1e-200


def test_zero_weights_are_accepted():
    ratio, pw, sw = resolve(BANDS_NM, BAND_MAG, [400.0, 500.0, 600.0], 1.0, [0.0, 1.0, 0.0],
                            [1.0, 0.0, 1.0])
    assert pw == (0.0, 1.0, 0.0)
    assert sw[1] == 0.0 and sw[0] + sw[2] == pytest.approx(1.0)


GOOD = dict(bands=[400.0, 600.0], mags=[0.0, 1.0], bins=[450.0, 500.0], ratio=1.0,
            photopic=[1.0, 1.0], scotopic=[1.0, 1.0])

RESOLVER_ERRORS = [
    # changes to GOOD, exception, message
    (dict(bands=[400.0], mags=[0.0]), ValueError,
     "band wavelengths and differential magnitudes must have equal length >= 2"),
    (dict(mags=[0.0, 1.0, 2.0]), ValueError, "band wavelengths and differential magnitudes"),
    (dict(photopic=[1.0]), ValueError,
     "spectral bins and response weights must have equal nonzero length"),
    (dict(scotopic=[1.0, 1.0, 1.0]), ValueError, "spectral bins and response weights must have"),
    (dict(ratio=0.0), ValueError, "base scotopic-to-photopic ratio must be positive and finite"),
    (dict(ratio=math.inf), ValueError, "base scotopic-to-photopic ratio"),
    (dict(bands=[600.0, 400.0]), ValueError,
     "band wavelengths must be finite and strictly increasing; magnitudes must be finite"),
    (dict(bands=[400.0, 400.0]), ValueError, "band wavelengths must be finite and strictly"),
    (dict(mags=[0.0, math.nan]), ValueError, "magnitudes must be finite"),
    (dict(bins=[450.0, math.nan]), ValueError,
     "spectral bins and response weights must be finite; weights must be nonnegative"),
    (dict(photopic=[1.0, -1e-300]), ValueError, "weights must be nonnegative"),
    (dict(scotopic=[math.inf, 1.0]), ValueError, "weights must be nonnegative"),
    (dict(bins=[399.9, 500.0]), IndexError, "spectral wavelength is outside the color-warp domain"),
    (dict(bins=[450.0, 600.0]), IndexError, "spectral wavelength is outside the color-warp domain"),
    (dict(photopic=[0.0, 0.0]), RuntimeError,
     "resolved response integral is nonpositive or nonfinite"),
    (dict(scotopic=[0.0, 0.0]), RuntimeError, "resolved response integral"),
    # Two finite magnitudes whose difference overflows.
    (dict(mags=[-1e308, 1e308]), RuntimeError,
     "color warp produced a nonfinite logarithmic correction"),
    (dict(ratio=1e308, scotopic=[1e300, 1e300], photopic=[1e-300, 1e-300]), RuntimeError,
     "resolved scotopic-to-photopic ratio is nonpositive or nonfinite"),
    (dict(bands=[]), RuntimeError, "Band wavelengths cannot be empty"),
    (dict(mags=()), RuntimeError, "Band differential magnitudes cannot be empty"),
    (dict(bins=[]), RuntimeError, "Spectral bins cannot be empty"),
    (dict(photopic=[]), RuntimeError, "Base photopic weights cannot be empty"),
    (dict(scotopic=[]), RuntimeError, "Base scotopic weights cannot be empty"),
]


@pytest.mark.parametrize("change, exc, message", RESOLVER_ERRORS)
def test_resolver_refusals(change, exc, message):
    a = dict(GOOD, **change)
    with pytest.raises(exc, match=message.replace("(", r"\(").replace(")", r"\)")):
        resolve(a["bands"], a["mags"], a["bins"], a["ratio"], a["photopic"], a["scotopic"])


def test_resolver_surface():
    out = resolve(band_wavelength_nm=GOOD["bands"], band_differential_magnitude=GOOD["mags"],
                  spectral_bin_start_nm=GOOD["bins"], base_scotopic_to_photopic_ratio=1.0,
                  base_photopic=GOOD["photopic"], base_scotopic=GOOD["scotopic"])
    assert isinstance(out, tuple) and len(out) == 3 and isinstance(out[0], float)
    assert resolve.__doc__.rstrip().endswith(
        "Resolve one doctrine-free physical-visibility response-weight kernel.")
    # Any sequence of numbers is read, numpy arrays included.
    assert resolve(np.array(GOOD["bands"]), tuple(GOOD["mags"]), np.array(GOOD["bins"]), 1,
                   GOOD["photopic"], GOOD["scotopic"]) == out
    with pytest.raises(RuntimeError):
        resolve(GOOD["bands"], ["a", "b"], GOOD["bins"], 1.0, GOOD["photopic"],
                GOOD["scotopic"])


# --- the direct-extinction kernel -------------------------------------------


@pytest.fixture(scope="module")
def table():
    rng = np.random.default_rng(11)
    return rng.uniform(0.0, 3.0, size=(7, 13))


@pytest.mark.parametrize("low, high, fraction", [
    (0, 1, 0.25), (2, 5, 0.0), (2, 5, 1.0), (0, 6, 0.5), (3, 4, 0.999), (1, 2, 1e-300),
])
def test_interpolation_matches_numpy_row_blend(table, low, high, fraction):
    kernel = Kernel(list(table.ravel()), 13)
    magnitudes, transmissions = kernel.interpolate(low, high, fraction)
    expected = table[low] + (table[high] - table[low]) * fraction
    np.testing.assert_allclose(magnitudes, expected, rtol=1e-15, atol=1e-15)
    np.testing.assert_allclose(transmissions, 10.0 ** (-0.4 * expected), rtol=1e-14)
    assert isinstance(magnitudes, tuple) and len(transmissions) == 13


@pytest.mark.parametrize("fraction", [0.0, 0.3, 1.0])
def test_equal_rows_return_that_row_exactly(table, fraction):
    kernel = Kernel(list(table.ravel()), 13)
    magnitudes, _ = kernel.interpolate(low=4, high=4, fraction=fraction)
    assert magnitudes == tuple(table[4])


def test_zero_magnitude_transmits_everything_and_one_row_is_a_table():
    kernel = Kernel(extinction_magnitude=[0.0, 2.5], spectral_bin_count=2)
    magnitudes, transmissions = kernel.interpolate(0, 0, 0.5)
    assert magnitudes == (0.0, 2.5)
    assert transmissions[0] == 1.0 and transmissions[1] == pytest.approx(0.1, rel=1e-15)


@pytest.mark.parametrize("low, high, fraction", [
    (0, 7, 0.5), (7, 7, 0.0), (3, 2, 0.5), (0, 1, 1.0000001), (0, 1, -1e-300),
    (0, 1, math.nan), (0, 1, math.inf),
])
def test_invalid_brackets_are_index_errors(table, low, high, fraction):
    kernel = Kernel(list(table.ravel()), 13)
    with pytest.raises(IndexError, match="direct-extinction interpolation bracket is invalid"):
        kernel.interpolate(low, high, fraction)


@pytest.mark.parametrize("storage, bins, message", [
    ([], 1, "direct-extinction storage must contain complete nonempty rows"),
    ([1.0, 2.0, 3.0], 2, "direct-extinction storage must contain complete nonempty rows"),
    ([1.0, 2.0], 0, "direct-extinction storage must contain complete nonempty rows"),
    ([1.0, -0.5], 2, "direct-extinction storage must be finite and nonnegative"),
    ([1.0, math.nan], 1, "direct-extinction storage must be finite and nonnegative"),
    ([math.inf, 1.0], 2, "direct-extinction storage must be finite and nonnegative"),
])
def test_constructor_refusals(storage, bins, message):
    with pytest.raises(ValueError, match=message):
        Kernel(storage, bins)


def test_negative_or_non_integer_arguments_match_no_form(table):
    with pytest.raises(TypeError):
        Kernel([1.0], -1)
    kernel = Kernel(list(table.ravel()), 13)
    with pytest.raises(TypeError):
        kernel.interpolate(-1, 2, 0.5)
    with pytest.raises(TypeError):
        kernel.interpolate(1.0, 2, 0.5)
    assert not hasattr(kernel, "storage") and not hasattr(kernel, "spectral_bin_count")
