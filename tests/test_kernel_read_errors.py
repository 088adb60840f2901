"""A read that fails is an error, never the end of the file.

A failing disk, a dropped network or FUSE file system makes a read of a
regular file fail with EIO. Every kernel reader must then raise its own read
error: a leap-second kernel read in part would load the rows before the
failure and put ephemeris time seconds off; a DAF kernel must not yield a
catalog or a segment from the bytes before it. The failure is stood in for by
a preloaded pread() and read() that fail with EIO on the bytes of one file
from a given offset on, after returning the bytes before it as a disk does;
every case runs in a child that preloads it."""
import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import spiceypy

import _zarnu_native as zn
from kit.leap_seconds import erfa_et, lsk_text
from kit.processes import HANG_BOUND_S
from kit.shims import build_shared_library

J2000 = 2451545.0
DAY = 86400.0

FAILING_READS = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int failures;

/* How many of the count bytes at offset of fd may be read: count when the
   read stays clear of the bad bytes [ZARNU_EIO_OFFSET, + ZARNU_EIO_LENGTH)
   of the file ZARNU_EIO_PATH, the bytes before them when it runs into them,
   -1 (EIO) when it starts among them. After ZARNU_EIO_FAILURES failures
   (unset: no limit) the bytes read again. */
static ssize_t readable(int fd, off_t offset, size_t count) {
    const char* path = getenv("ZARNU_EIO_PATH");
    const char* bad = getenv("ZARNU_EIO_OFFSET");
    const char* length = getenv("ZARNU_EIO_LENGTH");
    const char* limit = getenv("ZARNU_EIO_FAILURES");
    struct stat target, file;
    if (path == NULL || bad == NULL || stat(path, &target) != 0 || fstat(fd, &file) != 0 ||
        target.st_dev != file.st_dev || target.st_ino != file.st_ino ||
        (limit != NULL && failures >= atoi(limit))) {
        return (ssize_t)count;
    }
    const off_t first = atoll(bad);
    const off_t end = first + (length != NULL ? atoll(length) : 1);
    if (offset < 0 || offset + (off_t)count <= first || offset >= end) {
        return (ssize_t)count;
    }
    if (offset < first) {
        return (ssize_t)(first - offset);
    }
    ++failures;
    return -1;
}

