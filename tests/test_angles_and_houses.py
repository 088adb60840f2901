"""The chart angles from ARMC and the house cusps of seven systems.

References: pyswisseph's houses_armc (cusps and its ascmc points), the
ecliptic crossings of great circles built from vectors (chart_geometry), and
for Placidus the roots of the semi-arc definition found by scipy's brentq.
"""
import itertools
import math
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
import swisseph as swe
from scipy.optimize import brentq

import _zarnu_native as zn
import chart_geometry as geo
from chart_geometry import separation
from native_programs import run_native

# Both sides evaluate a handful of trigonometric calls in double precision:
# the measured differences are below 1e-12 degree.
TOL = 1e-9

CODES = "CEKOPRW"
ANALYTIC_CODES = "CEKORW"

# ARMC over the whole circle (its multiples of 90 included), latitudes from
# -66 to 66 degrees, obliquities about the present one.
GRID = list(itertools.product(np.arange(0.0, 360.0, 7.5), np.arange(-66.0, 66.5, 5.5),
                              (23.2, 23.4392911, 23.5)))


def reference(armc, lat, eps, code):
    return swe.houses_armc(float(armc), float(lat), float(eps), code.encode())


def cusps_of(armc, eps, lat, code, asc=0.0, mc=0.0):
    return zn.calculate_houses_cusps(float(armc), float(eps), float(lat), asc, mc, code)


# --- the angles ---------------------------------------------------------------

@pytest.mark.parametrize("function, args, expected", [
    (zn.mc_from_armc, (0.0, 23.44), 0.0),
    (zn.mc_from_armc, (360.0, 23.44), 0.0),
    (zn.mc_from_armc, (-90.0, 23.44), 270.0),
    (zn.mc_from_armc, (720.0 + 90.0, 23.44), 90.0),
    (zn.east_point_from_armc, (0.0, 23.44), 90.0),
    (zn.east_point_from_armc, (0.0, 10.0), 90.0),
    (zn.east_point_from_armc, (270.0, 23.44), 0.0),
    (zn.asc_from_armc, (0.0, 0.0, 0.0), 90.0),
    # At the pole the crossings are 0 and 180, both 90 degrees from armc + 90:
    # the tie keeps the first candidate.
    (zn.asc_from_armc, (0.0, 23.44, 90.0), 0.0),
    (zn.vertex_from_armc, (123.0, 23.44, 0.0), 0.0),
    (zn.vertex_from_armc, (123.0, 23.44, 5e-8), 0.0),    # |sin lat| < 1e-9
    (zn.vertex_from_armc, (123.0, 23.44, -5e-8), 0.0),
])
def test_angle_edge_cases(function, args, expected):
    value = function(*args)
    assert 0.0 <= value < 360.0
    assert separation(value, expected) < 1e-12


def test_vertex_is_exactly_zero_at_the_equator_whatever_armc_and_obliquity():
    for armc, eps in itertools.product((0.0, 37.0, 181.0, -400.0), (0.0, 23.44, 80.0)):
        assert zn.vertex_from_armc(armc, eps, 0.0) == 0.0
    # Just beyond the guard a vertex is computed.
    assert zn.vertex_from_armc(37.0, 23.44, 1e-6) != 0.0


def test_angles_take_their_keyword_names_and_any_number():
    assert zn.mc_from_armc(armc=30, obliquity=23) == zn.mc_from_armc(30.0, 23.0)
    assert zn.east_point_from_armc(armc=30, obliquity=23) == zn.east_point_from_armc(30.0, 23.0)
    assert zn.asc_from_armc(armc=30, obliquity=23, lat=np.float32(45)) == \
        zn.asc_from_armc(30.0, 23.0, 45.0)
    assert zn.vertex_from_armc(armc=30, obliquity=23, lat=45) == \
        zn.vertex_from_armc(30.0, 23.0, 45.0)
    with pytest.raises(TypeError):
        zn.mc_from_armc("30", 23.0)
    with pytest.raises(TypeError):
        zn.asc_from_armc(30.0, 23.0, latitude=45.0)


