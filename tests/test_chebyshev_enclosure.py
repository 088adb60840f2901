"""The interval Chebyshev enclosure: every returned interval must contain the
exact value (computed by mpmath at 50 digits) of the series, its derivative
and its second derivative at sample points of the argument set, the centred
form must lie inside the plain one, and every loss of rigour must be an
error."""
import ctypes
import ctypes.util
import platform
import random

import mpmath
import pytest

import _zarnu_native as zn
from kit.shims import build_shared_library

mpmath.mp.dps = 50


def series(coefficients, order):
    """The exact Chebyshev series (or a derivative of it) at a double x."""
    def f(x):
        return mpmath.fsum(mpmath.mpf(c) * mpmath.chebyt(k, x) for k, c in enumerate(coefficients))

    if order == 0:
        return lambda x: f(mpmath.mpf(x))
    return lambda x: mpmath.diff(f, mpmath.mpf(x), order)


def argument(lo, hi):
    """The jet of x itself over [lo, hi]: derivative 1, centre the midpoint,
    radius large enough that centre +- radius covers the set."""
    c = 0.5 * (lo + hi)
    r = max(c - lo, hi - c)
    return [lo, hi, 1.0, 1.0, c, c, r]


def contains(interval_lo, interval_hi, exact):
    return mpmath.mpf(interval_lo) <= exact <= mpmath.mpf(interval_hi)


def samples(lo, hi, n=7):
    return sorted({lo, hi, 0.5 * (lo + hi)} | {lo + (hi - lo) * k / (n - 1) for k in range(n)})


rng = random.Random(20240611)
COEFFICIENT_SETS = {
    "constant": [3.0],
    "x": [0.0, 1.0],
    "degree 5": [0.5, -1.25, 0.75, 0.125, -0.0625, 0.03125],
    "random degree 12": [rng.uniform(-1, 1) / (k + 1) ** 2 for k in range(13)],
    # Shaped like one coordinate of an ephemeris record: km, fast decay.
    "ephemeris-like": [1.2e8, -3.4e7, 2.1e5, -1.7e3, 9.8, -0.031, 2.2e-4, -1.1e-6],
}
ARGUMENT_SETS = {
    "point": (0.3, 0.3),
    "narrow": (0.4 - 1e-6, 0.4 + 1e-6),
    "medium": (-0.35, -0.15),
    "whole": (-1.0, 1.0),
}


@pytest.mark.parametrize("coefficients", COEFFICIENT_SETS.values(), ids=COEFFICIENT_SETS.keys())
@pytest.mark.parametrize("span", ARGUMENT_SETS.values(), ids=ARGUMENT_SETS.keys())
def test_enclosures_contain_the_exact_values(coefficients, span):
    lo, hi = span
    arg = argument(lo, hi)
    f, df, d2f = (series(coefficients, k) for k in range(3))
    results = {}
    for centered in (False, True):
        (value_jet, value_flag), (deriv_jet, deriv_flag) = zn._varnolde_chebyshev_enclosure(
            coefficients, arg, centered)
        assert value_flag is centered and deriv_flag is centered
        assert value_jet[6] == deriv_jet[6] == arg[6]
        for x in samples(lo, hi):
            assert contains(value_jet[0], value_jet[1], f(x))
            assert contains(value_jet[2], value_jet[3], df(x))
            assert contains(deriv_jet[0], deriv_jet[1], df(x))
            assert contains(deriv_jet[2], deriv_jet[3], d2f(x))
        centre = arg[4]
        assert contains(value_jet[4], value_jet[5], f(centre))
        assert contains(deriv_jet[4], deriv_jet[5], df(centre))
        results[centered] = (value_jet, deriv_jet)
    # The centred enclosure lies inside the plain one, interval by interval.
    for plain, centred in zip(results[False], results[True]):
        for k in (0, 2, 4):
            assert plain[k] <= centred[k] <= centred[k + 1] <= plain[k + 1]


def test_the_centred_form_tightens_a_wide_argument():
    coefficients = COEFFICIENT_SETS["random degree 12"]
    arg = argument(*ARGUMENT_SETS["medium"])
    plain = zn._varnolde_chebyshev_enclosure(coefficients, arg, False)[0][0]
    centred = zn._varnolde_chebyshev_enclosure(coefficients, arg, True)[0][0]
    assert centred[1] - centred[0] < 0.9 * (plain[1] - plain[0])


def test_enclosures_are_tight_for_exact_arguments():
    # A constant: a few units in the last place of slack on each side.
    (v, flag), (d, _) = zn._varnolde_chebyshev_enclosure([3.0], [-1, 1, 1, 1, 0, 0, 0], False)
    ulp3 = 4.440892098500626e-16
    assert 3.0 - 8 * ulp3 <= v[0] < 3.0 < v[1] <= 3.0 + 8 * ulp3
    assert v[2] <= 0.0 <= v[3] and d[0] <= 0.0 <= d[1]
    assert flag is False
    # f(x) = x at 0.5: value 0.5, derivative 1, derivative series 1.
    (v, _), (d, _) = zn._varnolde_chebyshev_enclosure([0.0, 1.0], [0.5, 0.5, 1, 1, 0.5, 0.5, 0], False)
    assert v[0] < 0.5 < v[1] and v[1] - v[0] < 1e-14
    assert v[2] < 1.0 < v[3] and d[0] < 1.0 < d[1]


def test_result_layout_and_keyword_names():
    out = zn._varnolde_chebyshev_enclosure(coefficients=(1.0, 2.0), argument=(0.1,) * 2 + (1.0,) * 2
                                           + (0.1,) * 2 + (0.0,), centered=True)
    assert isinstance(out, tuple) and len(out) == 2
    for jet, flag in out:
        assert isinstance(jet, list) and len(jet) == 7 and isinstance(flag, bool)
    assert zn._varnolde_chebyshev_enclosure.__doc__.endswith(
        "Private exact-schedule interval Chebyshev value/derivative recurrence.\n")


