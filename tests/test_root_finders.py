"""Brent's root finder and minimiser, the safeguarded Newton finder, the two
fixed-step scans and the light-time solver, checked against scipy.optimize
(brentq, minimize_scalar(method='bounded')) on the same objectives."""
import math
import signal
import subprocess
import sys
import textwrap
import time

import pytest
from scipy.optimize import brentq, minimize_scalar

import _zarnu_native as zn
from kit.interrupt_cases import ANSWER_BOUND_S
from native_programs import run_native

GOLDEN = 0.3819660112501051
JD_SPACING = math.ulp(2451545.3)  # about 4.7e-10 day


class Counted:
    """An objective that counts its calls."""

    def __init__(self, f):
        self.f = f
        self.calls = 0

    def __call__(self, x):
        self.calls += 1
        return self.f(x)


class Boom(Exception):
    pass


def raising(x):
    raise Boom(f"objective failed at {x}")


def days_from_root(x):
    # A root near JD 2451545.3 that is not a double, so no sample is an exact
    # zero: the situation of every search over ephemeris time.
    return (x - 2451545.0) - 0.3


# (name, f, df, a, b): roots the finders must agree on with brentq.
ROOT_CASES = [
    ("x - 1", lambda x: x - 1.0, lambda x: 1.0, 0.0, 3.0),
    ("cos", math.cos, lambda x: -math.sin(x), 0.0, 3.0),
    ("x^3 - 2x - 5", lambda x: x**3 - 2 * x - 5, lambda x: 3 * x * x - 2, 2.0, 3.0),
    ("exp(x) - 2 reversed bracket", lambda x: math.exp(x) - 2, math.exp, 1.0, 0.0),
    ("tanh(50 (x - 0.3)) steep", lambda x: math.tanh(50 * (x - 0.3)),
     lambda x: 50 / math.cosh(50 * (x - 0.3)) ** 2, -1.0, 2.0),
    ("JD-scale drift", lambda x: 13.2 * days_from_root(x), lambda x: 13.2,
     2451544.6, 2451545.75),
    ("JD-scale lunar sine", lambda x: math.sin(2 * math.pi * days_from_root(x) / 27.3),
     lambda x: 2 * math.pi / 27.3 * math.cos(2 * math.pi * days_from_root(x) / 27.3),
     2451545.287, 2451545.5),
]


def root_tolerance(root):
    # brentq stops at xtol=2e-12 + 4 eps |x|; either finder may sit on either
    # side of the root within its tolerance, or one spacing of doubles apart.
    return 4e-12 + 4 * math.ulp(root)


@pytest.mark.parametrize("name, f, df, a, b", ROOT_CASES, ids=[c[0] for c in ROOT_CASES])
def test_brent_root_agrees_with_brentq(name, f, df, a, b):
    expected = brentq(f, min(a, b), max(a, b), xtol=1e-15, rtol=8.9e-16, maxiter=200)
    counted = Counted(f)
    got = zn.brent_root(counted, a, b)
    assert got == pytest.approx(expected, abs=root_tolerance(expected))
    # The stop test includes the spacing of doubles at the root: a refinement
    # never runs out its pass limit hunting below it (2 end evaluations +
    # 100 passes would be 102).
    assert counted.calls < 60


@pytest.mark.parametrize("name, f, df, a, b", ROOT_CASES, ids=[c[0] for c in ROOT_CASES])
def test_newton_safe_agrees_with_brentq(name, f, df, a, b):
    expected = brentq(f, min(a, b), max(a, b), xtol=1e-15, rtol=8.9e-16, maxiter=200)
    got = zn.newton_safe(f, df, a, b)
    assert got == pytest.approx(expected, abs=root_tolerance(expected))


def test_brent_root_edge_cases():
    # f(a) exactly 0: the end a becomes b and is returned at the first test.
    assert zn.brent_root(lambda x: x, 0.0, 5.0) == 0.0
    # max_iter 1: the end with the smaller |f| when it is already within tol.
    counted = Counted(lambda x: x - 1.0)
    assert zn.brent_root(counted, 0.75, 3.0, tol=0.5, max_iter=1) == 0.75
    assert counted.calls == 2
    # tol 0: only the spacing term can stop it; the root is still exact to
    # within a spacing of doubles and the pass limit is not reached.
    counted = Counted(lambda x: x * x - 2.0)
    got = zn.brent_root(counted, 1.0, 2.0, tol=0.0)
    assert abs(got - math.sqrt(2.0)) <= 2 * math.ulp(math.sqrt(2.0))
    assert counted.calls < 60


