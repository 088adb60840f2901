"""The DAF reader as Python sees it through read_daf_catalog: real kernels
against jplephem and CSPICE, both byte orders and identification schemes,
and the malformed files the reader must refuse with its own message."""
import math
import struct

import jplephem.daf
import pytest

import _zarnu_native as zn
from kit import (build_daf, file_record, name_record, reference_kernels, spk_segment,
                 summary_record, to_big_endian, type2_words)

REAL_KERNELS = ["de421", "cspice_type2", "cspice_type3", "cspice_type13", "cspice_pck2"]


@pytest.fixture
def real_kernel(request):
    if request.param == "de421":
        return request.getfixturevalue("de421_path")
    return request.getfixturevalue(request.param).path


def jplephem_catalog(path):
    with open(path, "rb") as f:
        daf = jplephem.daf.DAF(f)
        header = dict(locidw=daf.locidw.decode(), locfmt=daf.locfmt.decode(), nd=daf.nd,
                      ni=daf.ni, fward=daf.fward, bward=daf.bward, free=daf.free)
        return header, [(name, tuple(values)) for name, values in daf.summaries()]


def header_of(catalog):
    return {k: catalog[k] for k in ("locidw", "locfmt", "nd", "ni", "fward", "bward", "free")}


@pytest.mark.parametrize("real_kernel", REAL_KERNELS, indirect=True)
def test_catalog_of_real_kernels_matches_jplephem_and_cspice(real_kernel):
    # jplephem.daf and CSPICE's dafus walk are independent readers of the same
    # file: names, doubles and integers must agree exactly (no arithmetic).
    catalog = zn.read_daf_catalog(real_kernel)
    header, summaries = jplephem_catalog(real_kernel)
    assert header_of(catalog) == header
    assert catalog["little_endian"] is True
    assert list(catalog) == ["locidw", "locfmt", "nd", "ni", "fward", "bward", "free",
                             "little_endian", "summaries"]
    got = [(s["name"], s["descriptor"]) for s in catalog["summaries"]]
    assert got == summaries
    spice = reference_kernels.spice_summaries(real_kernel)
    assert [(n.decode(), list(d[:catalog["nd"]]), list(d[catalog["nd"]:])) for n, d in got] == spice
    for s in catalog["summaries"]:
        assert [type(v) for v in s["descriptor"]] == [float] * catalog["nd"] + [int] * catalog["ni"]


def test_de421_catalog_is_the_planetary_ephemeris(de421_path):
    catalog = zn.read_daf_catalog(de421_path)
    assert catalog["locidw"] == "DAF/SPK"
    targets = sorted((s["descriptor"][2], s["descriptor"][3]) for s in catalog["summaries"])
    assert len(targets) == 15
    assert (3, 0) in targets and (399, 3) in targets and (301, 3) in targets
    assert {s["descriptor"][5] for s in catalog["summaries"]} == {2}


@pytest.mark.parametrize("real_kernel", REAL_KERNELS, indirect=True)
def test_big_endian_copy_reads_the_same_catalog(real_kernel, write_daf):
    # The same content in the other byte order: only the marker and the flag
    # differ. jplephem reading the converted file checks the converter.
    with open(real_kernel, "rb") as f:
        big = write_daf(to_big_endian(f.read()))
    little_catalog = zn.read_daf_catalog(real_kernel)
    big_catalog = zn.read_daf_catalog(big)
    assert big_catalog["locfmt"] == "BIG-IEEE" and big_catalog["little_endian"] is False
    for key in ("locfmt", "little_endian"):
        little_catalog.pop(key), big_catalog.pop(key)
    assert big_catalog == little_catalog
    assert jplephem_catalog(big)[1] == [(s["name"], s["descriptor"]) for s in little_catalog["summaries"]]


@pytest.mark.parametrize("little_endian", [True, False])
def test_naif_daf_scheme_takes_its_byte_order_from_nd(little_endian, write_daf):
    # The old scheme has no format marker: the reader must not look at it.
    seg = spk_segment(type2_words(0.0, 86400.0, [[[1.0, 2.0]] * 3]))
    built = build_daf([seg], little_endian=little_endian, locidw="NAIF/DAF", locfmt="GARBAGE!")
    path = write_daf(built.data)
    catalog = zn.read_daf_catalog(path)
    assert catalog["locidw"] == "NAIF/DAF"
    assert catalog["locfmt"] == ("LTL-IEEE" if little_endian else "BIG-IEEE")
    assert catalog["little_endian"] is little_endian
    name, doubles, ints = built.summaries[0]
    assert catalog["summaries"] == [{"name": name.encode(), "descriptor": (*doubles, *ints)}]
    assert jplephem_catalog(path)[1] == [(name.encode(), (*doubles, *ints))]


