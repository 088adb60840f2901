"""NativeSpkKernelHandle: opening, the least-recently-used segment cache and
its capacity from ZARNU_NATIVE_SEGMENT_CACHE_MAX, the position methods and
batches, close, and many threads on one handle.

References: CSPICE spkez (through spiceypy) on DE421 and on the kit's
CSPICE-written type 3 and type 13 kernels, and load_spk_segment_evaluator,
whose own agreement with jplephem and CSPICE is tested in
test_segment_evaluators.py: a segment loaded through a handle must give
exactly its values (the handle keeps coefficients in file order, the loader
highest degree first; both sum the same series the same way).
"""
import contextlib
import math
import os
import shutil
import threading

import numpy as np
import pytest
import spiceypy

import _zarnu_native as zn
from kit import READER_MESSAGES, daf_writer

J2000 = 2451545.0
DAY = 86400.0
CACHE_VARIABLE = "ZARNU_NATIVE_SEGMENT_CACHE_MAX"


@pytest.fixture(autouse=True)
def default_cache_capacity(monkeypatch):
    """Every test opens its handles with the variable unset unless it sets
    it itself."""
    monkeypatch.delenv(CACHE_VARIABLE, raising=False)


def specs_of(path):
    """[(start_i, end_i, data_type, descriptor dict)] of every summary, from
    CSPICE's own walk of the file."""
    from kit import spice_summaries

    out = []
    for _, doubles, ints in spice_summaries(path):
        d = dict(start_s=doubles[0], end_s=doubles[1], target=ints[0], center=ints[1],
                 frame=ints[2], data_type=ints[3])
        out.append((ints[4], ints[5], ints[3], d))
    return out


@contextlib.contextmanager
def furnished(path):
    spiceypy.furnsh(path)
    try:
        yield
    finally:
        spiceypy.unload(path)


def spkez_km_per_day(target, center, jd):
    """CSPICE's state at the kernel epoch of jd, velocities per day."""
    state, _ = spiceypy.spkez(target, (jd - J2000) * DAY, "J2000", "NONE", center)
    return np.asarray(state[:3]), np.asarray(state[3:]) * DAY


def assert_rel(got, ref, rel):
    got, ref = np.asarray(got), np.asarray(ref)
    assert np.abs(got - ref).max() <= rel * max(np.linalg.norm(ref), 1e-300), (got, ref)


def epochs_in(d, rng, count):
    """Julian dates across a descriptor's coverage, both ends included."""
    start, end = d["start_s"] / DAY + J2000, d["end_s"] / DAY + J2000
    return [start, end] + rng.uniform(start, end, count).tolist()


# --- values -----------------------------------------------------------------

def test_every_de421_segment_matches_the_loader_and_cspice(de421_path):
    """Bit for bit the loader's values; CSPICE spkez to 3e-12 relative:
    CSPICE measures time from each record's midpoint, the evaluator from
    INIT, and half an ulp of the up to 5e9 s from INIT moves the Moon by
    1.2e-12 of its distance from the Earth-Moon barycentre (measured worst
    1.3e-12)."""
    handle = zn.open_spk_kernel(de421_path)
    rng = np.random.default_rng(421)
    with furnished(de421_path):
        for start_i, end_i, data_type, d in specs_of(de421_path):
            loaded = zn.load_spk_segment_evaluator(de421_path, start_i, end_i, True, data_type)
            for jd in epochs_in(d, rng, 25):
                pos, vel = handle.segment_position_and_velocity(start_i, end_i, data_type, jd)
                assert (pos, vel) == loaded.position_and_velocity(jd)
                assert handle.segment_position(start_i, end_i, data_type, jd) == pos
                ref_p, ref_v = spkez_km_per_day(d["target"], d["center"], jd)
                if not ref_p.any():
                    # Mercury, Venus, Mars about their barycentres: zero in DE421.
                    assert pos == [0.0, 0.0, 0.0] and vel == [0.0, 0.0, 0.0]
                    continue
                assert_rel(pos, ref_p, 3e-12)
                assert_rel(vel, ref_v, 3e-12)
    assert handle.segment_cache_size() == 15