@pytest.mark.parametrize(
    "finder, message",
    [
        (lambda f, a, b: zn.brent_root(f, a, b), "brent_root: root not bracketed"),
        (lambda f, a, b: zn.newton_safe(f, lambda x: 1.0, a, b), "newton_safe: root not bracketed"),
    ],
    ids=["brent_root", "newton_safe"],
)
@pytest.mark.parametrize(
    "f, a, b",
    [
        (lambda x: x - 1.0, 2.0, 3.0),  # same sign at both ends
        (lambda x: math.nan if x == 0.0 else x - 1.0, 0.0, 3.0),  # NaN at a
        (lambda x: math.nan if x == 3.0 else x - 1.0, 0.0, 3.0),  # NaN at b
    ],
    ids=["same-sign", "nan-at-a", "nan-at-b"],
)
def test_finders_refuse_an_unbracketed_root(finder, message, f, a, b):
    with pytest.raises(RuntimeError) as info:
        finder(f, a, b)
    assert str(info.value) == message


def test_newton_safe_returns_an_end_or_the_midpoint_within_tol_before_the_bracket_test():
    # Same sign at both ends, but one of the three probes is already a root.
    assert zn.newton_safe(lambda x: x * x, lambda x: 2 * x, 0.0, 1.0) == 0.0
    assert zn.newton_safe(lambda x: (x - 1.0) ** 2, lambda x: 2 * (x - 1), -1.0, 1.0) == 1.0
    assert zn.newton_safe(lambda x: (x - 0.5) ** 2, lambda x: 2 * (x - 0.5), 0.0, 1.0) == 0.5


# With no pass allowed a finder has no root or minimum to return: it refuses
# before it evaluates anything.
@pytest.mark.parametrize("max_iter", [0, -1, -2**31])
@pytest.mark.parametrize(
    "name, call",
    [
        ("brent_root", lambda f, n: zn.brent_root(f, 0.0, 3.0, max_iter=n)),
        ("brent_minimize", lambda f, n: zn.brent_minimize(f, 0.0, 3.0, max_iter=n)),
        ("newton_safe", lambda f, n: zn.newton_safe(f, lambda x: 1.0, 0.0, 3.0, max_iter=n)),
    ],
    ids=["brent_root", "brent_minimize", "newton_safe"],
)
def test_finders_refuse_fewer_than_one_pass(name, call, max_iter):
    counted = Counted(lambda x: x - 1.0)
    with pytest.raises(ValueError) as info:
        call(counted, max_iter)
    assert str(info.value) == f"{name}: max_iter must be at least 1"
    assert counted.calls == 0


# Values below about 1e-162 have a product that underflows to 0; the sign
# tests must still see that they never change sign. The scaled functions
# are positive on the whole bracket.
TINY = 1e-170


@pytest.mark.parametrize(
    "finder, message",
    [
        (lambda f: zn.brent_root(f, 0.0, 1.0, 0.0), "brent_root: root not bracketed"),
        (lambda f: zn.newton_safe(f, lambda x: TINY, 0.0, 1.0, 0.0),
         "newton_safe: root not bracketed"),
    ],
    ids=["brent_root", "newton_safe"],
)
def test_finders_refuse_a_tiny_function_without_a_sign_change(finder, message):
    with pytest.raises(RuntimeError) as info:
        finder(lambda x: TINY * (x + 2.0))
    assert str(info.value) == message


@pytest.mark.parametrize("scale", [TINY, 1e-300, 1e300])
def test_scans_and_finders_keep_the_roots_of_scaled_functions(scale):
    # Scaling f leaves its roots where they are (scipy's brentq on the
    # unscaled function is the reference); no root appears for a positive f.
    # tol 0: an absolute tolerance on |f| would stop at once on tiny values.
    f = lambda x: scale * math.sin(x)  # noqa: E731
    expected = [brentq(math.sin, k * math.pi - 1, k * math.pi + 1, xtol=1e-15) for k in (1, 2, 3)]
    assert zn.find_roots(f, 0.5, 10.0, 0.25, 0.0) == pytest.approx(expected, abs=1e-12)
    assert zn.brent_root(f, 2.0, 4.0, 0.0) == pytest.approx(math.pi, abs=1e-12)
    assert zn.newton_safe(f, lambda x: scale * math.cos(x), 2.0, 4.0, 0.0) == pytest.approx(
        math.pi, abs=1e-12)
    assert zn.find_roots(lambda x: scale * (2.0 + math.sin(x)), 0.0, 10.0, 1.0, 0.0) == []


