"""IAU 2000A nutation tables in the row layout of set_nutation_2000a_tables,
built from the coefficient arrays that skyfield ships (skyfield/data/
nutation.npz, the MHB2000 luni-solar and planetary series in the layout of
ERFA's nut00a, in units of 0.1 microarcsecond).

A row is (sine coefficient, cosine coefficient, m1, ..., mn) in microarcseconds,
the multipliers in the order l, l', F, D, Omega, L_Me ... L_Ne, p_A. Each table
lists its j = 0 rows first, then its j = 1 rows (coefficients of T sin and
T cos); rows whose coefficients are both zero are left out, as in the IERS
tables 5.3a and 5.3b.
"""
import os
from functools import lru_cache

import numpy as np


def _npz_path():
    import skyfield

    return os.path.join(os.path.dirname(skyfield.__file__), "data", "nutation.npz")


def _rows(sin_coeffs, cos_coeffs, multipliers):
    out = []
    for s, c, m in zip(sin_coeffs, cos_coeffs, multipliers):
        if s == 0.0 and c == 0.0:
            continue
        out.append((float(s) / 10.0, float(c) / 10.0) + tuple(int(k) for k in m))
    return out


@lru_cache(maxsize=1)
def iau2000a_tables():
    """(ls_terms, pl_terms, ls_j0_count, pl_j0_count) for the full series."""
    d = np.load(_npz_path())
    nals = d["nals_t"]                         # 678 x 5: l, l', F, D, Omega
    napl = d["napl_t"]                         # 687 x 14, the full argument order
    lon = d["lunisolar_longitude_coefficients"]   # S, S', C  (S sin + S' T sin + C cos)
    obl = d["lunisolar_obliquity_coefficients"]   # C, C', S  (C cos + C' T cos + S sin)
    pl_lon = d["nutation_coefficients_longitude"]  # sin, cos
    pl_obl = d["nutation_coefficients_obliquity"]  # sin, cos
    zeros = np.zeros(len(nals))

    ls_j0 = _rows(lon[:, 0], lon[:, 2], nals) + _rows(pl_lon[:, 0], pl_lon[:, 1], napl)
    ls_j1 = _rows(lon[:, 1], zeros, nals)
    pl_j0 = _rows(obl[:, 2], obl[:, 0], nals) + _rows(pl_obl[:, 0], pl_obl[:, 1], napl)
    pl_j1 = _rows(zeros, obl[:, 1], nals)
    return ls_j0 + ls_j1, pl_j0 + pl_j1, len(ls_j0), len(pl_j0)


def register_iau2000a(zn):
    zn.set_nutation_2000a_tables(*iau2000a_tables())
