"""Segment payload readers: SPK type 2/3 and PCK type 2 Chebyshev payloads
and SPK type 13 payloads, read from DE421 (against jplephem) and from
CSPICE-written kernels (against the exact values CSPICE was given), and the
sizing errors of hand-built segments."""
import math
import os
import shutil
import subprocess
from pathlib import Path

import jplephem.spk
import numpy as np
import pytest

import _zarnu_native as zn
from kit import build_daf, spk_segment, to_big_endian, type2_words, type13_words


def descriptor_words(catalog, index):
    d = catalog["summaries"][index]["descriptor"]
    return d[-2], d[-1]


def read_chebyshev(path, catalog, index, data_type):
    start_i, end_i = descriptor_words(catalog, index)
    return zn.read_spk_chebyshev_segment_payload(path, start_i, end_i, catalog["little_endian"],
                                                 data_type)


def assert_matches_written(payload, written):
    # CSPICE was handed these doubles; it stores them unchanged, so the
    # reader must give them back bit for bit, highest degree first.
    n, nc, k = written.coefficients.shape
    assert payload["init"] == written.btime
    assert payload["intlen"] == written.intlen
    assert (payload["record_count"], payload["component_count"], payload["coefficient_count"]) == (n, nc, k)
    got = np.array(payload["coefficients"])
    assert got.shape == (n, nc, k)
    assert np.array_equal(got, written.coefficients[:, :, ::-1])
    assert all(type(v) is float for v in payload["coefficients"][0][0])


@pytest.mark.parametrize("kernel", ["cspice_type2", "cspice_type3", "cspice_pck2"])
def test_cspice_chebyshev_payloads_read_exactly(kernel, request):
    written = request.getfixturevalue(kernel)
    catalog = zn.read_daf_catalog(written.path)
    for index, segment in enumerate(written.segments):
        payload = read_chebyshev(written.path, catalog, index, segment.data_type)
        assert list(payload) == ["init", "intlen", "record_count", "component_count",
                                 "coefficient_count", "coefficients"]
        assert_matches_written(payload, segment)


def test_de421_payloads_match_jplephem(de421_path):
    # jplephem maps the same words; its _data array is (K, NC, N), highest
    # degree first. Exact equality: both only decode doubles.
    catalog = zn.read_daf_catalog(de421_path)
    kernel = jplephem.spk.SPK.open(de421_path)
    try:
        for index, segment in enumerate(kernel.segments):
            payload = read_chebyshev(de421_path, catalog, index, 2)
            init, intlen, coefficients = segment._data
            assert (payload["init"], payload["intlen"]) == (init, intlen)
            assert np.array_equal(np.array(payload["coefficients"]),
                                  np.transpose(coefficients, (2, 1, 0)))
    finally:
        kernel.close()


@pytest.mark.parametrize("kernel", ["cspice_type2", "cspice_type3", "cspice_pck2", "cspice_type13"])
def test_big_endian_copy_reads_the_same_payloads(kernel, request, write_daf):
    written = request.getfixturevalue(kernel)
    big = write_daf(to_big_endian(Path(written.path).read_bytes()))
    catalog = zn.read_daf_catalog(big)
    assert catalog["little_endian"] is False
    for index, segment in enumerate(written.segments):
        start_i, end_i = descriptor_words(catalog, index)
        if kernel == "cspice_type13":
            assert (zn.read_spk_type13_segment_payload(big, start_i, end_i, False)
                    == zn.read_spk_type13_segment_payload(written.path, start_i, end_i, True))
        else:
            assert_matches_written(read_chebyshev(big, catalog, index, segment.data_type), segment)