def test_non_finite_arguments_give_nan_and_the_pole_a_finite_ascendant():
    assert math.isnan(zn.mc_from_armc(math.nan, 23.44))
    assert math.isnan(zn.asc_from_armc(math.inf, 23.44, 40.0))
    assert math.isnan(zn.vertex_from_armc(10.0, 23.44, math.nan))
    assert 0.0 <= zn.asc_from_armc(10.0, 23.44, 90.0) < 360.0


def test_mc_and_ascendant_agree_with_the_reference_and_with_vectors():
    """MC and ascendant against houses_armc's ascmc over the grid, the
    ascendant also against the horizon's eastern crossing with the ecliptic;
    the ascendant lies within 90 degrees of armc + 90 north and south."""
    worst_mc = worst_asc = worst_vec = 0.0
    for armc, lat, eps in GRID:
        _, ascmc = reference(armc, lat, eps, "P")
        mc = zn.mc_from_armc(armc, eps)
        asc = zn.asc_from_armc(armc, eps, lat)
        worst_mc = max(worst_mc, separation(mc, ascmc[1]))
        worst_asc = max(worst_asc, separation(asc, ascmc[0]))
        worst_vec = max(worst_vec, separation(asc, geo.ascendant(armc, eps, lat)))
        assert separation(asc, armc + 90.0) <= 90.0
    assert worst_mc < TOL and worst_asc < TOL and worst_vec < TOL


def test_east_point_is_the_equators_east_point_not_the_references_equatorial_ascendant():
    """The east point is the ecliptic longitude of the equator's point at
    right ascension armc + 90. The reference's 'equatorial ascendant' is the
    ecliptic point at that right ascension (the ascendant at latitude 0):
    another point, up to 5 degrees away near the solstitial colures."""
    largest_gap = 0.0
    for armc, eps in itertools.product(np.arange(0.0, 360.0, 2.5), (23.2, 23.44, 23.5)):
        east = zn.east_point_from_armc(armc, eps)
        assert separation(east, geo.equator_east_point_longitude(armc, eps)) < TOL
        _, ascmc = reference(armc, 40.0, eps, "P")
        assert separation(ascmc[4], zn.asc_from_armc(armc, eps, 0.0)) < TOL
        largest_gap = max(largest_gap, separation(east, ascmc[4]))
    assert 4.5 < largest_gap < 5.0


def test_vertex_against_vectors_and_where_it_parts_from_the_reference():
    """The vertex is the prime vertical's crossing with the ecliptic whose
    longitude is nearer to armc - 90 (vector construction to 1e-9). The
    reference agrees except where the ecliptic passes within a few degrees of
    the zenith (|lat| < obliquity): there both crossings sit near the zenith
    and the nadir, about 90 degrees from armc - 90 in longitude, and the
    reference keeps the western one, the antipode of this one."""
    rng = np.random.default_rng(17)
    grid = GRID + [(a, l, 23.44) for a, l in zip(rng.uniform(0, 360, 4000),
                                                 rng.uniform(-23.4, 23.4, 4000))]
    parted = 0
    for armc, lat, eps in grid:
        vertex = zn.vertex_from_armc(armc, eps, lat)
        if lat != 0.0:
            assert separation(vertex, geo.vertex_nearer_west_longitude(armc, eps, lat)) < TOL
            assert separation(vertex, armc - 90.0) <= 90.0
        _, ascmc = reference(armc, lat, eps, "P")
        if separation(vertex, ascmc[3]) < TOL or lat == 0.0:
            continue
        parted += 1
        assert abs(lat) < eps
        assert separation(vertex, ascmc[3] + 180.0) < TOL
        assert abs(geo.altitude(geo.ecliptic_point(vertex, eps), armc, lat)) > 85.0
        assert geo.ecliptic_point(ascmc[3], eps) @ geo.east_point(armc) < 0.0
    assert parted > 0


# --- house circles -----------------------------------------------------------

