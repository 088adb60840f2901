"""Lunar limb point clouds: the visibility, position-angle and radius filters,
the spherical conversion, the sky-plane projection and the greatest radius per
position-angle bin, checked against numpy computations written here from the
definitions (a point's sky-plane coordinates are its dot products with the
east and north directions; its position angle is atan2(east, north), plus 360
when negative)."""
import ctypes
import math

import numpy as np
import pytest

import _zarnu_native as zn

MOON_RADIUS_KM = 1737.4
EARTH_MOON_KM = 384400.0
DEG = 57.29577951308232


def vec(v):
    return zn.Vec3(float(v[0]), float(v[1]), float(v[2]))


def unit(v):
    v = np.asarray(v, dtype=float)
    return v / np.linalg.norm(v)


class Limb:
    """A cloud on a sphere of the Moon's radius with a seeded random relief
    (a few long waves and a rough surface of a few hundred metres), seen
    from a random direction with north towards the frame's pole."""

    def __init__(self, seed, n=4000):
        rng = np.random.default_rng(seed)
        d = rng.normal(size=(n, 3))
        d /= np.linalg.norm(d, axis=1)[:, None]
        lon = np.arctan2(d[:, 1], d[:, 0])
        lat = np.arcsin(d[:, 2])
        relief = (3.0 * np.sin(3.0 * lon + rng.uniform(0, 6)) * np.cos(2.0 * lat)
                  + 1.5 * np.cos(5.0 * lat) + rng.normal(0.0, 0.3, n))
        self.xyz = d * (MOON_RADIUS_KM + relief)[:, None]
        self.observer = unit(rng.normal(size=3))
        pole = np.array([0.0, 0.0, 1.0])
        self.north = unit(pole - (pole @ self.observer) * self.observer)
        self.east = unit(np.cross(self.north, self.observer))
        self.cloud = zn.LolaPointCloud(*(self.xyz[:, k].tolist() for k in range(3)))

    def basis(self):
        return vec(self.observer), vec(self.east), vec(self.north)

    def along(self, direction):
        # Dot products summed left to right, as the cloud forms them.
        x, y, z = self.xyz.T
        return x * direction[0] + y * direction[1] + z * direction[2]

    def sky(self):
        return self.along(self.east), self.along(self.north)

    def position_angles(self):
        e, m = self.sky()
        pa = np.arctan2(e, m) * DEG
        return np.where(pa < 0.0, pa + 360.0, pa)


@pytest.fixture(scope="module")
def limb():
    return Limb(20261215)


def points_of(cloud):
    return np.column_stack([cloud.get_x(), cloud.get_y(), cloud.get_z()]).reshape(-1, 3)


def circular_distance(pa, target):
    # Independent of the cloud's reduction: numpy's floored modulo.
    return np.abs(np.mod(pa - target + 180.0, 360.0) - 180.0)


# --- the cloud and its storage -------------------------------------------------


def test_cloud_keeps_copies_of_its_coordinates_and_shows_their_storage(limb):
    c = limb.cloud
    assert c.size() == len(limb.xyz)
    np.testing.assert_array_equal(points_of(c), limb.xyz)
    for getter, address, k in ((c.get_x, c.x_data, 0), (c.get_y, c.y_data, 1),
                               (c.get_z, c.z_data, 2)):
        in_place = np.ctypeslib.as_array((ctypes.c_double * c.size()).from_address(address()))
        np.testing.assert_array_equal(in_place, limb.xyz[:, k])
        copy = getter()
        copy[0] = 1e9
        assert getter()[0] == limb.xyz[0, k]


def test_cloud_accepts_any_sequence_of_numbers():
    class Number:
        def __init__(self, v):
            self.v = v

        def __float__(self):
            return self.v

    c = zn.LolaPointCloud((1, 2.5), np.array([3.0, 4.0]), [Number(5.0), 6])
    np.testing.assert_array_equal(points_of(c), [[1, 3, 5], [2.5, 4, 6]])


@pytest.mark.parametrize("lengths", [(3, 3, 2), (3, 2, 3), (2, 3, 3), (0, 0, 1)])
def test_coordinate_lists_of_different_lengths_are_refused(lengths):
    lists = [[1.0] * k for k in lengths]
    with pytest.raises(ValueError, match="^LolaPointCloud: coordinate vectors must have the same size$"):
        zn.LolaPointCloud(*lists)


