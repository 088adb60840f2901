"""The N x N primary-direction arc matrices: every entry the pair routine's
result for that significator (row) and promissor (column), bit for bit, the
diagonal (0, 0), and the error the pair routine raises first in the lowest
failing row; the same numbers and the same error on one thread, two and all
of them."""
import json
import math
import os
import re
import struct
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _zarnu_native as zn
from kit.processes import HANG_BOUND_S
from kit.speculum import Plain, speculum_fields

LAT = 48.0


def chart(count, seed, lat=LAT, max_dec=40.0):
    """Points that rise and set at lat; with |dec| <= 40 at 48 deg no pair fails."""
    rng = np.random.default_rng(seed)
    return [speculum_fields(float(rng.uniform(0, 360)), float(rng.uniform(-max_dec, max_dec)),
                            float(rng.uniform(-180, 180)), lat) for _ in range(count)]


def mixed_points(fields):
    """Alternately records and plain objects."""
    return [zn.NativeSpeculumPoint(**f) if k % 2 == 0 else Plain(**f)
            for k, f in enumerate(fields)]


def as_bits(pair):
    """The doubles' own bytes: a NaN's sign and payload count."""
    return struct.pack("<%dd" % len(pair), *pair)


def pair_routine(kind, setting):
    if kind == "under_pole":
        return lambda s, p: zn.compute_under_pole_pair_arcs(s, p, LAT, setting)
    return lambda s, p: zn.compute_placidian_pair_arcs(s, p, setting)


def matrix_routine(kind, setting):
    if kind == "under_pole":
        return lambda pts: zn.compute_under_pole_arcs_matrix(pts, LAT, setting)
    return lambda pts: zn.compute_placidian_arcs_matrix(pts, setting)


SETTINGS = [("under_pole", m) for m in ("R", "T", "C", "M", "Regio")] + [
    ("placidian", m) for m in ("T", "N", "n", "", "x")]


@pytest.mark.parametrize("kind, setting", SETTINGS)
@pytest.mark.parametrize("count", [2, 4, 5, 13])
def test_every_entry_is_the_pair_routine_bit_for_bit(kind, setting, count):
    points = mixed_points(chart(count, seed=count))
    matrix = matrix_routine(kind, setting)(points)
    pair = pair_routine(kind, setting)
    assert type(matrix) is list and len(matrix) == count
    for i, row in enumerate(matrix):
        assert type(row) is list and len(row) == count
        for j, cell in enumerate(row):
            assert type(cell) is tuple and all(type(v) is float for v in cell)
            expected = (0.0, 0.0) if i == j else pair(points[i], points[j])
            assert as_bits(cell) == as_bits(expected)


def same_bits(a, b):
    """Exactly the same double: every bit, so 0.0 and -0.0 differ, and so do
    NaNs of different sign or payload."""
    return struct.pack("<d", a) == struct.pack("<d", b)


def assert_matrix_is_the_pair_routine(matrix, points, pair, rows=None):
    n = len(points)
    assert type(matrix) is list and len(matrix) == n
    for i in range(n) if rows is None else rows:
        row = matrix[i]
        assert type(row) is list and len(row) == n
        for j, cell in enumerate(row):
            assert type(cell) is tuple and len(cell) == 2
            assert type(cell[0]) is float and type(cell[1]) is float
            expected = (0.0, 0.0) if i == j else pair(points[i], points[j])
            assert same_bits(cell[0], expected[0]) and same_bits(cell[1], expected[1]), \
                (i, j, cell, expected)


def seeded_chart(count, seed, lat):
    """Points all over the sky that no pair fails at lat (|dec| below the
    colatitude, so |tan dec tan pole| < 1 under any pole), with the
    meridians, the horizon, signed zeros and the ends of the ranges among
    them."""
    rng = np.random.default_rng(seed)
    max_dec = min(40.0, 89.0 - abs(lat))
    fields = [speculum_fields(float(rng.uniform(0, 360)), float(rng.uniform(-max_dec, max_dec)),
                              float(rng.uniform(-180, 180)), lat) for _ in range(count)]
    special = [(0.0, 0.0, 0.0), (359.99999999999994, -0.0, -0.0), (180.0, max_dec, 180.0),
               (90.0, -max_dec, -180.0), (1e-300, 1e-9, -1e-9), (45.0, 12.5, 90.0)]
    for k, (ra, dec, ha) in enumerate(special):
        fields[k * 7 % count] = speculum_fields(ra, dec, ha, lat)
    # A point on its horizon: ha at its diurnal semi-arc.
    on_horizon = speculum_fields(200.0, 10.0, 0.0, lat)
    fields[count - 1] = speculum_fields(200.0, 10.0, -on_horizon["dsa"], lat)
    return fields


