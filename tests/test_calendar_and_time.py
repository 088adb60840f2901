"""Calendar dates, the NAIF leap-second kernel and UTC to ephemeris time,
checked against ERFA (pyerfa): cal2jd/jd2cal for dates, dat/utctai/taitt/dtdb
for ephemeris time."""
import subprocess
import sys
import textwrap

import erfa
import numpy as np
import pytest

import _zarnu_native as zn
from kit.leap_seconds import DELTA_AT_ROWS, erfa_et, lsk_text

INT_MAX = 2**31 - 1
INT_MIN = -(2**31)


# --- calendar dates ----------------------------------------------------------

@pytest.mark.parametrize(
    "date, jd",
    [
        ((2000, 1, 1, 12.0), 2451545.0),
        ((1582, 10, 15, 0.0), 2299160.5),
        # Proleptic Gregorian: no switch to the Julian calendar.
        ((1582, 10, 4, 0.0), 2299149.5),
        ((0, 1, 1, 0.0), 1721059.5),
        ((2024, 2, 29, 6.0), 2460369.75),
    ],
)
def test_julian_day_of_known_dates(date, jd):
    assert zn.julian_day(*date) == jd
    assert zn.calendar_from_jd(jd) == date


def test_julian_day_agrees_with_erfa_cal2jd_on_every_century():
    # ERFA's cal2jd is Gregorian for every date from -4799 on; the integer
    # part is exact in both and the hour is added as one division, so the
    # results are identical.
    rng = np.random.default_rng(3)
    for year in range(-4700, 3001, 37):
        month = int(rng.integers(1, 13))
        day = int(rng.integers(1, 29))
        hour = float(rng.uniform(0, 24))
        djm0, djm = erfa.cal2jd(year, month, day)
        assert zn.julian_day(year, month, day, hour) == (djm0 + djm) + hour / 24.0
        assert zn.julian_day(year, month, day) == djm0 + djm


def test_calendar_from_jd_agrees_with_erfa_jd2cal():
    # Year, month and day must agree exactly; the hour within the rounding of
    # a Julian date near 2.5e6 (one ulp is 4.7e-10 day, 1.1e-8 hour).
    rng = np.random.default_rng(4)
    for jd in np.concatenate([rng.uniform(-68569.5, 5.0e6, 400), [2451544.5, 2299160.5]]):
        year, month, day, hour = zn.calendar_from_jd(float(jd))
        ey, em, ed, efd = erfa.jd2cal(float(jd), 0.0)
        assert (year, month, day) == (ey, em, ed)
        assert hour == pytest.approx(efd * 24.0, abs=1e-7)


@pytest.mark.parametrize(
    "jd, expected",
    [
        (0.0, (-4713, 11, 24, 12.0)),
        (2451544.5, (2000, 1, 1, 0.0)),
        (2451545.25, (2000, 1, 1, 18.0)),
    ],
)
def test_calendar_from_jd_of_known_dates(jd, expected):
    assert zn.calendar_from_jd(jd) == expected


def test_hour_keeps_the_whole_fraction_of_the_day():
    year, month, day, hour = zn.calendar_from_jd(zn.julian_day(2000, 1, 1, 23.999))
    assert (year, month, day) == (2000, 1, 1)
    assert hour == 23.999000005424023
    assert all(isinstance(v, int) for v in (year, month, day)) and isinstance(hour, float)


def test_month_and_day_are_not_validated():
    assert zn.julian_day(2001, 2, 30) == zn.julian_day(2001, 3, 2)
    assert zn.julian_day(2000, 13, 1) == zn.julian_day(2001, 1, 1)


def test_julian_day_arguments():
    assert zn.julian_day(year=2000, month=1, day=1, hour=12.0) == 2451545.0
    assert zn.calendar_from_jd(jd=2451545.0) == (2000, 1, 1, 12.0)
    with pytest.raises(TypeError):
        zn.julian_day(2000.0, 1, 1)


def test_calendar_reaches_the_ends_of_the_int_range():
    jd = zn.julian_day(INT_MAX, 12, 31)
    assert zn.calendar_from_jd(jd) == (INT_MAX, 12, 31, 0.0)
    jd = zn.julian_day(INT_MIN, 1, 1)
    assert zn.calendar_from_jd(jd) == (INT_MIN, 1, 1, 0.0)


@pytest.mark.parametrize(
    "jd",
    [
        float("nan"), float("inf"), float("-inf"), 1e300,
        zn.julian_day(INT_MAX, 12, 31) + 1.0,   # year 2**31
        zn.julian_day(INT_MIN, 1, 1) - 1.0,     # year -2**31 - 1
    ],
)
def test_calendar_from_jd_refuses_dates_without_an_int_year(jd):
    with pytest.raises(ValueError, match="calendar_from_jd"):
        zn.calendar_from_jd(jd)