@pytest.mark.parametrize("call", [
    lambda: zn.LolaPointCloud(x=[1.0], y=[1.0], z=[1.0]),
    lambda: zn.LolaPointCloud([1.0], [1.0], ["a"]),
    lambda: zn.LolaPointCloud("abc", "abc", "abc"),
    lambda: zn.LolaPointCloud([1.0], [1.0]),
    lambda: zn.LolaPointCloud().filter_by_visibility(observer_dir=zn.Vec3(0, 0, 1)),
    lambda: zn.LolaPointCloud().filter_by_visibility([0.0, 0.0, 1.0]),
    lambda: zn.SphericalCoords(),
    lambda: zn.SkyPlaneProjection(),
    lambda: zn.SkyPlanePaBinMaxima(),
])
def test_calls_that_match_no_form_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


def test_empty_cloud_gives_empty_results_everywhere():
    o, e, n = zn.Vec3(0, 0, 1), zn.Vec3(1, 0, 0), zn.Vec3(0, 1, 0)
    for c in (zn.LolaPointCloud(), zn.LolaPointCloud([], [], [])):
        assert c.size() == 0
        assert (c.x_data(), c.y_data(), c.z_data()) == (0, 0, 0)
        assert c.get_x() == [] and c.get_y() == [] and c.get_z() == []
        for f in (c.filter_by_visibility(o), c.filter_by_position_angle(e, n, 0.0, 180.0),
                  c.filter_by_radius(e, n, 0.0), c.filter_combined(o, e, n, 0.0, 180.0, 0.0)):
            assert f.size() == 0 and f.x_data() == 0
        s = c.to_spherical()
        assert (s.lon_deg, s.lat_deg, s.radius_km) == ([], [], [])
        p = c.project_to_sky_plane(o, e, n)
        assert (p.east_km, p.north_km, p.radius_km, p.pa_deg) == ([], [], [], [])


# --- filters against numpy -----------------------------------------------------


def test_visibility_filter_keeps_the_hemisphere_facing_the_observer(limb):
    kept = limb.cloud.filter_by_visibility(vec(limb.observer))
    expected = limb.xyz[limb.along(limb.observer) > 0.0]
    assert 0 < len(expected) < len(limb.xyz)
    np.testing.assert_array_equal(points_of(kept), expected)


@pytest.mark.parametrize("target, half_width", [
    (0.0, 10.0), (90.0, 25.0), (200.0, 0.5), (359.0, 30.0), (123.4, 179.9),
    # Targets outside [0, 360) measure as their reduced value (a narrow
    # window shows it: a single fold of |angle - target| would keep points
    # up to a whole turn away).
    (370.0, 3.0), (-10.0, 2.0), (725.0, 15.0), (-350.0, 1.5), (1e6 + 0.5, 4.0),
])
def test_position_angle_filter_keeps_the_window_about_the_target(limb, target, half_width):
    _, e, n = limb.basis()
    kept = limb.cloud.filter_by_position_angle(e, n, target, half_width)
    se, sm = limb.sky()
    centre = (np.abs(se) < 1e-15) & (np.abs(sm) < 1e-15)
    inside = (circular_distance(limb.position_angles(), target) <= half_width) & ~centre
    assert inside.any()
    np.testing.assert_array_equal(points_of(kept), limb.xyz[inside])


def test_targets_a_whole_turn_apart_keep_the_same_points(limb):
    _, e, n = limb.basis()
    base = points_of(limb.cloud.filter_by_position_angle(e, n, 10.0, 2.0))
    for target in (370.0, -350.0, 730.0):
        np.testing.assert_array_equal(
            points_of(limb.cloud.filter_by_position_angle(e, n, target, 2.0)), base)
    west = points_of(limb.cloud.filter_by_position_angle(e, n, 350.0, 2.0))
    np.testing.assert_array_equal(
        points_of(limb.cloud.filter_by_position_angle(e, n, -10.0, 2.0)), west)


@pytest.mark.parametrize("min_radius", [-1.0, 0.0, 800.0, 1500.0, 1737.4, 1745.0])
def test_radius_filter_keeps_points_far_enough_from_the_centre(limb, min_radius):
    _, e, n = limb.basis()
    se, sm = limb.sky()
    expected = limb.xyz[np.sqrt(se * se + sm * sm) >= min_radius]
    np.testing.assert_array_equal(points_of(limb.cloud.filter_by_radius(e, n, min_radius)),
                                  expected)


