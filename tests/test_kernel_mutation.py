"""Damaged kernels: seeded byte flips, word overwrites and truncations of
real kernels (CSPICE-written files, a big-endian copy, DE421), each opened
and every payload read. Each must give a result or one of the readers' own
errors: never a crash, a hang or an unbounded allocation. The run is
bounded and takes seconds; under the sanitizer build (scripts/test.sh) it
also proves no read goes out of bounds."""
import math
import os
import random
import shutil
import struct
from collections import Counter
from pathlib import Path

import pytest

import _zarnu_native as zn
from kit import READER_MESSAGES, to_big_endian

SPECIAL_WORDS = [math.nan, math.inf, -math.inf, -1.0, 0.0, 0.5, 1.0, 2.0, 7.0, 2.0**31,
                 2.0**31 - 1, -(2.0**31), 2.0**32, 1e300, -1e300, 5e-324]


def read_everything(path, outcomes, limit=6):
    """Open the file and read each summary's payload with every reader."""
    try:
        catalog = zn.read_daf_catalog(path)
    except RuntimeError as e:
        assert str(e) in READER_MESSAGES
        outcomes[str(e)] += 1
        return
    except UnicodeDecodeError:
        outcomes["undecodable identification"] += 1
        return
    outcomes["catalog read"] += 1
    little = catalog["little_endian"]
    for summary in catalog["summaries"][:limit]:
        descriptor = summary["descriptor"]
        start_i, end_i = descriptor[-2], descriptor[-1]
        calls = [lambda: zn.read_spk_chebyshev_segment_payload(path, start_i, end_i, little, 2),
                 lambda: zn.read_spk_chebyshev_segment_payload(path, start_i, end_i, little, 3),
                 lambda: zn.read_spk_type13_segment_payload(path, start_i, end_i, little)]
        for call in calls:
            try:
                call()
                outcomes["payload read"] += 1
            except RuntimeError as e:
                assert str(e) in READER_MESSAGES
                outcomes[str(e)] += 1


def mutate(data: bytes, rng: random.Random) -> bytes:
    out = bytearray(data)
    kind = rng.random()
    if kind < 0.15:
        return bytes(out[:rng.randrange(len(out))])
    # Half the hits land in the file, summary and name records, where the
    # structure lives; the rest anywhere (payloads and their trailers).
    def position():
        limit = min(len(out), 4 * 1024) if rng.random() < 0.5 else len(out)
        return rng.randrange(limit)
    if kind < 0.55:
        for _ in range(rng.randint(1, 4)):
            out[position()] ^= 1 << rng.randrange(8)
    elif kind < 0.75:
        out[position()] = rng.randrange(256)
    else:
        at = position() // 8 * 8
        word = rng.choice(SPECIAL_WORDS) if rng.random() < 0.7 else rng.uniform(-1e6, 1e6)
        order = rng.choice("<>")
        out[at:at + 8] = struct.pack(order + "d", word)
    return bytes(out)


@pytest.fixture(scope="module")
def small_real_kernels(cspice_type2, cspice_type3, cspice_type13, cspice_pck2):
    kernels = [Path(k.path).read_bytes() for k in (cspice_type2, cspice_type3, cspice_type13, cspice_pck2)]
    kernels.append(to_big_endian(kernels[0]))
    kernels.append(to_big_endian(kernels[2]))
    return kernels


def test_mutated_small_kernels_fail_cleanly(small_real_kernels, tmp_path):
    rng = random.Random(20240501)
    outcomes = Counter()
    path = str(tmp_path / "mutant.bsp")
    for _ in range(3000):
        data = mutate(rng.choice(small_real_kernels), rng)
        with open(path, "wb") as f:
            f.write(data)
        read_everything(path, outcomes)
    # The run must have walked both roads: mutants that still read and
    # mutants refused at each layer (container, Chebyshev and type 13 payload).
    assert outcomes["catalog read"] > 500 and outcomes["payload read"] > 500
    assert outcomes["failed to read full DAF record"] > 0
    assert outcomes["invalid SPK record sizing in segment payload"] > 0
    assert outcomes["SPK type 13 payload length does not match descriptor bounds"] > 0