def test_split_epochs_reach_the_evaluator_in_two_parts(de421_path):
    handle = zn.open_spk_kernel(de421_path)
    start_i, end_i, data_type, _ = specs_of(de421_path)[10]  # Moon about the EMB
    loaded = zn.load_spk_segment_evaluator(de421_path, start_i, end_i, True, data_type)
    for jd, jd2 in [(2451545.0, 0.25), (2460000.0, 0.123456789), (2440000.5, -0.75)]:
        assert handle.segment_position(start_i, end_i, data_type, jd, jd2) == loaded.position(jd, jd2)
        assert (handle.segment_position_and_velocity(start_i, end_i, data_type, jd, jd2)
                == loaded.position_and_velocity(jd, jd2))


def test_type3_kernel_written_by_cspice(cspice_type3):
    """spkez on CSPICE's own type 3 kernel: positions to 1e-12 relative (the
    same series summed in another order), velocity series (km/s) times
    86400."""
    handle = zn.open_spk_kernel(cspice_type3.path)
    rng = np.random.default_rng(3)
    with furnished(cspice_type3.path):
        for start_i, end_i, data_type, d in specs_of(cspice_type3.path):
            assert data_type == 3
            loaded = zn.load_spk_segment_evaluator(cspice_type3.path, start_i, end_i, True, 3)
            for jd in epochs_in(d, rng, 20):
                # A coverage end in seconds is rarely an exact Julian date.
                jd = min(max(jd, d["start_s"] / DAY + J2000), d["end_s"] / DAY + J2000)
                pos, vel = handle.segment_position_and_velocity(start_i, end_i, 3, jd)
                assert (pos, vel) == loaded.position_and_velocity(jd)
                if d["start_s"] <= (jd - J2000) * DAY <= d["end_s"]:
                    ref_p, ref_v = spkez_km_per_day(d["target"], d["center"], jd)
                    assert_rel(pos, ref_p, 1e-12)
                    assert_rel(vel, ref_v, 1e-12)


def test_type13_kernel_written_by_cspice(cspice_type13):
    """Type 13 through the handle gives the loader's values exactly, at the
    written epochs, between them and across the 100-state directory. (The
    kit's states are random, so a comparison with spkez at a Julian date
    would measure only the rounding of the date; the loader's agreement with
    CSPICE on a smooth orbit is tested with the segment evaluators.)"""
    handle = zn.open_spk_kernel(cspice_type13.path)
    for (start_i, end_i, data_type, d), written in zip(specs_of(cspice_type13.path),
                                                       cspice_type13.segments):
        assert data_type == 13
        loaded = zn.load_spk_segment_evaluator(cspice_type13.path, start_i, end_i, True, 13)
        e = written.epochs_jd
        for jd in np.concatenate([e[1:-1], (e[:-1] + e[1:]) / 2]).tolist():
            pos, vel = handle.segment_position_and_velocity(start_i, end_i, 13, jd)
            assert (pos, vel) == loaded.position_and_velocity(jd)


def test_big_endian_kernel_gives_the_same_values(tmp_path, cspice_type2):
    big = tmp_path / "big.bsp"
    big.write_bytes(daf_writer.to_big_endian(open(cspice_type2.path, "rb").read()))
    little, swapped = zn.open_spk_kernel(cspice_type2.path), zn.open_spk_kernel(str(big))
    assert swapped.catalog()["little_endian"] is False
    for start_i, end_i, data_type, _ in specs_of(cspice_type2.path):
        for jd in (J2000 - 2.5, J2000, J2000 + 3.75):
            assert (swapped.segment_position_and_velocity(start_i, end_i, data_type, jd)
                    == little.segment_position_and_velocity(start_i, end_i, data_type, jd))


