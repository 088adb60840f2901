"""The planetary evaluator: apparent geocentric ecliptic positions of the Sun,
the Moon and the planets from an SPK kernel, checked against skyfield on DE421,
and its argument and route errors."""
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

from kit.processes import HANG_BOUND_S
from native_programs import run_native


def test_native_core_on_hand_made_states():
    # The order of the name and route checks, the light-time pass limit, the
    # deflector lists and thresholds, the size of the solar deflection
    # (2GM/(c^2 au) at 90 degrees elongation), zero and NaN vectors, the
    # longitude wrap and both speeds, checked by a native program on states
    # that no kernel holds.
    out = run_native("apparent_position_probe", "selftest")
    assert out.returncode == 0, out.stdout + out.stderr
    assert out.stdout.strip() == "ok"


# ---------------------------------------------------------------------------
# Routes over DE421 and the skyfield reference.

# NAIF codes: (target, center) of each public route, in the fixed order Sun,
# Earth-Moon barycenter, Earth, Moon, Mercury barycenter, Mercury, Venus
# barycenter, Venus, Mars barycenter, then the barycenters of Jupiter to Pluto.
PUBLIC_ROUTE_CODES = [(10, 0), (3, 0), (399, 3), (301, 3), (1, 0), (199, 1), (2, 0), (299, 2),
                      (4, 0), (5, 0), (6, 0), (7, 0), (8, 0), (9, 0)]
# The body routes: each body from the solar-system barycenter, as skyfield's
# ephemeris['name'] chains them in DE421.
BODY_ROUTE_CODES = {
    "Sun": [(10, 0)], "Moon": [(3, 0), (301, 3)], "Mercury": [(1, 0), (199, 1)],
    "Venus": [(2, 0), (299, 2)], "Mars": [(4, 0), (499, 4)], "Jupiter": [(5, 0)],
    "Saturn": [(6, 0)], "Uranus": [(7, 0)], "Neptune": [(8, 0)], "Pluto": [(9, 0)],
}
SKYFIELD_NAMES = {"Sun": "sun", "Moon": "moon", "Mercury": "mercury", "Venus": "venus",
                  "Mars": "mars", "Jupiter": "jupiter barycenter",
                  "Saturn": "saturn barycenter", "Uranus": "uranus barycenter",
                  "Neptune": "neptune barycenter", "Pluto": "pluto barycenter"}
BODIES = list(BODY_ROUTE_CODES)


def kernel_routes(zn, path):
    """(public_specs, body_specs) of the kernel at path from its catalog."""
    specs = {}
    for s in zn.read_daf_catalog(path)["summaries"]:
        _, _, target, center, _, data_type, start_i, end_i = s["descriptor"]
        specs.setdefault((target, center), (start_i, end_i, data_type))
    public = [specs[c] for c in PUBLIC_ROUTE_CODES]
    bodies = {name: [specs[c] for c in codes] for name, codes in BODY_ROUTE_CODES.items()}
    return public, bodies


@pytest.fixture(scope="module")
def skyfield_de421(de421_path):
    from skyfield.api import load, load_file

    # The local DE421 and the built-in time-scale tables: nothing downloads.
    return load_file(de421_path), load.timescale(builtin=True)


def skyfield_orientation(t):
    """(rotation matrices ICRS -> true equator and equinox of date, true
    obliquity in degrees) as skyfield's ecliptic_frame builds them."""
    _, d_eps = t._nutation_angles_radians
    return np.asarray(t.M), np.degrees(t._mean_obliquity_radians + d_eps)


def skyfield_apparent(eph, t, body):
    """(ecliptic longitude, latitude in degrees of date, light-time distance
    km) of earth.at(t).observe(body).apparent() in the true ecliptic of date."""
    from skyfield.framelib import ecliptic_frame

    astrometric = eph["earth"].at(t).observe(eph[SKYFIELD_NAMES[body]])
    lat, lon, _ = astrometric.apparent().frame_latlon(ecliptic_frame)
    return lon.degrees, lat.degrees, astrometric.distance().km


def angle_difference_deg(a_deg, b_deg):
    return (np.asarray(a_deg) - np.asarray(b_deg) + 180.0) % 360.0 - 180.0