def test_cspice_type13_payloads_read_exactly(cspice_type13):
    # spkw13 stores the window size minus one; the true window is
    # (degree + 1) / 2 states. Epochs: seconds / 86400 + 2451545, the same
    # two IEEE operations in the same order, so equality is exact.
    catalog = zn.read_daf_catalog(cspice_type13.path)
    for index, segment in enumerate(cspice_type13.segments):
        start_i, end_i = descriptor_words(catalog, index)
        payload = zn.read_spk_type13_segment_payload(cspice_type13.path, start_i, end_i, True)
        assert list(payload) == ["epochs_jd", "states", "window_size"]
        assert payload["window_size"] == segment.window_size
        assert type(payload["epochs_jd"]) is tuple and type(payload["states"]) is list
        assert len(payload["states"]) == 6 and all(type(row) is tuple for row in payload["states"])
        assert np.array_equal(np.array(payload["states"]), segment.states.T)
        assert np.array_equal(np.array(payload["epochs_jd"]), segment.epochs / 86400.0 + 2451545.0)


def test_type13_segment_lengths_follow_the_epoch_directory(cspice_type13):
    # 100 states: no directory word; 101: one (CSPICE's own layout).
    catalog = zn.read_daf_catalog(cspice_type13.path)
    lengths = {len(s.epochs): descriptor_words(catalog, i)[1] - descriptor_words(catalog, i)[0]
               for i, s in enumerate(cspice_type13.segments)}
    assert lengths[100] == 701 and lengths[101] == 709


# --- hand-built segments -------------------------------------------------

def one_segment(words, data_type=2, little_endian=True):
    built = build_daf([spk_segment(words, data_type=data_type)], little_endian=little_endian)
    _, _, ints = built.summaries[0]
    return built.data, ints[-2], ints[-1]


def chebyshev_file(write_daf, coefficients, rsize=None, data_type=2, trailer=None, little_endian=True):
    words = type2_words(100.0, 50.0, coefficients, rsize=rsize)
    if trailer is not None:
        words[-4:] = trailer
    data, start_i, end_i = one_segment(words, data_type, little_endian)
    return write_daf(data), start_i, end_i


def ramp(n, nc, k):
    return np.arange(1.0, n * nc * k + 1).reshape(n, nc, k)


@pytest.mark.parametrize(
    "data_type, shape, rsize, k",
    [(2, (2, 3, 4), 14, 4), (3, (2, 6, 2), 15, 2), (2, (1, 3, 1), 5, 1), (2, (3, 3, 2), 10, 2)],
)
def test_record_layouts_give_the_coefficient_count(data_type, shape, rsize, k, write_daf):
    # RSIZE = 15 for type 3 leaves one word per record after the six
    # components (and RSIZE = 10 for type 2 two words); they are skipped.
    coefficients = ramp(*shape)
    words = type2_words(100.0, 50.0, coefficients, rsize=rsize)
    for r in range(shape[0]):
        for w in range(2 + shape[1] * shape[2], rsize):
            words[r * rsize + w] = 999.0
    data, start_i, end_i = one_segment(words, data_type)
    payload = zn.read_spk_chebyshev_segment_payload(write_daf(data), start_i, end_i, True, data_type)
    assert payload["coefficient_count"] == k and payload["component_count"] == shape[1]
    assert np.array_equal(np.array(payload["coefficients"]), coefficients[:, :, ::-1])


def test_descending_order_reverses_each_component(write_daf):
    coefficients = np.array([[[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0]]])
    path, start_i, end_i = chebyshev_file(write_daf, coefficients)
    payload = zn.read_spk_chebyshev_segment_payload(path, start_i, end_i, True, 2)
    assert payload["coefficients"] == (((3.0, 2.0, 1.0), (6.0, 5.0, 4.0), (9.0, 8.0, 7.0)),)


