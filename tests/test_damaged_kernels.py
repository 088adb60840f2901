"""Damaged kernels whose every word passes the readers' checks, and which
would otherwise answer with garbage reported as a result:

- a DE421 copy with one Chebyshev coefficient of the Mars barycentre
  segment set to 1e308: finite, so the payload check passes, but the
  Clenshaw sums of that record overflow. A record whose coefficients could
  give a state component beyond 1e300 (km, km per day) is refused as a
  whole: every evaluation in it raises RuntimeError "SPK type 2 evaluation
  produced a non-finite state" (the form of the PCK's "PCK type 2
  evaluation produced non-finite Euler angles"), whatever the epoch, on
  every path: single epochs, positions alone, batches, the one-epoch cache,
  both coefficient orders (the AVX2 kernels where the processor has them),
  composite evaluators, the planetary evaluator and the searches; every
  other record keeps every bit. So no state is beyond 1e300, and sums of a
  few states stay finite: two records that are each finite but sum past
  the largest double (the Earth-Moon barycentre and the Earth about it) are
  refused too. A record whose bound stays below 1e300 evaluates, its
  garbage as the file has it.
- a CSPICE-written type 13 kernel whose descriptor's coverage was moved
  beyond its first or last epoch, where the Hermite polynomial of the end
  window grows without bound: refused at load with ValueError "SPK type 13
  descriptor coverage lies outside its epochs". CSPICE's own writer refuses
  such a descriptor; a coverage within the epochs loads as before.
"""
import shutil
import struct
from dataclasses import dataclass

import numpy as np
import pytest

import _zarnu_native as zn
from kit.bodies import De421Bodies

J2000 = 2451545.0
DAY = 86400.0
J2020 = 2458849.5
NON_FINITE = r"^SPK type 2 evaluation produced a non-finite state$"
OUTSIDE_EPOCHS = r"^SPK type 13 descriptor coverage lies outside its epochs$"


def summary_of(path, target, center):
    for s in zn.read_daf_catalog(path)["summaries"]:
        d = s["descriptor"]
        if (d[2], d[3]) == (target, center):
            return d
    raise LookupError((target, center))


@dataclass
class DamagedRecord:
    path: str
    spec: tuple          # (start_i, end_i, data_type) of the damaged segment
    start_jd: float      # the damaged record's span
    end_jd: float

    def at(self, s):
        """The Julian date at normalised time s of the damaged record."""
        return self.start_jd + (s + 1.0) / 2.0 * (self.end_jd - self.start_jd)