def test_summaries_follow_the_chain_across_records(write_daf):
    segs = [spk_segment(type2_words(0.0, 10.0, [[[float(i)]] * 3]), target=i, name=f"SEG {i}")
            for i in range(7)]
    built = build_daf(segs, per_record=3)
    catalog = zn.read_daf_catalog(write_daf(built.data))
    assert catalog["fward"] == 2 and catalog["bward"] == 6
    assert [s["name"] for s in catalog["summaries"]] == [f"SEG {i}".encode() for i in range(7)]
    assert [s["descriptor"] for s in catalog["summaries"]] == [(*d, *i) for _, d, i in built.summaries]


def descriptors(count, nd, ni):
    return [([float(100 * k + j) + 0.5 for j in range(nd)], [-(100 * k + j) for j in range(ni)])
            for k in range(count)]


@pytest.mark.parametrize("nd, ni, per_record", [(1, 1, 62), (124, 2, 1), (3, 7, 17), (2, 5, 25), (2, 6, 25)])
def test_any_summary_format_that_fits_is_read_full(nd, ni, per_record, write_daf):
    # ND = 124, NI = 2 is exactly 1000 bytes: one summary per record.
    # ND = 1, NI = 1 is 16 bytes: 62 per record.
    assert 1000 // ((8 * nd + 4 * ni + 7) // 8 * 8) == per_record
    summaries = descriptors(per_record, nd, ni)
    names = [f"N{k}" for k in range(per_record)]
    data = (file_record(nd=nd, ni=ni, fward=2) + summary_record(summaries, nd=nd, ni=ni)
            + name_record(names, nd=nd, ni=ni))
    catalog = zn.read_daf_catalog(write_daf(data))
    assert (catalog["nd"], catalog["ni"]) == (nd, ni)
    assert [s["descriptor"] for s in catalog["summaries"]] == [(*d, *i) for d, i in summaries]
    assert [s["name"] for s in catalog["summaries"]] == [n.encode() for n in names]


def chain(*records, nd=2, ni=6, **file_options):
    """A file whose summary records are given as (next, nsum) pairs, each at
    record 2, 4, 6, ... with its name record after it."""
    out = [file_record(nd=nd, ni=ni, fward=2, **file_options)]
    for next_record, nsum, *summaries in records:
        out.append(summary_record(summaries, nd=nd, ni=ni, next=next_record, nsum=nsum))
        out.append(name_record([f"S{k}" for k in range(len(summaries))], nd=nd, ni=ni))
    return b"".join(out)


ONE = ([1.0, 2.0], [3, 4, 5, 6, 7, 8])


@pytest.mark.parametrize(
    "data, message",
    [
        (b"", "failed to read full DAF record"),
        (file_record()[:1023], "failed to read full DAF record"),
        (file_record(locidw="XYZ/SPK"), "file is not a recognized DAF kernel"),
        (file_record(locidw="DAF"), "file is not a recognized DAF kernel"),
        (file_record(locidw="NAIF/DAF", raw_nd_ni=struct.pack("<II", 3, 6)),
         "unable to determine endianness for NAIF/DAF file"),
        (file_record(locidw="NAIF/DAF", raw_nd_ni=b"\x02\x00\x00\x02" + bytes(4)),
         "unable to determine endianness for NAIF/DAF file"),
        (file_record(locfmt="VAX-GFLT"), "unsupported DAF format marker"),
        (file_record(locfmt=b"LTL-IEE\x00"), "unsupported DAF format marker"),
        (file_record(nd=0), "DAF summary format must contain double and integer components"),
        (file_record(ni=0), "DAF summary format must contain double and integer components"),
        (file_record(nd=124, ni=3), "DAF summary format does not fit in a summary record"),
        (file_record(nd=2**32 - 1, ni=2**32 - 1), "DAF summary format does not fit in a summary record"),
        # The first summary record, or its name record, missing.
        (file_record(fward=2), "failed to read full DAF record"),
        (file_record(fward=2) + summary_record([ONE]), "failed to read full DAF record"),
        (file_record(fward=2**32 - 1), "failed to read full DAF record"),
        (chain((4.0, 1.0, ONE)), "failed to read full DAF record"),
        (chain((3.5, 1.0, ONE)), "invalid DAF summary record control values"),
        (chain((-1.0, 1.0, ONE)), "invalid DAF summary record control values"),
        (chain((2.0**32, 1.0, ONE)), "invalid DAF summary record control values"),
        (chain((math.nan, 1.0, ONE)), "invalid DAF summary record control values"),
        (chain((math.inf, 1.0, ONE)), "invalid DAF summary record control values"),
        (chain((0.0, 26.0)), "invalid DAF summary record control values"),
        (chain((0.0, 1.5, ONE)), "invalid DAF summary record control values"),
        (chain((0.0, -1.0)), "invalid DAF summary record control values"),
        (chain((0.0, math.nan)), "invalid DAF summary record control values"),
        # Chains that come back: to itself, or from a later record to the first.
        (chain((2.0, 1.0, ONE)), "DAF summary record chain is cyclic or unbounded"),
        (chain((4.0, 1.0, ONE), (2.0, 1.0, ONE)), "DAF summary record chain is cyclic or unbounded"),
        (chain((4.0, 0.0), (6.0, 1.0, ONE), (4.0, 0.0)), "DAF summary record chain is cyclic or unbounded"),
    ],
)
def test_malformed_files_are_refused_with_the_reader_message(data, message, write_daf):
    with pytest.raises(RuntimeError) as info:
        zn.read_daf_catalog(write_daf(data))
    assert str(info.value) == message


