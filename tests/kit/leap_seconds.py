"""Leap-second kernels written by the tests, and ephemeris time through ERFA
(pyerfa) as their reference.

- ``DELTA_AT_ROWS``: TAI - UTC from 1972 on, as every NAIF LSK lists it.
- ``lsk_text(rows, constants)``: a kernel in the usual NAIF layout.
- ``erfa_et(jd_utc)``: TDB seconds past J2000.0 of a UTC Julian date.
"""
import textwrap

import erfa

DELTA_AT_ROWS = [
    (10, "1972-JAN-1"), (11, "1972-JUL-1"), (12, "1973-JAN-1"), (13, "1974-JAN-1"),
    (14, "1975-JAN-1"), (15, "1976-JAN-1"), (16, "1977-JAN-1"), (17, "1978-JAN-1"),
    (18, "1979-JAN-1"), (19, "1980-JAN-1"), (20, "1981-JUL-1"), (21, "1982-JUL-1"),
    (22, "1983-JUL-1"), (23, "1985-JUL-1"), (24, "1988-JAN-1"), (25, "1990-JAN-1"),
    (26, "1991-JAN-1"), (27, "1992-JUL-1"), (28, "1993-JUL-1"), (29, "1994-JUL-1"),
    (30, "1996-JAN-1"), (31, "1997-JUL-1"), (32, "1999-JAN-1"), (33, "2006-JAN-1"),
    (34, "2009-JAN-1"), (35, "2012-JUL-1"), (36, "2015-JUL-1"), (37, "2017-JAN-1"),
]


def lsk_text(rows=DELTA_AT_ROWS, constants=True):
    head = textwrap.dedent(
        r"""
        KPL/LSK

        \begintext

        A leap seconds kernel in the usual layout, written by the test suite.

        \begindata
        """
    )
    if constants:
        head += textwrap.dedent(
            """
            DELTET/DELTA_T_A       =   32.184
            DELTET/K               =    1.657D-3
            DELTET/EB              =    1.671D-2
            DELTET/M               = (  6.239996D0   1.99096871D-7 )
            """
        )
    lines = [f"{value},   @{date}" for value, date in rows]
    body = "\nDELTET/DELTA_AT        = ( " + "\n                           ".join(lines) + " )\n"
    return head + body + "\n\\begintext\n\nEnd of kernel.\n"


def erfa_et(jd_utc):
    """TDB seconds past J2000.0 through ERFA: UTC -> TAI -> TT, then TDB - TT
    from the Fairhead & Bretagnon series at the geocentre."""
    tai1, tai2 = erfa.utctai(jd_utc, 0.0)
    tt1, tt2 = erfa.taitt(tai1, tai2)
    dtdb = erfa.dtdb(tt1, tt2, 0.0, 0.0, 0.0, 0.0)
    return ((tt1 - 2451545.0) + tt2) * 86400.0 + dtdb