@pytest.mark.parametrize("target, half_width, min_radius", [
    (45.0, 30.0, 1600.0), (300.0, 90.0, 0.0), (0.0, 180.0, 1700.0), (-20.0, 40.0, 1730.0),
])
def test_combined_filter_is_the_three_tests_in_one_pass(limb, target, half_width, min_radius):
    o, e, n = limb.basis()
    kept = limb.cloud.filter_combined(o, e, n, target, half_width, min_radius)
    se, sm = limb.sky()
    rho = np.sqrt(se * se + sm * sm)
    keep = ((limb.along(limb.observer) > 0.0) & (rho >= min_radius) & (rho >= 1e-15)
            & (circular_distance(limb.position_angles(), target) <= half_width))
    assert keep.any()
    np.testing.assert_array_equal(points_of(kept), limb.xyz[keep])
    # The same as the three filters one after the other.
    chained = (limb.cloud.filter_by_visibility(o).filter_by_radius(e, n, min_radius)
               .filter_by_position_angle(e, n, target, half_width))
    np.testing.assert_array_equal(points_of(chained), points_of(kept))


def test_filtering_twice_by_the_same_rule_changes_nothing(limb):
    o, e, n = limb.basis()
    once = limb.cloud.filter_combined(o, e, n, 100.0, 45.0, 1000.0)
    twice = once.filter_combined(o, e, n, 100.0, 45.0, 1000.0)
    np.testing.assert_array_equal(points_of(twice), points_of(once))
    assert limb.cloud.size() == len(limb.xyz)


# Points of the sky plane east (1, 0, 0), north (0, 1, 0), observer (0, 0, 1):
# position angle 0 is +y, 90 is +x.
AXES = {
    "n": (0.0, 2.0, 1.0), "e": (2.0, 0.0, 1.0), "s": (0.0, -2.0, 1.0), "w": (-2.0, 0.0, 1.0),
    "pa5": (math.sin(math.radians(5)), math.cos(math.radians(5)), 1.0),
    "pa355": (-math.sin(math.radians(5)), math.cos(math.radians(5)), 1.0),
    "centre": (0.0, 0.0, 1.0),
    "behind": (0.0, 2.0, -1.0),
    "limb_plane": (0.0, 2.0, 0.0),
}


def axes_cloud(names):
    pts = [AXES[k] for k in names]
    return zn.LolaPointCloud(*([p[i] for p in pts] for i in range(3)))


def names_of(cloud):
    inverse = {v: k for k, v in AXES.items()}
    return [inverse[p] for p in zip(cloud.get_x(), cloud.get_y(), cloud.get_z())]


SKY = (zn.Vec3(0, 0, 1), zn.Vec3(1, 0, 0), zn.Vec3(0, 1, 0))
ALL = ["n", "e", "s", "w", "pa5", "pa355", "centre", "behind", "limb_plane"]
WITH_PA = ["n", "e", "s", "w", "pa5", "pa355", "behind", "limb_plane"]


@pytest.mark.parametrize("run, kept", [
    # A dot product of exactly 0 is dropped; the zero direction drops all.
    (lambda c: c.filter_by_visibility(SKY[0]), ["n", "e", "s", "w", "pa5", "pa355", "centre"]),
    (lambda c: c.filter_by_visibility(zn.Vec3(0, 0, 0)), []),
    # A point exactly half a width from the target passes.
    (lambda c: c.filter_by_position_angle(SKY[1], SKY[2], 80.0, 10.0), ["e"]),
    (lambda c: c.filter_by_position_angle(SKY[1], SKY[2], 0.0, 10.0), ["n", "pa5", "pa355", "behind", "limb_plane"]),
    (lambda c: c.filter_by_position_angle(SKY[1], SKY[2], 360.0, 10.0), ["n", "pa5", "pa355", "behind", "limb_plane"]),
    (lambda c: c.filter_by_position_angle(SKY[1], SKY[2], 200.0, 180.0), WITH_PA),
    (lambda c: c.filter_by_position_angle(SKY[1], SKY[2], 200.0, -1.0), []),
    (lambda c: c.filter_by_position_angle(SKY[1], SKY[2], math.nan, 180.0), []),
    (lambda c: c.filter_by_position_angle(SKY[1], SKY[2], 0.0, math.nan), []),
    (lambda c: c.filter_by_position_angle(SKY[1], SKY[2], math.inf, 180.0), []),
    # A point exactly at the least radius passes; a least radius <= 0 keeps all,
    # the centre too, in the radius filter but not in the combined one.
    (lambda c: c.filter_by_radius(SKY[1], SKY[2], 2.0), ["n", "e", "s", "w", "behind", "limb_plane"]),
    (lambda c: c.filter_by_radius(SKY[1], SKY[2], 0.0), ALL),
    (lambda c: c.filter_by_radius(SKY[1], SKY[2], math.nan), []),
    (lambda c: c.filter_combined(*SKY, 0.0, 180.0, -5.0), ["n", "e", "s", "w", "pa5", "pa355"]),
    # A NaN least radius lets the points on to the window.
    (lambda c: c.filter_combined(*SKY, 0.0, 180.0, math.nan), ["n", "e", "s", "w", "pa5", "pa355"]),
    (lambda c: c.filter_combined(*SKY, 90.0, 0.0, 1.0), ["e"]),
    (lambda c: c.filter_combined(zn.Vec3(math.nan, 0, 0), *SKY[1:], 0.0, 180.0, 0.0), WITH_PA),
])
def test_filters_on_points_along_the_sky_axes(run, kept):
    assert names_of(run(axes_cloud(ALL))) == kept