# --- leap-second kernels -----------------------------------------------------

def write(tmp_path, name, text, mode="w"):
    path = tmp_path / name
    if mode == "wb":
        path.write_bytes(text)
    else:
        path.write_text(text)
    return str(path)


@pytest.fixture
def standard_lsk(tmp_path):
    path = write(tmp_path, "standard.tls", lsk_text())
    zn.load_naif_lsk(path)
    return path


def test_ephemeris_time_agrees_with_erfa_from_1972_to_2025(standard_lsk):
    # TAI - UTC must match erfa.dat exactly (a wrong row would be off by whole
    # seconds); the kernel's one-term TDB - TT differs from the full series
    # by up to about 36 microseconds over these years, so 60 microseconds bounds it.
    rng = np.random.default_rng(5)
    step_days = [zn.julian_day(int(d[:4]), 1 if "JAN" in d else 7, 1) for _, d in DELTA_AT_ROWS]
    days = np.concatenate([np.floor(rng.uniform(2441317.5, 2460676.5, 300)) + 0.5, step_days])
    for day in days:
        jd = float(day + rng.uniform(0, 1) if day not in step_days else day)
        if erfa.dat(*erfa.jd2cal(jd + 1.0, 0.0)) != erfa.dat(*erfa.jd2cal(jd, 0.0)):
            continue  # the day ends in a leap second, which ERFA spreads over the day
        assert zn.jd_utc_to_et_seconds_past_j2000(jd) == pytest.approx(erfa_et(jd), abs=60e-6)


def test_each_row_applies_from_its_own_date(standard_lsk):
    # Just before and at each step: TAI - UTC grows by one second, in file order.
    for (prev, _), (value, date) in zip(DELTA_AT_ROWS, DELTA_AT_ROWS[1:]):
        jd = zn.julian_day(int(date[:4]), 1 if "JAN" in date else 7, 1)
        earlier = jd - 1e-6
        before = zn.jd_utc_to_et_seconds_past_j2000(earlier)
        at = zn.jd_utc_to_et_seconds_past_j2000(jd)
        # ET near 1e9 s carries about 1e-7 s of rounding.
        assert at - before == pytest.approx(1.0 + (jd - earlier) * 86400.0, abs=1e-6)


def test_first_row_bounds_the_admitted_dates(standard_lsk):
    first = zn.julian_day(1972, 1, 1)
    assert zn.jd_utc_to_et_seconds_past_j2000(first) == pytest.approx(erfa_et(first), abs=60e-6)
    with pytest.raises(RuntimeError) as info:
        zn.jd_utc_to_et_seconds_past_j2000(first - 1.0 / 86400.0)
    assert str(info.value) == "Native NAIF LSK time admission does not support pre-1972 UTC epochs"
    assert np.isnan(zn.jd_utc_to_et_seconds_past_j2000(float("nan")))


def test_default_constants_and_a_one_line_list(tmp_path):
    # No DELTET scalars: the defaults apply. The whole list on the opening line,
    # ')' included, leaves the list open to the end of the file.
    path = write(tmp_path, "short.tls", "DELTET/DELTA_AT = ( 32, @1999-JAN-1 )\n")
    zn.load_naif_lsk(path)
    assert zn.jd_utc_to_et_seconds_past_j2000(2451545.0) == 64.18392728473106


def test_kernel_without_k_keeps_the_default(tmp_path):
    with_k = write(tmp_path, "with_k.tls", lsk_text())
    without = write(tmp_path, "without_k.tls", lsk_text().replace("DELTET/K ", "COMMENT/K "))
    zn.load_naif_lsk(with_k)
    a = zn.jd_utc_to_et_seconds_past_j2000(2455000.25)
    zn.load_naif_lsk(without)
    assert zn.jd_utc_to_et_seconds_past_j2000(2455000.25) == a


def test_a_line_holding_only_the_parenthesis_closes_the_list(tmp_path):
    text = "DELTET/DELTA_AT = ( 10, @1972-JAN-1\n 37, @2017-JAN-1\n)\nnot a row\n"
    zn.load_naif_lsk(write(tmp_path, "close.tls", text))
    assert zn.jd_utc_to_et_seconds_past_j2000(2458000.5) == pytest.approx(erfa_et(2458000.5), abs=60e-6)


def cut_after(text, mark):
    """text up to the end of the first mark: a file cut short there."""
    return text[:text.index(mark) + len(mark)]


def standard_with(old, new):
    return lambda: lsk_text().replace(old, new)