def test_house_circle_choice_and_placidus_stop_natively():
    """The side rule, the quadrant rule at its edges (start inside, end
    outside, an empty quadrant, ties), the zero crossing line, and the
    Placidus solver's stop on a flat objective, checked natively by
    tests/native/house_checks.cpp."""
    run = run_native("house_checks")
    assert run.returncode == 0 and run.stdout == "ok\n", run.stdout + run.stderr


# --- the cusps against the reference ------------------------------------------

@pytest.mark.parametrize("code", ANALYTIC_CODES)
def test_analytic_and_koch_cusps_agree_with_the_reference(code):
    """Campanus, Equal, Koch, Porphyry, Regiomontanus and Whole sign over the
    grid. Equal, Porphyry and Whole sign are given the reference's own
    ascendant and MC, the others recompute theirs."""
    worst = 0.0
    for armc, lat, eps in GRID:
        cusps, ascmc = reference(armc, lat, eps, code)
        ours = cusps_of(armc, eps, lat, code, ascmc[0], ascmc[1])
        worst = max(worst, float(separation(ours, cusps).max()))
    assert worst < TOL


def placidus_objective(k, armc, eps, lat):
    """Degrees by which the ecliptic point at longitude L misses the Placidus
    definition of cusp k: cusps 11 and 12 lie one and two thirds of their
    diurnal semi-arc east of the upper meridian, cusps 3 and 2 one and two
    thirds of their nocturnal semi-arc before the lower meridian."""
    fraction = {11: 1.0 / 3.0, 12: 2.0 / 3.0, 3: 1.0 / 3.0, 2: 2.0 / 3.0}[k]
    e, p = math.radians(eps), math.radians(lat)

    def miss(lon):
        lam = math.radians(lon)
        ra = math.degrees(math.atan2(math.sin(lam) * math.cos(e), math.cos(lam)))
        dec = math.asin(math.sin(e) * math.sin(lam))
        dsa = math.degrees(math.acos(max(-1.0, min(1.0, -math.tan(p) * math.tan(dec)))))
        if k in (11, 12):
            return float(geo.wrap180(ra - armc)) - fraction * dsa
        return float(geo.wrap180(ra - armc - 180.0)) + fraction * (180.0 - dsa)

    return miss


def assert_placidus_cusps_are_roots(cusps, armc, eps, lat, tol=TOL):
    """Each intermediate cusp within tol of a root that brentq brackets
    within 0.01 degree of it."""
    for k in (2, 3, 11, 12):
        miss = placidus_objective(k, armc, eps, lat)
        c = cusps[k - 1]
        root = brentq(miss, c - 0.01, c + 0.01, xtol=1e-13, rtol=1e-15)
        assert separation(c, root) < tol, (k, armc, lat, eps)


def test_placidus_cusps_are_roots_of_their_definition_and_agree_with_the_reference():
    """Every Placidus cusp within 1e-9 of a root of its definition; within
    1e-7 of the reference below latitude 55 (beyond, the reference's own
    iteration is coarser); ascendant and MC as the reference's."""
    worst_reference = 0.0
    for armc, lat, eps in GRID:
        ours = cusps_of(armc, eps, lat, "P")
        assert_placidus_cusps_are_roots(ours, armc, eps, lat)
        cusps, ascmc = reference(armc, lat, eps, "P")
        assert separation(ours[0], ascmc[0]) < TOL and separation(ours[9], ascmc[1]) < TOL
        if abs(lat) < 55.0:
            worst_reference = max(worst_reference, float(separation(ours, cusps).max()))
    assert worst_reference < 1e-7


# --- inside the polar circle --------------------------------------------------

POLAR_GRID = list(itertools.product(np.arange(0.0, 360.0, 1.7), (66.6, 67.3, 70.0, 75.0, 85.0),
                                    (1.0, -1.0)))