# --- type 13 payloads come from the file the handle opened ------------------

def type13_reference(cspice_type13):
    start_i, end_i, _, _ = specs_of(cspice_type13.path)[0]
    jd = float(cspice_type13.segments[0].epochs_jd[3]) + 0.01
    loaded = zn.load_spk_segment_evaluator(cspice_type13.path, start_i, end_i, True, 13)
    return start_i, end_i, jd, loaded.position_and_velocity(jd)


def test_type13_read_ignores_a_changed_working_directory(tmp_path, monkeypatch, cspice_type13,
                                                         cspice_type2):
    """A handle opened on a relative path keeps reading its own kernel after
    the working directory changes, even when the new directory holds another
    file of that name."""
    start_i, end_i, jd, expected = type13_reference(cspice_type13)
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    shutil.copy(cspice_type13.path, tmp_path / "a" / "kernel.bsp")
    shutil.copy(cspice_type2.path, tmp_path / "b" / "kernel.bsp")
    monkeypatch.chdir(tmp_path / "a")
    handle = zn.open_spk_kernel("kernel.bsp")
    monkeypatch.chdir(tmp_path / "b")
    assert handle.segment_position_and_velocity(start_i, end_i, 13, jd) == expected
    monkeypatch.chdir(tmp_path)  # no kernel.bsp here at all
    handle.close()


def test_type13_read_ignores_a_file_replaced_after_opening(tmp_path, cspice_type13, cspice_type2):
    start_i, end_i, jd, expected = type13_reference(cspice_type13)
    path = tmp_path / "kernel.bsp"
    shutil.copy(cspice_type13.path, path)
    handle = zn.open_spk_kernel(str(path))
    replacement = tmp_path / "replacement.bsp"
    shutil.copy(cspice_type2.path, replacement)
    os.replace(replacement, path)
    assert handle.segment_position_and_velocity(start_i, end_i, 13, jd) == expected
    os.remove(path)
    assert handle.segment_position(start_i, end_i, 13, jd) == expected[0]


# --- the cache ----------------------------------------------------------------

@pytest.mark.parametrize("text, limit", [
    (None, 16), ("", 16), ("32", 32), (" 8", 8), ("\t\n 7", 7), ("8 ", 16), ("0x10", 16),
    ("+5", 5), ("-1", 2**64 - 1), ("-0", 0), ("-2", 2**64 - 2), ("abc", 16), ("12abc", 16),
    ("+", 16), ("-", 16), (" ", 16), ("0", 0), ("007", 7), ("18446744073709551615", 2**64 - 1),
    ("18446744073709551616", 2**64 - 1), ("99999999999999999999999999", 2**64 - 1),
    ("1.5", 16), ("1e3", 16),
])
def test_cache_capacity_from_the_environment(monkeypatch, de421_path, text, limit):
    if text is not None:
        monkeypatch.setenv(CACHE_VARIABLE, text)
    handle = zn.open_spk_kernel(de421_path)
    assert handle.segment_cache_limit() == limit


def test_capacity_is_read_at_each_open_and_kept(monkeypatch, de421_path):
    monkeypatch.setenv(CACHE_VARIABLE, "3")
    first = zn.open_spk_kernel(de421_path)
    monkeypatch.setenv(CACHE_VARIABLE, "5")
    second = zn.open_spk_kernel(de421_path)
    monkeypatch.delenv(CACHE_VARIABLE)
    assert (first.segment_cache_limit(), second.segment_cache_limit()) == (3, 5)
    specs = [s[:3] for s in specs_of(de421_path)]
    for spec in specs:
        first.load_segment_evaluator(*spec)
        second.load_segment_evaluator(*spec)
    assert (first.segment_cache_size(), second.segment_cache_size()) == (3, 5)


