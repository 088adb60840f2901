"""The planetary evaluator: apparent geocentric ecliptic positions of the Sun,
the Moon and the planets from an SPK kernel, checked against skyfield on DE421,
and its argument and route errors."""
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

import numpy as np
import pytest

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


class ProbeBackend:
    """The core evaluated on real segments through the native probe program."""

    def __init__(self, zn, path):
        self.public, self.routes = kernel_routes(zn, path)
        head = [f"path {path}"] + [f"public {a} {b} {c}" for a, b, c in self.public]
        for name, route in self.routes.items():
            head.append(f"route {name} {len(route)} " + " ".join(f"{a} {b} {c}" for a, b, c in route))
        self.head = head

    def _run(self, bodies, lines):
        text = "\n".join(self.head + ["bodies " + " ".join(bodies)] + lines) + "\n"
        out = run_native("apparent_position_probe", "routes", stdin=text)
        assert out.returncode == 0, out.stdout + out.stderr
        rows = [line.split() for line in out.stdout.splitlines()]
        assert all(r[0] != "error" for r in rows), out.stdout
        return np.array(rows, dtype=float).reshape(len(lines), len(bodies), -1)

    @staticmethod
    def _args(epoch, obliquity, matrix):
        return f"{float(epoch)!r} {float(obliquity)!r} " + " ".join(repr(float(v)) for v in np.ravel(matrix))

    def geocentric(self, bodies, epochs, obliquities, matrices):
        """Per epoch and body: (lon, lat, distance, geometric speed)."""
        return self._run(bodies, ["geocentric " + self._args(e, o, m)
                                  for e, o, m in zip(epochs, obliquities, matrices)])

    def longitudes(self, bodies, epochs, obliquities, matrices):
        return self._run(bodies, ["coordinates " + self._args(e, o, m) + " 1"
                                  for e, o, m in zip(epochs, obliquities, matrices)])[..., 0]


@pytest.fixture(scope="module")
def backend(zn, de421_path):
    return ProbeBackend(zn, de421_path)


# Epochs over 1900-2050 (DE421 covers 1899-07-29 to 2053-10-09), with some
# random hours so that no record boundary is favoured.
EPOCHS_TDB = 2415020.5 + np.linspace(0.0, 150.0 * 365.25, 61) + np.random.default_rng(9).random(61)


# The retarded epoch is one double, epoch_tdb - light time, as the evaluator
# defines it: near JD 2.4e6 a double resolves 2**-31 day (40 us), so the body
# route is read up to 20 us away from the exact retarded epoch. At the Moon's
# barycentric speed of about 30 km/s that is 0.6 m, 1.6e-9 of its distance
# (and 0.33 mas); every other body is far enough away for 1e-9.
DISTANCE_TOLERANCE = {body: 1e-9 for body in BODIES} | {"Moon": 2.5e-9}


def test_apparent_positions_agree_with_skyfield(backend, skyfield_de421):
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
    got = backend.geocentric(BODIES, EPOCHS_TDB, obliquities, np.moveaxis(matrices, -1, 0))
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


def test_geometric_speed_is_the_rate_of_the_geometric_longitude(backend, de421_path):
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
    got = backend.geocentric(BODIES, epochs, [obliquity] * len(epochs),
                             [np.eye(3)] * len(epochs))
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
            assert np.abs(got[:, j, 3] - ref).max() < 1e-6, body