def test_placidus_inside_the_polar_circle():
    """Where an iterate meets a point that neither rises nor sets: the
    domain error. Where the iteration converges: real cusps, roots of their
    definition. Where its 30 steps run out with the point still moving: the
    non-convergence error, never the last iterate."""
    outcomes = {"converged": 0, "out of domain": 0, "did not converge": 0}
    for armc, lat, sign in POLAR_GRID:
        try:
            cusps = cusps_of(armc, 23.44, sign * lat, "P")
        except ValueError as error:
            if str(error) == "placidus semi-arc event out of domain":
                outcomes["out of domain"] += 1
            else:
                assert str(error) == "placidus semi-arc iteration did not converge within 30 steps"
                outcomes["did not converge"] += 1
            continue
        outcomes["converged"] += 1
        assert_placidus_cusps_are_roots(cusps, armc, 23.44, sign * lat)
    assert all(count > 0 for count in outcomes.values()), outcomes


@pytest.mark.parametrize("armc, lat, message", [
    (0.0, 66.6, "placidus semi-arc event out of domain"),
    (187.0, 66.6, "placidus semi-arc iteration did not converge within 30 steps"),
    (353.6, 66.6, "placidus semi-arc iteration did not converge within 30 steps"),
])
def test_placidus_failures_at_the_polar_circle(armc, lat, message):
    with pytest.raises(ValueError) as error:
        cusps_of(armc, 23.44, lat, "P")
    assert str(error.value) == message


def test_the_other_systems_inside_the_polar_circle():
    """Equal, Porphyry and Whole sign follow the reference; Regiomontanus and
    Campanus do too, cusps 1 and 7 aside: where their MC culminates below the
    horizon it is turned over (cusp 10 the opposite of mc_from_armc, cusp 4
    mc_from_armc) while cusp 1 stays asc_from_armc, which the reference may
    exchange with the descendant. Koch (refused there by the reference) never
    turns its MC over."""
    turned = 0
    for armc, lat, sign in POLAR_GRID[::3]:
        lat = sign * lat
        mc = zn.mc_from_armc(armc, 23.44)
        asc = zn.asc_from_armc(armc, 23.44, lat)
        dec = math.asin(math.sin(math.radians(23.44)) * math.sin(math.radians(mc)))
        below = math.cos(math.radians(lat) - dec) < 0.0
        turned += below
        for code in "EOW":
            cusps, ascmc = reference(armc, lat, 23.44, code)
            assert separation(cusps_of(armc, 23.44, lat, code, ascmc[0], ascmc[1]), cusps).max() < TOL
        for code in "RC":
            ours = np.array(cusps_of(armc, 23.44, lat, code))
            cusps = np.array(reference(armc, lat, 23.44, code)[0])
            keep = np.ones(12, bool)
            keep[[0, 6]] = False
            assert separation(ours[keep], cusps[keep]).max() < TOL
            assert min(separation(ours[0], cusps[0]), separation(ours[0], cusps[6])) < TOL
            assert separation(ours[0], asc) < TOL and separation(ours[6], asc + 180.0) < TOL
            assert separation(ours[9], mc + 180.0 if below else mc) < TOL
        koch = cusps_of(armc, 23.44, lat, "K")
        assert koch[9] == mc and koch[0] == asc
        assert separation(np.array(koch[6:]), np.array(koch[:6]) + 180.0).max() < TOL
    assert turned > 0


def test_koch_where_the_midheaven_never_rises():
    """Koch shifts its cusps by the midheaven's ascensional difference, whose
    sine x = tan(lat) tan(dec) leaves [-1, 1] where the midheaven is
    circumpolar (x > 1) or never rises (x < -1). Limited to -1, it puts every
    intermediate cusp on cusp 1 or cusp 7, the horizon's crossings with the
    ecliptic (from the horizon's own geometry, not from the module); limited
    to +1 they do not."""
    seen = {"never rises": 0, "circumpolar": 0}
    for armc, lat, sign in POLAR_GRID:
        lat = sign * lat
        mc = zn.mc_from_armc(armc, 23.44)
        dec = math.asin(math.sin(math.radians(23.44)) * math.sin(math.radians(mc)))
        x = math.tan(math.radians(lat)) * math.tan(dec)
        koch = np.array(cusps_of(armc, 23.44, lat, "K"))
        crossing = geo.ascendant(armc, 23.44, lat)
        assert min(separation(koch[0], crossing), separation(koch[0], crossing + 180.0)) < TOL
        intermediate = koch[[1, 2, 4, 5, 7, 8, 10, 11]]
        off_horizon = np.minimum(separation(intermediate, koch[0]),
                                 separation(intermediate, koch[6])).max()
        if x < -1.0 - 1e-9:
            seen["never rises"] += 1
            assert off_horizon < TOL
        elif x > 1.0 + 1e-9:
            seen["circumpolar"] += 1
            assert off_horizon > 1.0
    assert all(seen.values()), seen