def test_cycle_with_many_summaries_is_refused_at_once(write_daf):
    # 25 summaries per record in a two-record loop: walking the chain a
    # million times would hold 25 million summaries; it must stop at the
    # first return.
    full = [ONE] * 25
    data = chain((4.0, 25.0, *full), (2.0, 25.0, *full))
    with pytest.raises(RuntimeError, match="^DAF summary record chain is cyclic or unbounded$"):
        zn.read_daf_catalog(write_daf(data))


@pytest.mark.parametrize(
    "data, check",
    [
        # FWARD = 0: no summary record exists or is read.
        (file_record(fward=0), lambda c: c["summaries"] == [] and c["fward"] == 0),
        # An empty summary record in the middle of the chain adds nothing.
        (chain((4.0, 0.0), (0.0, 1.0, ONE)),
         lambda c: [s["descriptor"] for s in c["summaries"]] == [(1.0, 2.0, 3, 4, 5, 6, 7, 8)]),
        # File values of -1 read as unsigned.
        (file_record(fward=0, bward=2**32 - 1, free=2**32 - 1),
         lambda c: c["bward"] == 4294967295 and c["free"] == 4294967295),
        # NUL padding is not space padding: the NUL stays in the word.
        (file_record(locidw=b"DAF/SPK\x00", fward=0), lambda c: c["locidw"] == "DAF/SPK\x00"),
        (file_record(locidw="DAF/ANY", fward=0), lambda c: c["locidw"] == "DAF/ANY"),
        (file_record(locidw=b"NAIF/DAF", fward=0, locfmt=b"\x00" * 8),
         lambda c: c["locfmt"] == "LTL-IEEE"),
    ],
)
def test_edge_files_read(data, check, write_daf):
    assert check(zn.read_daf_catalog(write_daf(data)))


@pytest.mark.parametrize(
    "name, expected",
    [(b" " * 40, b""), (b"  MARS  ", b"MARS"), (b"\x00AB\x00", b"\x00AB\x00"),
     (b" \x00 X \x00 ", b"\x00 X \x00"), (b"\xff\xfeRAW", b"\xff\xfeRAW")],
)
def test_names_lose_spaces_only_and_stay_bytes(name, expected, write_daf):
    data = file_record(fward=2) + summary_record([ONE]) + name_record([name])
    [summary] = zn.read_daf_catalog(write_daf(data))["summaries"]
    assert summary["name"] == expected


def test_identification_that_is_not_utf8_raises_decoding_error(write_daf):
    with pytest.raises(UnicodeDecodeError):
        zn.read_daf_catalog(write_daf(file_record(locidw=b"DAF/\xff\xfe", fward=0)))


def test_missing_file_cannot_be_opened(tmp_path):
    with pytest.raises(RuntimeError, match="^unable to open DAF file$"):
        zn.read_daf_catalog(str(tmp_path / "absent.bsp"))


def test_catalog_takes_its_path_by_name(de421_path):
    assert zn.read_daf_catalog(path=de421_path)["nd"] == 2
    with pytest.raises(TypeError):
        zn.read_daf_catalog()