def test_a_cached_segment_is_the_same_python_object(de421_path):
    handle = zn.open_spk_kernel(de421_path)
    spec = specs_of(de421_path)[2][:3]
    first = handle.load_segment_evaluator(*spec)
    assert isinstance(first, zn.SpkSegmentEvaluator)
    assert handle.load_segment_evaluator(*spec) is first
    handle.segment_position(*spec, J2000)  # a hit through the position method
    assert handle.load_segment_evaluator(*spec) is first
    assert handle.segment_cache_size() == 1


def test_eviction_drops_the_least_recently_used(monkeypatch, de421_path):
    """Capacity 2: P, Q, P, R leaves P and R (the hit moved P to the front);
    Q is then read again into a new evaluator, which evicts P."""
    monkeypatch.setenv(CACHE_VARIABLE, "2")
    handle = zn.open_spk_kernel(de421_path)
    p, q, r = (s[:3] for s in specs_of(de421_path)[:3])
    ep = handle.load_segment_evaluator(*p)
    eq = handle.load_segment_evaluator(*q)
    assert handle.load_segment_evaluator(*p) is ep
    er = handle.load_segment_evaluator(*r)
    assert handle.segment_cache_size() == 2
    assert handle.load_segment_evaluator(*p) is ep  # still cached; now first
    assert handle.load_segment_evaluator(*r) is er  # now first, P second
    eq2 = handle.load_segment_evaluator(*q)
    assert eq2 is not eq  # read again
    assert eq2.position(J2000) == eq.position(J2000)
    assert handle.load_segment_evaluator(*r) is er
    assert handle.load_segment_evaluator(*p) is not ep  # P was the oldest
    assert handle.segment_cache_size() == 2


def test_capacity_zero_turns_caching_off(monkeypatch, de421_path):
    monkeypatch.setenv(CACHE_VARIABLE, "0")
    handle = zn.open_spk_kernel(de421_path)
    spec = specs_of(de421_path)[0][:3]
    first = handle.load_segment_evaluator(*spec)
    second = handle.load_segment_evaluator(*spec)
    assert first is not second
    assert first.position(J2000) == second.position(J2000)
    assert handle.segment_cache_size() == 0


def test_every_load_keeps_the_cache_within_capacity(monkeypatch, de421_path):
    monkeypatch.setenv(CACHE_VARIABLE, "4")
    handle = zn.open_spk_kernel(de421_path)
    specs = [s[:3] for s in specs_of(de421_path)]
    kept = []
    for spec in specs:
        kept.append(handle.load_segment_evaluator(*spec))
        assert handle.segment_cache_size() == min(len(kept), 4)
    # The last four loaded are the cached ones.
    for spec, evaluator in zip(specs[-4:], kept[-4:]):
        assert handle.load_segment_evaluator(*spec) is evaluator


def test_evaluators_outlive_close_and_the_handle(de421_path):
    handle = zn.open_spk_kernel(de421_path)
    spec = specs_of(de421_path)[10][:3]
    evaluator = handle.load_segment_evaluator(*spec)
    expected = evaluator.position_and_velocity(J2000 + 0.3)
    handle.close()
    assert evaluator.position_and_velocity(J2000 + 0.3) == expected
    del handle
    assert evaluator.position_and_velocity(J2000 + 0.3) == expected
    assert evaluator.evaluate(J2000 + 0.3) == expected[0] + expected[1]


# --- opening ------------------------------------------------------------------

def two_segment_kernel(**options):
    """A well-formed two-segment type 2 SPK (hand-built)."""
    c = np.zeros((2, 3, 3))
    c[:, :, 0] = [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]
    c[:, 0, 1] = 10.0
    segments = [daf_writer.spk_segment(daf_writer.type2_words(0.0, DAY, c), target=t,
                                       start_s=0.0, end_s=2 * DAY) for t in (10, 11)]
    return daf_writer.build_daf(segments, **options)


