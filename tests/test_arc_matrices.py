"""The N x N primary-direction arc matrices: every entry the pair routine's
result for that significator (row) and promissor (column), the diagonal
(0, 0), the same numbers and the same error on one thread, two and all of
them."""
import json
import math
import os
import re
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
    return tuple(float.hex(v) for v in pair)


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


# --- threads --------------------------------------------------------------------
#
# The same matrices, and the same error when pairs fail in rows that different
# threads own, in child processes with OMP_NUM_THREADS of 1, 2 and every core.
# The team is sized by the work, so the charts are large enough (hundreds of
# points) for every one of those threads to be given rows.

FAILING_POINTS = 200


def failing_chart(lat=60.0):
    """Regiomontanus at 60 deg: point 0 near the horizon (pole near 60 deg)
    and point 1 at declination 70 near the meridian fail against each other
    (tan 70 tan 60 > 1): rows 0 and 1 with the ascension's domain error.
    Point 30 sits on the horizon's north point, so every other row meets
    the singular circle when it reaches column 30."""
    fields = chart(FAILING_POINTS, seed=7, lat=lat, max_dec=10.0)
    for k in range(2, FAILING_POINTS):
        fields[k]["ha"] = fields[k]["ha"] / 40.0  # near the meridian: small poles
    fields[0] = dict(fields[0], dec=5.0, ha=-93.0, is_eastern=True)
    fields[1] = dict(fields[1], dec=70.0, ha=2.0, is_eastern=False)
    fields[30] = dict(fields[30], dec=90.0 - lat, ha=180.0, is_eastern=False)
    return fields, lat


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


def test_the_failing_chart_fails_in_many_rows_with_two_different_errors():
    fields, lat = failing_chart()
    errors = row_errors([zn.NativeSpeculumPoint(**f) for f in fields], lat, "R")
    assert errors[0] == errors[1] == "Oblique ascension under pole has no real spherical solution"
    assert set(errors) == set(range(FAILING_POINTS))
    assert {errors[k] for k in range(2, FAILING_POINTS)} == {
        "Campanus-Regiomontanus house circle is singular at the horizon axis"}


CHILD = textwrap.dedent(
    """
    import hashlib, json, sys
    sys.path.insert(0, sys.argv[1])
    import _zarnu_native as zn
    data = json.loads(sys.stdin.read())
    out = {}
    points = [zn.NativeSpeculumPoint(**f) for f in data["chart"]]
    for key, call in [
        ("R", lambda: zn.compute_under_pole_arcs_matrix(points, data["lat"], "R")),
        ("T", lambda: zn.compute_under_pole_arcs_matrix(points, data["lat"], "T")),
        ("P", lambda: zn.compute_placidian_arcs_matrix(points)),
        ("PN", lambda: zn.compute_placidian_arcs_matrix(points, "N")),
    ]:
        text = repr([[tuple(v.hex() for v in c) for c in row] for row in call()])
        out[key] = hashlib.sha256(text.encode()).hexdigest()
    failing = [zn.NativeSpeculumPoint(**f) for f in data["failing"]]
    seen = set()
    for _ in range(30):
        try:
            zn.compute_under_pole_arcs_matrix(failing, data["failing_lat"], "R")
            seen.add("no error")
        except Exception as e:
            seen.add(type(e).__name__ + ": " + str(e))
    out["errors"] = sorted(seen)
    print(json.dumps(out))
    """
)


def matrix_digest(matrix):
    import hashlib

    text = repr([[tuple(v.hex() for v in c) for c in row] for row in matrix])
    return hashlib.sha256(text.encode()).hexdigest()


@pytest.fixture(scope="module")
def thread_runs():
    fields = chart(400, seed=40)
    failing, failing_lat = failing_chart()
    payload = json.dumps(dict(chart=fields, lat=LAT, failing=failing, failing_lat=failing_lat))
    runs = {}
    for threads in ("1", "2", str(os.cpu_count() or 2)):
        env = dict(os.environ, OMP_NUM_THREADS=threads)
        out = subprocess.run([sys.executable, "-c", CHILD, os.path.dirname(zn.__file__)],
                             input=payload, env=env, capture_output=True, text=True,
                             timeout=HANG_BOUND_S)
        assert out.returncode == 0, out.stderr
        runs[threads] = json.loads(out.stdout)
    return fields, runs


def test_the_matrices_are_the_same_on_any_number_of_threads(thread_runs):
    fields, runs = thread_runs
    points = [zn.NativeSpeculumPoint(**f) for f in fields]
    expected = {}
    for key, kind, setting in [("R", "under_pole", "R"), ("T", "under_pole", "T"),
                               ("P", "placidian", "T"), ("PN", "placidian", "N")]:
        pair = pair_routine(kind, setting)
        expected[key] = matrix_digest(
            [[(0.0, 0.0) if i == j else pair(s, p) for j, p in enumerate(points)]
             for i, s in enumerate(points)])
    for threads, run in runs.items():
        assert {k: run[k] for k in expected} == expected, threads


def test_the_lowest_failing_row_gives_the_error_on_any_number_of_threads(thread_runs):
    _, runs = thread_runs
    for threads, run in runs.items():
        assert run["errors"] == [
            "ValueError: Oblique ascension under pole has no real spherical solution"], threads


def test_after_a_failed_matrix_the_interpreter_goes_on():
    failing, lat = failing_chart()
    points = [zn.NativeSpeculumPoint(**f) for f in failing]
    for _ in range(3):
        with pytest.raises(ValueError):
            zn.compute_under_pole_arcs_matrix(points, lat, "R")
    good = mixed_points(GOOD)
    assert zn.compute_under_pole_arcs_matrix(good, LAT, "R")[0][1] == \
        zn.compute_under_pole_pair_arcs(good[0], good[1], LAT, "R")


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
