"""Real kernels for the tests: JPL's DE421 as shipped by skyfield-data, and
SPK/PCK files written by CSPICE (through spiceypy) with known contents.

Each ``write_*`` function writes one kernel into ``directory`` and returns a
``WrittenKernel``: the path and, per segment, the exact values handed to
CSPICE (so a reader's output can be compared exactly).
"""
from __future__ import annotations

import os
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np
import spiceypy

J2000_JD = 2451545.0
SECONDS_PER_DAY = 86400.0


def de421_path() -> str:
    """Path of DE421 (SPK type 2, 1899-2053, 15 segments) in skyfield-data."""
    import skyfield_data

    path = os.path.join(os.path.dirname(skyfield_data.__file__), "data", "de421.bsp")
    if not os.path.exists(path):
        raise FileNotFoundError(path)
    return path


@dataclass
class ChebyshevSegmentWritten:
    """A type 2/3 SPK or type 2 PCK segment as written. ``coefficients`` has
    shape (N, NC, K), degree 0 first (the file order); ``btime`` is INIT."""
    segid: str
    body: int          # SPK target, or PCK frame class id
    center: int        # SPK center (0 for PCK)
    frame: str
    data_type: int
    first: float       # coverage, TDB seconds past J2000
    last: float
    btime: float
    intlen: float
    coefficients: np.ndarray

    @property
    def rsize(self) -> int:
        n, nc, k = self.coefficients.shape
        return 2 + nc * k


@dataclass
class Type13SegmentWritten:
    """A type 13 SPK segment as written: states (N, 6) in km and km/s,
    epochs in TDB seconds past J2000, degree of the Hermite polynomials.
    ``window_size`` = (degree + 1) / 2, the number of states CSPICE uses."""
    segid: str
    body: int
    center: int
    frame: str
    first: float
    last: float
    degree: int
    states: np.ndarray
    epochs: np.ndarray

    @property
    def window_size(self) -> int:
        return (self.degree + 1) // 2

    @property
    def epochs_jd(self) -> np.ndarray:
        return self.epochs / SECONDS_PER_DAY + J2000_JD


@dataclass
class WrittenKernel:
    path: str
    segments: list = field(default_factory=list)


def _chebyshev_data(rng, n, nc, degree):
    # Magnitudes falling with degree, like real ephemeris series.
    scale = 10.0 ** -np.arange(degree + 1)
    return rng.standard_normal((n, nc, degree + 1)) * scale * 1e4


def write_spk_chebyshev(directory, *, data_type=2, name=None, seed=2,
                        layouts=((399, 3, 4, 13), (301, 3, 3, 4))) -> WrittenKernel:
    """An SPK of data type 2 (spkw02) or 3 (spkw03) with one segment per
    ``layouts`` entry (body, center, records N, degree). Records start at
    INIT = -86400 * 3 and last 4 days; coefficients are seeded random."""
    rng = np.random.default_rng(seed)
    nc = 3 if data_type == 2 else 6
    writer = spiceypy.spkw02 if data_type == 2 else spiceypy.spkw03
    path = str(Path(directory) / (name or f"cspice_type{data_type}.bsp"))
    if os.path.exists(path):
        os.remove(path)
    handle = spiceypy.spkopn(path, "ZARNU KIT", 0)
    kernel = WrittenKernel(path)
    try:
        for index, (body, center, n, degree) in enumerate(layouts):
            btime, intlen = -3 * SECONDS_PER_DAY, 4 * SECONDS_PER_DAY
            coefficients = _chebyshev_data(rng, n, nc, degree)
            segid = f"KIT TYPE {data_type} SEG {index}"
            first, last = btime, btime + n * intlen
            writer(handle, body, center, "J2000", first, last, segid, intlen, n, degree,
                   coefficients.ravel(), btime)
            kernel.segments.append(ChebyshevSegmentWritten(
                segid, body, center, "J2000", data_type, first, last, btime, intlen, coefficients))
    finally:
        spiceypy.spkcls(handle)
    return kernel


def write_spk_type13(directory, *, name="cspice_type13.bsp", seed=13,
                     layouts=((499, 10, 12, 7), (599, 10, 101, 3), (699, 10, 100, 1))) -> WrittenKernel:
    """An SPK of data type 13 (spkw13), one segment per ``layouts`` entry
    (body, center, states N, degree). Epochs are strictly increasing with
    uneven steps from -2 days; N = 100 and 101 cross the epoch directory
    boundary."""
    rng = np.random.default_rng(seed)
    path = str(Path(directory) / name)
    if os.path.exists(path):
        os.remove(path)
    handle = spiceypy.spkopn(path, "ZARNU KIT", 0)
    kernel = WrittenKernel(path)
    try:
        for index, (body, center, n, degree) in enumerate(layouts):
            steps = rng.uniform(0.5, 1.5, n) * 3600.0
            epochs = -2 * SECONDS_PER_DAY + np.cumsum(steps) - steps[0]
            states = rng.standard_normal((n, 6)) * [1e8, 1e8, 1e8, 30.0, 30.0, 30.0]
            segid = f"KIT TYPE 13 SEG {index}"
            spiceypy.spkw13(handle, body, center, "J2000", epochs[0], epochs[-1], segid, degree, n,
                            states, epochs)
            kernel.segments.append(Type13SegmentWritten(
                segid, body, center, "J2000", float(epochs[0]), float(epochs[-1]), degree,
                states, epochs))
    finally:
        spiceypy.spkcls(handle)
    return kernel


def write_pck_type2(directory, *, name="cspice_pck2.bpc", seed=22,
                    layouts=((31006, 6, 8), (3000, 5, 5))) -> WrittenKernel:
    """A binary PCK of data type 2 (pckw02): Euler-angle Chebyshev series,
    one segment per ``layouts`` entry (frame class id, records N, degree),
    relative to J2000."""
    rng = np.random.default_rng(seed)
    path = str(Path(directory) / name)
    if os.path.exists(path):
        os.remove(path)
    handle = spiceypy.pckopn(path, "ZARNU KIT", 0)
    kernel = WrittenKernel(path)
    try:
        for index, (classid, n, degree) in enumerate(layouts):
            btime, intlen = 0.0, 2 * SECONDS_PER_DAY
            coefficients = _chebyshev_data(rng, n, 3, degree) * 1e-4
            segid = f"KIT PCK SEG {index}"
            first, last = btime, btime + n * intlen
            spiceypy.pckw02(handle, classid, "J2000", first, last, segid, intlen, n, degree,
                            coefficients.ravel(), btime)
            kernel.segments.append(ChebyshevSegmentWritten(
                segid, classid, 0, "J2000", 2, first, last, btime, intlen, coefficients))
    finally:
        spiceypy.pckcls(handle)
    return kernel


def spice_summaries(path: str):
    """[(name, doubles, integers)] of every summary, walked by CSPICE
    (dafbfs/daffna, dafgs, dafus, dafgn) with ND and NI from the file."""
    handle = spiceypy.dafopr(path)
    try:
        nd, ni = spiceypy.dafhsf(handle)
        spiceypy.dafbfs(handle)
        out = []
        while spiceypy.daffna():
            dc, ic = spiceypy.dafus(spiceypy.dafgs(), nd, ni)
            out.append((spiceypy.dafgn(), list(map(float, dc)), list(map(int, ic))))
        return out
    finally:
        spiceypy.dafcls(handle)
