"""Earth rotation angle, sidereal time, mean obliquity and the true ecliptic
longitude of date, checked against ERFA (pyerfa): era00, gmst06, ee00,
obl06, pfw06/fw2m, ecm06, ltpb and numat."""
import math

import erfa
import numpy as np
import pytest

import _zarnu_native as zn
from native_programs import run_native

DEG = math.pi / 180.0
# 1900 to 2100 as UT1 / TT Julian dates.
DATES = np.linspace(2415020.5, 2488069.5, 301)


def century(jd):
    return (jd - 2451545.0) / 36525.0


def test_values_at_j2000():
    assert zn.earth_rotation_angle(2451545.0) == 280.46061837504
    assert zn.greenwich_mean_sidereal_time(2451545.0) == 280.4606224044844
    assert zn.mean_obliquity_p03(2451545.0) == 23.439279444444445
    # With no nutation the apparent time exceeds the mean time by the
    # complementary terms alone, 0.0021057".
    excess = zn.apparent_sidereal_time(2451545.0, 0.0, 23.4) - zn.greenwich_mean_sidereal_time(2451545.0)
    assert excess * 3600.0 == pytest.approx(0.0021057, abs=1e-7)


def test_earth_rotation_angle_agrees_with_erfa_era00():
    # ERFA splits the date to keep the fraction of a turn exact; a single
    # Julian date loses up to an ulp of the turn count (~1e-11 turn near
    # 2100), so 1e-8 degree (36 microarcseconds) bounds the difference.
    for jd in DATES:
        ours = zn.earth_rotation_angle(float(jd))
        assert 0.0 <= ours < 360.0
        ref = erfa.era00(jd, 0.0) / DEG
        assert abs((ours - ref + 180.0) % 360.0 - 180.0) < 1e-8


def test_mean_sidereal_time_agrees_with_erfa_gmst06():
    # The polynomial takes T from the UT1 date itself, so ERFA is given the
    # same date as TT; tolerance as for the rotation angle.
    for jd in DATES:
        ours = zn.greenwich_mean_sidereal_time(float(jd))
        ref = erfa.gmst06(jd, 0.0, jd, 0.0) / DEG
        assert abs((ours - ref + 180.0) % 360.0 - 180.0) < 1e-8


def test_apparent_sidereal_time_agrees_with_erfa_ee00():
    # ERFA's equation of the equinoxes with the same nutation and obliquity;
    # the nine complementary terms used here leave out ERFA's smaller ones
    # (about 5 microarcseconds), so 1e-8 degree again bounds the sum.
    rng = np.random.default_rng(8)
    worst = 0.0
    for jd in DATES:
        dpsi = float(rng.uniform(-20.0, 20.0)) / 3600.0
        eps = zn.mean_obliquity_p03(float(jd))
        ours = zn.apparent_sidereal_time(float(jd), dpsi, eps)
        ref = (erfa.gmst06(jd, 0.0, jd, 0.0) + erfa.ee00(jd, 0.0, eps * DEG, dpsi * DEG)) / DEG
        diff = abs((ours - ref + 180.0) % 360.0 - 180.0)
        worst = max(worst, diff)
    assert worst < 1e-8


def test_complementary_terms_agree_with_erfa_eect00():
    # With no nutation the apparent minus the mean time is the complementary
    # series alone; ERFA's full series (33 terms) differs by the omitted
    # small ones, 5.3 microarcseconds at most over two centuries (measured).
    for jd in DATES[::10]:
        jd = float(jd)
        ct = zn.apparent_sidereal_time(jd, 0.0, 23.4) - zn.greenwich_mean_sidereal_time(jd)
        ct = (ct + 180.0) % 360.0 - 180.0
        assert ct * 3600.0 == pytest.approx(erfa.eect00(jd, 0.0) / DEG * 3600.0, abs=8e-6)


def test_sidereal_reduction_keeps_360():
    # A sum a hair below zero reduces to 360.0 in floating point and stays
    # there: the reduction is x - 360 floor(x / 360) and nothing more. Near
    # this date the mean sidereal time is 7.7e-8 degree, so a nutation
    # term (obliquity 0) can cancel it to within 1e-22.
    jd = 2451545.2203394463
    g = zn.greenwich_mean_sidereal_time(jd)
    assert 0.0 < g < 1e-6
    ct = zn.apparent_sidereal_time(jd, 0.0, 90.0) - g  # cos(90 deg) ~ 6e-17 mutes the nutation
    dpsi = -(g + ct)
    values = []
    for _ in range(40):
        values.append(zn.apparent_sidereal_time(jd, dpsi, 0.0))
        dpsi = float(np.nextafter(dpsi, -1.0))
    assert 360.0 in values
    assert all(0.0 <= v <= 360.0 for v in values)


def test_mean_obliquity_agrees_with_erfa_obl06():
    # Same IAU 2006 polynomial; ERFA evaluates it by Horner's rule, so they
    # agree to rounding over +-50 centuries.
    for jd in np.concatenate([DATES, np.linspace(2451545.0 - 50 * 36525, 2451545.0 + 50 * 36525, 51)]):
        assert zn.mean_obliquity_p03(float(jd)) == pytest.approx(erfa.obl06(jd, 0.0) / DEG, abs=1e-12)


def test_registration_of_the_earth_orientation_functions():
    assert zn.mean_obliquity_p03.__doc__.rstrip().endswith("IAU 2006 Mean Obliquity (P03 model).")
    for f in (zn.earth_rotation_angle, zn.greenwich_mean_sidereal_time, zn.apparent_sidereal_time):
        assert len(f.__doc__.strip().splitlines()) == 1  # the signature alone
    assert zn.earth_rotation_angle(jd_ut=2451545.0) == 280.46061837504
    assert zn.apparent_sidereal_time(jd_ut=2451545.0, nutation_longitude=0.0, obliquity=23.4) > 0.0
    assert zn.mean_obliquity_p03(jd_tt=2451545.0) == 23.439279444444445