@pytest.mark.parametrize(
    "trailer, data_type, message",
    [
        ([100.0, 50.0, 7.0, 1.0], 3, "invalid SPK coefficient count in segment payload"),
        ([100.0, 50.0, 2.0, 1.0], 2, "invalid SPK record sizing in segment payload"),
        ([100.0, 50.0, 5.0, 0.0], 2, "invalid SPK record sizing in segment payload"),
        ([100.0, 50.0, 5.0, -3.0], 2, "invalid SPK record sizing in segment payload"),
        ([100.0, 50.0, math.nan, 1.0], 2, "invalid SPK record sizing in segment payload"),
        ([100.0, 50.0, 5.0, math.inf], 2, "invalid SPK record sizing in segment payload"),
        ([100.0, 50.0, 5.0, 2.0**31], 2, "invalid SPK record sizing in segment payload"),
        # Sizes that fit 32 bits but claim more words than the segment has:
        # refused before anything is allocated.
        ([100.0, 50.0, 5.0, 2.0], 2, "invalid SPK record sizing in segment payload"),
        ([100.0, 50.0, 2.0**31 - 1, 2.0**31 - 1], 2, "invalid SPK record sizing in segment payload"),
        ([100.0, 50.0, 5.0, 1.0], 13, "only SPK type 2 and type 3 payloads are supported"),
        ([100.0, 50.0, 5.0, 1.0], 1, "only SPK type 2 and type 3 payloads are supported"),
    ],
)
def test_bad_trailers_are_refused(trailer, data_type, message, write_daf):
    # The file holds one record of RSIZE 5 (one coefficient per component).
    path, start_i, end_i = chebyshev_file(write_daf, ramp(1, 3, 1), trailer=trailer)
    with pytest.raises(RuntimeError) as info:
        zn.read_spk_chebyshev_segment_payload(path, start_i, end_i, True, data_type)
    assert str(info.value) == message


def test_non_finite_values_are_returned_unchecked(write_daf):
    coefficients = ramp(1, 3, 2)
    coefficients[0, 1, 0] = math.nan
    path, start_i, end_i = chebyshev_file(write_daf, coefficients, trailer=[math.inf, -1.0, 8.0, 1.0])
    payload = zn.read_spk_chebyshev_segment_payload(path, start_i, end_i, True, 2)
    assert payload["init"] == math.inf and payload["intlen"] == -1.0
    assert math.isnan(payload["coefficients"][0][1][1])


@pytest.mark.parametrize(
    "shift_start, shift_end, message",
    [
        # The descriptor one word too long or too short for N x RSIZE + 4.
        (-1, 0, "invalid SPK record sizing in segment payload"),
        (1, 0, "invalid SPK record sizing in segment payload"),
        # The trailer looked for past the end of the file.
        (0, 10**6, "failed to read SPK segment metadata"),
        (0, 2**31, "failed to read SPK segment metadata"),
        (0, 2**40, "failed to read SPK segment metadata"),
        # Addresses with no byte offset, or before the file: no overflow.
        (0, 2**62, "failed to seek SPK segment metadata"),
        (-(2**62), 0, "invalid SPK record sizing in segment payload"),
        ("end", 0, "failed to seek SPK segment metadata"),
    ],
)
def test_word_ranges_are_checked_in_64_bits(shift_start, shift_end, message, write_daf):
    path, start_i, end_i = chebyshev_file(write_daf, ramp(2, 3, 3))
    if shift_start == "end":
        start_i, end_i = -(2**63), -(2**63) + 3
    else:
        start_i, end_i = start_i + shift_start, end_i + shift_end
    with pytest.raises(RuntimeError) as info:
        zn.read_spk_chebyshev_segment_payload(path, start_i, end_i, True, 2)
    assert str(info.value) == message


def test_payload_that_would_start_before_the_file_is_refused(write_daf):
    # A trailer whose N x RSIZE + 4 matches a start word before word 1.
    path, start_i, end_i = chebyshev_file(write_daf, ramp(1, 3, 1), trailer=[0.0, 1.0, 5.0, 10**6])
    with pytest.raises(RuntimeError, match="^failed to seek SPK coefficient payload$"):
        zn.read_spk_chebyshev_segment_payload(path, end_i + 1 - (5 * 10**6 + 4), end_i, True, 2)


def test_wrong_byte_order_flag_gives_a_sizing_error_not_an_identification_error(write_daf):
    path, start_i, end_i = chebyshev_file(write_daf, ramp(2, 3, 3))
    with pytest.raises(RuntimeError, match="^invalid SPK record sizing in segment payload$"):
        zn.read_spk_chebyshev_segment_payload(path, start_i, end_i, False, 2)


def test_big_endian_hand_built_payload(write_daf):
    coefficients = ramp(3, 6, 2)
    path, start_i, end_i = chebyshev_file(write_daf, coefficients, data_type=3, little_endian=False)
    payload = zn.read_spk_chebyshev_segment_payload(path, start_i, end_i, False, 3)
    assert np.array_equal(np.array(payload["coefficients"]), coefficients[:, :, ::-1])


