"""A small DAF writer for the kernels CSPICE will not write.

Build files record by record (``file_record``, ``summary_record``,
``name_record``, ``data_words``) to make broken ones: bad control words,
cyclic chains, big-endian files, NUL padding, short files, any ND/NI. Or build
a whole well-formed SPK file from payload words (``build_daf`` with
``type2_words`` / ``type13_words``). ``to_big_endian`` rewrites a
little-endian DAF (CSPICE's or DE421) word for word in the other byte order.

Every builder returns ``bytes``; write them with ``write_bytes``.
"""
from __future__ import annotations

import struct
from dataclasses import dataclass, field
from pathlib import Path
from typing import Sequence

import numpy as np

RECORD = 1024
WORD = 8
# The FTP validation string NAIF writes at byte 699 of the file record; some
# readers (jplephem) refuse DAF/ files without it.
FTPSTR = b"FTPSTR:\r:\n:\r\n:\r\x00:\x81:\x10\xce:ENDFTP"


def _endian(little_endian: bool) -> str:
    return "<" if little_endian else ">"


def summary_bytes(nd: int, ni: int) -> int:
    """Size of one summary: 8 ND + 4 NI rounded up to a multiple of 8."""
    raw = 8 * nd + 4 * ni
    return (raw + 7) // 8 * 8


def summaries_per_record(nd: int, ni: int) -> int:
    return 1000 // summary_bytes(nd, ni)


def _text(value, size: int) -> bytes:
    raw = value.encode("latin-1") if isinstance(value, str) else bytes(value)
    if len(raw) > size:
        raise ValueError(f"{raw!r} is longer than {size} bytes")
    return raw.ljust(size, b" ")


def file_record(*, locidw="DAF/SPK", nd=2, ni=6, fward=2, bward=None, free=0,
                locfmt=None, little_endian=True, ifname="zarnu test kit",
                raw_nd_ni: bytes | None = None) -> bytes:
    """Record 1. ``locidw``/``locfmt`` are str or bytes, padded with spaces
    to 8 bytes (pass bytes with NULs to pad with NULs). ``locfmt`` defaults to
    the marker of the byte order. ``raw_nd_ni`` replaces bytes 8-15 as given
    (for NAIF/DAF endianness tests). Integers are unsigned 32-bit, so pass
    2**32 - 1 for a file value of -1."""
    e = _endian(little_endian)
    if locfmt is None:
        locfmt = "LTL-IEEE" if little_endian else "BIG-IEEE"
    if bward is None:
        bward = fward
    out = bytearray(RECORD)
    out[0:8] = _text(locidw, 8)
    out[8:16] = struct.pack(e + "II", nd, ni) if raw_nd_ni is None else raw_nd_ni
    out[16:76] = _text(ifname, 60)
    out[76:88] = struct.pack(e + "III", fward, bward, free)
    out[88:96] = _text(locfmt, 8)
    out[699:699 + len(FTPSTR)] = FTPSTR
    return bytes(out)


def summary_record(summaries: Sequence[tuple[Sequence[float], Sequence[int]]] = (), *,
                   nd=2, ni=6, next=0.0, prev=0.0, nsum=None, little_endian=True) -> bytes:
    """One summary record: NEXT, PREV, NSUM (doubles; any value, NaN too),
    then each (doubles, integers) summary packed and padded to its size.
    ``nsum`` defaults to the number of summaries given."""
    e = _endian(little_endian)
    size = summary_bytes(nd, ni)
    if nsum is None:
        nsum = float(len(summaries))
    out = bytearray(RECORD)
    out[0:24] = struct.pack(e + "ddd", next, prev, nsum)
    for i, (doubles, integers) in enumerate(summaries):
        if len(doubles) != nd or len(integers) != ni:
            raise ValueError("summary does not match ND and NI")
        packed = struct.pack(e + "d" * nd + "i" * ni, *doubles, *integers)
        at = 24 + i * size
        if at + size > RECORD:
            raise ValueError("too many summaries for one record")
        out[at:at + len(packed)] = packed
    return bytes(out)


def name_record(names: Sequence = (), *, nd=2, ni=6) -> bytes:
    """The name record: name i (str or bytes) padded with spaces at i * S."""
    size = summary_bytes(nd, ni)
    out = bytearray(b" " * RECORD)
    for i, name in enumerate(names):
        out[i * size:(i + 1) * size] = _text(name, size)
    return bytes(out)


def data_words(values: Sequence[float], little_endian=True) -> bytes:
    """Doubles in the byte order, padded with zero words to whole records."""
    raw = np.asarray(values, dtype="<f8" if little_endian else ">f8").tobytes()
    return raw + bytes(-len(raw) % RECORD)


def type2_words(init: float, intlen: float, coefficients, rsize: int | None = None) -> list[float]:
    """Payload of an SPK type 2/3 (or PCK type 2) segment.

    ``coefficients`` has shape (N, NC, K), each component degree 0 first.
    Records are MID, RADIUS, the NC x K coefficients, then zero words up to
    ``rsize`` (default 2 + NC K); the trailer INIT, INTLEN, RSIZE, N follows."""
    c = np.asarray(coefficients, dtype=float)
    n, nc, k = c.shape
    rsize = 2 + nc * k if rsize is None else rsize
    words: list[float] = []
    for r in range(n):
        mid = init + (r + 0.5) * intlen
        record = [mid, intlen / 2.0, *c[r].ravel()]
        record += [0.0] * (rsize - len(record))
        words += record[:rsize]
    return words + [init, intlen, float(rsize), float(n)]


