"""Spherical and geodetic conversions, ecliptic <-> equator, aberration and
frame bias, checked against ERFA through pyerfa (s2c, c2s, anp, gd2gc, rx,
ab, bp00)."""
import math

import erfa
import numpy as np
import pytest

import _zarnu_native as zn

C_KM_PER_DAY = 25902068371.199997
RHO = 7.078279744199226e-8
XI = 8.056148938997159e-8
ETA = 3.3060414542221477e-8

ANGLES = [  # (longitude or ra, latitude or dec) in degrees
    (0.0, 0.0), (10.0, 20.0), (123.456, -45.678), (359.9, 80.0), (271.5, -75.25),
    (-30.0, 5.0), (725.0, -12.0), (180.0, 0.0), (45.0, -60.0),
]


def vec(v):
    return np.array([v.x, v.y, v.z])


@pytest.mark.parametrize("lon, lat", ANGLES)
@pytest.mark.parametrize("dist", [1.0, 2.0, 1.5e8])
def test_spherical_to_vector_agrees_with_erfa_s2c(lon, lat, dist):
    expected = np.array(erfa.s2c(math.radians(lon), math.radians(lat))) * dist
    for convert in (zn.radec_to_vec3, zn.lonlat_to_vec3):
        # Same products in another order: a few units in the last place.
        assert vec(convert(lon, lat, dist)) == pytest.approx(expected, rel=0, abs=4e-16 * dist)
    assert vec(zn.radec_to_vec3(lon, lat, dist)).tolist() == vec(zn.lonlat_to_vec3(lon, lat, dist)).tolist()


def test_spherical_to_vector_defaults_and_doubling():
    v = zn.radec_to_vec3(90.0, 0.0)
    assert (v.x, v.y, v.z) == (math.cos(math.pi / 2), 1.0, 0.0)
    w = zn.lonlat_to_vec3(lon_deg=90.0, lat_deg=0.0, dist=2.0)
    assert (w.x, w.y, w.z) == (2 * v.x, 2 * v.y, 2 * v.z)


@pytest.mark.parametrize("lon, lat", ANGLES)
def test_vector_to_spherical_agrees_with_erfa_c2s(lon, lat):
    p = np.array(erfa.s2c(math.radians(lon), math.radians(lat))) * 3.7
    theta, phi = erfa.c2s(p)
    ra, dec, r = zn.vec3_to_radec(zn.Vec3(*p))
    # asin(z / r) against ERFA's atan2(z, rho): 1e-10 degree (0.4 micro-arcsec)
    # covers the conditioning of asin up to |latitude| 80.
    assert ra == pytest.approx(math.degrees(erfa.anp(theta)) % 360.0, abs=1e-10)
    assert dec == pytest.approx(math.degrees(phi), abs=1e-10)
    assert r == pytest.approx(np.linalg.norm(p), rel=4e-16)
    assert zn.vec3_to_lonlat(zn.Vec3(*p)) == (ra, dec, r)
    slon, slat, sr = zn.vec3_to_lonlat_signed(zn.Vec3(*p))
    assert (slat, sr) == (dec, r)
    assert -180.0 < slon <= 180.0
    assert slon % 360.0 == pytest.approx(ra, abs=1e-10)


@pytest.mark.parametrize(
    "v, radec, signed_lon",
    [
        ((0.0, -1.0, 0.0), (270.0, 0.0, 1.0), -90.0),
        ((-1.0, -0.0, 0.0), (180.0, 0.0, 1.0), -180.0),  # atan2(-0, -1) = -180 reduces to 180
        ((1.0, -1e-18, 0.0), (0.0, 0.0, 1.0), -5.729577951308232e-17),  # lands on 360 -> 0
        ((0.0, 0.0, 0.0), (0.0, 0.0, 0.0), 0.0),
        ((0.0, 0.0, 5.0), (0.0, 90.0, 5.0), 0.0),
        ((0.0, 0.0, -2.0), (0.0, -90.0, 2.0), 0.0),
    ],
)
def test_vector_to_spherical_edge_cases(v, radec, signed_lon):
    assert zn.vec3_to_radec(zn.Vec3(*v)) == radec
    assert zn.vec3_to_lonlat(v=zn.Vec3(*v)) == radec
    assert zn.vec3_to_lonlat_signed(zn.Vec3(*v)) == (signed_lon, radec[1], radec[2])


