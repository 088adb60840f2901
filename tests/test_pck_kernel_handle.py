"""NativePckKernelHandle: opening a binary PCK of type 2, the catalog and
coverage, Euler angles and rotation matrices, the segment cache, close, and
threads on one handle.

References: the Chebyshev coefficients CSPICE wrote with pckw02 (the kit
keeps them), summed by numpy's chebval; CSPICE pxform itself, through a
frame defined in the kernel pool on the kit's frame class; numpy's
R3(a2) R1(a1) R3(a0) of the angles.
"""
import math
import threading

import numpy as np
import pytest
import spiceypy
from numpy.polynomial import chebyshev

import _zarnu_native as zn
from kit import READER_MESSAGES, daf_writer

J2000 = 2451545.0
DAY = 86400.0
MOON_PA = 31008


def reference_angles(written, jd):
    """The written series at jd: record from BTIME and INTLEN, time
    normalised to [-1, 1] about the record's midpoint."""
    seconds = (jd - J2000) * DAY
    n = written.coefficients.shape[0]
    record = min(int((seconds - written.btime) // written.intlen), n - 1)
    mid = written.btime + (record + 0.5) * written.intlen
    t = (seconds - mid) / (written.intlen / 2)
    return np.array([chebyshev.chebval(t, c) for c in written.coefficients[record]])


def r1(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[1, 0, 0], [0, c, s], [0, -s, c]])


def r3(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]])


@pytest.fixture(scope="module")
def kit_frames(cspice_pck2):
    """CSPICE frames on the kit's two frame classes, for pxform."""
    names = {}
    for written in cspice_pck2.segments:
        code = 1400000 + written.body % 100000
        name = f"ZARNU_KIT_{written.body}"
        spiceypy.lmpool([f"FRAME_{name} = {code}", f"FRAME_{code}_NAME = '{name}'",
                         f"FRAME_{code}_CLASS = 2", f"FRAME_{code}_CLASS_ID = {written.body}",
                         f"FRAME_{code}_CENTER = 301"])
        names[written.body] = name
    spiceypy.furnsh(cspice_pck2.path)
    yield names
    spiceypy.unload(cspice_pck2.path)


def sample_jds(written, count, seed):
    rng = np.random.default_rng(seed)
    start, end = written.first / DAY + J2000, written.last / DAY + J2000
    n = written.coefficients.shape[0]
    bounds = [(written.btime + k * written.intlen) / DAY + J2000 for k in range(1, n)]
    return [start, end] + bounds + rng.uniform(start, end, count).tolist()


# --- values -----------------------------------------------------------------

def test_angles_and_matrices_match_what_cspice_wrote(cspice_pck2, kit_frames):
    """Angles: the written series to 1e-14 rad (values of order 1 summed in
    another order). Matrices: numpy's R3 R1 R3 of the returned angles to
    1e-15 (a few ulps of products of cosines), CSPICE pxform to 1e-14 (its
    own angles differ from ours by the few ulps above), orthonormal with
    determinant 1."""
    handle = zn.open_pck_kernel(cspice_pck2.path)
    for written in cspice_pck2.segments:
        for jd in sample_jds(written, 30, written.body):
            angles = handle.euler_angles(jd, written.body)
            assert isinstance(angles, tuple) and len(angles) == 3
            assert np.abs(np.array(angles) - reference_angles(written, jd)).max() < 1e-14
            matrix = handle.rotation_matrix(jd, frame_class_id=written.body)
            assert isinstance(matrix, tuple) and all(isinstance(row, tuple) for row in matrix)
            m = np.array(matrix)
            a0, a1, a2 = angles
            assert np.abs(m - r3(a2) @ r1(a1) @ r3(a0)).max() < 1e-15
            cspice = np.array(spiceypy.pxform("J2000", kit_frames[written.body], (jd - J2000) * DAY))
            assert np.abs(m - cspice).max() < 1e-14
            assert np.abs(m @ m.T - np.eye(3)).max() < 1e-15
            assert abs(np.linalg.det(m) - 1.0) < 1e-15


def pck_file(write_daf, segments, **options):
    """A hand-built PCK: segments are (doubles, integers-without-addresses,
    words) triples."""
    segs = [daf_writer.Segment(f"SEG {i}", d, list(ints) + [0, 0], w)
            for i, (d, ints, w) in enumerate(segments)]
    options.setdefault("locidw", "DAF/PCK")
    options.setdefault("ni", 5)
    built = daf_writer.build_daf(segs, nd=2, **options)
    return write_daf(built.data, "kit.bpc"), built