def type13_words(epochs_seconds, states, window_word: float) -> list[float]:
    """Payload of an SPK type 13 segment: N states (N x 6), N epochs, the
    directory (every hundredth epoch), the window word (NAIF stores the window
    size minus one) and N."""
    s = np.asarray(states, dtype=float)
    t = np.asarray(epochs_seconds, dtype=float)
    n = len(t)
    directory = [t[100 * (j + 1) - 1] for j in range((n - 1) // 100)]
    return [*s.ravel(), *t, *directory, float(window_word), float(n)]


@dataclass
class Segment:
    """One array to place in a built DAF. ``integers`` must end with the two
    address slots (start_i, end_i) when ``addresses`` is true; they are filled
    in by ``build_daf``."""
    name: object
    doubles: Sequence[float]
    integers: Sequence[int]
    words: Sequence[float]
    addresses: bool = True


def spk_segment(words, *, target=399, center=0, frame=1, data_type=2, start_s=-1e9,
                end_s=1e9, name="ZARNU KIT SEGMENT") -> Segment:
    """An SPK segment (ND = 2, NI = 6) carrying the payload ``words``."""
    return Segment(name, [start_s, end_s], [target, center, frame, data_type, 0, 0], list(words))


@dataclass
class BuiltDaf:
    data: bytes
    # Descriptors as written: (name, doubles, integers) per summary.
    summaries: list = field(default_factory=list)


def build_daf(segments: Sequence[Segment], *, nd=2, ni=6, little_endian=True,
              locidw="DAF/SPK", per_record=None, **file_record_options) -> BuiltDaf:
    """A well-formed DAF: file record, then chained summary/name record pairs
    (``per_record`` summaries each, default as many as fit), then each
    segment's words starting on a record boundary, addresses filled in.
    ``file_record_options`` go to ``file_record`` (e.g. a NAIF/DAF scheme via
    locidw="NAIF/DAF")."""
    cap = summaries_per_record(nd, ni)
    per_record = cap if per_record is None else per_record
    groups = [segments[i:i + per_record] for i in range(0, len(segments), per_record)] or [[]]
    summary_records = [2 + 2 * g for g in range(len(groups))]
    next_record = 2 + 2 * len(groups)
    placed = []
    payload = b""
    for seg in segments:
        start_word = (next_record - 1) * RECORD // WORD + 1
        words = data_words(seg.words, little_endian)
        ints = list(seg.integers)
        if seg.addresses:
            ints[-2:] = [start_word, start_word + len(seg.words) - 1]
        placed.append((seg.name, list(seg.doubles), ints))
        payload += words
        next_record += len(words) // RECORD
    free = (next_record - 1) * RECORD // WORD + 1
    out = [file_record(locidw=locidw, nd=nd, ni=ni, fward=summary_records[0],
                       bward=summary_records[-1], free=free, little_endian=little_endian,
                       **file_record_options)]
    at = 0
    for g, group in enumerate(groups):
        chunk = placed[at:at + len(group)]
        at += len(group)
        nxt = float(summary_records[g + 1]) if g + 1 < len(groups) else 0.0
        prv = float(summary_records[g - 1]) if g > 0 else 0.0
        out.append(summary_record([(d, i) for _, d, i in chunk], nd=nd, ni=ni, next=nxt,
                                  prev=prv, little_endian=little_endian))
        out.append(name_record([name for name, _, _ in chunk], nd=nd, ni=ni))
    return BuiltDaf(b"".join(out) + payload, placed)


def to_big_endian(data: bytes) -> bytes:
    """The little-endian DAF/ file ``data`` rewritten in big-endian order:
    file record integers, summary control words and descriptors, and every
    word of the data records swapped; comment and name records kept."""
    if data[88:96] != b"LTL-IEEE":
        raise ValueError("not a little-endian DAF/ file")
    nd, ni = struct.unpack_from("<II", data, 8)
    fward, bward, free = struct.unpack_from("<III", data, 76)
    out = bytearray(data)
    struct.pack_into(">II", out, 8, nd, ni)
    struct.pack_into(">III", out, 76, fward, bward, free)
    out[88:96] = b"BIG-IEEE"
    keep = set(range(1, fward))  # file record and comment records
    size = summary_bytes(nd, ni)
    record = fward
    while record:
        base = (record - 1) * RECORD
        nxt, prv, nsum = struct.unpack_from("<ddd", data, base)
        struct.pack_into(">ddd", out, base, nxt, prv, nsum)
        for i in range(int(nsum)):
            at = base + 24 + i * size
            values = struct.unpack_from("<" + "d" * nd + "i" * ni, data, at)
            struct.pack_into(">" + "d" * nd + "i" * ni, out, at, *values)
        keep.update((record, record + 1))
        record = int(nxt)
    swapped = np.frombuffer(data[:len(data) // WORD * WORD], dtype=np.uint64).byteswap().tobytes()
    total = len(data) // RECORD
    for r in range(1, total + 1):
        if r not in keep:
            out[(r - 1) * RECORD:r * RECORD] = swapped[(r - 1) * RECORD:r * RECORD]
    return bytes(out)


def write_bytes(path: Path, data: bytes) -> Path:
    path = Path(path)
    path.write_bytes(data)
    return path
