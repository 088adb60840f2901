"""The search pool: station, ingress and occultation tasks run over one span,
their results merged by epoch, and the EventType enumeration."""
import gc
import math
import pickle
import threading
import time

import pytest

J2020 = 2458849.5
SPAN = (J2020, J2020 + 365.25 * 3)
R_MOON = 1737.4
R_VENUS = 6051.8


@pytest.fixture
def bodies(de421):
    return de421["sun"], de421["moon"], de421["venus"], de421["mercury"], de421["earth"]


def individual_results(zn, bodies, a, b, dt):
    sun, moon, venus, mercury, earth = bodies
    out = [(zn.STATION, t, "STATION", 0.0) for t in zn.find_stations(mercury, earth, a, b, dt)]
    out += [(zn.INGRESS, t, "INGRESS", 0.0) for t in zn.find_ingresses(sun, earth, a, b, dt)]
    out += [(zn.OCCULTATION, e.t_mid, "OCCULTATION", e.separation_min)
            for e in zn.find_occultations(moon, R_MOON, venus, R_VENUS, earth, a, b, dt)]
    return sorted(out, key=lambda r: r[1])


def as_tuples(results):
    return [(r.type, r.jd, r.description, r.value) for r in results]


def full_pool(zn, bodies):
    sun, moon, venus, mercury, earth = bodies
    pool = zn.SearchPool()
    pool.add_station_task(mercury, earth)
    pool.add_occultation_task(moon, R_MOON, venus, R_VENUS, earth)
    pool.add_ingress_task(sun, earth)
    return pool


@pytest.mark.parametrize(
    "args",
    [SPAN, (*SPAN, 0.0), (*SPAN, -1.0), (*SPAN, 1e-12), (math.nan, SPAN[1], 1.0),
     (SPAN[0], math.inf, 1.0)],
    ids=["default-step", "zero-dt", "negative-dt", "tiny-dt", "nan-a", "inf-b"],
)
def test_a_new_pool_finds_nothing_whatever_its_span_and_step(zn, args):
    # No task has anything to scan; the step and span are refused only
    # where a search would use them (below).
    assert zn.SearchPool().run(*args) == []


@pytest.mark.parametrize("dt", [0.5, 1.0])
def test_results_equal_the_individual_searches_sorted_by_epoch(zn, bodies, dt):
    results = full_pool(zn, bodies).run(*SPAN, dt)
    got = as_tuples(results)
    assert got == individual_results(zn, bodies, *SPAN, dt)
    kinds = {r.type for r in results}
    assert kinds == {zn.STATION, zn.INGRESS, zn.OCCULTATION}
    assert all(x.jd <= y.jd for x, y in zip(results, results[1:]))
    for r in results:
        assert isinstance(r.type, zn.EventType) and r.description == r.type.name
        assert (r.value > 0.0) == (r.type == zn.OCCULTATION)


def test_run_repeats_and_sees_tasks_added_since(zn, bodies):
    sun, moon, venus, mercury, earth = bodies
    pool = zn.SearchPool()
    pool.add_station_task(mercury, earth)
    first = as_tuples(pool.run(*SPAN))
    assert as_tuples(pool.run(*SPAN)) == first
    pool.add_ingress_task(sun, earth)
    second = as_tuples(pool.run(*SPAN))
    ingresses = [(zn.INGRESS, t, "INGRESS", 0.0) for t in zn.find_ingresses(sun, earth, *SPAN, 0.5)]
    assert second == sorted(first + ingresses, key=lambda r: r[1])


def test_run_steps_half_a_day_by_default_and_takes_keywords(zn, bodies):
    pool = full_pool(zn, bodies)
    expected = as_tuples(pool.run(*SPAN, 0.5))
    assert as_tuples(pool.run(*SPAN)) == expected
    assert as_tuples(pool.run(a=SPAN[0], b=SPAN[1])) == expected
    assert as_tuples(pool.run(dt=0.5, b=SPAN[1], a=SPAN[0])) == expected


def test_the_pool_keeps_its_evaluators_alive(zn, de421):
    earth = de421["earth"]
    pool = zn.SearchPool()
    mercury = zn.SumEvaluator(de421.segment("mercury"), zn.NegateEvaluator(
        zn.NegateEvaluator(zn.RelativeEvaluator(earth, earth))))
    for _ in range(5):
        pool.add_station_task(mercury, earth)
    del mercury
    gc.collect()
    results = pool.run(*SPAN)
    stations = zn.find_stations(de421["mercury"], earth, *SPAN, 0.5)
    assert sorted(r.jd for r in results) == sorted(stations * 5)