def damage_records(source, path, jd, changes):
    """A copy of source at path with, for each (target, center, degree,
    value) of changes, the x coefficient of that degree (None: the highest)
    of the record of (target, center) that holds jd set to value; returns
    the path and, for the last change, the record's first Julian date and
    length in days."""
    shutil.copyfile(source, path)
    for target, center, degree, value in changes:
        d = summary_of(source, target, center)
        payload = zn.read_spk_chebyshev_segment_payload(source, d[6], d[7], True, 2)
        init, intlen, k = payload["init"], payload["intlen"], payload["coefficient_count"]
        record = int(((jd - J2000) * DAY - init) // intlen)
        degree = k - 1 if degree is None else degree
        with open(path, "r+b") as f:
            # Record words: MID, RADIUS, then x, y, z, each from degree 0 up.
            f.seek((d[6] + record * (2 + 3 * k) + 2 + degree - 1) * 8)
            f.write(struct.pack("<d", value))
        damaged = zn.read_spk_chebyshev_segment_payload(str(path), d[6], d[7], True, 2)
        assert damaged["coefficients"][record][0][k - 1 - degree] == value  # highest first
    return str(path), (init + record * intlen) / DAY + J2000, intlen / DAY


def damage_record(source, directory, target, center, jd):
    """A copy of source in directory with the highest-degree x coefficient
    of the record of (target, center) that holds jd set to 1e308; returns
    the copy's path and the record's first Julian date and length in days."""
    path = directory / f"damaged_{target}_{center}.bsp"
    return damage_records(source, path, jd, [(target, center, None, 1e308)])


@pytest.fixture(scope="module")
def damaged_mars(de421_path, tmp_path_factory):
    """DE421 with the highest-degree x coefficient of the Mars barycentre's
    record of 2020 January 1 set to 1e308. The rates' Clenshaw sum doubles
    it at once (2e308 overflows), so every state of that record is
    non-finite; the values overflow once |s| > 0.9 (2 s 1e308 > DBL_MAX)."""
    path, start, days = damage_record(de421_path, tmp_path_factory.mktemp("damaged"), 4, 0, J2020)
    d = summary_of(de421_path, 4, 0)
    return DamagedRecord(path, (d[6], d[7], 2), start, start + days)


@pytest.fixture(scope="module")
def sound_mars(de421_path):
    d = summary_of(de421_path, 4, 0)
    return zn.open_spk_kernel(de421_path).load_segment_evaluator(d[6], d[7], 2)


def inside(damaged, count=16):
    """Epochs across the damaged record, clear of its ends."""
    return [damaged.at(-1.0 + (2 * i + 1) / count) for i in range(count)]


def test_every_state_of_the_damaged_record_is_refused(damaged_mars):
    handle = zn.open_spk_kernel(damaged_mars.path)
    ascending = handle.load_segment_evaluator(*damaged_mars.spec)
    descending = zn.load_spk_segment_evaluator(damaged_mars.path, *damaged_mars.spec[:2], True, 2)
    epochs = inside(damaged_mars)
    for jd in epochs:
        for evaluator in (ascending, descending):
            with pytest.raises(RuntimeError, match=NON_FINITE):
                evaluator.position_and_velocity(jd)
            with pytest.raises(RuntimeError, match=NON_FINITE):
                evaluator.evaluate(jd)
        with pytest.raises(RuntimeError, match=NON_FINITE):
            handle.segment_position_and_velocity(*damaged_mars.spec, jd)
        with pytest.raises(RuntimeError, match=NON_FINITE):
            handle.batch_segment_position_and_velocity([damaged_mars.spec], jd)
    good = damaged_mars.start_jd - 3.0
    for evaluator in (ascending, descending):
        with pytest.raises(RuntimeError, match=NON_FINITE):
            evaluator.evaluate_batch([good] + epochs)


def test_every_position_of_the_damaged_record_is_refused(damaged_mars):
    # The positions alone overflow only once |s| > 0.9; elsewhere they come
    # out finite (up to 1e308 km) but from a record that overflows, and are
    # refused too, the record's ends included.
    handle = zn.open_spk_kernel(damaged_mars.path)
    ascending = handle.load_segment_evaluator(*damaged_mars.spec)
    descending = zn.load_spk_segment_evaluator(damaged_mars.path, *damaged_mars.spec[:2], True, 2)
    for jd in inside(damaged_mars) + [damaged_mars.at(-0.99), damaged_mars.at(0.99)]:
        for evaluator in (ascending, descending):
            with pytest.raises(RuntimeError, match=NON_FINITE):
                evaluator.position(jd)
        with pytest.raises(RuntimeError, match=NON_FINITE):
            handle.segment_position(*damaged_mars.spec, jd)
        with pytest.raises(RuntimeError, match=NON_FINITE):
            handle.batch_segment_position_requests([(*damaged_mars.spec, jd)])


def test_the_sound_records_keep_every_bit(damaged_mars, sound_mars):
    handle = zn.open_spk_kernel(damaged_mars.path)
    damaged = handle.load_segment_evaluator(*damaged_mars.spec)
    span = damaged_mars.end_jd - damaged_mars.start_jd
    epochs = [damaged_mars.start_jd - 0.5 * span, damaged_mars.start_jd - 1e-3,
              damaged_mars.end_jd + 1e-3, damaged_mars.end_jd + 0.37 * span,
              2415100.25, J2000, 2469000.75]
    for jd in epochs:
        assert damaged.evaluate(jd) == sound_mars.evaluate(jd)
        assert damaged.position_and_velocity(jd) == sound_mars.position_and_velocity(jd)
        assert damaged.position(jd) == sound_mars.position(jd)
    assert damaged.evaluate_batch(epochs) == sound_mars.evaluate_batch(epochs)
    # A refused epoch leaves the cache as it was.
    with pytest.raises(RuntimeError, match=NON_FINITE):
        damaged.evaluate(damaged_mars.at(0.0))
    assert damaged.evaluate(epochs[-1]) == sound_mars.evaluate(epochs[-1])


def test_the_sound_records_agree_with_jplephem(damaged_mars, de421_path):
    from jplephem.spk import SPK

    damaged = zn.open_spk_kernel(damaged_mars.path).load_segment_evaluator(*damaged_mars.spec)
    span = damaged_mars.end_jd - damaged_mars.start_jd
    kernel = SPK.open(de421_path)
    try:
        segment = kernel[0, 4]
        for jd in (damaged_mars.start_jd - 1e-3, damaged_mars.start_jd - 0.5 * span,
                   damaged_mars.end_jd + 1e-3, damaged_mars.end_jd + 0.37 * span):
            position, velocity = segment.compute_and_differentiate(jd)
            got = damaged.position_and_velocity(jd)
            np.testing.assert_allclose(got[0], position, rtol=0, atol=1e-6)    # km
            np.testing.assert_allclose(got[1], velocity, rtol=0, atol=1e-9)    # km/day
    finally:
        kernel.close()


def test_threads_judging_a_record_at_once_agree(damaged_mars, sound_mars):
    # A fresh evaluator, its records unjudged, asked from several threads at
    # once (the interpreter lock released): every thread meets the same
    # verdicts, and the sound records' every bit.
    from concurrent.futures import ThreadPoolExecutor

    evaluator = zn.open_spk_kernel(damaged_mars.path).load_segment_evaluator(*damaged_mars.spec)
    span = damaged_mars.end_jd - damaged_mars.start_jd
    good = [damaged_mars.start_jd - span * (0.5 + i) for i in range(8)]
    bad = inside(damaged_mars, 8)
    expected = [sound_mars.position(jd) for jd in good]

    def work(i):
        refused = 0
        for jd in bad[i % 8:] + bad[:i % 8]:
            try:
                evaluator.position(jd)
            except RuntimeError:
                refused += 1
        return refused, [evaluator.position(jd) for jd in good]

    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(work, range(32)))
    assert results == [(len(bad), expected)] * 32