# --- the Part's own edge cases ------------------------------------------------

def test_recomputing_systems_ignore_the_given_ascendant_and_midheaven():
    for code in "CKPR":
        assert cusps_of(33.0, 23.44, 48.0, code, 0.0, 0.0) == \
            cusps_of(33.0, 23.44, 48.0, code, 271.0, -45.0)
    for code in "EW":
        assert cusps_of(33.0, 23.44, 48.0, code, 17.0, 0.0) == \
            cusps_of(99.0, 10.0, -30.0, code, 17.0, 311.0)
    assert cusps_of(33.0, 23.44, 48.0, "O", 17.0, 280.0) != \
        cusps_of(33.0, 23.44, 48.0, "O", 17.0, 290.0)


@pytest.mark.parametrize("code, asc, mc, expected", [
    ("E", 350.0, 0.0, [350.0] + [20.0 + 30.0 * k for k in range(11)]),
    ("W", 17.5, 0.0, [30.0 * k for k in range(12)]),
    ("W", 360.0, 0.0, [30.0 * k for k in range(12)]),
    ("W", -10.0, 0.0, [330.0] + [30.0 * k for k in range(11)]),
    # Porphyry divides each quadrant forward from its first angle, whatever
    # its size: here 250 degrees from the ascendant to the IC and 290 from
    # the MC to the ascendant.
    ("O", 30.0, 100.0, [30.0, 30.0 + 250.0 / 3.0, 30.0 + 500.0 / 3.0, 280.0,
                        280.0 + 290.0 / 3.0 - 360.0, 280.0 + 580.0 / 3.0 - 360.0, 210.0,
                        210.0 + 250.0 / 3.0, 210.0 + 500.0 / 3.0 - 360.0, 100.0,
                        100.0 + 290.0 / 3.0, 100.0 + 580.0 / 3.0]),
])
def test_equal_whole_sign_and_porphyry_layouts(code, asc, mc, expected):
    assert np.abs(np.array(cusps_of(0.0, 23.44, 40.0, code, asc, mc)) - expected).max() < 1e-12


def test_porphyry_copies_its_given_angles_unchanged():
    cusps = cusps_of(0.0, 23.44, 40.0, "O", 400.0, 10.0)
    assert cusps[0] == 400.0 and cusps[6] == 220.0
    cusps = cusps_of(0.0, 23.44, 40.0, "O", 100.0, -20.0)
    assert cusps[9] == -20.0 and cusps[3] == 160.0


def test_reductions_of_each_system():
    """Campanus, Koch and Regiomontanus cusps lie in [0, 360); Equal,
    Whole sign and Porphyry take the plain reduction, which leaves 360.0 for a
    tiny negative longitude."""
    for armc, lat, eps in GRID[::5]:
        for code in "CKRP":
            assert all(0.0 <= c <= 360.0 for c in cusps_of(armc, eps, lat, code))
        for code in "CKR":
            assert all(0.0 <= c < 360.0 for c in cusps_of(armc, eps, lat, code))
    assert cusps_of(0.0, 23.44, 40.0, "E", -1e-15)[0] == 360.0


@pytest.mark.parametrize("code", CODES)
def test_opposite_cusps_lie_180_degrees_apart(code):
    for armc, lat, eps in GRID[::7]:
        asc, mc = zn.asc_from_armc(armc, eps, lat), zn.mc_from_armc(armc, eps)
        cusps = np.array(cusps_of(armc, eps, lat, code, asc, mc))
        assert separation(cusps[6:], cusps[:6] + 180.0).max() < 1e-9