GOOD = [-0.5, 0.5, 1.0, 1.0, 0.0, 0.0, 0.5]


@pytest.mark.parametrize(
    "coefficients, arg, centered, message",
    [
        ([], GOOD, True, "nonempty Chebyshev coefficients required"),
        ([], [1, 0, 1, 1, 0, 0, -1], True, "nonempty Chebyshev coefficients required"),
        ([1.0, float("nan"), float("inf")], GOOD, True, "finite Chebyshev coefficients required"),
        ([1.0, -float("inf")], GOOD, False, "finite Chebyshev coefficients required"),
        # The centre is looked at first, then the derivative, the value and the radius.
        ([1.0], [1, 0, 1, 1, 0.1, 0.0, -1], True, "finite ordered interval required"),
        ([1.0], [-1, 1, 2, 1, 0, 0, -1], True, "finite ordered interval required"),
        ([1.0], [1, -1, 1, 1, 0, 0, -1], True, "finite ordered interval required"),
        ([1.0], [-1, float("nan"), 1, 1, 0, 0, 0.5], False, "finite ordered interval required"),
        ([1.0], [-1, 1, 1, float("inf"), 0, 0, 0.5], False, "finite ordered interval required"),
        ([1.0], [-1, 1, 1, 1, 0, 0, -0.5], False, "finite nonnegative radius required"),
        ([1.0], [-1, 1, 1, 1, 0, 0, float("inf")], True, "finite nonnegative radius required"),
        ([1.0], [-1, 1, 1, 1, 0, 0, float("nan")], False, "finite nonnegative radius required"),
        # centre + derivative [-r, r] = [2.9, 3.1] misses the value [-1, 1].
        ([1.0], [-1, 1, 1, 1, 3, 3, 0.1], True, "inconsistent_centered_differential"),
        # Overflow anywhere in the schedule.
        ([1.7976931348623157e308], GOOD, False, "finite ordered interval required"),
        ([1e308, 1e308], [1, 1, 1, 1, 1, 1, 0], False, "finite ordered interval required"),
        ([1.0, 1e200, 1e200], [-1e120, 1e120, 1, 1, 0, 0, 1e120], False,
         "finite ordered interval required"),
    ],
)
def test_every_loss_of_rigour_is_an_error(coefficients, arg, centered, message):
    with pytest.raises(ValueError) as info:
        zn._varnolde_chebyshev_enclosure(coefficients, arg, centered)
    assert str(info.value) == message


def test_no_refinement_without_the_flag_or_a_radius():
    inconsistent = [-1, 1, 1, 1, 3, 3, 0.1]
    zn._varnolde_chebyshev_enclosure([1.0, 2.0], inconsistent, False)
    zn._varnolde_chebyshev_enclosure([1.0, 2.0], [-1, 1, 1, 1, 3, 3, 0.0], True)


@pytest.mark.parametrize("n", [0, 6, 8])
def test_an_argument_of_the_wrong_length_matches_no_overload(n):
    with pytest.raises(TypeError):
        zn._varnolde_chebyshev_enclosure([1.0], [0.0] * n, False)


# --- the floating-point environment -----------------------------------------

FE_UPWARD = 0x800  # x86-64 glibc
FE_TONEAREST = 0


@pytest.fixture
def libm():
    if platform.machine() not in ("x86_64", "AMD64"):
        pytest.skip("rounding-mode constants are those of x86-64")
    return ctypes.CDLL(ctypes.util.find_library("m"))


def test_refuses_to_run_unless_rounding_to_nearest(libm):
    assert libm.fegetround() == FE_TONEAREST
    assert libm.fesetround(FE_UPWARD) == 0
    try:
        with pytest.raises(ValueError) as info:
            # Bad coefficients as well: the environment is checked first.
            zn._varnolde_chebyshev_enclosure([], GOOD, True)
    finally:
        libm.fesetround(FE_TONEAREST)
    assert str(info.value) == "varnolde_arithmetic_model_requires_round_to_nearest"


MXCSR_SHIM = r"""
#include <xmmintrin.h>
unsigned get_csr(void) { return _mm_getcsr(); }
void set_csr(unsigned v) { _mm_setcsr(v); }
"""
FTZ = 0x8000
DAZ = 0x0040


@pytest.fixture(scope="module")
def mxcsr(tmp_path_factory):
    if platform.machine() != "x86_64":
        pytest.skip("MXCSR is an x86-64 register")
    shim = ctypes.CDLL(str(build_shared_library(tmp_path_factory, "mxcsr", MXCSR_SHIM, "-O1")))
    shim.get_csr.restype = ctypes.c_uint
    shim.set_csr.argtypes = [ctypes.c_uint]
    return shim


@pytest.mark.parametrize("bits", [FTZ, DAZ, FTZ | DAZ], ids=["flush-to-zero", "denormals-are-zero", "both"])
def test_refuses_to_run_without_gradual_underflow(mxcsr, bits):
    saved = mxcsr.get_csr()
    mxcsr.set_csr(saved | bits)
    try:
        with pytest.raises(ValueError) as info:
            zn._varnolde_chebyshev_enclosure([], GOOD, True)
    finally:
        mxcsr.set_csr(saved)
    assert str(info.value) == "varnolde_arithmetic_model_requires_gradual_underflow"
    # And the environment is left as it was found.
    assert mxcsr.get_csr() == saved
    zn._varnolde_chebyshev_enclosure([1.0], GOOD, True)