def test_verdicts_hold_in_a_forked_child(damaged_mars, sound_mars):
    import multiprocessing

    evaluator = zn.open_spk_kernel(damaged_mars.path).load_segment_evaluator(*damaged_mars.spec)
    good = damaged_mars.start_jd - 3.0
    jd = damaged_mars.at(0.0)
    assert evaluator.position(good) == sound_mars.position(good)
    with pytest.raises(RuntimeError, match=NON_FINITE):
        evaluator.position(jd)
    context = multiprocessing.get_context("fork")
    queue = context.Queue()

    def child():
        out = [evaluator.position(good)]
        for epoch in (jd, damaged_mars.at(0.5)):
            try:
                out.append(evaluator.position(epoch))
            except RuntimeError as error:
                out.append(str(error))
        queue.put(out)

    process = context.Process(target=child)
    process.start()
    out = queue.get(timeout=60)
    process.join(60)
    assert process.exitcode == 0
    message = "SPK type 2 evaluation produced a non-finite state"
    assert out == [sound_mars.position(good), message, message]


@pytest.mark.parametrize("degree, value, refused", [
    (0, 1e200, False),       # finite garbage, as the file has it
    (0, 0.99e300, False),    # just under the bound
    (0, 1.01e300, True),     # just over it
    (0, 1e308, True),
    (None, 1e200, False),    # the highest degree: its rates grow with its degree
    (None, 1e308, True),
], ids=["c0 1e200", "c0 0.99e300", "c0 1.01e300", "c0 1e308", "top 1e200", "top 1e308"])
def test_a_record_is_refused_when_its_bound_reaches_1e300(de421_path, tmp_path, degree, value,
                                                           refused):
    from jplephem.spk import SPK

    path, start, days = damage_records(de421_path, tmp_path / "damaged.bsp", J2020,
                                       [(4, 0, degree, value)])
    d = summary_of(path, 4, 0)
    evaluator = zn.open_spk_kernel(path).load_segment_evaluator(d[6], d[7], 2)
    epochs = [start + f * days for f in (0.0, 0.25, 0.5, 0.999)]
    if refused:
        for jd in epochs:
            with pytest.raises(RuntimeError, match=NON_FINITE):
                evaluator.position(jd)
            with pytest.raises(RuntimeError, match=NON_FINITE):
                evaluator.evaluate(jd)
        return
    kernel = SPK.open(path)
    try:
        for jd in epochs:
            position, velocity = kernel[0, 4].compute_and_differentiate(jd)
            got = evaluator.evaluate(jd)
            assert max(map(abs, got)) <= 1e300
            np.testing.assert_allclose(got[:3], position, rtol=1e-12, atol=1e-6)
            np.testing.assert_allclose(got[3:], velocity, rtol=1e-12, atol=1e-9)
            assert evaluator.position(jd) == got[:3]
    finally:
        kernel.close()