def bad_offset(value):
    """The 2017 row with the TAI - UTC offset written as value."""
    return (f"TAI-UTC {value!r}", standard_with("37,   @2017", f"{value},   @2017"), ValueError,
            f"Invalid number in NAIF LSK {{path}}: DELTET/DELTA_AT row {value},   @2017-JAN-1")


MALFORMED = [
    ("month not upper case", standard_with("@2017-JAN-1", "@2017-Jan-1"),
     RuntimeError, "Unsupported NAIF month token in LSK: Jan"),
    ("row without comma", standard_with("37,   @2017-JAN-1", "37 @2017-JAN-1"),
     RuntimeError, "Malformed DELTET/DELTA_AT row in LSK: 37 @2017-JAN-1"),
    ("date without @", standard_with("@2017-JAN-1", "2017-JAN-1"),
     RuntimeError, "Invalid NAIF date token in LSK: 2017-JAN-1"),
    ("date of two parts", standard_with("@2017-JAN-1", "@2017-JAN"),
     RuntimeError, "Unsupported NAIF date token format in LSK: @2017-JAN"),
    # A bad number names the kernel and the entry, in the standard library's
    # classes: ValueError for text without digits, IndexError out of range.
    ("DELTET/M with one token", standard_with("1.99096871D-7", ""), ValueError,
     "Invalid number in NAIF LSK {path}: DELTET/M               = (  6.239996D0    )"),
    ("DELTET/M closed before it opens",
     standard_with("(  6.239996D0   1.99096871D-7 )", ")  6.239996D0   1.99096871D-7 ("), ValueError,
     "Invalid number in NAIF LSK {path}: DELTET/M               = )  6.239996D0   1.99096871D-7 ("),
    bad_offset("x"),
    ("day without digits", standard_with("@2017-JAN-1", "@2017-JAN-x"), ValueError,
     "Invalid number in NAIF LSK {path}: DELTET/DELTA_AT row 37,   @2017-JAN-x"),
    ("year out of range", standard_with("@2017-JAN-1", "@99999999999-JAN-1"), IndexError,
     "Number out of range in NAIF LSK {path}: DELTET/DELTA_AT row 37,   @99999999999-JAN-1"),
    ("constant out of range", standard_with("1.657D-3", "1.657D999"), IndexError,
     "Number out of range in NAIF LSK {path}: DELTET/K               =    1.657D999"),
    ("constant without digits", standard_with("32.184", "D"), ValueError,
     "Invalid number in NAIF LSK {path}: DELTET/DELTA_T_A       =   D"),
    # A TAI - UTC offset is a number and nothing else: text after it would
    # otherwise load the leading digits and shift ephemeris time by seconds.
    bad_offset("37xyz"),
    bad_offset("3 7"),
    bad_offset("nan"),
    ("list left open at \\begintext",
     lambda: "DELTET/DELTA_AT = ( 10, @1972-JAN-1 )\n\\begintext\n",
     RuntimeError, "Malformed DELTET/DELTA_AT row in LSK: \\begintext"),
    ("file cut inside a row", lambda: lsk_text().split("@2017-JAN-1")[0] + "@2017-JA",
     RuntimeError, "Unsupported NAIF date token format in LSK: @2017-JA"),
    # The list's ')' is the only mark that the table is whole: a file that
    # ends before it has lost rows, even when it ends on a whole row.
    ("file cut after a row", lambda: cut_after(lsk_text(), "36,   @2015-JUL-1"),
     RuntimeError, "NAIF LSK ends inside its DELTET/DELTA_AT list: {path}"),
    ("file cut after a row and its line end", lambda: cut_after(lsk_text(), "@2015-JUL-1\n   "),
     RuntimeError, "NAIF LSK ends inside its DELTET/DELTA_AT list: {path}"),
    ("file cut just before the list's ')'", lambda: cut_after(lsk_text(), "@2017-JAN-1"),
     RuntimeError, "NAIF LSK ends inside its DELTET/DELTA_AT list: {path}"),
    # Cut elsewhere, a kernel keeps the errors it gave before.
    ("file cut right after the list opens", lambda: cut_after(lsk_text(), "DELTET/DELTA_AT        = ( "),
     RuntimeError, "NAIF LSK did not provide any DELTET/DELTA_AT entries: {path}"),
    ("file cut before DELTET/DELTA_AT", lambda: lsk_text().split("DELTET/DELTA_AT")[0],
     RuntimeError, "NAIF LSK did not provide any DELTET/DELTA_AT entries: {path}"),
    ("file cut inside DELTET/K", lambda: lsk_text().split("1.657D-3")[0], ValueError,
     "Invalid number in NAIF LSK {path}: DELTET/K               ="),
    ("no rows at all", lambda: lsk_text(rows=[]).replace("DELTET/DELTA_AT", "DELTET/NOTHING"),
     RuntimeError, "NAIF LSK did not provide any DELTET/DELTA_AT entries: {path}"),
    ("binary garbage", lambda: bytes(np.random.default_rng(6).integers(0, 256, 4096, dtype=np.uint8)),
     RuntimeError, "NAIF LSK did not provide any DELTET/DELTA_AT entries: {path}"),
    # The lookup walks the rows in order; an unordered table is refused.
    ("rows out of date order",
     lambda: lsk_text(rows=DELTA_AT_ROWS[:5] + [DELTA_AT_ROWS[6], DELTA_AT_ROWS[5]] + DELTA_AT_ROWS[7:]),
     RuntimeError, "NAIF LSK DELTET/DELTA_AT entries are not in ascending date order: {path}"),
]