@pytest.fixture(scope="module")
def de421_routes(zn, de421_path):
    return kernel_routes(zn, de421_path)


@pytest.fixture(scope="module")
def evaluator(zn, de421_path):
    return zn.NativePlanetaryEvaluator(zn.open_spk_kernel(de421_path))


def rows(matrix):
    return [list(map(float, row)) for row in matrix]


# Epochs over 1900-2050 (DE421 covers 1899-07-29 to 2053-10-09), with some
# random hours so that no record boundary is favoured.
EPOCHS_TDB = 2415020.5 + np.linspace(0.0, 150.0 * 365.25, 61) + np.random.default_rng(9).random(61)


# The retarded epoch is one double, epoch_tdb - light time, as the evaluator
# defines it: near JD 2.4e6 a double resolves 2**-31 day (40 us), so the body
# route is read up to 20 us away from the exact retarded epoch. At the Moon's
# barycentric speed of about 30 km/s that is 0.6 m, 1.6e-9 of its distance
# (and 0.33 mas); every other body is far enough away for 1e-9.
DISTANCE_TOLERANCE = {body: 1e-9 for body in BODIES} | {"Moon": 2.5e-9}


def test_apparent_positions_agree_with_skyfield(evaluator, de421_routes, skyfield_de421):
    # skyfield's apparent(): light time iterated to convergence, deflection by
    # the Sun, Jupiter and Saturn (at the epoch of closest approach of the
    # light, where this evaluator takes the epoch itself) and the NOVAS
    # aberration formula, rotated by its own t.M and true obliquity, which are
    # passed in. The two deflection epochs and aberration forms differ by
    # microarcseconds; 1 mas leaves a wide margin for that and for the Moon's
    # retarded-epoch rounding, and catches any error in the chain (the
    # aberration alone is 20 arcsec, the solar deflection milliarcseconds).
    # The distance is the light-time corrected one, which both sides keep
    # through deflection and aberration.
    eph, ts = skyfield_de421
    t = ts.tdb_jd(EPOCHS_TDB)
    matrices, obliquities = skyfield_orientation(t)
    public, routes = de421_routes
    got = np.array([[r[1:4] for r in evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        BODIES, public, routes, float(epoch), float(obliquity), rows(matrix))]
        for epoch, obliquity, matrix in zip(EPOCHS_TDB, obliquities, np.moveaxis(matrices, -1, 0))])
    worst = {}
    for j, body in enumerate(BODIES):
        lon, lat, dist = skyfield_apparent(eph, t, body)
        dlon = np.abs(angle_difference_deg(got[:, j, 0], lon)) * 3.6e6
        dlat = np.abs(got[:, j, 1] - lat) * 3.6e6
        ddist = np.abs(got[:, j, 2] / dist - 1.0)
        worst[body] = (dlon.max(), dlat.max(), ddist.max())
    print("worst |dlon| mas, |dlat| mas, |ddist|/dist:",
          {b: tuple(f"{x:.2g}" for x in w) for b, w in worst.items()})
    for body, (dlon, dlat, ddist) in worst.items():
        assert dlon < 1.0 and dlat < 1.0 and ddist < DISTANCE_TOLERANCE[body], \
            (body, dlon, dlat, ddist)