#define PREAD_SHIM(name)                                                    \
    ssize_t name(int fd, void* out, size_t count, off_t offset) {           \
        ssize_t (*real)(int, void*, size_t, off_t) = dlsym(RTLD_NEXT, #name); \
        const ssize_t n = readable(fd, offset, count);                      \
        if (n < 0) {                                                        \
            errno = EIO;                                                    \
            return -1;                                                      \
        }                                                                   \
        return real(fd, out, (size_t)n, offset);                            \
    }

PREAD_SHIM(pread)
PREAD_SHIM(pread64)

ssize_t read(int fd, void* out, size_t count) {
    ssize_t (*real)(int, void*, size_t) = dlsym(RTLD_NEXT, "read");
    const off_t at = lseek(fd, 0, SEEK_CUR);
    const ssize_t n = at < 0 ? (ssize_t)count : readable(fd, at, count);
    if (n < 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, out, (size_t)n);
}
"""


@pytest.fixture(scope="module")
def failing_reads(tmp_path_factory):
    return build_shared_library(tmp_path_factory, "failing_reads", FAILING_READS, "-ldl")


def in_child(failing_reads, code, path, offset, length=1, failures=None):
    """Runs code in a child whose reads of path fail from offset on, and
    returns the JSON it prints."""
    preload = " ".join(p for p in (os.environ.get("LD_PRELOAD"), str(failing_reads)) if p)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(zn.__file__), LD_PRELOAD=preload,
               ZARNU_EIO_PATH=path, ZARNU_EIO_OFFSET=str(offset), ZARNU_EIO_LENGTH=str(length))
    if failures is not None:
        env["ZARNU_EIO_FAILURES"] = str(failures)
    prelude = textwrap.dedent("""
        import json
        import _zarnu_native as zn

        def outcome(call):
            try:
                call()
                return ["no error", ""]
            except Exception as e:
                return [type(e).__name__, str(e)]
    """)
    result = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)],
                            capture_output=True, text=True, timeout=HANG_BOUND_S, env=env)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


# --- the leap-second kernel --------------------------------------------------

# Where the reads of a kernel in the usual layout fail: (label, the offset of
# the first bad byte in the kernel's text).
LSK_FAILURES = [
    ("at the first byte", lambda text: 0),
    ("inside DELTET/K", lambda text: text.index("1.657D-3")),
    ("on the DELTET/DELTA_AT line", lambda text: text.index("DELTET/DELTA_AT")),
    ("inside the DELTA_AT list", lambda text: text.index("36,   @2015")),
    ("at the list's ')'", lambda text: text.rindex(" )")),
    ("after the list", lambda text: text.rindex("End of kernel")),
    # The read that would find the end of the file fails: the file may go on.
    ("at the end of the file", lambda text: len(text)),
]

JAN_2020 = 2458849.5  # 2020-01-01 0h UTC


@pytest.mark.parametrize("where", [w for _, w in LSK_FAILURES], ids=[l for l, _ in LSK_FAILURES])
def test_a_leap_second_kernel_whose_read_fails_is_refused_and_the_earlier_one_stays(
        failing_reads, tmp_path, where):
    text = lsk_text()
    sound = tmp_path / "sound.tls"
    damaged = tmp_path / "failing.tls"
    sound.write_text(text)
    damaged.write_text(text)
    before, error, after = in_child(failing_reads, f"""
        zn.load_naif_lsk({str(sound)!r})
        before = zn.jd_utc_to_et_seconds_past_j2000({JAN_2020!r})
        error = outcome(lambda: zn.load_naif_lsk({str(damaged)!r}))
        print(json.dumps([before, error, zn.jd_utc_to_et_seconds_past_j2000({JAN_2020!r})]))
    """, str(damaged), where(text))
    assert error == ["RuntimeError", "Could not read NAIF LSK: " + str(damaged)]
    # TDB - UTC on 2020-01-01 stays 69.184 s (37 s + 32.184 s) and the
    # kernel's periodic term, as ERFA has it; a table read in part would
    # have it whole seconds short.
    assert after == before
    assert after == pytest.approx(erfa_et(JAN_2020), abs=60e-6)
    assert after - (JAN_2020 - J2000) * DAY == pytest.approx(69.184, abs=2e-3)


def test_the_same_kernel_loads_where_its_reads_do_not_fail(failing_reads, tmp_path):
    # The stand-in fails the bytes it is told and no others.
    text = lsk_text()
    path = tmp_path / "kernel.tls"
    path.write_text(text)
    (et,) = in_child(failing_reads, f"""
        zn.load_naif_lsk({str(path)!r})
        print(json.dumps([zn.jd_utc_to_et_seconds_past_j2000({JAN_2020!r})]))
    """, str(path), len(text) + 1)
    assert et == pytest.approx(erfa_et(JAN_2020), abs=60e-6)


# --- DAF kernels -------------------------------------------------------------

def words(start_i):
    """Byte offset of 1-based DAF word start_i."""
    return (start_i - 1) * 8


def segment_of(path, index):
    """(start_i, end_i, data_type) of summary index, from CSPICE's walk (the
    last three integers of an SPK or a PCK descriptor alike)."""
    from kit import spice_summaries

    _, _, ints = spice_summaries(path)[index]
    return ints[-2], ints[-1], ints[-3]


def summary_record(path):
    """Byte offset of the first summary record (FWARD) of a DAF file; its
    name record follows it."""
    with open(path, "rb") as f:
        f.seek(76)
        fward = int.from_bytes(f.read(4), "little")
    return (fward - 1) * 1024


@pytest.fixture
def kernels(de421_path, cspice_type13, cspice_pck2):
    return {"de421": de421_path, "type13": cspice_type13.path, "pck": cspice_pck2.path}


# (label, kernel, code run on p once the handle h (if any) is open, where the
# bad bytes begin, the reader's error). DE421's first segment is words 513
# to 310276.
DAF_FAILURES = [
    ("file record", "de421", "zn.read_daf_catalog(p)", lambda k: 100,
     "failed to read full DAF record"),
    ("SPK summary record", "de421", "zn.open_spk_kernel(p)", lambda k: summary_record(k) + 24 + 40 * 7,
     "failed to read full DAF record"),
    ("SPK name record", "de421", "zn.open_spk_kernel(p)", lambda k: summary_record(k) + 1024 + 1000,
     "failed to read full DAF record"),
    ("PCK summary record", "pck", "zn.open_pck_kernel(p)", lambda k: summary_record(k) + 30,
     "failed to read full DAF record"),
    ("summaries for a segment load", "de421",
     "zn.load_spk_segment_evaluator(p, 513, 310276, True, 2)", lambda k: summary_record(k) + 30,
     "failed to read full DAF record"),
    ("coefficients read by an SPK handle", "de421", "h.load_segment_evaluator(513, 310276, 2)",
     lambda k: words(513) + 1_000_000, "failed to read SPK coefficient payload"),
    ("trailer read by an SPK handle", "de421", "h.load_segment_evaluator(513, 310276, 2)",
     lambda k: words(310276 - 3) + 4, "failed to read SPK segment metadata"),
    ("type 13 states read by an SPK handle", "type13",
     "h.load_segment_evaluator(*segment)", lambda k: words(segment_of(k, 1)[0]) + 4000,
     "failed to read SPK type 13 payload"),
    ("type 13 trailer read by an SPK handle", "type13",
     "h.load_segment_evaluator(*segment)", lambda k: words(segment_of(k, 1)[1]) - 4,
     "failed to read SPK type 13 trailer"),
    ("coefficients read by a PCK handle", "pck", "h.euler_angles(2451545.5, 3000)",
     lambda k: words(segment_of(k, 1)[0]) + 100, "failed to read SPK coefficient payload"),
    ("a Chebyshev payload", "de421", "zn.read_spk_chebyshev_segment_payload(p, 513, 310276, True, 2)",
     lambda k: words(513) + 2_000_000, "failed to read SPK coefficient payload"),
    ("a type 13 payload", "type13", "zn.read_spk_type13_segment_payload(p, *segment[:2], True)",
     lambda k: words(segment_of(k, 1)[0]) + 8, "failed to read SPK type 13 payload"),
]


@pytest.mark.parametrize("kernel, call, where, message", [c[1:] for c in DAF_FAILURES],
                         ids=[c[0] for c in DAF_FAILURES])
def test_a_daf_read_that_fails_gives_the_readers_read_error(failing_reads, kernels, kernel,
                                                             call, where, message):
    path = kernels[kernel]
    opener = {"pck": "zn.open_pck_kernel(p)"}.get(kernel, "zn.open_spk_kernel(p)")
    segment = segment_of(path, 1) if kernel != "de421" else None
    # The handle is opened before the failing bytes are reached where the
    # call is its lazy read; otherwise the call itself meets them.
    error, cached = in_child(failing_reads, f"""
        p = {path!r}
        segment = {segment!r}
        h = {opener} if {call.startswith("h.")!r} else None
        error = outcome(lambda: {call})
        print(json.dumps([error, h.segment_cache_size() if h is not None else 0]))
    """, path, where(path), length=8)
    assert error == ["RuntimeError", message]
    assert cached == 0  # nothing read in part is kept


def test_a_handle_reads_a_segment_whole_once_its_reads_succeed_again(failing_reads, de421_path):
    # One failing read of Mercury's coefficients (a transient fault): the
    # first load fails, the next reads the segment whole and agrees with
    # CSPICE.
    jds = [2451545.0, 2455197.5, 2415020.5]
    error, first_cached, states = in_child(failing_reads, f"""
        h = zn.open_spk_kernel({de421_path!r})
        error = outcome(lambda: h.load_segment_evaluator(513, 310276, 2))
        cached = h.segment_cache_size()
        evaluator = h.load_segment_evaluator(513, 310276, 2)
        print(json.dumps([error, cached, [evaluator.evaluate(jd) for jd in {jds!r}]]))
    """, de421_path, words(513) + 123_456, failures=1)
    assert error == ["RuntimeError", "failed to read SPK coefficient payload"]
    assert first_cached == 0
    spiceypy.furnsh(de421_path)
    try:
        for jd, state in zip(jds, states):
            ref, _ = spiceypy.spkez(1, (jd - J2000) * DAY, "J2000", "NONE", 0)
            # km near 6e7: CSPICE sums the same series in another order.
            assert np.abs(np.array(state[:3]) - ref[:3]).max() <= 3e-12 * np.linalg.norm(ref[:3])
    finally:
        spiceypy.unload(de421_path)