def test_a_filter_that_keeps_nothing_gives_a_cloud_without_storage():
    for kept in (axes_cloud(ALL).filter_by_visibility(zn.Vec3(0, 0, 0)),
                 axes_cloud(ALL).filter_by_radius(SKY[1], SKY[2], 1e9)):
        assert kept.size() == 0
        assert (kept.x_data(), kept.y_data(), kept.z_data()) == (0, 0, 0)
        assert kept.get_x() == []


def test_the_two_centre_tests_differ_for_a_point_just_off_the_centre():
    c = zn.LolaPointCloud([0.9e-15], [0.9e-15], [1.0])
    assert c.filter_by_position_angle(SKY[1], SKY[2], 45.0, 180.0).size() == 0
    assert c.filter_combined(*SKY, 45.0, 180.0, 0.0).size() == 1


# --- spherical conversion ------------------------------------------------------


def test_spherical_conversion_against_numpy(limb):
    s = limb.cloud.to_spherical()
    x, y, z = limb.xyz.T
    r = np.sqrt((x * x + y * y) + z * z)
    np.testing.assert_allclose(s.radius_km, r, rtol=2e-16, atol=0)
    np.testing.assert_allclose(s.lon_deg, np.degrees(np.arctan2(y, x)), rtol=0, atol=1e-12)
    np.testing.assert_allclose(s.lat_deg, np.degrees(np.arcsin(np.clip(z / r, -1, 1))),
                               rtol=0, atol=1e-12)


@pytest.mark.parametrize("point, lon, lat, radius", [
    ((0.0, 0.0, 0.0), 0.0, 0.0, 0.0),
    ((1e-16, 0.0, 0.0), 0.0, 0.0, 1e-16),
    ((-1.0, -0.0, 0.0), -180.0, 0.0, 1.0),
    ((-1.0, 0.0, 0.0), 180.0, 0.0, 1.0),
    ((0.0, 0.0, -5.0), 0.0, -90.0, 5.0),
    ((0.0, 3.0, 4.0), 90.0, math.degrees(math.asin(0.8)), 5.0),
    ((math.nan, 1.0, 1.0), math.nan, 90.0, math.nan),
])
def test_spherical_conversion_of_single_points(point, lon, lat, radius):
    s = zn.LolaPointCloud(*([c] for c in point)).to_spherical()
    np.testing.assert_equal((s.lon_deg[0], s.lat_deg[0], s.radius_km[0]), (lon, lat, radius))


def test_record_lists_are_copies_and_can_be_replaced(limb):
    s = limb.cloud.to_spherical()
    s.lon_deg.append(1.0)
    assert len(s.lon_deg) == limb.cloud.size()
    s.lon_deg = (1, 2.5)
    assert s.lon_deg == [1.0, 2.5]
    p = limb.cloud.project_to_sky_plane(*limb.basis())
    p.pa_deg = []
    assert p.pa_deg == [] and len(p.east_km) == limb.cloud.size()


# --- sky-plane projection ------------------------------------------------------


def perspective_radius(rho, depth, d):
    # The angle at the observer, then the radius of the sphere seen at it.
    return d * np.sin(np.arctan2(rho, d - depth))