def constant_words(angles, n=1, intlen=10 * DAY, init=0.0):
    """Type 2 words whose angles are constant (degree 0 only)."""
    c = np.zeros((n, 3, 1))
    c[:, :, 0] = angles
    return daf_writer.type2_words(init, intlen, c)


@pytest.mark.parametrize("angles, expected", [
    ((0.0, 0.0, 0.0), np.eye(3)),
    ((0.7, 0.0, 0.0), r3(0.7)),
    ((0.0, 0.4, 0.0), r1(0.4)),
    ((0.0, 0.0, -1.1), r3(-1.1)),
])
def test_simple_angles_give_simple_rotations(write_daf, angles, expected):
    path, _ = pck_file(write_daf, [([0.0, 10 * DAY], [MOON_PA, 1, 2], constant_words(angles))])
    handle = zn.open_pck_kernel(path)
    assert handle.euler_angles(J2000 + 3.0) == angles
    assert np.abs(np.array(handle.rotation_matrix(J2000 + 3.0)) - expected).max() < 1e-16


def test_later_segments_win_and_coverage_spans_gaps(write_daf):
    """Class 31008 in [0, 10] and [5, 15] days: the overlap is served by the
    later segment. Class 5 in [0, 10] and [20, 30] seconds: coverage is the
    Julian dates of 0 and 30 s, the gap included."""
    a, b, c = (0.1, 0.2, 0.3), (0.4, 0.5, 0.6), (0.7, 0.8, 0.9)
    path, _ = pck_file(write_daf, [
        ([0.0, 10 * DAY], [MOON_PA, 1, 2], constant_words(a)),
        ([5 * DAY, 15 * DAY], [MOON_PA, 1, 2], constant_words(b, init=5 * DAY)),
        ([0.0, 10.0], [5, 1, 2], constant_words(c)),
        ([20.0, 30.0], [5, 1, 2], constant_words(c, init=20.0)),
    ])
    handle = zn.open_pck_kernel(path)
    assert handle.euler_angles(J2000 + 3.0) == a
    assert handle.euler_angles(J2000 + 5.0) == b  # both ends count
    assert handle.euler_angles(J2000 + 7.0) == b
    assert handle.euler_angles(J2000 + 10.0) == b
    assert handle.euler_angles(J2000 + 12.0) == b
    assert handle.euler_angles(J2000, MOON_PA) == a
    assert handle.coverage() == (J2000, J2000 + 15.0)
    assert handle.coverage(frame_class_id=5) == (J2000, 30.0 / DAY + J2000)
    assert handle.euler_angles(25.0 / DAY + J2000, 5) == c
    with pytest.raises(IndexError, match=r"^PCK epoch is outside descriptor coverage$"):
        handle.euler_angles(15.0 / DAY + J2000, 5)  # in the gap
    assert handle.segment_cache_size() == 3


def test_an_epoch_within_a_coverage_is_never_refused_for_rounding(write_daf):
    """Coverage ends of 1000.1 s and 1036800.5 s are no exact Julian dates:
    the date of 1036800.5 s is 1036800.50002 s, so a test in seconds would
    refuse the segment's own end date while the evaluator accepts it. Around
    both ends, every date inside coverage() is served and every other date
    gets the coverage IndexError, never the evaluator's ValueError."""
    start_s, end_s = 1000.1, 1036800.5
    assert ((end_s / DAY + J2000) - J2000) * DAY > end_s
    assert ((start_s / DAY + J2000) - J2000) * DAY < start_s
    c = np.zeros((8, 3, 2))
    c[:, :, 0], c[:, :, 1] = 0.25, 0.125
    words = daf_writer.type2_words(0.0, 2 * DAY, c)
    path, _ = pck_file(write_daf, [([start_s, end_s], [MOON_PA, 1, 2], words)])
    handle = zn.open_pck_kernel(path)
    first, last = handle.coverage()
    for edge in (first, last):
        jd = edge
        for _ in range(4):
            jd = np.nextafter(jd, -np.inf)
        for _ in range(9):
            if first <= jd <= last:
                assert len(handle.euler_angles(float(jd))) == 3
                handle.rotation_matrix(float(jd))
            else:
                with pytest.raises(IndexError, match=r"^PCK epoch is outside descriptor coverage$"):
                    handle.euler_angles(float(jd))
            jd = np.nextafter(jd, np.inf)