def test_geometric_speed_is_the_rate_of_the_geometric_longitude(evaluator, de421_routes,
                                                               de421_path):
    # The geometric speed is the longitude rate of the geometric geocentric
    # state (no light time, no matrix) in axes turned by the obliquity alone.
    # Reference: a central difference over +-1e-3 day of that longitude from
    # jplephem's DE421 positions, the offsets kept apart from the epoch (two
    # part dates), whose truncation (h^2/6 times the third derivative, largest
    # for the Moon) and rounding stay below 1e-7 deg/day; the tolerance is
    # 1e-6 deg/day.
    from jplephem.spk import SPK

    epochs = EPOCHS_TDB[::6]
    obliquity = 23.43929111
    public, routes = de421_routes
    # A matrix far from the identity: the geometric speed must not see it.
    matrix = rows(np.array([[0.0, 1.0, 0.0], [-1.0, 0.0, 0.0], [0.0, 0.0, 1.0]]))
    got = np.array([[r[4] for r in evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        BODIES, public, routes, float(epoch), obliquity, matrix)] for epoch in epochs])
    eps = np.radians(obliquity)
    h = 1e-3
    with SPK.open(de421_path) as kernel:
        def barycentric(codes, offset):
            return sum(kernel[center, target].compute(epochs, offset) for target, center in codes)

        def longitude(body, offset):
            x, y, z = (barycentric(BODY_ROUTE_CODES[body], offset)
                       - barycentric([(3, 0), (399, 3)], offset))
            return np.degrees(np.arctan2(np.cos(eps) * y + np.sin(eps) * z, x))

        for j, body in enumerate(BODIES):
            ref = angle_difference_deg(longitude(body, h), longitude(body, -h)) / (2 * h)
            assert np.abs(got[:, j] - ref).max() < 1e-6, body


def test_finite_difference_speed_agrees_with_skyfield(evaluator, de421_routes, skyfield_de421):
    # The with-speed method: longitude, latitude and distance exactly as the
    # first method gives them, and the speed from the apparent longitudes at
    # the two rate epochs, each with its own matrix and obliquity. Reference:
    # the same central difference of skyfield's apparent longitude; each
    # longitude agrees within 1 mas (above), so over 2 x 0.5 day the speeds
    # agree within 1 mas/day, 2.8e-7 deg/day.
    eph, ts = skyfield_de421
    public, routes = de421_routes
    step = 0.5
    epochs = EPOCHS_TDB[::4]
    t, t_minus, t_plus = ts.tdb_jd(epochs), ts.tdb_jd(epochs - step), ts.tdb_jd(epochs + step)
    (m, o), (m_minus, o_minus), (m_plus, o_plus) = map(skyfield_orientation, (t, t_minus, t_plus))
    for j, body in enumerate(BODIES):
        lon_minus = skyfield_apparent(eph, t_minus, body)[0]
        lon_plus = skyfield_apparent(eph, t_plus, body)[0]
        ref = angle_difference_deg(lon_plus, lon_minus) / (2 * step)
        for k, epoch in enumerate(epochs):
            args = (BODIES, public, routes, float(epoch), float(o[k]), rows(m[:, :, k]))
            with_speed = evaluator.evaluate_all_planets_apparent_with_speed(
                *args, step, float(epoch - step), float(o_minus[k]), rows(m_minus[:, :, k]),
                float(epoch + step), float(o_plus[k]), rows(m_plus[:, :, k]))
            plain = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(*args)
            assert [r[:4] for r in with_speed] == [r[:4] for r in plain]
            name, _, _, _, speed, retrograde = with_speed[j]
            assert name == body and retrograde == (speed < 0)
            assert abs(speed - ref[k]) < 2.8e-7, (body, epoch)


def test_result_records(evaluator, de421_routes):
    # One 6-tuple per request, in request order, names unchanged; a body named
    # twice gives two equal tuples; no bodies, no tuples.
    public, routes = de421_routes
    out = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        ["Moon", "Mars", "Moon"], public, routes, 2451545.0, 23.4, rows(np.eye(3)))
    assert [r[0] for r in out] == ["Moon", "Mars", "Moon"]
    assert out[0] == out[2]
    for r in out:
        assert len(r) == 6 and [type(v) for v in r] == [str, float, float, float, float, bool]
        assert 0.0 <= r[1] < 360.0 and -90.0 <= r[2] <= 90.0
    assert evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        [], public, routes, 2451545.0, 23.4, rows(np.eye(3))) == []
    # Specs as lists, any iterable of them, and body routes for bodies not
    # requested, are all accepted.
    listed = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        ["Mars"], iter([list(s) for s in public]), {k: tuple(v) for k, v in routes.items()},
        2451545.0, 23.4, np.eye(3).tolist())
    assert listed[0] == out[1]


IDENTITY = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
INF = float("inf")
NAN = float("nan")