@pytest.mark.parametrize("distance", [math.inf, EARTH_MOON_KM, 10000.0, 2000.0])
def test_sky_plane_projection_against_numpy(limb, distance):
    o, e, n = limb.basis()
    p = (limb.cloud.project_to_sky_plane(o, e, n) if math.isinf(distance)
         else limb.cloud.project_to_sky_plane(observer_dir=o, sky_east=e, sky_north=n,
                                               observer_distance_km=distance))
    se, sm = limb.sky()
    np.testing.assert_array_equal(p.east_km, se)
    np.testing.assert_array_equal(p.north_km, sm)
    np.testing.assert_allclose(p.pa_deg, limb.position_angles(), rtol=0, atol=1e-12)
    rho = np.hypot(se, sm)
    expected = rho if math.isinf(distance) else perspective_radius(rho, limb.along(limb.observer),
                                                                   distance)
    np.testing.assert_allclose(p.radius_km, expected, rtol=1e-13, atol=0)


@pytest.mark.parametrize("point, east_dir, expected", [
    # A point on the line of sight.
    ((0.0, 0.0, 3.0), (1.0, 0.0, 0.0), (0.0, 0.0, 0.0, 0.0)),
    # East -0.0 and north 0 give the position angle -0.0, not folded.
    ((-0.0, 0.0, 3.0), (1.0, -0.0, -0.0), (-0.0, 0.0, -0.0, 0.0)),
    ((0.0, -2.0, 0.0), (1.0, 0.0, 0.0), (0.0, -2.0, 180.0, 2.0)),
    # A tiny negative east coordinate with positive north gives exactly 360.
    ((-1e-300, 1.0, 0.0), (1.0, 0.0, 0.0), (-1e-300, 1.0, 360.0, 1.0)),
])
def test_projection_of_single_points(point, east_dir, expected):
    p = zn.LolaPointCloud(*([c] for c in point)).project_to_sky_plane(
        SKY[0], zn.Vec3(*east_dir), SKY[2])
    got = (p.east_km[0], p.north_km[0], p.pa_deg[0], p.radius_km[0])
    assert got == expected
    assert [math.copysign(1.0, v) for v in got] == [math.copysign(1.0, v) for v in expected]


def test_perspective_radius_of_a_point_in_the_plane_of_the_centre():
    d, rho = 1000.0, 600.0
    p = zn.LolaPointCloud([rho], [0.0], [0.0]).project_to_sky_plane(*SKY, d)
    assert p.radius_km[0] == pytest.approx(rho * d / math.sqrt(d * d + rho * rho), rel=1e-15)
    assert p.radius_km[0] < rho


def test_perspective_radius_survives_an_observer_near_the_largest_double():
    # rho d / hypot(d - depth, rho) with every length divided by d first.
    for rho, depth, d in ((1737.4, -1737.4, 1.7e308), (1e300, -1e300, 1e308),
                          (5.0, 1e299, 1e300), (1e307, -1.5e308, 1.7e308)):
        p = zn.LolaPointCloud([rho], [0.0], [depth]).project_to_sky_plane(*SKY, d)
        assert math.isfinite(p.radius_km[0])
        assert p.radius_km[0] == pytest.approx(rho / math.hypot(1.0 - depth / d, rho / d),
                                               rel=1e-15)


BAD_BASES = [
    ((0, 0, 1), (1, 0, 0), (0, 1, 0), None),
    ((0, 0, 1), (1 + 2e-12, 0, 0), (0, 1, 0), "orthonormal"),
    ((0, 0, 1), (1 + 1e-13, 0, 0), (0, 1, 0), None),
    ((0, 0, 1), (1, 0, 0), (0.1, 1, 0), "orthonormal"),
    ((0, 0, 1), (1, 0, 0), (1, 0, 0), "orthonormal"),
    ((0, 0, 0), (1, 0, 0), (0, 1, 0), "nonzero"),
    ((0, 0, 1), (0, 0, 0), (0, 1, 0), "nonzero"),
    ((0, 0, 0), (math.nan, 0, 0), (0, 1, 0), "finite"),
    ((0, 0, 1), (1, 0, 0), (0, math.inf, 0), "finite"),
]


@pytest.mark.parametrize("o, e, n, failure", BAD_BASES)
@pytest.mark.parametrize("method", ["project_to_sky_plane", "project_max_radius_per_pa_bin"])
def test_sky_basis_checks(method, o, e, n, failure):
    # An empty cloud still checks its basis.
    for cloud in (zn.LolaPointCloud(), zn.LolaPointCloud([1.0], [2.0], [3.0])):
        f = getattr(cloud, method)
        args = (zn.Vec3(*o), zn.Vec3(*e), zn.Vec3(*n)) + (
            (0.0, 360.0, 1.0) if method == "project_max_radius_per_pa_bin" else ())
        if failure is None:
            f(*args)
        else:
            with pytest.raises(ValueError, match=f"^{method}: sky-basis vectors must be {failure}$"):
                f(*args)