def test_an_epoch_beyond_a_record_is_judged_for_its_own_s(tmp_path):
    # The last record owns epochs within the rounding of the epoch beyond
    # its end (and the first before its start), and a date split into two
    # large parts rounds by more than a record of 0.1 ms is long: there the
    # series is evaluated at s = -1.47, where T_29 reaches 3e11 and the rates
    # 1e308 km/day, though the record is sound for |s| <= 1.
    from kit import daf_writer

    intlen, degree, top = 1e-4, 29, 1e286
    coefficients = np.zeros((1, 3, degree + 1))
    coefficients[0, :, 0] = 1.5e8
    coefficients[0, 0, degree] = top
    built = daf_writer.build_daf([daf_writer.spk_segment(
        daf_writer.type2_words(0.0, intlen, coefficients), start_s=0.0, end_s=intlen)])
    path = tmp_path / "short_record.bsp"
    path.write_bytes(built.data)
    ints = built.summaries[0][2]
    evaluator = zn.open_spk_kernel(str(path)).load_segment_evaluator(ints[4], ints[5], 2)
    # Inside the record, s = 2 (0.4 intlen) / intlen - 1.
    jd = J2000 + 0.4 * intlen / DAY
    s = 2.0 * ((jd - J2000) * DAY / intlen) - 1.0
    position, velocity = evaluator.position_and_velocity(jd)
    expected = [np.polynomial.chebyshev.chebval(s, c) for c in coefficients[0]]
    np.testing.assert_allclose(position, expected, rtol=1e-12)
    # Inside the coverage as a sum, and located in the record at s = -1.47.
    jd, jd2 = 3013886.325190349, -562341.3251903492
    assert J2000 <= jd + jd2 <= J2000 + intlen / DAY
    for call in (evaluator.position, evaluator.position_and_velocity):
        with pytest.raises(RuntimeError, match=NON_FINITE):
            call(jd, jd2)


# --- records each finite whose states sum past the largest double ------------

# A 4-day record of the Earth and the Moon about the Earth-Moon barycentre
# begins here; the lunar eclipse of 1964 December 19 peaks 0.11 day later.
ECLIPSE_1964_RECORD = 2438748.5


@pytest.fixture(scope="module")
def damaged_earth(de421_path, tmp_path_factory):
    """DE421 with the constant x terms of the records of the Earth-Moon
    barycentre about the solar-system barycentre and of the Earth about the
    Earth-Moon barycentre that hold that eclipse at 1e308 each: the states of
    each record are finite, the Earth's, their sum, is not."""
    path = tmp_path_factory.mktemp("damaged") / "damaged_earth.bsp"
    path, start, days = damage_records(de421_path, path, ECLIPSE_1964_RECORD + 0.1,
                                       [(3, 0, 0, 1e308), (399, 3, 0, 1e308)])
    assert start == ECLIPSE_1964_RECORD
    return DamagedRecord(path, None, start, start + days)