# --- catalog and coverage ------------------------------------------------------

def test_catalog_lists_the_segments_as_cspice_reads_them(cspice_pck2):
    from kit import spice_summaries

    handle = zn.open_pck_kernel(cspice_pck2.path)
    catalog = handle.catalog()
    assert list(catalog) == ["locidw", "locfmt", "nd", "ni", "little_endian", "summaries"]
    assert (catalog["locidw"], catalog["locfmt"], catalog["nd"], catalog["ni"],
            catalog["little_endian"]) == ("DAF/PCK", "LTL-IEEE", 2, 5, True)
    expected = [{"name": name.encode(), "descriptor": tuple(doubles) + tuple(ints)}
                for name, doubles, ints in spice_summaries(cspice_pck2.path)]
    assert catalog["summaries"] == expected
    for entry in catalog["summaries"]:
        d = entry["descriptor"]
        assert [type(v) for v in d] == [float, float, int, int, int, int, int]
    for written in cspice_pck2.segments:
        assert handle.coverage(written.body) == (written.first / DAY + J2000,
                                                 written.last / DAY + J2000)
    with pytest.raises(ValueError, match=r"^PCK frame class ID is not present in the kernel$"):
        handle.coverage()  # 31008 is not in the kit
    with pytest.raises(IndexError, match=r"^PCK epoch is outside descriptor coverage$"):
        handle.euler_angles(J2000 + 1.0)


def test_big_endian_kernel_gives_the_same_angles(tmp_path, cspice_pck2):
    big = tmp_path / "big.bpc"
    big.write_bytes(daf_writer.to_big_endian(open(cspice_pck2.path, "rb").read()))
    little, swapped = zn.open_pck_kernel(cspice_pck2.path), zn.open_pck_kernel(str(big))
    assert swapped.catalog()["little_endian"] is False
    assert swapped.catalog()["summaries"] == little.catalog()["summaries"]
    for written in cspice_pck2.segments:
        for jd in sample_jds(written, 5, 1):
            assert swapped.euler_angles(jd, written.body) == little.euler_angles(jd, written.body)


# --- opening ---------------------------------------------------------------------

GOOD = ([0.0, 10 * DAY], [MOON_PA, 1, 2], constant_words((0.1, 0.2, 0.3)))


@pytest.mark.parametrize("segments, options, text", [
    ([GOOD], dict(locidw="DAF/SPK"), "PCK catalog requires a DAF/PCK ND=2 NI=5 kernel"),
    ([], dict(ni=6), "PCK catalog requires a DAF/PCK ND=2 NI=5 kernel"),
    ([GOOD], dict(locidw="NAIF/DAF"), "PCK catalog requires a DAF/PCK ND=2 NI=5 kernel"),
    ([GOOD], dict(locidw=b"DAF/PCK\x00"), "PCK catalog requires a DAF/PCK ND=2 NI=5 kernel"),
    ([], {}, "PCK kernel contains no segments"),
    ([([10.0, 0.0], [MOON_PA, 1, 2], GOOD[2])], {}, "PCK descriptor metadata is invalid"),
    ([([math.nan, 0.0], [MOON_PA, 1, 2], GOOD[2])], {}, "PCK descriptor metadata is invalid"),
    ([([0.0, math.inf], [MOON_PA, 1, 2], GOOD[2])], {}, "PCK descriptor metadata is invalid"),
    ([(GOOD[0], [MOON_PA, 1, 3], GOOD[2])], {}, "only PCK type 2 segments are supported"),
    ([(GOOD[0], [MOON_PA, 17, 2], GOOD[2])], {}, "PCK segment inertial frame must be J2000 (frame 1)"),
    # The first offending segment decides; metadata of every segment first.
    ([(GOOD[0], [MOON_PA, 17, 2], GOOD[2]), (GOOD[0], [MOON_PA, 1, 3], GOOD[2])], {},
     "PCK segment inertial frame must be J2000 (frame 1)"),
    ([(GOOD[0], [MOON_PA, 1, 3], GOOD[2]), ([1.0, 0.0], [MOON_PA, 1, 2], GOOD[2])], {},
     "PCK descriptor metadata is invalid"),
])
def test_kernels_that_are_refused(write_daf, segments, options, text):
    path, _ = pck_file(write_daf, segments, **options)
    with pytest.raises(RuntimeError) as info:
        zn.open_pck_kernel(path)
    assert str(info.value) == text