@pytest.mark.parametrize("distance", [0.0, -0.0, -1.0, math.nan, -math.inf])
@pytest.mark.parametrize("method", ["project_to_sky_plane", "project_max_radius_per_pa_bin"])
def test_observer_distance_must_be_positive_or_infinity(method, distance):
    extra = {"pa_lower_unwrapped_deg": 0.0, "pa_upper_unwrapped_deg": 360.0,
             "bin_width_deg": 1.0} if method == "project_max_radius_per_pa_bin" else {}
    f = getattr(zn.LolaPointCloud(), method)
    with pytest.raises(ValueError, match=f"^{method}: observer distance must be positive or infinity$"):
        f(*SKY, observer_distance_km=distance, **extra)


@pytest.mark.parametrize("point, distance, message", [
    ((0.0, 1.0, 1000.0), 1000.0, "point reaches or passes the observer"),
    ((0.0, 1.0, 2000.0), 1000.0, "point reaches or passes the observer"),
    ((math.inf, 1.0, 0.0), 1000.0, "projected point coordinates must be finite"),
    ((math.nan, 1.0, 0.0), math.inf, "projected point coordinates must be finite"),
    ((0.0, 1.0, math.nan), 1000.0, "projected point coordinates must be finite"),
])
def test_points_that_cannot_be_projected(point, distance, message):
    c = zn.LolaPointCloud([1.0, point[0]], [1.0, point[1]], [0.0, point[2]])
    with pytest.raises(ValueError, match=f"^project_to_sky_plane: {message}$"):
        c.project_to_sky_plane(*SKY, distance)


# --- greatest radius per position-angle bin -------------------------------------


def binned_maxima(limb, lower, upper, width, distance=math.inf):
    """numpy group-by: unwrap each position angle into [lower, lower + 360),
    bin it, and keep per bin the largest radius (the lowest index on ties)."""
    se, sm = limb.sky()
    rho = np.hypot(se, sm)
    pa = np.mod(np.degrees(np.arctan2(se, sm)), 360.0)
    u = lower + np.mod(pa - np.mod(lower, 360.0), 360.0)
    k = np.floor((u - lower) / width)
    bins = int(round((upper - lower) / width))
    ok = (rho > 0) & (u >= lower) & (u < upper) & (k < bins)
    radius = rho if math.isinf(distance) else perspective_radius(rho, limb.along(limb.observer),
                                                                 distance)
    idx = np.nonzero(ok)[0]
    order = np.lexsort((idx, -radius[idx], k[idx]))
    idx, kk = idx[order], k[idx][order].astype(int)
    first = np.r_[True, kk[1:] != kk[:-1]]
    return kk[first], radius[idx[first]], idx[first], bins, int(ok.sum())


@pytest.mark.parametrize("lower, upper, width", [
    (0.0, 360.0, 1.0), (0.0, 360.0, 5.0), (90.0, 180.0, 0.25),
    # Across north, and unwrapped past 360.
    (-30.0, 30.0, 2.0), (350.0, 370.0, 0.5), (100.0, 460.0, 2.5), (-370.0, -190.0, 3.0),
])
@pytest.mark.parametrize("distance", [math.inf, EARTH_MOON_KM])
def test_bin_maxima_against_a_numpy_group_by(limb, lower, upper, width, distance):
    o, e, n = limb.basis()
    got = limb.cloud.project_max_radius_per_pa_bin(o, e, n, lower, upper, width, distance)
    bins, radii, points, count, admitted = binned_maxima(limb, lower, upper, width, distance)
    assert got.bin_count == count
    assert got.admitted_source_point_count == admitted
    assert got.bin_indices == bins.tolist()
    assert got.point_indices == points.tolist()
    np.testing.assert_allclose(got.radii_km, radii, rtol=1e-13, atol=0)
    np.testing.assert_allclose(got.bin_centers_unwrapped_deg, lower + (bins + 0.5) * width,
                               rtol=0, atol=1e-12)