# (name, f, a, b): minima the minimiser must agree on with scipy's bounded
# Brent search.
MINIMUM_CASES = [
    ("parabola", lambda x: (x - 0.7) ** 2 + 1.0, 0.0, 2.0),
    ("cos near pi", math.cos, 2.0, 4.5),
    ("quartic", lambda x: x**4 - 3 * x**3 + 2, 1.0, 4.0),
    ("JD-scale", lambda x: days_from_root(x) ** 2, 2451544.9, 2451545.8),
]


@pytest.mark.parametrize("name, f, a, b", MINIMUM_CASES, ids=[c[0] for c in MINIMUM_CASES])
def test_brent_minimize_agrees_with_scipy_bounded(name, f, a, b):
    expected = minimize_scalar(f, bounds=(a, b), method="bounded",
                               options={"xatol": 1e-14, "maxiter": 500}).x
    got = zn.brent_minimize(f, a, b)
    # A minimum's abscissa is fixed only to about sqrt(DBL_EPSILON) relative
    # to the curvature scale (f is flat there to second order), for both.
    assert got == pytest.approx(expected, abs=3e-8 * max(1.0, abs(expected)) ** 0.5 + 4 * math.ulp(expected))
    assert a <= got <= b


def test_brent_minimize_with_one_pass_starts_at_the_golden_section_point():
    calls = []
    zn.brent_minimize(lambda x: calls.append(x) or (x - 0.7) ** 2, 0.0, 2.0, max_iter=1)
    assert calls[0] == 0.0 + GOLDEN * (2.0 - 0.0)
    assert len(calls) == 2


@pytest.mark.parametrize("name, f, a, b", MINIMUM_CASES, ids=[c[0] for c in MINIMUM_CASES])
def test_brent_minimize_takes_the_bracket_in_either_order(name, f, a, b):
    # The reversed bracket is the same interval: the same search, the same
    # minimum, bit for bit.
    assert zn.brent_minimize(f, b, a) == zn.brent_minimize(f, a, b)


def test_find_roots_scans_in_order():
    # References: the roots of sin are multiples of pi; brentq refines them.
    got = zn.find_roots(math.sin, 0.5, 10.0, 1.0)
    assert got == pytest.approx([math.pi, 2 * math.pi, 3 * math.pi], abs=1e-12)
    # sin 0 is exactly 0: the root at a is listed first, once.
    got = zn.find_roots(math.sin, 0.0, 10.0, 1.0)
    assert got[0] == 0.0
    assert got[1:] == pytest.approx([math.pi, 2 * math.pi, 3 * math.pi], abs=1e-12)


@pytest.mark.parametrize(
    "f, a, b, dt, expected",
    [
        # A root exactly on an interior grid point is listed once, not once
        # from each neighbouring step.
        (lambda x: x - 2.0, 0.0, 5.0, 1.0, [2.0]),
        (lambda x: (x - 1.0) * (x - 3.0), 0.0, 5.0, 1.0, [1.0, 3.0]),
        (lambda x: math.sin(math.pi * x / 2.0) if x not in (2.0, 4.0) else 0.0, 0.5, 4.5, 0.5,
         [2.0, 4.0]),
        # A root at b is listed once.
        (lambda x: x - 5.0, 0.0, 5.0, 1.0, [5.0]),
    ],
)
def test_find_roots_lists_a_root_on_a_grid_point_once(f, a, b, dt, expected):
    assert zn.find_roots(f, a, b, dt) == expected


def test_find_roots_step_counts():
    # a >= b: one call of f and no root.
    counted = Counted(lambda x: x)
    assert zn.find_roots(counted, 1.0, 1.0, 0.5) == []
    assert counted.calls == 1
    # a + dt > b: one step, straight to b.
    counted = Counted(lambda x: 1.0 + x)
    assert zn.find_roots(counted, 0.0, 0.5, 1.0) == []
    assert counted.calls == 2
    # The smallest step that still advances at Julian dates works.
    counted = Counted(lambda x: 1.0)
    a = 2451545.0
    assert zn.find_roots(counted, a, a + 4 * math.ulp(a), math.ulp(a)) == []
    assert counted.calls == 5