def test_a_naif_daf_kernel_is_accepted(write_daf):
    built = two_segment_kernel(locidw="NAIF/DAF")
    handle = zn.open_spk_kernel(write_daf(built.data))
    assert handle.catalog()["locidw"] == "NAIF/DAF"
    _, _, ints = built.summaries[0]
    # Record 0 at s = 0: c0 + 0 c1 on x.
    assert handle.segment_position(ints[4], ints[5], 2, J2000 + 0.5) == [1.0, 2.0, 3.0]


@pytest.mark.parametrize("make", [
    lambda kit: open(kit["pck"], "rb").read(),                         # DAF/PCK
    lambda kit: daf_writer.build_daf([], locidw="DAF/SPK", nd=2, ni=5).data,
    lambda kit: daf_writer.build_daf([], locidw="DAF/SPK", nd=3, ni=6).data,
    lambda kit: daf_writer.build_daf([], locidw="DAF/CK", nd=2, ni=6).data,
    lambda kit: daf_writer.build_daf([], locidw=b"DAF/SPK\x00", nd=2, ni=6).data,
])
def test_kernels_of_another_shape_are_refused(write_daf, cspice_pck2, make):
    path = write_daf(make({"pck": cspice_pck2.path}))
    with pytest.raises(RuntimeError) as info:
        zn.open_spk_kernel(path)
    assert str(info.value) == "native SPK handle requires a DAF/SPK ND=2 NI=6 kernel"


def test_open_failures(tmp_path, write_daf):
    with pytest.raises(RuntimeError, match=r"^unable to open DAF file$"):
        zn.open_spk_kernel(str(tmp_path / "missing.bsp"))
    with pytest.raises(RuntimeError, match=r"^failed to read full DAF record$"):
        zn.open_spk_kernel(write_daf(b"DAF/SPK " + bytes(100)))
    with pytest.raises(RuntimeError, match=r"^file is not a recognized DAF kernel$"):
        zn.open_spk_kernel(write_daf(daf_writer.file_record(locidw="XYZ/SPK")))


def test_catalog_is_the_read_daf_catalog_dict_and_survives_close(de421_path):
    handle = zn.open_spk_kernel(de421_path)
    expected = zn.read_daf_catalog(de421_path)
    assert handle.catalog() == expected
    assert list(handle.catalog()) == list(expected)
    handle.close()
    assert handle.catalog() == expected
    assert handle.segment_cache_limit() == 16


# --- load errors ----------------------------------------------------------------

def test_load_errors_leave_the_cache_as_it_was(tmp_path, write_daf, de421_path):
    def kernel(**segment):
        c = np.ones((2, 3, 2))
        seg = daf_writer.spk_segment(daf_writer.type2_words(0.0, DAY, c), **segment)
        built = daf_writer.build_daf([seg])
        ints = built.summaries[0][2]
        return zn.open_spk_kernel(write_daf(built.data)), (ints[4], ints[5], ints[3])

    de421 = zn.open_spk_kernel(de421_path)
    start_i, end_i, data_type, _ = specs_of(de421_path)[0]
    cases = [
        (de421, (start_i, end_i, 3), ValueError,
         "SPK segment payload has no matching descriptor coverage"),
        (de421, (start_i + 1, end_i, 2), ValueError,
         "SPK segment payload has no matching descriptor coverage"),
        (de421, (-start_i, -end_i, -2), ValueError,
         "SPK segment payload has no matching descriptor coverage"),
        (*kernel(data_type=5), RuntimeError, "only SPK type 2 and type 3 payloads are supported"),
        (*kernel(start_s=DAY, end_s=0.0), ValueError, "SPK descriptor coverage is invalid"),
        (*kernel(start_s=math.nan, end_s=DAY), ValueError, "SPK descriptor coverage is invalid"),
        (*kernel(start_s=0.0, end_s=math.inf), ValueError, "SPK descriptor coverage is invalid"),
        # Type 13 summary over type 2 words: the type 13 sizing refuses it.
        (*kernel(data_type=13), RuntimeError, None),
    ]
    for handle, spec, exc, text in cases:
        with pytest.raises(exc) as info:
            handle.load_segment_evaluator(*spec)
        if text is None:
            assert str(info.value) in READER_MESSAGES
        else:
            assert str(info.value) == text
        assert handle.segment_cache_size() == 0