@pytest.mark.parametrize("ints", [[MOON_PA, 1, 2, 0, 5], [MOON_PA, 1, 2, 9, 8]])
def test_word_ranges_that_are_refused(write_daf, ints):
    seg = daf_writer.Segment("BAD", [0.0, DAY], ints, GOOD[2], addresses=False)
    built = daf_writer.build_daf([seg], nd=2, ni=5, locidw="DAF/PCK")
    with pytest.raises(RuntimeError, match=r"^PCK descriptor metadata is invalid$"):
        zn.open_pck_kernel(write_daf(built.data))


def test_open_failures(tmp_path, write_daf):
    with pytest.raises(RuntimeError, match=r"^unable to open DAF file$"):
        zn.open_pck_kernel(path=str(tmp_path / "missing.bpc"))
    with pytest.raises(RuntimeError, match=r"^failed to read full DAF record$"):
        zn.open_pck_kernel(write_daf(b"DAF/PCK"))


# --- evaluation errors and the cache ------------------------------------------------

def test_evaluation_errors(write_daf):
    huge = np.zeros((1, 3, 2))
    huge[0, :, :] = 1e308  # finite coefficients whose sum overflows at t = 1
    path, _ = pck_file(write_daf, [
        GOOD,
        ([20 * DAY, 30 * DAY], [77, 1, 2], daf_writer.type2_words(20 * DAY, 10 * DAY, huge)),
        ([40 * DAY, 50 * DAY], [78, 1, 2],
         daf_writer.type2_words(40 * DAY, 10 * DAY, np.full((1, 3, 1), math.nan))),
    ])
    handle = zn.open_pck_kernel(path)
    for jd in (math.nan, math.inf, -math.inf):
        with pytest.raises(ValueError, match=r"^PCK evaluation epoch must be finite JD TDB$"):
            handle.euler_angles(jd)
    with pytest.raises(IndexError, match=r"^PCK epoch is outside descriptor coverage$"):
        handle.rotation_matrix(J2000 + 10.5)
    with pytest.raises(IndexError, match=r"^PCK epoch is outside descriptor coverage$"):
        handle.euler_angles(J2000 + 1.0, frame_class_id=12345)
    assert handle.euler_angles(J2000 + 20.0, 77) == (0.0, 0.0, 0.0)  # t = -1: 1e308 - 1e308
    with pytest.raises(RuntimeError, match=r"^PCK type 2 evaluation produced non-finite Euler angles$"):
        handle.euler_angles(J2000 + 30.0, 77)
    with pytest.raises(RuntimeError, match=r"^PCK type 2 evaluation produced non-finite Euler angles$"):
        handle.rotation_matrix(J2000 + 30.0, 77)
    assert handle.segment_cache_size() == 1
    for _ in range(2):
        with pytest.raises(ValueError, match=r"^SpkSegmentEvaluator: coefficients must be finite$"):
            handle.euler_angles(J2000 + 45.0, 78)
    assert handle.segment_cache_size() == 1


def test_a_truncated_payload_fails_and_the_handle_still_reads(write_daf):
    c = np.full((20, 3, 4), 0.5)
    path, built = pck_file(write_daf, [GOOD, ([0.0, 200 * DAY], [5, 1, 2],
                                              daf_writer.type2_words(0.0, 10 * DAY, c))])
    data = open(path, "rb").read()
    handle = zn.open_pck_kernel(write_daf(data[: len(data) - 1024 + 64], "cut.bpc"))
    for _ in range(2):
        with pytest.raises(RuntimeError) as info:
            handle.euler_angles(J2000 + 3.0, 5)
        assert str(info.value) in READER_MESSAGES
        assert handle.euler_angles(J2000 + 3.0) == (0.1, 0.2, 0.3)
        assert handle.segment_cache_size() == 1


def test_the_cache_grows_once_per_distinct_segment(cspice_pck2):
    handle = zn.open_pck_kernel(cspice_pck2.path)
    assert handle.segment_cache_size() == 0
    first, second = cspice_pck2.segments
    for jd in sample_jds(first, 10, 0):
        handle.euler_angles(jd, first.body)
        assert handle.segment_cache_size() == 1
    handle.rotation_matrix(J2000 + 1.0, second.body)
    assert handle.segment_cache_size() == 2
    handle.euler_angles(J2000 + 2.0, first.body)
    assert handle.segment_cache_size() == 2