def test_find_roots_at_julian_dates_agrees_with_brentq():
    f = lambda x: math.sin(2 * math.pi * days_from_root(x) / 3.1)  # noqa: E731
    got = zn.find_roots(f, 2451544.0, 2451550.0, 0.5)
    expected = [brentq(f, t, t + 0.5, xtol=1e-15, rtol=8.9e-16)
                for t in [2451544.0 + 0.5 * k for k in range(12)] if f(t) * f(t + 0.5) <= 0]
    assert len(got) == len(expected) == 4
    for g, e in zip(got, expected):
        assert g == pytest.approx(e, abs=2 * JD_SPACING)


def test_find_extrema_refines_minima_and_maxima_in_scan_order():
    # cos has its minimum at pi and its maximum at 2 pi; the abscissa of an
    # extremum is determined to about sqrt(DBL_EPSILON) only.
    got = zn.find_extrema(math.cos, 0.5, 7.0, 0.5)
    assert got == pytest.approx([math.pi, 2 * math.pi], abs=1e-7)
    f = lambda x: math.sin(3 * x) + 0.3 * x  # noqa: E731
    got = zn.find_extrema(f, 0.0, 6.0, 0.25)
    refs = []
    for t0 in [0.25 * k for k in range(23)]:
        f0, f1, f2 = f(t0), f(t0 + 0.25), f(t0 + 0.5)
        if (f0 > f1 < f2) or (f0 < f1 > f2):
            sign = 1.0 if f1 < f0 else -1.0
            refs.append(minimize_scalar(lambda x: sign * f(x), bounds=(t0, t0 + 0.5),
                                        method="bounded", options={"xatol": 1e-14}).x)
    assert len(got) == len(refs) >= 4
    assert got == pytest.approx(refs, abs=1e-7)


def test_find_extrema_with_a_short_span_never_calls_f():
    counted = Counted(math.cos)
    assert zn.find_extrema(counted, 0.0, 0.9, 0.5) == []
    assert counted.calls == 0
    # Equal neighbours give no extremum.
    assert zn.find_extrema(lambda x: 1.0, 0.0, 5.0, 0.5) == []


@pytest.mark.parametrize("scan", [zn.find_roots, zn.find_extrema], ids=["find_roots", "find_extrema"])
@pytest.mark.parametrize(
    "a, b, dt, message",
    [
        (0.0, 10.0, 0.0, "dt must be greater than zero"),
        (0.0, 10.0, -1.0, "dt must be greater than zero"),
        (0.0, 10.0, math.nan, "a, b and dt must be finite"),
        (0.0, 10.0, math.inf, "a, b and dt must be finite"),
        (math.nan, 10.0, 1.0, "a, b and dt must be finite"),
        (0.0, math.inf, 1.0, "a, b and dt must be finite"),
        (-math.inf, 0.0, 1.0, "a, b and dt must be finite"),
        # Below the spacing of doubles at the Julian date, t + dt == t.
        (2451545.0, 2451546.0, 1e-12, "dt is below the spacing of doubles on [a, b]"),
        (-2451546.0, 0.0, 1e-12, "dt is below the spacing of doubles on [a, b]"),
    ],
)
def test_scans_refuse_a_step_that_cannot_finish(scan, a, b, dt, message):
    counted = Counted(math.sin)
    with pytest.raises(ValueError) as info:
        scan(counted, a, b, dt)
    assert str(info.value) == f"{scan.__name__}: {message}"
    assert counted.calls == 0


@pytest.mark.parametrize(
    "call",
    [
        lambda: zn.brent_root(raising, 0.0, 1.0),
        lambda: zn.brent_minimize(raising, 0.0, 1.0),
        lambda: zn.newton_safe(lambda x: x - 0.3, raising, 0.0, 1.0),
        lambda: zn.find_roots(lambda x: x - 2.5 if x < 3 else raising(x), 0.0, 5.0, 1.0),
        lambda: zn.find_extrema(raising, 0.0, 5.0, 1.0),
        lambda: zn.solve_light_time(raising, zn.Vec3(0, 0, 0), 2451545.0),
    ],
    ids=["brent_root", "brent_minimize", "newton_safe", "find_roots", "find_extrema",
         "solve_light_time"],
)
def test_exceptions_of_the_objective_pass_through_unchanged(call):
    with pytest.raises(Boom, match="objective failed at"):
        call()