def test_a_raw_shell_holding_every_point_changes_nothing(limb):
    o, e, n = limb.basis()
    r = np.linalg.norm(limb.xyz, axis=1)
    free = limb.cloud.project_max_radius_per_pa_bin(o, e, n, 0.0, 360.0, 2.0)
    shell = limb.cloud.project_max_radius_per_pa_bin(
        o, e, n, 0.0, 360.0, 2.0, raw_radius_min_km=float(r.min()),
        raw_radius_max_km=float(r.max()))
    for field in ("bin_indices", "bin_centers_unwrapped_deg", "radii_km", "point_indices",
                  "bin_count", "admitted_source_point_count"):
        assert getattr(shell, field) == getattr(free, field)
    with pytest.raises(ValueError, match="^project_max_radius_per_pa_bin: point lies outside "
                                         "the admitted raw radial shell$"):
        limb.cloud.project_max_radius_per_pa_bin(o, e, n, 0.0, 10.0, 2.0,
                                                 raw_radius_min_km=float(r.min()),
                                                 raw_radius_max_km=float(np.median(r)))


def pa_point(pa_deg, radius=1.0, depth=0.0):
    a = math.radians(pa_deg)
    return (radius * math.sin(a), radius * math.cos(a), depth)


def pa_cloud(points):
    return zn.LolaPointCloud(*([p[i] for p in points] for i in range(3)))


def just_below_360():
    return (-math.sin(math.radians(1e-11)), math.cos(math.radians(1e-11)), 0.0)


@pytest.mark.parametrize("points, interval, bins, centres, radii, point_indices, count, admitted", [
    # A point at 359.5 in 360 bins of 1 degree.
    ([pa_point(359.5)], (0.0, 360.0, 1.0), [359], [359.5], [1.0], [0], 360, 1),
    # Across north: 2 degrees unwraps to 362; 349 lies outside.
    ([pa_point(2.0, 3.0), pa_point(349.0)], (350.0, 370.0, 5.0), [2], [362.5], [3.0], [0], 4, 1),
    ([pa_point(355.0), pa_point(5.0, 2.0)], (-10.0, 10.0, 10.0), [0, 1], [-5.0, 5.0],
     [1.0, 2.0], [0, 1], 2, 2),
    # The centre of the sky plane is neither binned nor admitted.
    ([(0.0, 0.0, 5.0), pa_point(10.0)], (0.0, 360.0, 90.0), [0], [45.0], [1.0], [1], 4, 1),
    # Equal radii in one bin: the lower index stays; a larger one replaces it.
    ([pa_point(10.0, 2.0), pa_point(20.0, 2.0)], (0.0, 360.0, 90.0), [0], [45.0], [2.0], [0], 4, 2),
    ([pa_point(10.0, 2.0), pa_point(20.0, 2.5)], (0.0, 360.0, 90.0), [0], [45.0], [2.5], [1], 4, 2),
    # One point per bin, given in descending order of bin.
    ([pa_point(300.0, 3.0), pa_point(200.0, 2.0), pa_point(100.0, 1.0)], (0.0, 360.0, 90.0),
     [1, 2, 3], [135.0, 225.0, 315.0], [1.0, 2.0, 3.0], [2, 1, 0], 4, 3),
    # Nothing in the interval.
    ([pa_point(100.0), pa_point(200.0)], (0.0, 90.0, 1.0), [], [], [], [], 90, 0),
    ([], (0.0, 360.0, 7.2), [], [], [], [], 50, 0),
    # An interval a hair over 7 bins: a point just below the upper end falls
    # in bin 7 and is not admitted.
    ([just_below_360()], (0.0, 360.0, 360.0 / 7.0 * (1.0 - 1e-12)), [], [], [], [], 7, 0),
    ([pa_point(1.0)], (0.0, 360.0, 360.0 / 262144), [728], [(728 + 0.5) * (360.0 / 262144)],
     [1.0], [0], 262144, 1),
])
def test_bin_maxima_edge_cases(points, interval, bins, centres, radii, point_indices, count,
                               admitted):
    got = pa_cloud(points).project_max_radius_per_pa_bin(*SKY, *interval)
    assert got.bin_indices == bins
    assert got.bin_centers_unwrapped_deg == pytest.approx(centres, abs=1e-12)
    assert got.radii_km == pytest.approx(radii, rel=1e-15)
    assert got.point_indices == point_indices
    assert (got.bin_count, got.admitted_source_point_count) == (count, admitted)


RAW = "raw_radius_min_km", "raw_radius_max_km"