def test_random_word_ranges_on_real_kernels_fail_cleanly(cspice_type2, cspice_type13):
    # Word addresses from Python are outside input too: any pair of 64-bit
    # integers must give a result or a reader error.
    rng = random.Random(7)
    outcomes = Counter()

    def address():
        pick = rng.random()
        if pick < 0.3:
            return rng.randint(-2000, 3000)
        if pick < 0.6:
            return rng.choice([0, 1, 2, 3, 4, 2**31 - 1, 2**31, 2**32, 2**61, 2**62, 2**63 - 1,
                               -(2**31), -(2**63)]) + rng.randint(-3, 3) * (rng.random() < 0.5)
        return rng.randint(-(2**63), 2**63 - 1)

    for _ in range(2000):
        start_i, end_i = address(), address()
        start_i = max(-(2**63), min(2**63 - 1, start_i))
        end_i = max(-(2**63), min(2**63 - 1, end_i))
        for path in (cspice_type2.path, cspice_type13.path):
            for call in (lambda: zn.read_spk_chebyshev_segment_payload(path, start_i, end_i, True, 2),
                         lambda: zn.read_spk_type13_segment_payload(path, start_i, end_i, True)):
                try:
                    call()
                    outcomes["read"] += 1
                except RuntimeError as e:
                    assert str(e) in READER_MESSAGES
                    outcomes[str(e)] += 1
    assert len(outcomes) >= 5


@pytest.fixture(scope="module")
def de421_copy(de421_path, tmp_path_factory):
    path = tmp_path_factory.mktemp("de421") / "de421.bsp"
    shutil.copyfile(de421_path, path)
    return str(path)


def test_truncated_de421_fails_cleanly(de421_copy):
    # Cut the real kernel shorter and shorter: inside segments, at their
    # trailers, inside the summary and name records, inside the file record.
    rng = random.Random(421)
    size = os.path.getsize(de421_copy)
    cuts = sorted({rng.randrange(size) for _ in range(8)} | {4095, 3000, 2100, 1023, 17, 0},
                  reverse=True)
    outcomes = Counter()
    for cut in cuts:
        os.truncate(de421_copy, cut)
        read_everything(de421_copy, outcomes, limit=15)
    assert outcomes["failed to read SPK segment metadata"] > 0
    assert outcomes["failed to read full DAF record"] > 0


def test_flipped_de421_headers_and_trailers_fail_cleanly(de421_path, tmp_path):
    # Flip bytes of DE421's file, summary and name records and of its
    # segment trailers, in a copy restored after each mutant; read the
    # catalog and the payload of the segment hit (or the smallest one).
    catalog = zn.read_daf_catalog(de421_path)
    spans = [(s["descriptor"][-2], s["descriptor"][-1]) for s in catalog["summaries"]]
    smallest = min(range(len(spans)), key=lambda i: spans[i][1] - spans[i][0])
    path = tmp_path / "de421_flip.bsp"
    shutil.copyfile(de421_path, path)
    rng = random.Random(2053)
    outcomes = Counter()
    with open(path, "r+b") as f:
        for _ in range(300):
            if rng.random() < 0.5:
                index, at = smallest, rng.randrange(4 * 1024)
            else:
                index = rng.randrange(len(spans))
                at = spans[index][1] * 8 - rng.randrange(1, 33)
            f.seek(at)
            original = f.read(1)
            f.seek(at)
            f.write(bytes([original[0] ^ (1 << rng.randrange(8))]))
            f.flush()
            try:
                mutated = zn.read_daf_catalog(str(path))
                outcomes["catalog read"] += 1
                if index < len(mutated["summaries"]):
                    d = mutated["summaries"][index]["descriptor"]
                    zn.read_spk_chebyshev_segment_payload(str(path), d[-2], d[-1],
                                                          mutated["little_endian"], 2)
                    outcomes["payload read"] += 1
            except RuntimeError as e:
                assert str(e) in READER_MESSAGES
                outcomes[str(e)] += 1
            except UnicodeDecodeError:
                outcomes["undecodable identification"] += 1
            f.seek(at)
            f.write(original)
            f.flush()
    assert outcomes["catalog read"] > 0 and outcomes["payload read"] > 0
    assert sum(n for k, n in outcomes.items() if k in READER_MESSAGES) > 0