def call_args(public, routes, **change):
    """The 13 arguments of the with-speed method over DE421 at J2000, with
    some replaced; the first six are those of the first method."""
    args = dict(bodies=["Sun", "Mars"], public_specs=public, body_specs=routes,
                epoch_tdb=2451545.0, obliquity_deg=23.4, rotation_matrix=IDENTITY,
                rate_step_days=0.5, rate_minus_epoch_tdb=2451544.5,
                rate_minus_obliquity_deg=23.4, rate_minus_rotation_matrix=IDENTITY,
                rate_plus_epoch_tdb=2451545.5, rate_plus_obliquity_deg=23.4,
                rate_plus_rotation_matrix=IDENTITY)
    args.update(change)
    return args


def first_method_args(args):
    keys = ["bodies", "public_specs", "body_specs", "epoch_tdb", "obliquity_deg",
            "rotation_matrix"]
    return {k: args[k] for k in keys}


def with_public(public, i, spec):
    return public[:i] + [spec] + public[i + 1:]


# (case, change to the arguments as a function of (public, routes), exception,
# message or None for the binding layer's own text)
ERROR_CASES = [
    ("bodies is a str", lambda p, r: dict(bodies="Sun"), TypeError, None),
    ("public_specs not iterable", lambda p, r: dict(public_specs=5), TypeError, None),
    ("body_specs not a dict", lambda p, r: dict(body_specs=list(r.items())), TypeError, None),
    ("epoch not a float", lambda p, r: dict(epoch_tdb="2451545"), TypeError, None),
    ("matrix not a sequence", lambda p, r: dict(rotation_matrix=5), TypeError, None),
    ("public item not a sequence", lambda p, r: dict(public_specs=with_public(p, 3, 7)),
     TypeError, None),
    ("public 2-tuple", lambda p, r: dict(public_specs=with_public(p, 3, (1, 2))), RuntimeError,
     "public segment spec must be a 3-tuple"),
    ("public 4-list", lambda p, r: dict(public_specs=with_public(p, 0, [1, 2, 3, 4])),
     RuntimeError, "public segment spec must be a 3-tuple"),
    ("public float item", lambda p, r: dict(public_specs=with_public(p, 0, (1, 2, 2.0))),
     RuntimeError, None),
    ("public item beyond 32 bits", lambda p, r: dict(public_specs=with_public(p, 0, (2**31, 2, 2))),
     RuntimeError, None),
    ("body key not a str", lambda p, r: dict(body_specs={**r, 5: []}), RuntimeError, None),
    ("body route not iterable", lambda p, r: dict(body_specs={**r, "Mars": 5}), TypeError, None),
    ("body 2-tuple", lambda p, r: dict(body_specs={**r, "Mars": [(1, 2)]}), RuntimeError,
     "body segment spec must be a 3-tuple"),
    ("matrix of 2 rows", lambda p, r: dict(rotation_matrix=IDENTITY[:2]), RuntimeError,
     "mat3 must have exactly 3 rows"),
    ("matrix row of 2", lambda p, r: dict(rotation_matrix=[[1, 0], [0, 1], [0, 0]]), RuntimeError,
     "mat3 rows must have exactly 3 columns"),
    # The count is tested after the routes and matrix were read.
    ("13 public specs", lambda p, r: dict(public_specs=p[:13]), RuntimeError,
     "admitted planetary evaluator requires 14 public route specs"),
    ("15 public specs", lambda p, r: dict(public_specs=p + p[:1]), RuntimeError,
     "admitted planetary evaluator requires 14 public route specs"),
    ("13 specs and a bad matrix", lambda p, r: dict(public_specs=p[:13], rotation_matrix=[[1]]),
     RuntimeError, "mat3 must have exactly 3 rows"),
    ("NaN obliquity", lambda p, r: dict(obliquity_deg=NAN), ValueError,
     "native planetary evaluator obliquity must be finite"),
    ("infinite matrix entry", lambda p, r: dict(rotation_matrix=[[1, 0, 0], [0, INF, 0], [0, 0, 1]]),
     ValueError, "native planetary evaluator rotation matrix must be finite"),
    ("spec not in the kernel", lambda p, r: dict(public_specs=with_public(p, 13, (1, 99, 2))),
     ValueError, "SPK segment payload has no matching descriptor coverage"),
    ("unrequested body route not in the kernel",
     lambda p, r: dict(body_specs={**r, "Pluto": [(1, 99, 2)]}), ValueError,
     "SPK segment payload has no matching descriptor coverage"),
    ("epoch outside DE421", lambda p, r: dict(epoch_tdb=2500000.0), ValueError,
     "SPK evaluator epoch is outside descriptor coverage"),
    ("NaN epoch", lambda p, r: dict(epoch_tdb=NAN), ValueError,
     "SPK evaluator epoch is outside descriptor coverage"),
    ("unknown body Earth", lambda p, r: dict(bodies=["Sun", "Earth"]), RuntimeError,
     "admitted evaluator received unsupported body: Earth"),
    ("lower-case sun", lambda p, r: dict(bodies=["sun"]), RuntimeError,
     "admitted evaluator received unsupported body: sun"),
    ("trailing blank", lambda p, r: dict(bodies=["Moon "]), RuntimeError,
     "admitted evaluator received unsupported body: Moon "),
    ("missing route", lambda p, r: dict(bodies=["Mars", "Venus"], body_specs={"Mars": r["Mars"]}),
     RuntimeError, "missing admitted route specs for body: Venus"),
    # A body route read back into the past beyond the segment: the Sun's
    # light time at the first epoch of DE421.
    ("retarded epoch outside coverage",
     lambda p, r: dict(bodies=["Mars"], epoch_tdb=2414864.5, rate_minus_epoch_tdb=2414864.5,
                       rate_plus_epoch_tdb=2414865.5), ValueError,
     "SPK evaluator epoch is outside descriptor coverage"),
]