def test_a_payload_check_failure_is_not_cached(write_daf):
    c = np.ones((2, 3, 2))
    c[1, 2, 1] = math.nan
    seg = daf_writer.spk_segment(daf_writer.type2_words(0.0, DAY, c), start_s=0.0, end_s=2 * DAY)
    built = daf_writer.build_daf([seg])
    ints = built.summaries[0][2]
    handle = zn.open_spk_kernel(write_daf(built.data))
    for _ in range(2):
        with pytest.raises(ValueError, match=r"^SpkSegmentEvaluator: coefficients must be finite$"):
            handle.load_segment_evaluator(ints[4], ints[5], 2)
    assert handle.segment_cache_size() == 0


def test_a_truncated_payload_fails_and_the_handle_still_reads(write_daf):
    """The second segment's payload is cut off by the end of the file: its
    load fails with a reader's message every time, and the shared stream
    still serves the first segment afterwards."""
    built = two_segment_kernel()
    data = built.data[: len(built.data) - daf_writer.RECORD + 100]  # 12 of its 26 words
    handle = zn.open_spk_kernel(write_daf(data))
    (_, _, good), (_, _, bad) = built.summaries
    for _ in range(2):
        with pytest.raises(RuntimeError) as info:
            handle.load_segment_evaluator(bad[4], bad[5], 2)
        assert str(info.value) in READER_MESSAGES
        assert handle.segment_position(good[4], good[5], 2, J2000 + 0.5) == [1.0, 2.0, 3.0]
    assert handle.segment_cache_size() == 1


def test_an_epoch_outside_coverage_keeps_the_segment_cached(de421_path):
    handle = zn.open_spk_kernel(de421_path)
    start_i, end_i, data_type, d = specs_of(de421_path)[0]
    with pytest.raises(ValueError, match=r"^SPK evaluator epoch is outside descriptor coverage$"):
        handle.segment_position(start_i, end_i, data_type, d["end_s"] / DAY + J2000 + 1.0)
    with pytest.raises(ValueError, match=r"^SPK evaluator epoch is outside descriptor coverage$"):
        handle.segment_position_and_velocity(start_i, end_i, data_type, math.nan)
    assert handle.segment_cache_size() == 1


# --- close ----------------------------------------------------------------------

def test_a_closed_handle(de421_path):
    handle = zn.open_spk_kernel(de421_path)
    spec = specs_of(de421_path)[0][:3]
    handle.load_segment_evaluator(*spec)
    assert handle.close() is None
    assert handle.close() is None
    assert handle.segment_cache_size() == 0
    assert handle.segment_cache_limit() == 16
    closed = "native SPK kernel handle is closed"
    for call in (lambda: handle.load_segment_evaluator(*spec),
                 lambda: handle.segment_position(*spec, J2000),
                 lambda: handle.segment_position_and_velocity(*spec, J2000),
                 lambda: handle.batch_segment_position_and_velocity([spec], J2000),
                 lambda: handle.batch_segment_position_requests([spec + (J2000,)])):
        with pytest.raises(RuntimeError) as info:
            call()
        assert str(info.value) == closed
    # The batches touch nothing when given nothing.
    assert handle.batch_segment_position_and_velocity([], J2000) == []
    assert handle.batch_segment_position_requests(iter(())) == []


# --- batches --------------------------------------------------------------------