def test_states_that_would_sum_past_overflow_are_refused(damaged_earth, nutation_registered):
    bodies = De421Bodies(zn, damaged_earth.path)
    emb, earth_about_emb = bodies.segment("emb"), bodies.segment("earth_about_emb")
    jd = damaged_earth.at(0.0)
    calls = [
        lambda: emb.position(jd),
        lambda: earth_about_emb.position(jd),
        lambda: zn.SumEvaluator(emb, earth_about_emb).evaluate(jd),
        lambda: zn.RelativeEvaluator(emb, zn.NegateEvaluator(earth_about_emb)).evaluate(jd),
        lambda: bodies.seen_from("moon").evaluate_batch([jd - 8.0, jd]),
        lambda: zn.target_topocentric_altitude(bodies.seen_from("moon"), jd, 45.0, 10.0),
        lambda: zn.target_topocentric_altitude(bodies.seen_from("sun"), jd, 45.0, 10.0,
                                               earth_eval=bodies["earth"]),
    ]
    for call in calls:
        with pytest.raises(RuntimeError, match=NON_FINITE):
            call()


def test_searches_over_states_that_would_sum_past_overflow_raise(damaged_earth, de421_path):
    radii = (696000.0, 1737.4, 6378.137)
    args = (ECLIPSE_1964_RECORD + 1e-3, ECLIPSE_1964_RECORD + 3.0, *radii, 0.05)
    span = (damaged_earth.start_jd + 0.1, damaged_earth.end_jd - 0.1, 0.25)
    sound = De421Bodies(zn, de421_path)
    assert len(zn.find_lunar_eclipses(sound.seen_from("sun"), sound.seen_from("moon"), *args)) == 1
    assert len(zn.find_conjunctions(sound["moon"], sound["sun"], sound["earth"], *span)) == 0
    damaged = De421Bodies(zn, damaged_earth.path)
    with pytest.raises(RuntimeError, match=NON_FINITE):
        zn.find_lunar_eclipses(damaged.seen_from("sun"), damaged.seen_from("moon"), *args)
    with pytest.raises(RuntimeError, match=NON_FINITE):
        zn.find_conjunctions(damaged["moon"], damaged["sun"], damaged["earth"], *span)


def test_composite_and_planetary_evaluators_pass_the_error_on(damaged_mars, de421_path):
    bodies = De421Bodies(zn, damaged_mars.path)
    jd = damaged_mars.at(0.0)
    for evaluator in (bodies.seen_from("mars"), zn.NegateEvaluator(bodies["mars"]),
                      zn.SumEvaluator(bodies["mars"], bodies["sun"])):
        with pytest.raises(RuntimeError, match=NON_FINITE):
            evaluator.evaluate(jd)
        with pytest.raises(RuntimeError, match=NON_FINITE):
            evaluator.evaluate_batch([J2000, jd])

    specs = {}
    for s in zn.read_daf_catalog(damaged_mars.path)["summaries"]:
        d = s["descriptor"]
        specs.setdefault((d[2], d[3]), (d[6], d[7], d[5]))
    public = [specs[c] for c in [(10, 0), (3, 0), (399, 3), (301, 3), (1, 0), (199, 1), (2, 0),
                                 (299, 2), (4, 0), (5, 0), (6, 0), (7, 0), (8, 0), (9, 0)]]
    routes = {"Mars": [specs[(4, 0)], specs[(499, 4)]], "Sun": [specs[(10, 0)]]}
    planetary = zn.NativePlanetaryEvaluator(zn.open_spk_kernel(damaged_mars.path))
    sound = zn.NativePlanetaryEvaluator(zn.open_spk_kernel(de421_path))
    eye = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
    # Outside the damaged record every bit as from the sound kernel; in it
    # (which the public routes reach whatever body is asked for) refused.
    assert planetary.evaluate_all_planets_apparent_geocentric_ecliptic(
        ["Sun", "Mars"], public, routes, J2000, 23.4, eye) == \
        sound.evaluate_all_planets_apparent_geocentric_ecliptic(
            ["Sun", "Mars"], public, routes, J2000, 23.4, eye)
    with pytest.raises(RuntimeError, match=NON_FINITE):
        planetary.evaluate_all_planets_apparent_geocentric_ecliptic(
            ["Sun"], public, routes, jd, 23.4, eye)
    with pytest.raises(RuntimeError, match=NON_FINITE):
        planetary.evaluate_all_planets_apparent_geocentric_ecliptic(
            ["Sun", "Mars"], public, routes, jd, 23.4, eye)
    with pytest.raises(RuntimeError, match=NON_FINITE):
        planetary.evaluate_all_planets_apparent_with_speed(
            ["Mars"], public, routes, jd, 23.4, eye, 0.01, jd - 0.01, 23.4, eye, jd + 0.01,
            23.4, eye)