# Refused by the with-speed method alone.
RATE_ERROR_CASES = [
    (f"rate_step_days {v}", lambda p, r, v=v: dict(rate_step_days=v), ValueError,
     "native planetary evaluator rate_step_days must be finite and greater than 0")
    for v in (0.0, -0.5, NAN, INF)
] + [
    ("NaN rate-minus obliquity", lambda p, r: dict(rate_minus_obliquity_deg=NAN), ValueError,
     "native planetary evaluator obliquity must be finite"),
    ("NaN rate-plus matrix", lambda p, r: dict(rate_plus_rotation_matrix=[[NAN] * 3] * 3),
     ValueError, "native planetary evaluator rotation matrix must be finite"),
    ("bad rate-plus matrix", lambda p, r: dict(rate_plus_rotation_matrix=[[1, 0, 0]] * 2),
     RuntimeError, "mat3 must have exactly 3 rows"),
    ("rate epoch outside DE421", lambda p, r: dict(rate_plus_epoch_tdb=2500000.0), ValueError,
     "SPK evaluator epoch is outside descriptor coverage"),
]


def expect(error, message, call):
    with pytest.raises(error) as info:
        call()
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("case, change, error, message", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_argument_and_route_errors(zn, de421_path, de421_routes, case, change, error, message):
    # A fresh evaluator each time, so no segment loaded by an earlier case
    # hides a loading error.
    evaluator = zn.NativePlanetaryEvaluator(zn.open_spk_kernel(de421_path))
    public, routes = de421_routes
    args = call_args(list(public), dict(routes), **change(list(public), dict(routes)))
    expect(error, message, lambda: evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        **first_method_args(args)))
    expect(error, message, lambda: evaluator.evaluate_all_planets_apparent_with_speed(**args))


@pytest.mark.parametrize("case, change, error, message", RATE_ERROR_CASES,
                         ids=[c[0] for c in RATE_ERROR_CASES])
def test_rate_argument_errors(evaluator, de421_routes, case, change, error, message):
    public, routes = de421_routes
    args = call_args(list(public), dict(routes), **change(list(public), dict(routes)))
    expect(error, message, lambda: evaluator.evaluate_all_planets_apparent_with_speed(**args))