def test_a_closed_handle(cspice_pck2):
    handle = zn.open_pck_kernel(cspice_pck2.path)
    written = cspice_pck2.segments[0]
    handle.euler_angles(J2000 + 1.0, written.body)
    catalog, coverage = handle.catalog(), handle.coverage(written.body)
    assert handle.close() is None
    assert handle.close() is None
    assert handle.segment_cache_size() == 0
    assert handle.catalog() == catalog
    assert handle.coverage(written.body) == coverage
    for call in (handle.euler_angles, handle.rotation_matrix):
        with pytest.raises(RuntimeError, match=r"^native PCK kernel handle is closed$"):
            call(J2000 + 1.0, written.body)
        with pytest.raises(IndexError, match=r"^PCK epoch is outside descriptor coverage$"):
            call(J2000 - 1.0, written.body)
        with pytest.raises(ValueError, match=r"^PCK evaluation epoch must be finite JD TDB$"):
            call(math.nan, written.body)


def test_registration(cspice_pck2):
    with pytest.raises(TypeError, match="No constructor defined"):
        zn.NativePckKernelHandle()
    handle = zn.open_pck_kernel(cspice_pck2.path)
    written = cspice_pck2.segments[0]
    assert (handle.euler_angles(jd_tdb=J2000 + 1.0, frame_class_id=written.body)
            == handle.euler_angles(J2000 + 1.0, written.body))
    with pytest.raises(TypeError):
        handle.euler_angles(J2000, 1.5)  # a float for the class id
    with pytest.raises(AttributeError):
        handle.anything = 1


def test_threads_evaluate_while_another_closes(cspice_pck2):
    """Eight threads ask for angles and matrices of both segments while the
    main thread closes the handle: each call gives the single-threaded value
    or the closed-handle error."""
    handle = zn.open_pck_kernel(cspice_pck2.path)
    reference = zn.open_pck_kernel(cspice_pck2.path)
    cases = []
    for written in cspice_pck2.segments:
        for jd in sample_jds(written, 10, 3):
            cases.append((jd, written.body, reference.euler_angles(jd, written.body),
                          reference.rotation_matrix(jd, written.body)))
    failures, closed, counts = [], [], [0] * 8
    started = threading.Barrier(9)

    def worker(index):
        rng = np.random.default_rng(index)
        started.wait()
        for _ in range(5000):
            jd, body, angles, matrix = cases[int(rng.integers(len(cases)))]
            try:
                if rng.random() < 0.5:
                    ok = handle.euler_angles(jd, body) == angles
                else:
                    ok = handle.rotation_matrix(jd, body) == matrix
                counts[index] += 1
                if not ok:
                    failures.append((jd, body))
            except RuntimeError as error:
                if str(error) != "native PCK kernel handle is closed":
                    failures.append(str(error))
                closed.append(index)
                return

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    started.wait()
    while sum(counts) < 1000:
        threading.Event().wait(0.001)
    handle.close()
    for t in threads:
        t.join()
    assert failures == []
    assert closed
    assert handle.segment_cache_size() == 0


def test_two_summaries_of_one_array_keep_their_own_coverages(write_daf):
    """A file may describe one array twice: here the same words (one record
    of twenty days) under a summary for days 0-10 and another for 10-20.
    Each summary's dates are served from its own evaluator, whichever was
    loaded first."""
    angles = (0.3, 0.2, 0.1)
    words = constant_words(angles, intlen=20 * DAY)
    first = daf_writer.Segment("SEG A", [0.0, 10 * DAY], [MOON_PA, 1, 2, 0, 0], words)
    _, built = pck_file(write_daf, [([0.0, 10 * DAY], [MOON_PA, 1, 2], words)])
    start_i, end_i = built.summaries[0][2][-2:]
    second = daf_writer.Segment("SEG B", [10 * DAY, 20 * DAY], [MOON_PA, 1, 2, start_i, end_i],
                                [], addresses=False)
    data = daf_writer.build_daf([first, second], nd=2, ni=5, locidw="DAF/PCK").data
    path = write_daf(data, "twice.bpc")
    for order in ((J2000 + 5.0, J2000 + 15.0), (J2000 + 15.0, J2000 + 5.0)):
        handle = zn.open_pck_kernel(path)
        for jd in order:
            assert handle.euler_angles(jd) == angles
        assert handle.segment_cache_size() == 2