@pytest.mark.parametrize("label, make, exc, message", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_malformed_kernel_is_refused_and_the_previous_one_stays(
        standard_lsk, tmp_path, label, make, exc, message):
    before = zn.jd_utc_to_et_seconds_past_j2000(2458000.5)
    content = make()
    path = write(tmp_path, "bad.tls", content, "wb" if isinstance(content, bytes) else "w")
    with pytest.raises(exc) as info:
        zn.load_naif_lsk(path)
    assert str(info.value) == message.format(path=path)
    assert zn.jd_utc_to_et_seconds_past_j2000(2458000.5) == before


def test_a_kernel_cut_short_in_its_list_leaves_the_earlier_table_in_force(standard_lsk, tmp_path):
    # Read as far as it goes, the kernel cut after its 2012 row would put
    # TAI - UTC at 35 s in 2020 and ephemeris time 2 s short.
    path = write(tmp_path, "cut.tls", cut_after(lsk_text(), "35,   @2012-JUL-1"))
    with pytest.raises(RuntimeError) as info:
        zn.load_naif_lsk(path)
    assert str(info.value) == "NAIF LSK ends inside its DELTET/DELTA_AT list: " + path
    # TDB - UTC on 2020-01-01: 37 s + 32.184 s and the periodic term.
    jd = erfa.cal2jd(2020, 1, 1)[1] + 2400000.5
    assert zn.jd_utc_to_et_seconds_past_j2000(jd) == pytest.approx(erfa_et(jd), abs=60e-6)
    assert erfa_et(jd) - (jd - 2451545.0) * 86400.0 == pytest.approx(69.184, abs=2e-3)


@pytest.mark.parametrize("value", ["3.7D1", "3.7d1", "0.37D+02", "370D-1", "3.7E1", "37.0"])
def test_delta_at_values_take_fortran_exponents(standard_lsk, tmp_path, value):
    # The same offset of 37 s written as NAIF's Fortran tools may write it:
    # ephemeris time after 2017 agrees with ERFA as for the plain "37".
    path = write(tmp_path, "fortran.tls", lsk_text().replace("37,   @2017", value + ",   @2017"))
    zn.load_naif_lsk(path)
    assert zn.jd_utc_to_et_seconds_past_j2000(2458000.5) == pytest.approx(erfa_et(2458000.5), abs=60e-6)


def test_missing_file_is_refused(standard_lsk, tmp_path):
    path = str(tmp_path / "absent.tls")
    with pytest.raises(RuntimeError) as info:
        zn.load_naif_lsk(path)
    assert str(info.value) == "Could not open NAIF LSK: " + path


def test_conversion_before_any_kernel_is_refused():
    # The leap-second state is process-wide, so ask a fresh interpreter.
    code = textwrap.dedent(
        """
        import _zarnu_native as zn
        try:
            zn.jd_utc_to_et_seconds_past_j2000(2451545.0)
        except RuntimeError as e:
            print(e)
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=None, check=True)
    assert out.stdout.strip() == "Native NAIF LSK is not loaded"


@pytest.mark.parametrize("content", [
    b"x" * 5000,                                   # one line, no line end
    lsk_text().encode() + b"\n" + b"y" * 4097 + b"\n",   # a kernel, then a long line
])
def test_a_line_longer_than_a_text_kernel_holds_is_refused(standard_lsk, tmp_path, content):
    before = zn.jd_utc_to_et_seconds_past_j2000(2451545.0)
    path = write(tmp_path, "long.tls", content, mode="wb")
    with pytest.raises(RuntimeError,
                       match=r"^NAIF LSK line is longer than 4096 characters: .*long\.tls$"):
        zn.load_naif_lsk(path)
    # The kernel loaded before stays in force.
    assert zn.jd_utc_to_et_seconds_past_j2000(2451545.0) == before