@pytest.mark.parametrize("method", ["R", "C", "M", "T"])
@pytest.mark.parametrize("seed, lat", [(1, LAT), (2, -35.0), (3, 0.0), (4, 66.5), (5, 1e-10)])
def test_seeded_under_pole_matrices_are_the_pair_routine_bit_for_bit(method, seed, lat):
    points = mixed_points(seeded_chart(120, seed, lat))
    matrix = zn.compute_under_pole_arcs_matrix(points, lat, method)
    assert_matrix_is_the_pair_routine(
        matrix, points, lambda s, p: zn.compute_under_pole_pair_arcs(s, p, lat, method))


@pytest.mark.parametrize("mode", ["T", "N", "n", "", "x"])
@pytest.mark.parametrize("seed", [1, 2])
def test_seeded_placidian_matrices_are_the_pair_routine_bit_for_bit(mode, seed):
    fields = seeded_chart(120, seed, LAT)
    # Values that no reading checks: NaN and infinite fractions, hour angles
    # and semi-arcs, signed zeros, fractions on either side of +-1.
    rng = np.random.default_rng(seed)
    oddities = [dict(f=math.nan), dict(ha=math.inf), dict(dsa=-0.0, nsa=0.0), dict(f=-0.0),
                dict(f=1.0), dict(f=-1.0), dict(f=math.nextafter(1.0, 2.0)), dict(nsa=math.nan),
                dict(f=-math.inf), dict(ha=-0.0, f=0.0), dict(f=3.5), dict(f=-2.75),
                dict(f=-math.nan), dict(nsa=-math.nan), dict(f=math.nan, nsa=-math.nan),
                dict(f=-math.nan, nsa=math.nan), dict(dsa=math.nan, f=1.5),
                dict(dsa=-math.nan, nsa=math.nan), dict(ha=-math.nan), dict(nsa=math.inf),
                dict(dsa=-math.inf, f=2.0)]
    for extra in oddities:
        k = int(rng.integers(len(fields)))
        fields[k] = dict(fields[k], **extra)
    points = mixed_points(fields)
    matrix = zn.compute_placidian_arcs_matrix(points, mode)
    assert_matrix_is_the_pair_routine(
        matrix, points, lambda s, p: zn.compute_placidian_pair_arcs(s, p, mode))