def test_payload_readers_open_their_own_file(tmp_path):
    for call in (lambda p: zn.read_spk_chebyshev_segment_payload(p, 1, 10, True, 2),
                 lambda p: zn.read_spk_type13_segment_payload(p, 1, 10, True)):
        with pytest.raises(RuntimeError, match="^unable to open DAF file$"):
            call(str(tmp_path / "absent.bsp"))


def test_payload_readers_take_their_arguments_by_name(cspice_type2, cspice_type13):
    catalog = zn.read_daf_catalog(cspice_type2.path)
    start_i, end_i = descriptor_words(catalog, 0)
    payload = zn.read_spk_chebyshev_segment_payload(path=cspice_type2.path, start_i=start_i,
                                                    end_i=end_i, little_endian=True, data_type=2)
    assert payload["record_count"] == len(cspice_type2.segments[0].coefficients)
    catalog = zn.read_daf_catalog(cspice_type13.path)
    start_i, end_i = descriptor_words(catalog, 0)
    payload = zn.read_spk_type13_segment_payload(path=cspice_type13.path, start_i=start_i,
                                                 end_i=end_i, little_endian=True)
    assert payload["window_size"] == cspice_type13.segments[0].window_size
    with pytest.raises(TypeError):
        zn.read_spk_type13_segment_payload(cspice_type13.path, start_i, end_i)


# --- type 13 -------------------------------------------------------------

def type13_file(write_daf, n=5, window_word=2.0, epochs=None, trailer=None, extra_words=0):
    epochs = np.arange(n) * 600.0 if epochs is None else np.asarray(epochs, dtype=float)
    states = np.arange(6.0 * n).reshape(n, 6)
    words = type13_words(epochs, states, window_word)
    if trailer is not None:
        words[-2:] = trailer
    words += [0.0] * extra_words
    data, start_i, end_i = one_segment(words, data_type=13)
    return write_daf(data), start_i, end_i, states


@pytest.mark.parametrize("window_word, window", [(0.0, 1), (1.0, 2), (3.9, 4), (7.0, 8), (31.0, 32)])
def test_type13_window_is_the_stored_word_plus_one(window_word, window, write_daf):
    # A window larger than N passes the reader; the evaluators refuse it.
    path, start_i, end_i, states = type13_file(write_daf, window_word=window_word)
    payload = zn.read_spk_type13_segment_payload(path, start_i, end_i, True)
    assert payload["window_size"] == window
    assert np.array_equal(np.array(payload["states"]), states.T)


@pytest.mark.parametrize("n", [1, 99, 100, 101, 201])
def test_type13_directory_sizes(n, write_daf):
    path, start_i, end_i, states = type13_file(write_daf, n=n, window_word=0.0)
    assert end_i - start_i + 1 == 7 * n + (n - 1) // 100 + 2
    payload = zn.read_spk_type13_segment_payload(path, start_i, end_i, True)
    assert len(payload["epochs_jd"]) == n
    assert np.array_equal(np.array(payload["states"]), states.T)


def test_type13_epochs_are_julian_dates_tdb(write_daf):
    path, start_i, end_i, _ = type13_file(write_daf, n=3, epochs=[-43200.0, 0.0, 86400.0 * 365.25])
    payload = zn.read_spk_type13_segment_payload(path, start_i, end_i, True)
    assert payload["epochs_jd"] == (2451544.5, 2451545.0, 2451545.0 + 365.25)