def test_batch_of_specs_at_one_epoch(de421_path):
    handle = zn.open_spk_kernel(de421_path)
    specs = [s[:3] for s in specs_of(de421_path)]
    jd, jd2 = 2455000.0, 0.375
    out = handle.batch_segment_position_and_velocity(specs[:6], jd, jd2)
    assert out == [handle.segment_position_and_velocity(*s, jd, jd2) for s in specs[:6]]
    assert all(isinstance(item, tuple) and len(item) == 2 for item in out)
    # Lists, tuple subclasses and generators are elements and iterables too.
    as_lists = handle.batch_segment_position_and_velocity((list(s) for s in specs[:2]), jd + jd2)
    assert as_lists == [handle.segment_position_and_velocity(*s, jd + jd2) for s in specs[:2]]


def test_batch_of_requests_mixes_four_and_five_items(de421_path):
    handle = zn.open_spk_kernel(de421_path)
    specs = [s[:3] for s in specs_of(de421_path)]
    requests = [specs[0] + (2451545.0,), specs[1] + (2451545.0, 0.5), list(specs[10]) + [2460000.25]]
    out = handle.batch_segment_position_requests(requests)
    assert out == [handle.segment_position(*specs[0], 2451545.0, 0.0),
                   handle.segment_position(*specs[1], 2451545.0, 0.5),
                   handle.segment_position(*specs[10], 2460000.25)]


class Boom(Exception):
    pass


def exploding(items):
    yield from items
    raise Boom("iteration failed")


@pytest.mark.parametrize("method, bad, exc, text", [
    ("specs", (1, 2, 3, 4), RuntimeError, "segment spec must be a 3-tuple of (start_i, end_i, data_type)"),
    ("specs", (1, 2), RuntimeError, "segment spec must be a 3-tuple of (start_i, end_i, data_type)"),
    ("specs", 7, TypeError, None),
    ("specs", (1, 2.5, 2), RuntimeError, None),  # an item that is no int
    ("requests", (1, 2, 3), RuntimeError,
     "segment request must be a 4-tuple of (start_i, end_i, data_type, jd) or 5-tuple of "
     "(start_i, end_i, data_type, jd, jd2)"),
    ("requests", (1, 2, 3, 4.0, 5.0, 6.0), RuntimeError,
     "segment request must be a 4-tuple of (start_i, end_i, data_type, jd) or 5-tuple of "
     "(start_i, end_i, data_type, jd, jd2)"),
    ("requests", (1, 2, 3, "x"), RuntimeError, None),
    ("requests", None, TypeError, None),
])
def test_batch_element_errors_come_before_any_load(de421_path, method, bad, exc, text):
    handle = zn.open_spk_kernel(de421_path)
    good = specs_of(de421_path)[0][:3]
    if method == "specs":
        call = lambda items: handle.batch_segment_position_and_velocity(items, J2000)
    else:
        good = good + (J2000,)
        call = handle.batch_segment_position_requests
    with pytest.raises(exc) as info:
        call([good, bad])
    if text is not None:
        assert str(info.value) == text
    assert handle.segment_cache_size() == 0
    with pytest.raises(Boom):
        call(exploding([good]))
    assert handle.segment_cache_size() == 0


def test_a_missing_segment_fails_the_whole_batch(de421_path):
    handle = zn.open_spk_kernel(de421_path)
    good = specs_of(de421_path)[0][:3]
    with pytest.raises(ValueError, match=r"^SPK segment payload has no matching descriptor coverage$"):
        handle.batch_segment_position_and_velocity([good, (1, 2, 2)], J2000)
    # The first element's segment was loaded before the second failed.
    assert handle.segment_cache_size() == 1


# --- registration -----------------------------------------------------------------