def test_searches_over_the_damaged_record_raise_instead_of_finding_nothing(damaged_mars):
    bodies = De421Bodies(zn, damaged_mars.path)
    mars, sun, earth = bodies["mars"], bodies["sun"], bodies["earth"]
    a, b = damaged_mars.start_jd - 20.0, damaged_mars.end_jd + 20.0
    calls = [
        lambda: zn.find_stations(mars, earth, a, b, 1.0),
        lambda: zn.find_ingresses(mars, earth, a, b, 1.0),
        lambda: zn.find_conjunctions(mars, sun, earth, a, b, 1.0),
        lambda: zn.find_aspects(sun, mars, earth, 90.0, a, b, 1.0),
        lambda: zn.find_occultations(bodies["moon"], 1737.4, mars, 3389.5, earth, a, b, 0.5),
    ]
    pool = zn.SearchPool()
    pool.add_ingress_task(sun, earth)
    pool.add_station_task(mars, earth)
    calls.append(lambda: pool.run(a, b, 1.0))
    for call in calls:
        with pytest.raises(RuntimeError, match=NON_FINITE):
            call()


def test_a_refinement_that_reaches_a_damaged_record_raises(de421_path, tmp_path):
    # The lunar eclipse of 1964 December 19 peaks 0.11 day after a record
    # of the Moon about the Earth-Moon barycentre begins (4-day records).
    # Its scan, begun at that record's start, never reaches the record
    # before; the refinements (the minimum within a day of the root, the
    # contacts within 0.2 day of the peak) do. There a damaged record is no
    # "no refinement here": the search raises, where it answered with the
    # root for the peak and the peak for the first contact.
    sound = De421Bodies(zn, de421_path)
    radii = (696000.0, 1737.4, 6378.137)
    boundary = 2438748.5
    args = (boundary + 1e-3, boundary + 3.0, *radii, 0.05)
    events = zn.find_lunar_eclipses(sound.seen_from("sun"), sound.seen_from("moon"), *args)
    assert len(events) == 1 and boundary < events[0].t_start < events[0].t_mid < boundary + 0.2
    path, start, days = damage_record(de421_path, tmp_path, 301, 3, boundary - 1.0)
    assert start + days == boundary
    damaged = De421Bodies(zn, path)
    with pytest.raises(RuntimeError, match=NON_FINITE):
        zn.find_lunar_eclipses(damaged.seen_from("sun"), damaged.seen_from("moon"), *args)


@pytest.mark.parametrize("data_type, value", [(3, 1e308), (13, 1e308), (13, 2e300)])
def test_types_3_and_13_refuse_a_non_finite_state_the_same_way(cspice_type3, cspice_type13,
                                                              tmp_path, data_type, value):
    # Type 3: the highest-degree x coefficient of the first record (its
    # values overflow once |s| > 0.9); type 13: the x of the first two states
    # set to 1e308 and -1e308, whose first divided difference overflows, or
    # to 2e300 and -2e300, finite states beyond the bound.
    kernel = cspice_type3 if data_type == 3 else cspice_type13
    written = kernel.segments[0]
    d = zn.read_daf_catalog(kernel.path)["summaries"][0]["descriptor"]
    if data_type == 3:
        words = {d[6] + 2 + written.coefficients.shape[2] - 1: value}
        epochs = [(written.btime + f * written.intlen) / DAY + J2000 for f in (0.01, 0.99)]
    else:
        words = {d[6]: value, d[6] + 6: -value}
        epochs = [written.epochs_jd[0], 0.5 * (written.epochs_jd[0] + written.epochs_jd[1])]
    path = tmp_path / "damaged.bsp"
    shutil.copyfile(kernel.path, path)
    with open(path, "r+b") as f:
        for word, value in words.items():
            f.seek((word - 1) * 8)
            f.write(struct.pack("<d", value))
    evaluator = zn.open_spk_kernel(str(path)).load_segment_evaluator(d[6], d[7], data_type)
    message = rf"^SPK type {data_type} evaluation produced a non-finite state$"
    for jd in epochs:
        with pytest.raises(RuntimeError, match=message):
            evaluator.evaluate(jd)
        with pytest.raises(RuntimeError, match=message):
            evaluator.position_and_velocity(jd)