def test_vector_to_spherical_nan_propagates_except_through_the_clamp():
    lon, lat, r = zn.vec3_to_radec(zn.Vec3(math.nan, 0.0, 0.0))
    assert math.isnan(lon) and math.isnan(r)
    assert lat == 90.0  # a NaN sine is clamped to 1


@pytest.mark.parametrize(
    "lon, lat, h_m",
    [(0.0, 0.0, 0.0), (13.4, 52.5, 34.0), (-70.4, -24.6, 2635.0), (151.2, -33.9, -20.0),
     (200.0, 89.9, 0.0), (0.0, 90.0, 1000.0), (-105.0, -90.0, 0.0), (37.0, 45.0, 8848.0)],
)
def test_geodetic_position_agrees_with_erfa_gd2gc(lon, lat, h_m):
    expected = np.array(erfa.gd2gc(1, math.radians(lon), math.radians(lat), h_m)) / 1000.0
    got = vec(zn.geodetic_to_cartesian_wgs84(lon, lat, h_m))
    # ERFA arranges the same formula differently: agreement to a few units in
    # the last place of 6378 km (about 1e-12 km).
    assert got == pytest.approx(expected, rel=0, abs=5e-12)


def test_geodetic_position_on_the_equator_and_at_the_pole():
    v = zn.geodetic_to_cartesian_wgs84(0.0, 0.0)
    assert (v.x, v.y, v.z) == (6378.137, 0.0, 0.0)
    v = zn.geodetic_to_cartesian_wgs84(lon_deg=0.0, lat_deg=90.0, elevation_m=0.0)
    assert v.z == pytest.approx(6356.752314245179, abs=1e-12)
    assert abs(v.x) < 1e-12
    assert zn.geodetic_to_cartesian_wgs84(0.0, 90.0, 250.0).z == pytest.approx(
        6356.752314245179 + 0.25, abs=1e-12)


def ecliptic_to_equator_with_erfa(lon, lat, eps):
    # The equator is the ecliptic rotated by -obliquity about the x axis.
    r = erfa.rx(-math.radians(eps), erfa.ir())
    theta, phi = erfa.c2s(erfa.rxp(r, erfa.s2c(math.radians(lon), math.radians(lat))))
    return math.degrees(erfa.anp(theta)) % 360.0, math.degrees(phi)


def angle_diff(a, b):
    return (a - b + 180.0) % 360.0 - 180.0


@pytest.mark.parametrize("lon, lat", [a for a in ANGLES if abs(a[1]) <= 60.0])
@pytest.mark.parametrize("eps", [23.4392911, 23.0, 0.0, -1.5])
def test_ecliptic_and_equator_agree_with_an_erfa_rotation(lon, lat, eps):
    ra_ref, dec_ref = ecliptic_to_equator_with_erfa(lon, lat, eps)
    ra, dec = zn.ecliptic_to_equatorial(lon, lat, eps)
    # 1e-10 degree: rounding of the trigonometric forms; latitudes are kept to
    # 60 degrees, where tan and asin are well conditioned.
    assert angle_diff(ra, ra_ref) == pytest.approx(0.0, abs=1e-10)
    assert dec == pytest.approx(dec_ref, abs=1e-10)
    assert 0.0 <= ra < 360.0
    back_lon, back_lat = zn.equatorial_to_ecliptic(ra, dec, eps)
    assert angle_diff(back_lon, lon) == pytest.approx(0.0, abs=1e-10)
    assert back_lat == pytest.approx(lat, abs=1e-10)
    # The inverse direction against the transposed rotation.
    lon_ref, lat_ref = ecliptic_to_equator_with_erfa(lon, lat, -eps)
    elon, elat = zn.equatorial_to_ecliptic(ra_deg=lon, dec_deg=lat, obliquity_deg=eps)
    assert angle_diff(elon, lon_ref) == pytest.approx(0.0, abs=1e-10)
    assert elat == pytest.approx(lat_ref, abs=1e-10)