# What the kernel handles and the evaluators they build may add to the
# readers' messages when a damaged kernel is opened, loaded and evaluated.
HANDLE_MESSAGES = READER_MESSAGES | {
    "native SPK handle requires a DAF/SPK ND=2 NI=6 kernel",
    "SPK descriptor coverage is invalid",
    "SPK evaluator epoch is outside descriptor coverage",
    "SPK evaluator record index is outside descriptor payload",
    "PCK catalog requires a DAF/PCK ND=2 NI=5 kernel",
    "PCK descriptor metadata is invalid",
    "PCK kernel contains no segments",
    "only PCK type 2 segments are supported",
    "PCK segment inertial frame must be J2000 (frame 1)",
    "PCK epoch is outside descriptor coverage",
    "PCK type 2 evaluation produced non-finite Euler angles",
    "SPK type 13 descriptor coverage lies outside its epochs",
} | {f"SPK type {t} evaluation produced a non-finite state" for t in (2, 3, 13)} | {
    "SpkSegmentEvaluator: " + text for text in (
    "init and interval must be finite with interval > 0",
    "component count exceeds the six-value result vessel",
    "invalid payload dimensions",
    "coefficient payload size does not match dimensions",
    "coefficients must be finite",
    "window must be in [1, epoch_count]",
    "states must contain six rows per epoch",
    "epochs must be finite and strictly increasing",
    "states must be finite",
)}


def coverage_epochs(start_seconds, end_seconds):
    start, end = start_seconds / 86400.0 + 2451545.0, end_seconds / 86400.0 + 2451545.0
    return (start, end, 0.5 * (start + end))


def evaluate_through_handles(path, outcomes, limit=6):
    """Open the file as an SPK and as a PCK kernel; load every segment of the
    first few summaries and evaluate it at its coverage ends and middle."""
    def attempt(call, label):
        try:
            call()
            outcomes[label] += 1
        except (RuntimeError, ValueError, IndexError) as e:
            assert str(e) in HANDLE_MESSAGES, repr(e)
            outcomes[str(e)] += 1

    def spk():
        handle = zn.open_spk_kernel(path)
        for summary in handle.catalog()["summaries"][:limit]:
            d = summary["descriptor"]

            def load_and_evaluate():
                evaluator = handle.load_segment_evaluator(d[6], d[7], d[5])
                for jd in coverage_epochs(d[0], d[1]):
                    attempt(lambda: (evaluator.position_and_velocity(jd),
                                     evaluator.evaluate(jd)), "SPK evaluation")
            attempt(load_and_evaluate, "SPK load")

    def pck():
        handle = zn.open_pck_kernel(path)
        for summary in handle.catalog()["summaries"][:limit]:
            d = summary["descriptor"]
            for jd in coverage_epochs(d[0], d[1]):
                attempt(lambda: handle.rotation_matrix(jd, d[2]), "PCK evaluation")

    for opener, label in ((spk, "SPK open"), (pck, "PCK open")):
        try:
            attempt(opener, label)
        except UnicodeDecodeError:
            outcomes["undecodable identification"] += 1


def test_mutated_small_kernels_fail_cleanly_through_the_handles(small_real_kernels, tmp_path):
    # The handles add their own checks and evaluate what they load, so a
    # damaged payload reaches the record locator, the Clenshaw sums and the
    # Hermite interpolation as well as the readers.
    rng = random.Random(20240502)
    outcomes = Counter()
    path = str(tmp_path / "mutant.bsp")
    for _ in range(1500):
        data = mutate(rng.choice(small_real_kernels), rng)
        with open(path, "wb") as f:
            f.write(data)
        evaluate_through_handles(path, outcomes)
    assert outcomes["SPK evaluation"] > 1000 and outcomes["PCK evaluation"] > 200
    assert outcomes["native SPK handle requires a DAF/SPK ND=2 NI=6 kernel"] > 0
    assert outcomes["PCK catalog requires a DAF/PCK ND=2 NI=5 kernel"] > 0
    assert sum(n for k, n in outcomes.items() if k.startswith("SpkSegmentEvaluator: ")) > 0