def test_constructor_needs_a_kernel_handle(zn):
    with pytest.raises(RuntimeError) as info:
        zn.NativePlanetaryEvaluator(None)
    assert str(info.value) == "NativePlanetaryEvaluator requires a live NativeSpkKernelHandle"
    with pytest.raises(TypeError):
        zn.NativePlanetaryEvaluator(kernel=None)
    assert not issubclass(zn.NativePlanetaryEvaluator, zn.IEvaluator)


def test_segments_stay_loaded_after_the_handle_closes(zn, de421_path, de421_routes, monkeypatch):
    # With the handle's cache off, the evaluator's own map keeps every
    # segment: after close the same call still answers identically, and only
    # a call needing a segment not yet loaded fails.
    monkeypatch.setenv("ZARNU_NATIVE_SEGMENT_CACHE_MAX", "0")
    kernel = zn.open_spk_kernel(de421_path)
    evaluator = zn.NativePlanetaryEvaluator(kernel)
    public, routes = de421_routes
    some = {"Sun": routes["Sun"], "Moon": routes["Moon"]}
    args = (["Sun", "Moon"], public, some, 2451545.0, 23.4, IDENTITY)
    before = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(*args)
    kernel.close()
    del kernel
    assert evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(*args) == before
    with pytest.raises(RuntimeError, match="^native SPK kernel handle is closed$"):
        evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
            ["Mars"], public, {"Mars": routes["Mars"]}, 2451545.0, 23.4, IDENTITY)


def test_concurrent_calls_on_one_evaluator(zn, de421_path, de421_routes):
    # The interpreter lock is released while evaluating: threads sharing one
    # fresh evaluator (racing to load the same segments) get the answers a
    # lone call gives.
    public, routes = de421_routes
    epochs = [2451545.0 + 37.25 * k for k in range(32)]
    lone = zn.NativePlanetaryEvaluator(zn.open_spk_kernel(de421_path))
    expected = [lone.evaluate_all_planets_apparent_geocentric_ecliptic(
        BODIES, public, routes, e, 23.4, IDENTITY) for e in epochs]
    shared = zn.NativePlanetaryEvaluator(zn.open_spk_kernel(de421_path))
    with ThreadPoolExecutor(max_workers=4) as pool:
        got = list(pool.map(lambda e: shared.evaluate_all_planets_apparent_geocentric_ecliptic(
            BODIES, public, routes, e, 23.4, IDENTITY), epochs))
    assert got == expected


def test_demonstration_prints_apparent_positions(skyfield_de421):
    # The README's demonstration, run as a user runs it, for the total solar
    # eclipse of 2024 April 8: its Sun and Moon against skyfield's apparent
    # positions for that UTC instant. The script builds the matrix from the
    # leading nutation terms (0.03 arcsec) and its own TDB: 0.1 arcsec.
    demo = os.path.join(os.path.dirname(__file__), "..", "examples", "demo.py")
    out = subprocess.run([sys.executable, demo, "--date", "2024-04-08T18:18"],
                         capture_output=True, text=True, timeout=HANG_BOUND_S)
    assert out.returncode == 0, out.stderr
    printed = {}
    for line in out.stdout.splitlines():
        m = re.match(r"(\w+) +(\d+)\D(\d+)'([\d.]+)\" +([+-]) *(\d+)\D(\d+)'([\d.]+)\"", line)
        if m:
            g = m.groups()
            lon = int(g[1]) + int(g[2]) / 60 + float(g[3]) / 3600
            lat = (int(g[5]) + int(g[6]) / 60 + float(g[7]) / 3600) * (-1 if g[4] == "-" else 1)
            printed[g[0]] = (lon, lat)
    assert list(printed) == BODIES
    eph, ts = skyfield_de421
    t = ts.utc(2024, 4, 8, 18, 18)
    from skyfield.framelib import ecliptic_frame

    for body in ("Sun", "Moon", "Jupiter"):
        lat, lon, _ = eph["earth"].at(t).observe(eph[SKYFIELD_NAMES[body]]).apparent() \
            .frame_latlon(ecliptic_frame)
        assert abs(angle_difference_deg(printed[body][0], lon.degrees)) * 3600 < 0.1, body
        assert abs(printed[body][1] - lat.degrees) * 3600 < 0.1, body