@pytest.mark.parametrize("code", "KPR")
@pytest.mark.parametrize("lat", [-89.0, -40.0, 0.0, 52.0, 89.0])
def test_zero_obliquity_divides_the_equator_into_twelfths(code, lat):
    for armc in (0.0, 47.0, 200.0, 359.0):
        cusps = np.array(cusps_of(armc, 0.0, lat, code))
        expected = armc + 90.0 + 30.0 * np.arange(12)
        assert separation(cusps, expected).max() < 1e-9


def test_placidus_at_the_equator_takes_semi_arcs_of_90_degrees():
    """Cusps 11, 12, 2, 3 are the ecliptic points at right ascension armc +
    30, 60, 120 and 150."""
    for armc, eps in itertools.product((0.0, 47.0, 200.0, 359.0), (23.44, 40.0)):
        cusps = cusps_of(armc, eps, 0.0, "P")
        for k, offset in ((11, 30.0), (12, 60.0), (2, 120.0), (3, 150.0)):
            a = math.radians(armc + offset)
            lon = math.degrees(math.atan2(math.sin(a), math.cos(a) * math.cos(math.radians(eps))))
            assert separation(cusps[k - 1], lon) < 1e-9


@pytest.mark.parametrize("code", ["P", "P2", "Placidus", b"P"])
def test_codes_that_select_placidus(code):
    assert zn.calculate_houses_cusps(10.0, 23.44, 40.0, 0.0, 0.0, code) == \
        cusps_of(10.0, 23.44, 40.0, "P")


@pytest.mark.parametrize("code, message", [
    ("", "House system code cannot be empty"),
    ("p", "Unsupported native house system: p"),
    ("placidus", "Unsupported native house system: p"),
    ("X", "Unsupported native house system: X"),
    (" P", "Unsupported native house system:  "),
    ("é", "Unsupported native house system: é"),
    ("日本", "Unsupported native house system: 日"),
    ("\U0001F701x", "Unsupported native house system: \U0001F701"),
    # Bytes are taken as raw content: a first byte that starts no UTF-8
    # character, and a NUL, are written out as an escape.
    (b"", "House system code cannot be empty"),
    (b"\xff", "Unsupported native house system: \\xff"),
    (b"\xc3", "Unsupported native house system: \\xc3"),
    (b"\xed\xa0\x80", "Unsupported native house system: \\xed"),
    ("\x00P", "Unsupported native house system: \\x00"),
])
def test_refused_house_system_codes(code, message):
    with pytest.raises(ValueError) as error:
        zn.calculate_houses_cusps(10.0, 23.44, 40.0, 0.0, 0.0, code)
    assert str(error.value) == message


def test_house_cusps_surface():
    cusps = zn.calculate_houses_cusps(armc=10, obliquity=23, lat=40, asc=0, mc=0, system="K")
    assert type(cusps) is list and len(cusps) == 12 and all(type(c) is float for c in cusps)
    with pytest.raises(TypeError):
        zn.calculate_houses_cusps(10.0, 23.44, 40.0, 0.0, 0.0, None)
    with pytest.raises(TypeError):
        zn.calculate_houses_cusps(10.0, 23.44, "40", 0.0, 0.0, "P")
    assert all(math.isnan(c) for c in cusps_of(math.nan, 23.44, 40.0, "K"))


def test_cusps_from_several_threads_match_one_thread():
    """The computation runs with the interpreter lock released."""
    jobs = [(armc, eps, lat, code) for (armc, lat, eps), code in
            itertools.product(GRID[::11], CODES)]

    def run(job):
        armc, eps, lat, code = job
        return cusps_of(armc, eps, lat, code, 10.0, 280.0)

    serial = [run(job) for job in jobs]
    with ThreadPoolExecutor(4) as pool:
        assert list(pool.map(run, jobs)) == serial