# --- type 13 coverage beyond the epochs --------------------------------------

def with_coverage(source, tmp_path, start=None, end=None):
    """A copy of the CSPICE-written kernel whose first descriptor has its
    coverage (TDB seconds) replaced."""
    catalog = zn.read_daf_catalog(source)
    path = tmp_path / "type13_coverage.bsp"
    shutil.copyfile(source, path)
    first_summary = (catalog["fward"] - 1) * 1024 + 24
    with open(path, "r+b") as f:
        for index, value in ((0, start), (1, end)):
            if value is not None:
                f.seek(first_summary + 8 * index)
                f.write(struct.pack("<d", value))
    d = zn.read_daf_catalog(str(path))["summaries"][0]["descriptor"]
    assert (start is None or d[0] == start) and (end is None or d[1] == end)
    return str(path), (d[6], d[7], d[5])


@pytest.mark.parametrize("start_days, end_days", [
    (-1000.0, None),   # 1000 days before the first epoch
    ("-1e300", None),
    (None, 1.0),       # a day after the last epoch
    (None, "1e300"),
], ids=["start 1000 days early", "start -1e300 s", "end a day late", "end 1e300 s"])
def test_a_type13_coverage_beyond_the_epochs_is_refused(cspice_type13, tmp_path, start_days,
                                                        end_days):
    written = cspice_type13.segments[0]
    start = (-1e300 if start_days == "-1e300" else
             None if start_days is None else written.epochs[0] + start_days * DAY)
    end = (1e300 if end_days == "1e300" else
           None if end_days is None else written.epochs[-1] + end_days * DAY)
    path, spec = with_coverage(cspice_type13.path, tmp_path, start, end)
    handle = zn.open_spk_kernel(path)
    with pytest.raises(ValueError, match=OUTSIDE_EPOCHS):
        handle.load_segment_evaluator(*spec)
    with pytest.raises(ValueError, match=OUTSIDE_EPOCHS):
        handle.segment_position(*spec, written.epochs_jd[0])
    with pytest.raises(ValueError, match=OUTSIDE_EPOCHS):
        zn.load_spk_segment_evaluator(path, spec[0], spec[1], True, 13)
    assert handle.segment_cache_size() == 0
    # The kernel's other segments are untouched and load.
    other = zn.read_daf_catalog(path)["summaries"][1]["descriptor"]
    handle.load_segment_evaluator(other[6], other[7], 13)


def test_a_type13_coverage_within_the_epochs_loads_and_evaluates_as_before(cspice_type13,
                                                                         tmp_path):
    written = cspice_type13.segments[0]
    original = zn.open_spk_kernel(cspice_type13.path)
    d = original.catalog()["summaries"][0]["descriptor"]
    # CSPICE writes the coverage as exactly the first and the last epoch.
    assert (d[0], d[1]) == (written.epochs[0], written.epochs[-1])
    full = original.load_segment_evaluator(d[6], d[7], 13)
    path, spec = with_coverage(cspice_type13.path, tmp_path, written.epochs[1],
                               written.epochs[-2])
    narrowed = zn.open_spk_kernel(path).load_segment_evaluator(*spec)
    for jd in np.linspace(written.epochs_jd[1], written.epochs_jd[-2], 9):
        assert narrowed.position_and_velocity(jd) == full.position_and_velocity(jd)
    with pytest.raises(ValueError, match=r"^SPK evaluator epoch is outside descriptor coverage$"):
        narrowed.position(written.epochs_jd[0])