# --- true ecliptic longitude (native only; computed by the native probe) ----

def native_longitudes(cases):
    text = "".join(" ".join(repr(float(v)) for v in case) + "\n" for case in cases)
    out = run_native("foundation_probe", "longitude", stdin=text)
    assert out.returncode == 0, out.stderr
    return [float(v) for v in out.stdout.split()]


def erfa_longitude(v, dpsi, deps, jd):
    """Longitude on the true ecliptic of date through ERFA: the
    Fukushima-Williams angles of pfw06 with the nutation added (as pnm06a
    builds its matrix) within 50 centuries, the long-term ltpb bias-precession
    and the classical nutation matrix beyond."""
    if abs(century(jd)) <= 50.0:
        gamb, phib, psib, epsa = erfa.pfw06(jd, 0.0)
        npb = erfa.fw2m(gamb, phib, psib + dpsi, epsa + deps)
    else:
        epsa = erfa.obl06(jd, 0.0)
        epj = 2000.0 + (jd - 2451545.0) / 365.25
        npb = erfa.numat(epsa, dpsi, deps) @ erfa.ltpb(epj)
    x, y, z = npb @ np.asarray(v, dtype=float)
    eps = epsa + deps
    return math.atan2(y * math.cos(eps) + z * math.sin(eps), x) / DEG


def test_true_ecliptic_longitude_agrees_with_erfa():
    # Random directions, nutations of the real size and dates within 50
    # centuries, then beyond (long-term precession). Within 50 centuries the
    # two agree to rounding (measured 1e-13 degree); 1e-11 degree (36
    # nanoarcseconds) is far below what a gamma-bar rate of 10.556403"/cy in
    # place of 10.556378 would give (25 microarcseconds per century). Beyond,
    # the mean obliquity's T^5 term reaches 3e8" at 1500 centuries and ERFA
    # sums it by Horner's rule, so the rounding grows to ~1e-10 degree.
    rng = np.random.default_rng(9)
    cases = []
    for jd in np.concatenate([rng.uniform(2451545.0 - 50 * 36525, 2451545.0 + 50 * 36525, 120),
                              rng.uniform(2451545.0 + 51 * 36525, 2451545.0 + 1500 * 36525, 40),
                              rng.uniform(2451545.0 - 1500 * 36525, 2451545.0 - 51 * 36525, 40)]):
        v = rng.normal(size=3) * rng.uniform(0.1, 1e9)
        cases.append((*v, rng.uniform(-9e-5, 9e-5), rng.uniform(-5e-5, 5e-5), jd))
    ours = native_longitudes(cases)
    for case, lon in zip(cases, ours):
        ref = erfa_longitude(case[:3], case[3], case[4], case[5])
        tolerance = 1e-11 if abs(century(case[5])) <= 50.0 else 1e-9
        assert abs((lon - ref + 180.0) % 360.0 - 180.0) < tolerance, case


def test_true_ecliptic_longitude_with_no_nutation_matches_erfa_ecm06():
    # ecm06 is ICRS to the mean ecliptic and equinox of date (IAU 2006).
    rng = np.random.default_rng(10)
    cases = [(*rng.normal(size=3), 0.0, 0.0, jd) for jd in rng.uniform(2415020.5, 2488069.5, 40)]
    for case, lon in zip(cases, native_longitudes(cases)):
        x, y, _ = erfa.ecm06(case[5], 0.0) @ np.asarray(case[:3])
        assert abs((lon - math.atan2(y, x) / DEG + 180.0) % 360.0 - 180.0) < 1e-11


def test_true_ecliptic_longitude_edges():
    seam = 2451545.0 + 50 * 36525.0
    v = (0.3, -0.8, 0.5)
    # Along the ICRS x axis at J2000.0: frame bias and the constant terms of
    # the angles, about 0.0068".
    lon_x, at_seam, past_seam, lon_nan = native_longitudes(
        [(1.0, 0.0, 0.0, 0.0, 0.0, 2451545.0), (*v, 0.0, 0.0, seam),
         (*v, 0.0, 0.0, seam + 1.0), (1.0, 0.0, 0.0, 0.0, 0.0, float("nan"))])
    assert lon_x * 3600.0 == pytest.approx(0.0068, abs=1e-4)
    # T = 50 exactly is still the IAU 2006 branch; a day later the long-term
    # one, tens of arcseconds away.
    assert at_seam == pytest.approx(erfa_longitude(v, 0.0, 0.0, seam), abs=1e-10)
    assert past_seam == pytest.approx(erfa_longitude(v, 0.0, 0.0, seam + 1.0), abs=1e-10)
    assert abs(past_seam - at_seam) * 3600.0 > 5.0
    assert math.isnan(lon_nan)


def test_true_ecliptic_longitude_is_not_reduced():
    # A direction just past 180 degrees on the ecliptic of date comes back
    # near -180, as atan2 gives it.
    jd, dpsi, deps = 2460000.5, 5e-5, -3e-5
    gamb, phib, psib, epsa = erfa.pfw06(jd, 0.0)
    to_ecliptic = erfa.rx(epsa + deps, erfa.fw2m(gamb, phib, psib + dpsi, epsa + deps))
    lam = math.radians(180.0 + 1e-6)
    v = to_ecliptic.T @ np.array([math.cos(lam), math.sin(lam), 0.0])
    (lon,) = native_longitudes([(*v, dpsi, deps, jd)])
    assert lon == pytest.approx(-180.0 + 1e-6, abs=1e-9)