@pytest.mark.parametrize(
    "trailer, shift, message",
    [
        ([-1.0, 5.0], (0, 0), "invalid SPK type 13 payload sizing"),
        ([2.0, 0.0], (0, 0), "invalid SPK type 13 payload sizing"),
        ([2.0, -5.0], (0, 0), "invalid SPK type 13 payload sizing"),
        ([math.nan, 5.0], (0, 0), "invalid SPK type 13 payload sizing"),
        ([2.0, math.nan], (0, 0), "invalid SPK type 13 payload sizing"),
        ([2.0**31, 5.0], (0, 0), "invalid SPK type 13 payload sizing"),
        ([2.0**31 - 1, 5.0], (0, 0), "invalid SPK type 13 payload sizing"),
        # Windows above 32 states: far beyond what NAIF's writer produces
        # (14), and O(W^2) work per evaluation.
        ([32.0, 5.0], (0, 0), "invalid SPK type 13 payload sizing"),
        ([19999.0, 5.0], (0, 0), "invalid SPK type 13 payload sizing"),
        ([2.0, 6.0], (0, 0), "SPK type 13 payload length does not match descriptor bounds"),
        ([2.0, 2.0**31 - 1], (0, 0), "SPK type 13 payload length does not match descriptor bounds"),
        ([2.0, 5.0], (1, 0), "SPK type 13 payload length does not match descriptor bounds"),
        ([2.0, 5.0], (-(2**62), 0), "SPK type 13 payload length does not match descriptor bounds"),
        ([2.0, 5.0], (0, 10**6), "failed to read SPK type 13 trailer"),
        ([2.0, 5.0], (0, 2**62), "failed to seek SPK type 13 trailer"),
        ([2.0, 5.0], ("end", 0), "failed to seek SPK type 13 trailer"),
    ],
)
def test_type13_bad_trailers_and_bounds_are_refused(trailer, shift, message, write_daf):
    path, start_i, end_i, _ = type13_file(write_daf, n=5, trailer=trailer)
    if shift[0] == "end":
        start_i, end_i = -(2**63), 1
    else:
        start_i, end_i = start_i + shift[0], end_i + shift[1]
    with pytest.raises(RuntimeError) as info:
        zn.read_spk_type13_segment_payload(path, start_i, end_i, True)
    assert str(info.value) == message


def test_type13_payload_reaching_past_the_file_end_is_refused(write_daf):
    # A consistent length equation whose last word lies beyond the file:
    # N claims a payload larger than the file holds.
    path, start_i, end_i, _ = type13_file(write_daf, n=5)
    size_words = Path(path).stat().st_size // 8
    n = 10**6
    fake_end = size_words + 7 * n
    with pytest.raises(RuntimeError, match="^failed to read SPK type 13 trailer$"):
        zn.read_spk_type13_segment_payload(path, fake_end - (7 * n + (n - 1) // 100 + 2) + 1, fake_end, True)


# --- the native stream readers -------------------------------------------

NATIVE_TEST = Path(__file__).parent / "native" / "payload_streams.cpp"
SOURCES = ["ephemeris/daf_file.cpp", "foundation/kernel_file.cpp", "foundation/interrupts.cpp",
           "ephemeris/segment_payload_readers.cpp", "ephemeris/segment_payload_checks.cpp"]


@pytest.fixture(scope="module")
def native_stream_test(tmp_path_factory):
    compiler = shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    src = Path(__file__).parent.parent / "src"
    exe = tmp_path_factory.mktemp("native") / "payload_streams"
    # Under scripts/test.sh's sanitizer pass the program carries the
    # sanitizers itself; the compiler runs without the preloaded runtime.
    flags = ["-fsanitize=address,undefined", "-fno-sanitize-recover=undefined"] \
        if os.environ.get("ZARNU_NATIVE_TEST_SANITIZE") else []
    subprocess.run([compiler, "-std=c++17", "-O1", "-Wall", "-Wextra", "-Werror", *flags,
                    "-I", str(src), str(NATIVE_TEST), *(str(src / s) for s in SOURCES),
                    "-o", str(exe)], check=True, env=plain_environment())
    return exe


def plain_environment():
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    env["ASAN_OPTIONS"] = "detect_leaks=1"
    return env


def test_native_stream_readers_recover_after_a_failed_read(native_stream_test, cspice_type2,
                                                           cspice_type13, tmp_path):
    # One shared stream, as a kernel handle holds it: a failed read leaves
    # it failed, and the next read of a good segment must still succeed.
    result = subprocess.run([str(native_stream_test), cspice_type2.path, cspice_type13.path],
                            capture_output=True, text=True, env=plain_environment())
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.strip().endswith("ok")