def nan_chart(count, seed, lat=-45.0):
    """Points at lat with NaN fractions and NaN nocturnal semi-arcs of either
    sign spread among them, two of them both, and the first point's f and the
    last point's nsa NaN: wherever a significator's f and a promissor's nsa
    are both NaN, two NaNs meet in the required hour angle."""
    fields = chart(count, seed, lat=lat)
    rng = np.random.default_rng(seed)
    signed = (math.nan, -math.nan)
    for k in rng.choice(count, size=max(2, count // 20), replace=False):
        fields[k] = dict(fields[k], f=signed[int(rng.integers(2))])
    for k in rng.choice(count, size=max(2, count // 20), replace=False):
        fields[k] = dict(fields[k], nsa=signed[int(rng.integers(2))])
    fields[0] = dict(fields[0], f=math.nan)
    fields[-1] = dict(fields[-1], nsa=-math.nan, f=-2.5)
    return fields


def cell_bits(matrix):
    return np.array(matrix, dtype=float).view(np.uint64)


@pytest.mark.parametrize("mode", ["T", "N"])
@pytest.mark.parametrize("count", [2, 127, 700, 2100])
def test_placidian_nan_arcs_carry_the_pair_routines_sign_and_payload(mode, count):
    fields = nan_chart(count, seed=count)
    points = [zn.NativeSpeculumPoint(**f) for f in fields]
    bits = cell_bits(zn.compute_placidian_arcs_matrix(points, mode))
    assert np.isnan(bits.view(float)).any()
    # Every row of a NaN fraction and every column of a NaN semi-arc, the
    # first and last rows of any team's block and some others besides.
    nan_f = [k for k, f in enumerate(fields) if math.isnan(f["f"])]
    nan_nsa = [k for k, f in enumerate(fields) if math.isnan(f["nsa"])]
    rows = sorted(set(nan_f) | {r for r in boundary_rows(count) if 0 <= r < count} |
                  set(range(0, count, 211)))
    cells = {(i, j) for i in rows for j in range(count)} | \
        {(i, j) for j in nan_nsa for i in range(count)}
    for i, j in sorted(cells):
        expected = (0.0, 0.0) if i == j else \
            zn.compute_placidian_pair_arcs(points[i], points[j], mode)
        assert bits[i, j].tobytes() == as_bits(expected), (i, j, expected)


def test_the_converse_arc_is_the_direct_arc_of_the_transposed_pair():
    # What lets the matrix compute one arc per ordered pair.
    points = mixed_points(seeded_chart(40, 9, LAT))
    for method in ("R", "T"):
        matrix = zn.compute_under_pole_arcs_matrix(points, LAT, method)
        for i in range(40):
            for j in range(40):
                assert same_bits(matrix[i][j][1], matrix[j][i][0])
    matrix = zn.compute_placidian_arcs_matrix(points)
    assert all(matrix[i][j][1] == matrix[j][i][0] for i in range(40) for j in range(40))


def test_placidian_complement_keeps_zero_arcs_zero():
    # Point 1 stands where point 0's fraction puts it: the direct arc is 0.
    points = [zn.NativeSpeculumPoint(f=0.5, ha=10.0, dsa=100.0, nsa=80.0),
              zn.NativeSpeculumPoint(f=0.5, ha=50.0, dsa=100.0, nsa=80.0),
              zn.NativeSpeculumPoint(f=-1.2, ha=-130.0, dsa=90.0, nsa=90.0)]
    matrix = zn.compute_placidian_arcs_matrix(points, converse_mode="N")
    assert matrix[0][1] == (0.0, 0.0)
    for i in range(3):
        for j in range(3):
            d, c = matrix[i][j]
            assert c == (360.0 - d) % 360.0 and 0.0 <= d < 360.0


@pytest.mark.parametrize("call", [
    lambda pts: zn.compute_under_pole_arcs_matrix(pts, LAT, "R"),
    lambda pts: zn.compute_placidian_arcs_matrix(pts, "T"),
    lambda pts: zn.compute_placidian_arcs_matrix(pts, "N")])
def test_a_result_leaves_the_collector_no_backlog_of_its_rows(call):
    # The collector may run between rows, on the row just made: what is left
    # for its next pass, at the caller's next allocation, is one row's
    # objects and the outer list, not the whole result.
    import gc

    points = [zn.NativeSpeculumPoint(**f) for f in chart(300, seed=3)]
    was_enabled = gc.isenabled()
    gc.enable()
    try:
        gc.collect()
        matrix = call(points)
        young = gc.get_count()[0]
    finally:
        if not was_enabled:
            gc.disable()
    assert len(matrix) == 300
    assert young <= 2 * 300 + 10, young
    # No cell shares a float with another.
    floats = {id(v) for row in matrix for cell in row for v in cell}
    assert len(floats) == 2 * 300 * 300


def test_keywords_and_the_default_converse_mode():
    points = mixed_points(chart(6, seed=3))
    assert zn.compute_placidian_arcs_matrix(points=points) == zn.compute_placidian_arcs_matrix(
        points, "T")
    assert zn.compute_under_pole_arcs_matrix(method="T", geo_lat=LAT, points=tuple(points)) == \
        zn.compute_under_pole_arcs_matrix(points, LAT, "T")


@pytest.mark.parametrize("method", ["X", "R", "T", "r"])
@pytest.mark.parametrize("lat", [LAT, 90.0, math.nan])
def test_lists_without_a_pair_meet_no_pair_error(method, lat):
    assert zn.compute_under_pole_arcs_matrix([], lat, method) == []
    point = Plain(**chart(1, seed=1)[0])
    assert zn.compute_under_pole_arcs_matrix([point], lat, method) == [[(0.0, 0.0)]]
    assert zn.compute_placidian_arcs_matrix([point], method) == [[(0.0, 0.0)]]
    assert zn.compute_placidian_arcs_matrix([]) == []


class Sequence:
    """A sequence whose length or items can fail."""

    def __init__(self, items, fail_at=None, length_error=None):
        self.items, self.fail_at, self.length_error = items, fail_at, length_error

    def __len__(self):
        if self.length_error:
            raise self.length_error
        return len(self.items)

    def __getitem__(self, k):
        if k == self.fail_at:
            raise KeyError(f"item {k} withheld")
        if k >= len(self.items):
            raise IndexError(k)
        return self.items[k]


GOOD = chart(6, seed=11)
NO_HA = {k: v for k, v in GOOD[5].items() if k != "ha"}


@pytest.mark.parametrize(
    "call, error, text",
    [
        # The empty code comes before the points are read, even bad ones.
        (lambda: zn.compute_under_pole_arcs_matrix([], LAT, ""), ValueError,
         "Primary direction method code cannot be empty"),
        (lambda: zn.compute_under_pole_arcs_matrix([object()], LAT, ""), ValueError,
         "Primary direction method code cannot be empty"),
        (lambda: zn.compute_under_pole_arcs_matrix(mixed_points(GOOD[:2]), LAT, "X"), ValueError,
         "Unknown under-pole method code: X"),
        (lambda: zn.compute_under_pole_arcs_matrix(mixed_points(GOOD), 90.0, "R"), ValueError,
         "Campanus-Regiomontanus geometry requires geographic latitude in (-90, 90)"),
        (lambda: zn.compute_under_pole_arcs_matrix(mixed_points(GOOD), -90.0, "T"), ValueError,
         "Topocentric pole requires geographic latitude in (-90, 90)"),
        # A point that fails to read ends the call before any work, last or not.
        (lambda: zn.compute_under_pole_arcs_matrix(mixed_points(GOOD[:5]) + [Plain(**NO_HA)],
                                                   LAT, "X"), AttributeError, "ha"),
        (lambda: zn.compute_placidian_arcs_matrix(mixed_points(GOOD[:5]) + [Plain(**NO_HA)]),
         AttributeError, "ha"),
        (lambda: zn.compute_placidian_arcs_matrix([Plain(**dict(GOOD[0], f="x"))]), RuntimeError,
         "Unable to cast"),
        # Errors of the sequence itself pass through.
        (lambda: zn.compute_placidian_arcs_matrix(Sequence(mixed_points(GOOD), fail_at=4)),
         KeyError, "item 4 withheld"),
        (lambda: zn.compute_under_pole_arcs_matrix(
            Sequence([], length_error=OverflowError("too long")), LAT, "R"),
         OverflowError, "too long"),
        # Not a sequence: no form of the entry accepts it.
        (lambda: zn.compute_placidian_arcs_matrix(set(mixed_points(GOOD))), TypeError, ""),
        (lambda: zn.compute_under_pole_arcs_matrix(iter(mixed_points(GOOD)), LAT, "R"),
         TypeError, ""),
        (lambda: zn.compute_under_pole_arcs_matrix(5, LAT, "R"), TypeError, ""),
    ],
)
def test_matrix_errors(call, error, text):
    with pytest.raises(error, match=re.escape(text) if text else None):
        call()


def test_a_sequence_protocol_object_is_read_by_index():
    points = mixed_points(GOOD)
    assert zn.compute_placidian_arcs_matrix(Sequence(points)) == \
        zn.compute_placidian_arcs_matrix(points)


# --- errors and threads ------------------------------------------------------------
#
# The same matrices, and the same error when pairs fail in rows that different
# threads own, in child processes with OMP_NUM_THREADS of 1, 2 and every core.
# The team is sized by the work (a few tens of nanoseconds an under-pole
# pair, a few a Placidian one), so the charts hold a thousand points: enough
# for every one of those threads to be given rows of the under-pole
# matrices, and two of them rows of the Placidian ones.

FAILING_POINTS = 1000
FAILING_LAT = 60.0


def quiet_chart(count, seed=7, lat=FAILING_LAT):
    """Declinations within 10 deg and hour angles within 4.5 deg of the
    meridian: every pole is small, and no pair fails at 60 deg even with a
    point at declination 70 near the meridian among them."""
    fields = chart(count, seed=seed, lat=lat, max_dec=10.0)
    for f in fields:
        f.update(speculum_fields(f["ra"], f["dec"], f["ha"] / 40.0, lat))
    return fields


def steep(fields, k):
    """Point k at declination 70 near the meridian (the Regiomontanus pole
    reads neither semi-arcs nor fraction): its own pole is small, but under
    a pole near the latitude its ascension has no solution."""
    fields[k] = dict(fields[k], dec=70.0, ha=2.0, is_eastern=False)


def near_horizon(fields, k):
    """Point k near the eastern horizon: its pole is near the latitude."""
    fields[k] = dict(fields[k], dec=5.0, ha=-93.0, is_eastern=True)


def on_horizon_axis(fields, k, lat=FAILING_LAT):
    """Point k on the horizon's north point: its Regiomontanus circle is
    singular, so every pair with it fails."""
    fields[k] = dict(fields[k], dec=90.0 - lat, ha=180.0, is_eastern=False)


def failing_chart(lat=FAILING_LAT):
    """Regiomontanus at 60 deg: point 0 near the horizon (pole near 60 deg)
    and point 1 at declination 70 near the meridian fail against each other
    (tan 70 tan 60 > 1): rows 0 and 1 with the ascension's domain error.
    Point 30 sits on the horizon's north point, so every other row meets
    the singular circle when it reaches column 30."""
    fields = quiet_chart(FAILING_POINTS, lat=lat)
    near_horizon(fields, 0)
    steep(fields, 1)
    on_horizon_axis(fields, 30, lat)
    return fields, lat


def middle_row_chart(count=FAILING_POINTS, low=None, high=None, steep_low=True):
    """One failing pair between a low and a high middle row, found from
    either side: with steep_low the high row's direct arc fails (the steep
    point under the pole of the point near the horizon), and the low row
    fails only through its converse arc; otherwise the low row's direct arc
    fails. Either way the lowest failing row is the low one, far from row 0
    and from the high row's thread."""
    low = count * 3 // 10 if low is None else low
    high = count * 7 // 10 if high is None else high
    fields = quiet_chart(count)
    if steep_low:
        steep(fields, low)
        near_horizon(fields, high)
    else:
        near_horizon(fields, low)
        steep(fields, high)
    return fields, low


def row_errors(points, lat, method):
    """Each row's first failing pair's error, by the pair routine."""
    errors = {}
    for i, s in enumerate(points):
        for j, p in enumerate(points):
            if i == j:
                continue
            try:
                zn.compute_under_pole_pair_arcs(s, p, lat, method)
            except ValueError as e:
                errors[i] = str(e)
                break
    return errors


def first_error(points, lat, method):
    """The error the pair routine raises first, row by row: what the matrix
    must raise. None when no pair fails."""
    for i, s in enumerate(points):
        for j, p in enumerate(points):
            if i != j:
                try:
                    zn.compute_under_pole_pair_arcs(s, p, lat, method)
                except ValueError as e:
                    return f"ValueError: {e}"
    return None


def test_the_failing_chart_fails_in_many_rows_with_two_different_errors():
    fields, lat = failing_chart()
    errors = row_errors([zn.NativeSpeculumPoint(**f) for f in fields], lat, "R")
    assert errors[0] == errors[1] == "Oblique ascension under pole has no real spherical solution"
    assert set(errors) == set(range(FAILING_POINTS))
    assert {errors[k] for k in range(2, FAILING_POINTS)} == {
        "Campanus-Regiomontanus house circle is singular at the horizon axis"}


@pytest.mark.parametrize("steep_low", [True, False])
def test_the_middle_row_chart_fails_in_two_rows_only(steep_low):
    fields, low = middle_row_chart(60, 17, 41, steep_low)
    points = [zn.NativeSpeculumPoint(**f) for f in fields]
    assert row_errors(points, FAILING_LAT, "R") == {
        low: "Oblique ascension under pole has no real spherical solution",
        41: "Oblique ascension under pole has no real spherical solution"}
    assert zn.compute_under_pole_arcs_matrix(points[:41] + points[42:], FAILING_LAT, "R")


@pytest.mark.parametrize("steep_low", [True, False])
@pytest.mark.parametrize("count, low, high", [(60, 17, 41), (60, 41, 59), (7, 0, 6), (2, 0, 1)])
def test_a_pair_failing_in_middle_rows_raises_the_pair_routines_error(count, low, high,
                                                                      steep_low):
    fields, _ = middle_row_chart(count, low, high, steep_low)
    points = mixed_points(fields)
    expected = first_error(points, FAILING_LAT, "R")
    assert expected == "ValueError: Oblique ascension under pole has no real spherical solution"
    with pytest.raises(ValueError) as raised:
        zn.compute_under_pole_arcs_matrix(points, FAILING_LAT, "R")
    assert f"ValueError: {raised.value}" == expected


@pytest.mark.parametrize(
    "spoil, text",
    [
        # A point whose own pole fails fails every pair: row 0 fails, at the
        # column of that point.
        (lambda f: on_horizon_axis(f, 50),
         "Campanus-Regiomontanus house circle is singular at the horizon axis"),
        # ... unless row 0 fails sooner, at a lower column.
        (lambda f: (on_horizon_axis(f, 50), near_horizon(f, 0), steep(f, 9)),
         "Oblique ascension under pole has no real spherical solution"),
        # A point whose right ascension is not finite fails the ascensions of
        # every row under its pole, and its own.
        (lambda f: f[44].update(ra=math.nan),
         "Oblique ascension under pole requires finite coordinates"),
        (lambda f: f[44].update(dec=math.inf),
         "Oblique ascension under pole requires finite coordinates"),
        (lambda f: f[44].update(ha=-math.inf),
         "Campanus-Regiomontanus geometry requires finite equatorial coordinates"),
        # Failing points beside a failing pair in middle rows.
        (lambda f: (steep(f, 20), near_horizon(f, 40), f[55].update(ra=math.inf)),
         "Oblique ascension under pole requires finite coordinates"),
    ],
)
def test_a_failing_point_raises_the_error_of_row_0(spoil, text):
    fields = quiet_chart(60)
    spoil(fields)
    points = mixed_points(fields)
    assert first_error(points, FAILING_LAT, "R") == f"ValueError: {text}"
    with pytest.raises(ValueError, match=re.escape(text)):
        zn.compute_under_pole_arcs_matrix(points, FAILING_LAT, "R")


@pytest.mark.parametrize(
    "spoil, text",
    [
        (lambda f: f[33].update(dsa=0.0, upper=True),
         "Topocentric pole requires a non-zero semi-arc"),
        (lambda f: f[33].update(nsa=-5.0, upper=False),
         "Topocentric pole requires a non-zero semi-arc"),
        (lambda f: f[33].update(ha=math.nan), "Topocentric pole requires finite equatorial coordinates"),
        # A NaN semi-arc gives a NaN pole, which the ascension refuses.
        (lambda f: f[33].update(dsa=math.nan, upper=True),
         "Oblique ascension under pole requires finite coordinates"),
    ],
)
def test_a_failing_topocentric_point_raises_the_pair_routines_error(spoil, text):
    fields = chart(60, seed=12)
    spoil(fields)
    points = mixed_points(fields)
    assert first_error(points, LAT, "T") == f"ValueError: {text}"
    with pytest.raises(ValueError, match=re.escape(text)):
        zn.compute_under_pole_arcs_matrix(points, LAT, "T")


CHILD = textwrap.dedent(
    """
    import array, hashlib, itertools, json, sys
    sys.path.insert(0, sys.argv[1])
    import _zarnu_native as zn
    data = json.loads(sys.stdin.read())
    out = {}

    def digest(matrix):
        cells = itertools.chain.from_iterable(itertools.chain.from_iterable(matrix))
        return hashlib.sha256(array.array("d", cells).tobytes()).hexdigest()

    points = [zn.NativeSpeculumPoint(**f) for f in data["chart"]]
    for key, call in [
        ("R", lambda: zn.compute_under_pole_arcs_matrix(points, data["lat"], "R")),
        ("T", lambda: zn.compute_under_pole_arcs_matrix(points, data["lat"], "T")),
        ("P", lambda: zn.compute_placidian_arcs_matrix(points)),
        ("PN", lambda: zn.compute_placidian_arcs_matrix(points, "N")),
    ]:
        out[key] = digest(call())
    for key, lat, fields in data["failing"]:
        failing = [zn.NativeSpeculumPoint(**f) for f in fields]
        seen = set()
        for _ in range(10):
            try:
                zn.compute_under_pole_arcs_matrix(failing, lat, "R")
                seen.add("no error")
            except Exception as e:
                seen.add(type(e).__name__ + ": " + str(e))
        out[key] = sorted(seen)
    print(json.dumps(out))
    """
)


def matrix_digest(matrix):
    import array
    import hashlib
    import itertools

    cells = itertools.chain.from_iterable(itertools.chain.from_iterable(matrix))
    return hashlib.sha256(array.array("d", cells).tobytes()).hexdigest()


def boundary_rows(n, most_threads=8):
    """The first and last row of every thread's block, for every team of up
    to most_threads threads."""
    rows = set()
    for threads in range(1, most_threads + 1):
        share, extra = divmod(n, threads)
        for t in range(threads):
            begin = t * (share + 1) if t < extra else extra + t * share
            end = begin + (share + 1 if t < extra else share)
            rows.update((begin, end - 1))
    return sorted(rows)


THREAD_CHART = 1000
THREAD_SETTINGS = [("R", "under_pole", "R"), ("T", "under_pole", "T"),
                   ("P", "placidian", "T"), ("PN", "placidian", "N")]


@pytest.fixture(scope="module")
def thread_runs():
    fields = chart(THREAD_CHART, seed=40)
    failing, failing_lat = failing_chart()
    low_converse, _ = middle_row_chart(steep_low=True)
    low_direct, _ = middle_row_chart(steep_low=False)
    cases = [("errors", failing_lat, failing), ("middle converse", FAILING_LAT, low_converse),
             ("middle direct", FAILING_LAT, low_direct)]
    payload = json.dumps(dict(chart=fields, lat=LAT, failing=cases))
    runs = {}
    for threads in ("1", "2", str(os.cpu_count() or 2)):
        env = dict(os.environ, OMP_NUM_THREADS=threads)
        out = subprocess.run([sys.executable, "-c", CHILD, os.path.dirname(zn.__file__)],
                             input=payload, env=env, capture_output=True, text=True,
                             timeout=HANG_BOUND_S)
        assert out.returncode == 0, out.stderr
        runs[threads] = json.loads(out.stdout)
    return fields, cases, runs


def test_the_matrices_are_the_same_on_any_number_of_threads(thread_runs):
    fields, _, runs = thread_runs
    points = [zn.NativeSpeculumPoint(**f) for f in fields]
    # The rows at the ends of every thread's block, and some others, are
    # the pair routine's; the children's matrices are this one's.
    rows = sorted(set(boundary_rows(len(points))) | set(range(0, len(points), 97)))
    expected = {}
    for key, kind, setting in THREAD_SETTINGS:
        matrix = matrix_routine(kind, setting)(points)
        assert_matrix_is_the_pair_routine(matrix, points, pair_routine(kind, setting), rows)
        expected[key] = matrix_digest(matrix)
    for threads, run in runs.items():
        assert {k: run[k] for k in expected} == expected, threads


def test_the_lowest_failing_row_gives_the_error_on_any_number_of_threads(thread_runs):
    _, cases, runs = thread_runs
    for key, lat, fields in cases:
        points = [zn.NativeSpeculumPoint(**f) for f in fields]
        expected = first_error(points, lat, "R")
        assert expected == "ValueError: Oblique ascension under pole has no real spherical solution"
        for threads, run in runs.items():
            assert run[key] == [expected], (key, threads)


def test_after_a_failed_matrix_the_interpreter_goes_on():
    failing, lat = failing_chart()
    points = [zn.NativeSpeculumPoint(**f) for f in failing]
    for _ in range(3):
        with pytest.raises(ValueError):
            zn.compute_under_pole_arcs_matrix(points, lat, "R")
    good = mixed_points(GOOD)
    assert zn.compute_under_pole_arcs_matrix(good, LAT, "R")[0][1] == \
        zn.compute_under_pole_pair_arcs(good[0], good[1], LAT, "R")


OUT_OF_MEMORY_CHILD = textwrap.dedent(
    """
    import json, sys
    sys.path.insert(0, sys.argv[1])
    try:
        import _testcapi
    except ImportError:
        print(json.dumps(None))
        sys.exit(0)
    import _zarnu_native as zn
    points = [zn.NativeSpeculumPoint(ra=10.0 * k, dec=5.0 - k, ha=-30.0 + 7 * k, dsa=100.0,
                                     nsa=80.0, f=0.1 * k - 1.5) for k in range(12)]
    calls = [lambda: zn.compute_under_pole_arcs_matrix(points, 48.0, "R"),
             lambda: zn.compute_placidian_arcs_matrix(points, "T"),
             lambda: zn.compute_placidian_arcs_matrix(points, "N")]
    out = []
    for call in calls:
        whole = call()
        call()
        for start in range(0, 520, 3):
            # Each failure is met twice and counted the second time: the
            # first can leave or take a block of the interpreter's own (its
            # error state, by the hash seed), which a release path that kept
            # what it had built would not give back either time.
            for counted in (False, True):
                before = sys.getallocatedblocks()
                outcome = None
                # Every allocation from the start-th on fails.
                _testcapi.set_nomemory(start, 0)
                try:
                    result = call()
                except MemoryError:
                    outcome = "MemoryError"
                else:
                    outcome = "complete" if result == whole else "incomplete"
                finally:
                    _testcapi.remove_mem_hooks()
                result = None
                left = sys.getallocatedblocks() - before
            out.append((start, outcome, left))
    print(json.dumps(out))
    """
)


def test_a_result_that_runs_out_of_memory_is_released_whole():
    # Allocation failures at every step of the reading and of the build:
    # MemoryError, and nothing of the rows built so far is left allocated.
    out = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY_CHILD, os.path.dirname(zn.__file__)],
                         capture_output=True, text=True, timeout=HANG_BOUND_S)
    assert out.returncode == 0, out.stderr
    runs = json.loads(out.stdout)
    if runs is None:
        pytest.skip("this interpreter has no _testcapi")
    assert {outcome for _, outcome, _ in runs} == {"MemoryError", "complete"}
    assert sum(outcome == "MemoryError" for _, outcome, _ in runs) > 100
    assert [(start, left) for start, _, left in runs if left > 0] == []


FORK_CHILD = textwrap.dedent(
    """
    import json, os, signal, sys
    sys.path.insert(0, sys.argv[1])
    import _zarnu_native as zn
    points = [zn.NativeSpeculumPoint(**f) for f in json.loads(sys.stdin.read())]
    before = zn.compute_under_pole_arcs_matrix(points, 48.0, "T")
    pid = os.fork()
    if pid == 0:
        # The parent's OpenMP team did not come along. Should the child
        # hang, the alarm ends it rather than leave it behind.
        signal.alarm(50)
        same = zn.compute_under_pole_arcs_matrix(points, 48.0, "T") == before
        same = same and zn.compute_placidian_arcs_matrix(points) == \\
            [[(0.0, 0.0) if i == j else zn.compute_placidian_pair_arcs(s, p)
              for j, p in enumerate(points)] for i, s in enumerate(points)]
        os._exit(0 if same else 3)
    _, status = os.waitpid(pid, 0)
    after = zn.compute_under_pole_arcs_matrix(points, 48.0, "T")
    print(os.waitstatus_to_exitcode(status), after == before)
    """
)


def test_a_forked_child_computes_the_matrices_after_the_parent_ran_threads():
    # The parent forks between regions: its team's threads wait idle and
    # allocate nothing, so the sanitizer pass runs this too.
    env = dict(os.environ, OMP_NUM_THREADS="2")
    out = subprocess.run([sys.executable, "-c", FORK_CHILD, os.path.dirname(zn.__file__)],
                         input=json.dumps(chart(200, seed=20)), env=env, capture_output=True,
                         text=True, timeout=HANG_BOUND_S)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["0", "True"]
