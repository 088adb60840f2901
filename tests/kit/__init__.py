"""Kernel test kit shared by every ephemeris test.

- ``reference_kernels``: ``de421_path()`` (JPL DE421 from skyfield-data),
  CSPICE writers ``write_spk_chebyshev`` (spkw02/spkw03),
  ``write_spk_type13`` (spkw13), ``write_pck_type2`` (pckw02) returning the
  path and the exact values written, and ``spice_summaries`` (CSPICE's own
  walk of a file's summaries).
- ``daf_writer``: hand-built DAF files for what CSPICE will not write
  (record builders, ``build_daf``, payload words, ``to_big_endian``).
- ``fixtures``: the pytest fixtures (``de421_path``, ``cspice_type2``,
  ``cspice_type3``, ``cspice_type13``, ``cspice_pck2``, ``write_daf``).
- ``READER_MESSAGES``: every error text the DAF and payload readers give.
"""
from . import daf_writer, reference_kernels
from .daf_writer import (build_daf, data_words, file_record, name_record, spk_segment,
                         summary_record, to_big_endian, type2_words, type13_words)
from .reference_kernels import (de421_path, spice_summaries, write_pck_type2,
                                write_spk_chebyshev, write_spk_type13)

# Every text the DAF reader and the payload readers may raise. A damaged
# kernel must give one of these and nothing else.
READER_MESSAGES = frozenset({
    "unable to open DAF file",
    "failed to seek DAF record",
    "failed to read full DAF record",
    "unable to determine endianness for NAIF/DAF file",
    "file is not a recognized DAF kernel",
    "unsupported DAF format marker",
    "DAF summary format must contain double and integer components",
    "DAF summary format does not fit in a summary record",
    "invalid DAF summary record control values",
    "DAF summary record chain is cyclic or unbounded",
    "only SPK type 2 and type 3 payloads are supported",
    "failed to seek SPK segment metadata",
    "failed to read SPK segment metadata",
    "invalid SPK record sizing in segment payload",
    "invalid SPK coefficient count in segment payload",
    "failed to seek SPK coefficient payload",
    "failed to read SPK coefficient payload",
    "failed to seek SPK type 13 trailer",
    "failed to read SPK type 13 trailer",
    "invalid SPK type 13 payload sizing",
    "SPK type 13 payload length does not match descriptor bounds",
    "failed to seek SPK type 13 payload",
    "failed to read SPK type 13 payload",
})