def test_an_empty_objective_fails_at_its_first_call():
    with pytest.raises(RuntimeError):
        zn.brent_root(None, 0.0, 1.0)


def test_objectives_returning_ints_and_keyword_arguments():
    assert zn.brent_root(f=lambda x: 1 if x > 0.25 else -1, a=0.0, b=1.0, tol=1e-9,
                         max_iter=200) == pytest.approx(0.25, abs=1e-9)
    assert zn.find_roots(f=math.sin, a=3.0, b=3.5, dt=0.25, tol=1e-12) == pytest.approx([math.pi])
    assert zn.find_extrema(f=math.cos, a=3.0, b=3.5, dt=0.2) == pytest.approx([math.pi], abs=1e-7)
    with pytest.raises(TypeError):
        zn.brent_root(lambda x: x, 0.0, 1.0, 1e-12, 10.0)  # max_iter must be an int


AU_LIGHT_TIME = 0.005775518331436996


def test_solve_light_time_matches_the_fixed_point():
    # A target receding along x at 0.01 au/day from 1.5 au: the light time is
    # the root of tau = |p(t - tau)| * (light time of 1 au), found by brentq.
    t_obs = 2451545.0

    def target(t):
        return zn.Vec3(1.5 + 0.01 * (t - 2451540.0), 0.2, -0.1)

    observer = zn.Vec3(0.1, -0.3, 0.05)

    def residual(tau):
        p = target(t_obs - tau)
        d = math.sqrt((p.x - observer.x) ** 2 + (p.y - observer.y) ** 2 + (p.z - observer.z) ** 2)
        return d * AU_LIGHT_TIME - tau

    expected = brentq(residual, 0.0, 0.1, xtol=1e-18, rtol=8.9e-16)
    assert zn.solve_light_time(target, observer, t_obs) == pytest.approx(expected, abs=1e-15)
    got = zn.solve_light_time(target_ephemeris=target, observer_pos=observer, t_obs=t_obs,
                              initial_tau=0.0, tol=1e-12, max_iter=10)
    assert got == pytest.approx(expected, abs=1e-15)


def test_solve_light_time_edge_cases():
    observer = zn.Vec3(0.3, 0.4, 0.5)
    at_observer = Counted(lambda t: zn.Vec3(0.3, 0.4, 0.5))
    assert zn.solve_light_time(at_observer, observer, 2451545.0, 0.25) == 0.0
    assert zn.solve_light_time(at_observer, observer, 2451545.0, 0.25, max_iter=0) == 0.25
    # one pass to 0.0, a second to see it settle; none with max_iter 0
    assert at_observer.calls == 2
    with pytest.raises(RuntimeError):
        zn.solve_light_time(lambda t: (1.0, 2.0, 3.0), observer, 2451545.0)


@pytest.mark.parametrize("scan", ["find_roots", "find_extrema"])
def test_ctrl_c_ends_a_long_scan_over_a_native_objective(scan):
    # The module's own mean_obliquity_p03 is called natively, without the
    # interpreter loop that would otherwise notice the signal: a scan of 4e15
    # steps must still end with KeyboardInterrupt. A separate interpreter
    # takes the signal.
    code = textwrap.dedent(
        f"""
        import signal
        import _zarnu_native as zn
        # Ctrl-C as an interactive interpreter takes it, even when the
        # runner was started with SIGINT ignored.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        try:
            print("scanning", flush=True)
            zn.{scan}(zn.mean_obliquity_p03, 0.0, 1e15, 0.25)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        """
    )
    proc = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline() == "scanning\n"
        time.sleep(0.3)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=ANSWER_BOUND_S)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    assert (out, err, proc.returncode) == ("interrupted\n", "", 0)


# ---------------------------------------------------------------------------
# The scans' shortcuts, checked natively: steps skipped as the jump of a
# wrapped angle leave the kept roots find_roots' bit for bit, from fine steps
# to aliased ones, the decision refines every step that could hold a root,
# the wrapped objectives' companions give their values and true rates, and
# maxima left out by find_extrema_below are exactly those refined above the
# bound.


@pytest.mark.parametrize("check", ["jump_steps", "jump_step_decisions",
                                   "wrapped_objective_rates", "extrema_below", "team_sizes"])
def test_scan_shortcuts_and_team_sizes(check):
    run = run_native("scan_checks", check)
    assert run.returncode == 0, run.stdout + run.stderr
