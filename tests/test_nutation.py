"""IAU 2000A nutation from registered tables: registration, evaluation and
its per-thread memory, checked against ERFA (pyerfa). The tables come from
the coefficients skyfield ships (see nutation_tables.py)."""
import math
import struct
import subprocess
import sys
import textwrap
import threading
import time

import erfa
import numpy as np
import pytest

import _zarnu_native as zn
from kit.processes import HANG_BOUND_S
from native_programs import run_native
from nutation_tables import iau2000a_tables

UAS_TO_RAD = 4.84813681109536e-12
ASEC_TO_RAD = 4.84813681109536e-6
RAD_TO_DEG = 57.29577951308232
NOT_REGISTERED = "Native IERS 2000_R06 nutation tables are not registered"


@pytest.fixture(scope="module")
def tables():
    return iau2000a_tables()


@pytest.fixture(scope="module", autouse=True)
def full_series_afterwards(tables):
    # These tests register tables of their own; the rest of the suite reads
    # the full series from the process-wide registry.
    yield
    zn.set_nutation_2000a_tables(*tables)


@pytest.fixture
def iau2000a(tables):
    zn.set_nutation_2000a_tables(*tables)
    return tables


def century(jd):
    return (jd - 2451545.0) / 36525.0


def test_nothing_is_computed_before_tables_are_registered():
    # The registry is process-wide, so ask a fresh interpreter.
    code = textwrap.dedent(
        """
        import _zarnu_native as zn
        print(zn.nutation_2000r06_series_ready())
        try:
            zn.nutation_2000a(2451545.0)
        except RuntimeError as e:
            print(e)
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.splitlines() == ["False", NOT_REGISTERED]


def test_agrees_with_erfa_nut00a_from_1900_to_2100(iau2000a):
    # ERFA sums the same MHB2000 series but with the linear (MHB2000) forms of
    # l, F, D, Omega and Neptune's longitude in its planetary part; measured
    # differences 0.050 (dpsi) and 0.039 (deps) microarcsecond: the series
    # built from the fundamental arguments' multiples must stay within 0.1.
    assert zn.nutation_2000r06_series_ready() is True
    jd = np.linspace(2415020.5, 2488069.5, 1500)
    dpsi, deps = erfa.nut00a(jd, 0.0)
    ours = np.array([zn.nutation_2000a(float(j)) for j in jd]) / RAD_TO_DEG
    assert np.abs(ours[:, 0] - dpsi).max() < 0.1 * UAS_TO_RAD
    assert np.abs(ours[:, 1] - deps).max() < 0.1 * UAS_TO_RAD


def literal_sum(table, j0_count, t):
    """The series summed row by row over every multiplier, in table order."""
    a = [
        ((((-0.0002447 * t + 0.051635) * t + 31.8792) * t + 1717915923.2178) * t + 485868.249036),
        ((((-0.00001149 * t + 0.000136) * t - 0.5532) * t + 129596581.0481) * t + 1287104.793048),
        ((((0.00000417 * t - 0.001037) * t - 12.7512) * t + 1739527262.8478) * t + 335779.526232),
        ((((-0.00003169 * t + 0.006593) * t - 6.3706) * t + 1602961601.209) * t + 1072260.703692),
        ((((-0.00005939 * t + 0.007702) * t + 7.4722) * t - 6962890.5431) * t + 450160.398036),
    ]
    a = [x * ASEC_TO_RAD for x in a]
    for c0, c1 in [(4.402608842, 2608.7903141574), (3.176146697, 1021.3285546211),
                   (1.753470314, 628.3075849991), (6.203480913, 334.06124267),
                   (0.599546497, 52.9690962641), (0.874016757, 21.329910496),
                   (5.481293872, 7.4781598567), (5.311886287, 3.8133035638)]:
        r = math.fmod(c0 + c1 * t, 6.283185307179586)
        a.append(r + 6.283185307179586 if r < 0.0 else r)
    a.append((0.02438175 + 0.00000538691 * t) * t)
    s = 0.0
    for i, row in enumerate(table):
        phi = 0.0
        for m, arg in zip(row[2:], a):
            phi = phi + float(m) * arg
        term = row[0] * math.sin(phi) + row[1] * math.cos(phi)
        if i >= j0_count:
            term = term * t
        s = s + term
    return s * UAS_TO_RAD


def bits(x):
    return struct.pack("<d", x)


# The evaluation builds each argument's sine and cosine from those of the
# fundamental arguments (tabulated integer multiples, angle addition), while
# the literal sum takes sin and cos of each row's summed phase. Over 1900-2100
# the phases reach some 4000 rad, whose rounding (about 1e-12 rad) alone moves
# a 1e-5 rad term by 1e-17 rad; measured differences stay below 2e-18 rad.
@pytest.mark.parametrize("jd", [2451545.0, 2460310.123456789, 2415020.5, 2488069.5])
def test_sums_agree_with_the_row_by_row_series(iau2000a, jd):
    ls, pl, ls_j0, pl_j0 = iau2000a
    t = century(jd)
    dpsi, deps = zn.nutation_2000a(jd)
    assert abs(dpsi / RAD_TO_DEG - literal_sum(ls, ls_j0, t)) < 5e-17
    assert abs(deps / RAD_TO_DEG - literal_sum(pl, pl_j0, t)) < 5e-17


# Fifty centuries out the phases reach 4e5 rad and the literal sum itself is
# uncertain by about 1e-15 rad; the two stay within 1 microarcsecond (measured
# 4e-17 rad at -40 and +29 centuries).
@pytest.mark.parametrize("jd", [2451545.0 - 182625.0, 2451545.0 + 182625.0, 1000000.5, 3500000.25])
def test_far_epochs_agree_with_the_row_by_row_series(iau2000a, jd):
    ls, pl, ls_j0, pl_j0 = iau2000a
    t = century(jd)
    dpsi, deps = zn.nutation_2000a(jd)
    assert abs(dpsi / RAD_TO_DEG - literal_sum(ls, ls_j0, t)) < UAS_TO_RAD
    assert abs(deps / RAD_TO_DEG - literal_sum(pl, pl_j0, t)) < UAS_TO_RAD


def test_a_multiplier_beyond_the_tabulated_multiples_gives_the_plain_term():
    # Large multipliers take sin and cos of the summed phase; the small ones
    # of the same table still come from the multiples.
    jd = 2470000.5
    t = century(jd)
    big = [0, 0, 0, 0, 0, 0, 0, 1000]
    small = [0, 3, 0, 0, 0, 0, 0, 21]
    zn.set_nutation_2000a_tables([(1.0e6, 2.0e6, *big), (3.0e6, 0.5e6, *small)],
                                 [(0.0, 2.0e6, *small)], 2, 1)
    rows = [(1.0e6, 2.0e6, *big), (3.0e6, 0.5e6, *small)]
    dpsi, _ = zn.nutation_2000a(jd)
    assert abs(dpsi / RAD_TO_DEG - literal_sum(rows, 2, t)) < 1e-17


# Each fundamental argument against ERFA's IERS 2003 function for it, in the
# multiplier order of the rows.
ARGUMENTS = [
    erfa.fal03, erfa.falp03, erfa.faf03, erfa.fad03, erfa.faom03, erfa.fame03, erfa.fave03,
    erfa.fae03, erfa.fama03, erfa.faju03, erfa.fasa03, erfa.faur03, erfa.fane03, erfa.fapa03,
]


@pytest.mark.parametrize("k", range(14))
def test_each_multiplier_selects_its_fundamental_argument(k):
    # ls_terms feeds dpsi (sine coefficient), pl_terms feeds deps (cosine
    # coefficient). ERFA reduces the Delaunay arguments to one turn first,
    # which moves the sine by about 1e-12 of the amplitude at most.
    multipliers = [0] * k + [1]
    zn.set_nutation_2000a_tables([(1.0e6, 0.0, *multipliers)], [(0.0, 2.0e6, *multipliers)], 1, 1)
    for jd in (2451545.0, 2440000.5, 2470000.25):
        arg = ARGUMENTS[k](century(jd))
        dpsi, deps = zn.nutation_2000a(jd)
        assert dpsi / RAD_TO_DEG == pytest.approx(1.0e6 * math.sin(arg) * UAS_TO_RAD, rel=1e-9, abs=1e-20)
        assert deps / RAD_TO_DEG == pytest.approx(2.0e6 * math.cos(arg) * UAS_TO_RAD, rel=1e-9)


def test_single_row_and_the_j1_split():
    # One longitude row (1e6, 0, 1): dpsi = 4.848e-6 sin(l); with j0 count 0
    # the same row is a j = 1 term and is multiplied by T.
    jd = 2470000.5
    l = erfa.fal03(century(jd))
    zn.set_nutation_2000a_tables([(1.0e6, 0.0, 1)], [(0.0, 1.0, 1)], 1, 1)
    j0 = zn.nutation_2000a(jd)[0] / RAD_TO_DEG
    assert j0 == pytest.approx(ASEC_TO_RAD * math.sin(l), rel=1e-9)
    zn.set_nutation_2000a_tables([(1.0e6, 0.0, 1)], [(0.0, 1.0, 1)], 0, 1)
    assert zn.nutation_2000a(jd)[0] / RAD_TO_DEG == j0 * century(jd)


def test_precession_row_at_j2000_gives_its_cosine_coefficient():
    zn.set_nutation_2000a_tables([(5.0, 7.0) + (0,) * 13 + (1,)], [(3.0, 11.0) + (0,) * 13 + (1,)], 1, 1)
    dpsi, deps = zn.nutation_2000a(2451545.0)
    assert dpsi == 7.0 * UAS_TO_RAD * RAD_TO_DEG
    assert deps == 11.0 * UAS_TO_RAD * RAD_TO_DEG


def test_j0_count_equal_to_the_table_size_is_accepted(iau2000a):
    ls, pl, _, _ = iau2000a
    zn.set_nutation_2000a_tables(ls, pl, len(ls), len(pl))
    assert zn.nutation_2000r06_series_ready()


def test_repeated_epoch_and_a_new_registration(iau2000a):
    ls, pl, ls_j0, pl_j0 = iau2000a
    jd = 2455197.5
    first = zn.nutation_2000a(jd)
    assert zn.nutation_2000a(jd) == first
    # Nine distinct epochs push the first out of the thread's memory; it is
    # computed again to the same bits.
    for i in range(9):
        zn.nutation_2000a(jd + 1.0 + i)
    assert zn.nutation_2000a(jd) == first
    doubled = [(2.0 * r[0], 2.0 * r[1], *r[2:]) for r in ls]
    zn.set_nutation_2000a_tables(doubled, pl, ls_j0, pl_j0)
    dpsi, deps = zn.nutation_2000a(jd)
    assert dpsi == 2.0 * first[0] and deps == first[1]


def test_non_finite_epochs_give_nan(iau2000a):
    for jd in (float("nan"), float("inf"), float("-inf")):
        assert all(math.isnan(v) for v in zn.nutation_2000a(jd))


GOOD = [(1.0, 2.0, 1)]
REFUSED_REGISTRATIONS = [
    ("row of two numbers", ([(1.0, 2.0)], GOOD, 1, 1), RuntimeError,
     "Nutation term rows must contain at least 3 entries"),
    ("row of fifteen multipliers", ([(1.0, 2.0) + (1,) * 15], GOOD, 1, 1), RuntimeError,
     "Nutation term rows exceed the supported 14 arguments"),
    ("float multiplier", ([(1.0, 2.0, 1.0)], GOOD, 1, 1), RuntimeError, None),
    ("multiplier beyond 32 bits", ([(1.0, 2.0, 2**31)], GOOD, 1, 1), RuntimeError, None),
    ("coefficient that is no number", ([("a", 2.0, 1)], GOOD, 1, 1), RuntimeError, None),
    # Every row of both tables is read before either table is checked.
    ("bad obliquity row before empty longitude table", ([], [(1.0,)], 0, 0), RuntimeError,
     "Nutation term rows must contain at least 3 entries"),
    ("empty longitude table", ([], GOOD, 0, 1), ValueError, "longitude nutation table is empty"),
    ("empty obliquity table", (GOOD, [], 1, 0), ValueError, "obliquity nutation table is empty"),
    ("longitude j0 count too large", (GOOD, GOOD, 2, 1), ValueError,
     "longitude j=0 count exceeds table size"),
    ("obliquity j0 count too large", (GOOD, GOOD, 1, 2), ValueError,
     "obliquity j=0 count exceeds table size"),
]


@pytest.mark.parametrize("label, args, exc, message", REFUSED_REGISTRATIONS,
                         ids=[r[0] for r in REFUSED_REGISTRATIONS])
def test_refused_registration_leaves_the_series_in_force(iau2000a, label, args, exc, message):
    before = zn.nutation_2000a(2457000.5)
    with pytest.raises(exc) as info:
        zn.set_nutation_2000a_tables(*args)
    if message is not None:
        assert str(info.value) == message
    assert zn.nutation_2000r06_series_ready()
    zn.nutation_2000a(2457001.5)  # a fresh computation, not the thread's memory
    assert zn.nutation_2000a(2457000.5) == before


def test_registration_arguments():
    rows = [[1.0, 2.0, 1]]
    zn.set_nutation_2000a_tables(ls_terms=rows, pl_terms=(tuple(rows[0]),), ls_j0_count=1, pl_j0_count=1)
    with pytest.raises(TypeError):
        zn.set_nutation_2000a_tables(rows, rows, -1, 1)
    with pytest.raises(TypeError):
        zn.nutation_2000r06_series_ready(1)
    assert zn.nutation_2000a(jd_tt=2451545.0) == zn.nutation_2000a(2451545.0)


def test_threads_see_one_whole_table_set_while_another_is_registered(tables):
    # Readers run with the interpreter lock released while the main thread
    # keeps replacing the tables: every answer must be, bit for bit, that of
    # one of the two sets.
    ls, pl, ls_j0, pl_j0 = tables
    half_ls = [(0.5 * r[0], 0.5 * r[1], *r[2:]) for r in ls]
    half_pl = [(0.5 * r[0], 0.5 * r[1], *r[2:]) for r in pl]
    set_a = (ls, pl, ls_j0, pl_j0)
    set_b = (half_ls, half_pl, ls_j0 - 5, pl_j0)
    epochs = [2451545.0 + 97.3 * i for i in range(40)]
    zn.set_nutation_2000a_tables(*set_a)
    expected_a = [zn.nutation_2000a(e) for e in epochs]
    zn.set_nutation_2000a_tables(*set_b)
    expected_b = [zn.nutation_2000a(e) for e in epochs]
    assert all(a != b for a, b in zip(expected_a, expected_b))

    stop = threading.Event()
    bad = []
    seen = [0, 0]

    def reader():
        while not stop.is_set():
            for e, a, b in zip(epochs, expected_a, expected_b):
                got = zn.nutation_2000a(e)
                if got == a:
                    seen[0] += 1
                elif got == b:
                    seen[1] += 1
                else:
                    bad.append((e, got))

    threads = [threading.Thread(target=reader) for _ in range(4)]
    for th in threads:
        th.start()
    try:
        # Keep switching until the readers have met both sets (they may start
        # late), with a bound so that a broken registry cannot hang the run.
        deadline = time.monotonic() + HANG_BOUND_S
        i = 0
        while i < 30 or not (seen[0] and seen[1]):
            zn.set_nutation_2000a_tables(*(set_a if i % 2 == 0 else set_b))
            time.sleep(0.0005)
            i += 1
            if time.monotonic() > deadline:
                break
    finally:
        stop.set()
        for th in threads:
            th.join()
    assert bad == []
    assert seen[0] > 0 and seen[1] > 0


# --- the epoch cache ---------------------------------------------------------

def test_epoch_cache_from_python():
    cache = zn.NutationEpochCache()
    assert cache.size == 0
    with pytest.raises(AttributeError):
        cache.size = 3
    with pytest.raises(AttributeError):
        cache.entries = {}
    with pytest.raises(TypeError):
        zn.NutationEpochCache(1)


def test_native_ring_and_cache_behaviour():
    # The per-thread ring, the cache's first-insert rule, signed zeros,
    # refused non-finite epochs and the forgetting of entries when other
    # tables are registered, checked by a native program against the core.
    out = run_native("foundation_probe", "selftest")
    assert out.returncode == 0, out.stdout + out.stderr
    assert out.stdout.strip() == "ok"