def test_ecliptic_equator_solstice_point():
    ra, dec = zn.ecliptic_to_equatorial(90.0, 0.0, 23.4392911)
    assert ra == pytest.approx(90.0, abs=1e-12) and dec == pytest.approx(23.4392911, abs=1e-12)
    lon, lat = zn.equatorial_to_ecliptic(ra, dec, 23.4392911)
    assert lon == pytest.approx(90.0, abs=1e-12) and lat == pytest.approx(0.0, abs=1e-12)


@pytest.mark.parametrize(
    "p, v",
    [
        ((0.3e8, -0.8e8, 0.5e8), (2.5e6, -0.7e6, 0.3e6)),  # Earth's orbital speed, ~30 km/s
        ((1.0, 0.0, 0.0), (0.0, 2.6e6, 0.0)),  # perpendicular: the full 20.5"
        ((-0.2, 0.1, 0.97), (-1.1e6, 2.2e6, 0.9e6)),
        ((5.0, 5.0, 5.0), (2.6e6, 2.6e6, 2.6e6)),  # along the velocity: no change
    ],
)
def test_aberration_agrees_with_erfa_ab(p, v):
    p = np.array(p)
    beta = np.array(v) / C_KM_PER_DAY
    expected = erfa.ab(p / np.linalg.norm(p), beta, 1e30, math.sqrt(1.0 - beta @ beta))
    got = np.array(zn.apply_aberration_velocity(p.tolist(), v))
    assert np.linalg.norm(got) == pytest.approx(np.linalg.norm(p), rel=4e-16)
    # The formula here matches ERFA's to first order in v/c and differs at
    # (v/c)^3 / 2, about 5e-13 rad at 30 km/s (0.1 micro-arcsecond).
    assert np.linalg.norm(got / np.linalg.norm(got) - expected) < 2e-12


def test_aberration_degenerate_cases():
    p = (0.3, -1.2, 7.5)
    still = zn.apply_aberration_velocity(p, (0.0, 0.0, 0.0))
    assert still == pytest.approx(p, rel=1e-15)
    assert zn.apply_aberration_velocity((1e-11, 0.0, 0.0), (1e6, 2e6, 3e6)) == (1e-11, 0.0, 0.0)
    assert all(math.isnan(x) for x in zn.apply_aberration_velocity(p, (C_KM_PER_DAY, 0.0, 0.0)))
    assert all(math.isnan(x) for x in zn.apply_aberration_velocity(p, (0.0, 2 * C_KM_PER_DAY, 0.0)))


@pytest.mark.parametrize(
    "p", [(1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0), (0.2, 0.3, -0.9), (-1.5e8, 4e7, 2e7)],
)
def test_frame_bias_agrees_with_erfa_bp00(p):
    rb = erfa.bp00(2451545.0, 0.0)[0]
    expected = rb @ np.array(p)
    got = np.array(zn.apply_frame_bias(xyz=p))
    # ERFA builds xi0 from dpsi_bias sin(eps0) = -0.0166170" where the
    # conventional matrix rounds it to 0.016617": 7e-13 rad, plus second-order
    # terms near 5e-15.
    assert got == pytest.approx(expected, rel=0, abs=1e-12 * np.linalg.norm(p))


def test_frame_bias_of_the_x_axis():
    assert zn.apply_frame_bias([1, 0, 0]) == (1.0, RHO, -XI)
    assert zn.apply_frame_bias((0, 0, 1)) == (XI, ETA, 1.0)


@pytest.mark.parametrize(
    "call",
    [
        lambda: zn.apply_frame_bias((1.0, 2.0)),
        lambda: zn.apply_frame_bias([1.0, 2.0, 3.0, 4.0]),
        lambda: zn.apply_aberration_velocity((1.0, 2.0, 3.0), (1.0, 2.0)),
        lambda: zn.apply_aberration_velocity([], (1.0, 2.0, 3.0)),
    ],
)
def test_corrections_refuse_vectors_of_the_wrong_length(call):
    with pytest.raises(RuntimeError) as info:
        call()
    assert str(info.value) == "vec3 must have exactly 3 components"


def test_corrections_refuse_a_non_sequence():
    with pytest.raises(TypeError):
        zn.apply_frame_bias(3.0)
    with pytest.raises(TypeError):
        zn.apply_aberration_velocity(zn.Vec3(1, 2, 3), (0.0, 0.0, 0.0))