def test_concurrent_adds_cannot_disturb_a_run(zn, bodies):
    # One thread runs while others keep adding: every run sees a whole
    # prefix of the task list, so its results are k copies of the stations
    # for some k.
    sun, moon, venus, mercury, earth = bodies
    span = (J2020, J2020 + 400.0)
    stations = zn.find_stations(mercury, earth, *span, 1.0)
    pool = zn.SearchPool()
    pool.add_station_task(mercury, earth)
    stop = threading.Event()
    counts = []
    errors = []

    def run():
        try:
            while not stop.is_set():
                results = pool.run(*span, 1.0)
                assert len(results) % len(stations) == 0
                k = len(results) // len(stations)
                assert sorted(r.jd for r in results) == sorted(stations * k)
                counts.append(k)
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)
            stop.set()

    def add():
        for _ in range(150):
            pool.add_station_task(mercury, earth)
            time.sleep(0)  # let the runner in between adds

    runner = threading.Thread(target=run)
    runner.start()
    adders = [threading.Thread(target=add) for _ in range(3)]
    for th in adders:
        th.start()
    for th in adders:
        th.join()
    stop.set()
    runner.join()
    assert errors == []
    assert counts and counts == sorted(counts)
    assert len(pool.run(*span, 1.0)) == 451 * len(stations)


@pytest.mark.parametrize(
    "add, text",
    [
        (lambda p, e: p.add_station_task(None, e),
         "SearchPool.add_station_task requires a target evaluator and an observer evaluator"),
        (lambda p, e: p.add_ingress_task(e, None),
         "SearchPool.add_ingress_task requires a target evaluator and an observer evaluator"),
        (lambda p, e: p.add_occultation_task(e, 1.0, None, 1.0, e),
         "SearchPool.add_occultation_task requires two target evaluators and an observer "
         "evaluator"),
        (lambda p, e: p.add_occultation_task(e, 1.0, e, 1.0, None),
         "SearchPool.add_occultation_task requires two target evaluators and an observer "
         "evaluator"),
    ],
    ids=["station", "ingress", "occultation-target2", "occultation-observer"],
)
def test_a_missing_evaluator_is_refused_and_leaves_the_pool_unchanged(zn, de421, add, text):
    pool = zn.SearchPool()
    with pytest.raises(ValueError) as info:
        add(pool, de421["earth"])
    assert str(info.value) == text
    assert pool.run(*SPAN) == []


@pytest.mark.parametrize(
    "args, exc, text",
    [
        ((J2020, J2020 + 10.0, 0.0), ValueError, "SearchPool.run: dt must be greater than zero"),
        ((J2020, J2020 + 10.0, -1.0), ValueError, "SearchPool.run: dt must be greater than zero"),
        ((J2020, J2020 + 10.0, 1e-12), ValueError,
         "SearchPool.run: dt is below the spacing of doubles on [a, b]"),
        ((math.nan, J2020 + 10.0, 1.0), ValueError, "SearchPool.run: a, b and dt must be finite"),
        ((J2020, math.inf, 1.0), ValueError, "SearchPool.run: a, b and dt must be finite"),
        ((2.0e6, 2.0e6 + 10.0, 1.0), ValueError,
         "SPK evaluator epoch is outside descriptor coverage"),
    ],
    ids=["zero-dt", "negative-dt", "tiny-dt", "nan-a", "inf-b", "coverage"],
)
def test_run_errors_leave_the_pool_unchanged(zn, bodies, args, exc, text):
    pool = full_pool(zn, bodies)
    with pytest.raises(exc) as info:
        pool.run(*args)
    assert str(info.value) == text
    assert as_tuples(pool.run(J2020, J2020 + 60.0)) == individual_results(
        zn, bodies, J2020, J2020 + 60.0, 0.5)


def test_add_methods_take_their_arguments_by_position_only(zn, de421):
    pool = zn.SearchPool()
    with pytest.raises(TypeError):
        pool.add_station_task(target=de421["mars"], observer=de421["earth"])


def test_event_type_is_a_classic_enumeration_exported_to_the_module(zn):
    E = zn.EventType
    assert [(m.name, m.value) for m in E.__members__.values()] == \
        [("STATION", 0), ("INGRESS", 1), ("OCCULTATION", 2)]
    assert zn.STATION is E.STATION and zn.INGRESS is E.INGRESS and zn.OCCULTATION is E.OCCULTATION
    assert (E.STATION == 0) is False and (E.INGRESS != 1) is True
    assert E.INGRESS == E(1) and E(1) != E.OCCULTATION
    assert int(E.OCCULTATION) == 2 and E(5).value == 5
    assert str(E.STATION) == "EventType.STATION" and repr(E.INGRESS) == "<EventType.INGRESS: 1>"
    assert pickle.loads(pickle.dumps(E.OCCULTATION)) == E.OCCULTATION
    assert hash(E.INGRESS) == hash(1)


def test_search_results_are_read_only_and_have_no_constructor(zn, bodies):
    (r, *_) = full_pool(zn, bodies).run(*SPAN)
    with pytest.raises(AttributeError):
        r.jd = 0.0
    with pytest.raises(AttributeError):
        r.type = zn.STATION
    with pytest.raises(TypeError, match="No constructor defined!"):
        zn.SearchResult()