@pytest.mark.parametrize("interval, shell, message", [
    ((math.nan, 360.0, 1.0), {}, "PA bounds and bin width must be finite"),
    ((0.0, math.inf, 1.0), {}, "PA bounds and bin width must be finite"),
    ((0.0, 360.0, math.inf), {}, "PA bounds and bin width must be finite"),
    ((0.0, 360.0000001, 1.0), {}, "unwrapped PA interval must have width in \\(0, 360\\]"),
    ((10.0, 10.0, 1.0), {}, "unwrapped PA interval must have width in \\(0, 360\\]"),
    ((20.0, 10.0, 1.0), {}, "unwrapped PA interval must have width in \\(0, 360\\]"),
    ((-1.7e308, 1.7e308, 1.0), {}, "unwrapped PA interval must have width in \\(0, 360\\]"),
    ((0.0, 360.0, 0.0), {}, "bin width must be positive and no wider than the PA interval"),
    ((0.0, 360.0, -1.0), {}, "bin width must be positive and no wider than the PA interval"),
    ((0.0, 10.0, 11.0), {}, "bin width must be positive and no wider than the PA interval"),
    ((0.0, 360.0, 7.0), {}, "PA interval must contain an integer number of bins no greater than 262144"),
    ((0.0, 360.0, 360.0 / 262145), {},
     "PA interval must contain an integer number of bins no greater than 262144"),
    ((0.0, 360.0, 1.0), {RAW[0]: 1.0}, "raw radial shell requires both minimum and maximum bounds"),
    ((0.0, 360.0, 1.0), {RAW[1]: 1.0}, "raw radial shell requires both minimum and maximum bounds"),
    ((0.0, 360.0, 1.0), {RAW[0]: 2000.0, RAW[1]: 1000.0},
     "raw radial shell must be finite, nonnegative, and ordered"),
    ((0.0, 360.0, 1.0), {RAW[0]: -1.0, RAW[1]: 1000.0},
     "raw radial shell must be finite, nonnegative, and ordered"),
    ((0.0, 360.0, 1.0), {RAW[0]: 0.0, RAW[1]: math.inf},
     "raw radial shell must be finite, nonnegative, and ordered"),
    ((0.0, 360.0, 1.0), {RAW[0]: math.nan, RAW[1]: 1.0},
     "raw radial shell must be finite, nonnegative, and ordered"),
])
def test_bin_maxima_argument_checks(interval, shell, message):
    # An empty cloud runs every check too.
    for cloud in (zn.LolaPointCloud(), pa_cloud([pa_point(10.0)])):
        with pytest.raises(ValueError, match=f"^project_max_radius_per_pa_bin: {message}$"):
            cloud.project_max_radius_per_pa_bin(*SKY, *interval, **shell)


@pytest.mark.parametrize("points, kwargs, message", [
    ([pa_point(10.0), (math.nan, 0.0, 0.0)], {}, "point coordinates must be finite"),
    ([pa_point(10.0), (0.0, 0.0, math.inf)], {}, "point coordinates must be finite"),
    # Every point is tested against the shell, also one outside the interval.
    ([pa_point(10.0, 5.0), pa_point(200.0, 9.0)], {RAW[0]: 4.0, RAW[1]: 6.0},
     "point lies outside the admitted raw radial shell"),
    ([pa_point(10.0, 1.0, 1000.0)], {"observer_distance_km": 1000.0},
     "point reaches or passes the observer"),
])
def test_bin_maxima_point_failures(points, kwargs, message):
    with pytest.raises(ValueError, match=f"^project_max_radius_per_pa_bin: {message}$"):
        pa_cloud(points).project_max_radius_per_pa_bin(*SKY, 0.0, 90.0, 1.0, **kwargs)


def test_points_on_the_shell_bounds_pass():
    c = zn.LolaPointCloud([3.0, 6.0], [4.0, 8.0], [0.0, 0.0])
    got = c.project_max_radius_per_pa_bin(*SKY, 0.0, 360.0, 1.0, raw_radius_min_km=5.0,
                                          raw_radius_max_km=10.0)
    assert got.admitted_source_point_count == 2


def test_bin_maxima_record_fields():
    got = pa_cloud([pa_point(10.0)]).project_max_radius_per_pa_bin(*SKY, 0.0, 360.0, 1.0)
    got.bin_indices.append(5)
    assert got.bin_indices == [10]
    got.bin_count = 7
    got.point_indices = (3, 4)
    assert (got.bin_count, got.point_indices) == (7, [3, 4])
    with pytest.raises(TypeError):
        got.bin_count = -1
    with pytest.raises(TypeError):
        got.bin_indices = [-1]