def test_argument_names_and_positions(de421_path):
    handle = zn.open_spk_kernel(path=de421_path)
    spec = specs_of(de421_path)[0][:3]
    kwargs = dict(start_i=spec[0], end_i=spec[1], data_type=spec[2], jd=J2000)
    assert handle.segment_position(**kwargs) == handle.segment_position(*spec, J2000, 0.0)
    assert (handle.segment_position_and_velocity(**kwargs, jd2=0.5)
            == handle.segment_position_and_velocity(*spec, J2000 + 0.5))
    assert handle.batch_segment_position_and_velocity(specs=[spec], jd=J2000, jd2=0.0)
    with pytest.raises(TypeError):
        handle.load_segment_evaluator(start_i=spec[0], end_i=spec[1], data_type=spec[2])
    with pytest.raises(TypeError):
        handle.batch_segment_position_requests(requests=[])
    with pytest.raises(TypeError):
        handle.load_segment_evaluator(spec[0], spec[1], 2.0)  # a float for an int
    with pytest.raises(TypeError, match="No constructor defined"):
        zn.NativeSpkKernelHandle()
    with pytest.raises(AttributeError):
        handle.anything = 1


# --- threads --------------------------------------------------------------------

def test_threads_load_and_evaluate_while_another_closes(monkeypatch, de421_path):
    """Eight threads load and evaluate segments of one handle with a small
    cache (so reads and evictions race), while the main thread closes it.
    Every call gives exactly the single-threaded value or the closed-handle
    error; after close only the error."""
    monkeypatch.setenv(CACHE_VARIABLE, "3")
    handle = zn.open_spk_kernel(de421_path)
    specs = specs_of(de421_path)
    rng = np.random.default_rng(77)
    cases = []
    for start_i, end_i, data_type, d in specs:
        ev = zn.load_spk_segment_evaluator(de421_path, start_i, end_i, True, data_type)
        for jd in epochs_in(d, rng, 3):
            cases.append(((start_i, end_i, data_type), jd, ev.position_and_velocity(jd)))
    failures, closed_errors = [], []
    started = threading.Barrier(9)
    counts = [0] * 8

    def worker(index):
        local = np.random.default_rng(index)
        started.wait()
        for _ in range(2000):
            spec, jd, (pos, vel) = cases[int(local.integers(len(cases)))]
            try:
                kind = local.integers(4)
                if kind == 0:
                    ok = handle.load_segment_evaluator(*spec).position_and_velocity(jd) == (pos, vel)
                elif kind == 1:
                    ok = handle.segment_position(*spec, jd) == pos
                elif kind == 2:
                    ok = handle.batch_segment_position_requests([spec + (jd,)]) == [pos]
                else:
                    ok = handle.batch_segment_position_and_velocity([spec], jd) == [(pos, vel)]
                counts[index] += 1
                if not ok:
                    failures.append((spec, jd))
            except RuntimeError as error:
                if str(error) != "native SPK kernel handle is closed":
                    failures.append(str(error))
                closed_errors.append(index)
                return
        failures.append(f"thread {index} finished before close")

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    started.wait()
    while sum(counts) < 1000:
        threading.Event().wait(0.001)
    handle.close()
    for t in threads:
        t.join()
    # A thread may finish its loop before the close lands; that is no fault.
    failures = [f for f in failures if not (isinstance(f, str) and f.endswith("before close"))]
    assert failures == []
    assert closed_errors  # the close was seen by the workers
    assert handle.segment_cache_size() == 0


# --- native checks ----------------------------------------------------------------

@pytest.mark.parametrize("check", ["spec_hash", "native_threads"])
def test_native_check(de421_path, check):
    """tests/native/kernel_handle_checks.cpp: the SegmentSpec hash ((1, 2, 3)
    hashes to 9, negative fields sign-extended), and the handle driven from
    plain native threads, as a planetary evaluator drives it, while one of
    them closes it. A deadlock shows as the timeout."""
    from native_programs import run_native

    args = [check] + ([de421_path] if check == "native_threads" else [])
    run = run_native("kernel_handle_checks", *args)
    assert run.returncode == 0 and run.stdout.strip() == "ok", run.stdout + run.stderr
