"""Kernel handles, evaluators, caches and the process-wide registries across
fork, threads that change the environment, and interpreter exit.

Each case runs in a child interpreter of its own, so a hang ends in a time
limit and a crash in an exit status rather than in this test run.
"""
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from kit import daf_writer
from kit.processes import HANG_BOUND_S, sanitizer_reports

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
DAY = 86400.0


def run_child(source, timeout=HANG_BOUND_S, env=None):
    full_env = dict(os.environ, **(env or {}))
    full_env["PYTHONPATH"] = os.pathsep.join(
        p for p in (os.path.dirname(__import__("_zarnu_native").__file__), TESTS_DIR,
                    full_env.get("PYTHONPATH")) if p)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(source)], capture_output=True,
                          text=True, timeout=timeout, env=full_env)


def forty_segment_pck(write_daf):
    """Forty PCK type 2 segments, each a day long with constant angles of its
    own and a payload of 400 records, so that reading one takes a while."""
    segments = []
    for k in range(40):
        c = np.zeros((400, 3, 1))
        c[:, :, 0] = (0.01 * k, 0.02 * k, 0.03 * k)
        words = daf_writer.type2_words(k * DAY, DAY / 400, c)
        segments.append(daf_writer.Segment(f"SEG {k}", [k * DAY, (k + 1) * DAY - 1.0],
                                           [31008, 1, 2, 0, 0], words))
    return write_daf(daf_writer.build_daf(segments, nd=2, ni=5, locidw="DAF/PCK").data, "forty.bpc")


def test_forked_pool_workers_read_spk_payloads_independently(de421_path):
    # With caching off every position reads its segment's payload from the
    # handle opened before the fork; all eight workers read at once. The
    # pool forks them before it starts threads of its own, from a process
    # with no other thread, so the sanitizer pass runs this too.
    result = run_child(f"""
        import multiprocessing as mp
        import _zarnu_native as zn
        handle = zn.open_spk_kernel({de421_path!r})
        specs = [(d[6], d[7], d[5]) for d in
                 (s["descriptor"] for s in handle.catalog()["summaries"])]
        jobs = [(k % len(specs), 2420000.25 + 50.0 * k) for k in range(900)]
        def position(job):
            spec, jd = job
            return handle.segment_position(*specs[spec], jd)
        expected = [position(j) for j in jobs]
        with mp.get_context("fork").Pool(8) as pool:
            got = pool.map(position, jobs, chunksize=5)
        print(sum(a != b for a, b in zip(got, expected)))
    """, env={"ZARNU_NATIVE_SEGMENT_CACHE_MAX": "0"})
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["0"]


def test_forked_pool_workers_read_pck_payloads_independently(write_daf):
    # As above, the workers are forked before any other thread starts.
    path = forty_segment_pck(write_daf)
    result = run_child(f"""
        import multiprocessing as mp
        import _zarnu_native as zn
        handle = zn.open_pck_kernel({path!r})
        def angles(worker):
            # Every worker reads all forty segments, in its own order.
            order = [(k * 7 + worker) % 40 for k in range(40)]
            return [(k, handle.euler_angles(2451545.0 + k + 0.5)) for k in order]
        with mp.get_context("fork").Pool(8) as pool:
            results = pool.map(angles, range(8))
        wrong = sum(a != (0.01 * k, 0.02 * k, 0.03 * k) for r in results for k, a in r)
        print(wrong)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["0"]


LSK = """\\begindata
DELTET/DELTA_T_A = 32.184
DELTET/K = 1.657D-3
DELTET/EB = 1.671D-2
DELTET/M = ( 6.239996D0 1.99096871D-7 )
DELTET/DELTA_AT = ( 10, @1972-JAN-1
                    37, @2017-JAN-1 )
\\begintext
"""


@pytest.mark.forks_beside_threads
def test_a_child_forked_beside_reading_threads_can_use_the_handles(de421_path, write_daf,
                                                                   tmp_path):
    # Threads keep the SPK and PCK handle mutexes, the nutation registry and
    # the leap-second state busy while the main thread forks; each child must
    # use all four within its time limit (a child that inherited a held
    # mutex would hang).
    pck = forty_segment_pck(write_daf)
    lsk = str(tmp_path / "fork.tls")
    with open(lsk, "w") as f:
        f.write(LSK)
    result = run_child(f"""
        import os, threading, time
        import _zarnu_native as zn
        from kit.processes import finished_within
        from nutation_tables import iau2000a_tables
        tables = iau2000a_tables()
        zn.set_nutation_2000a_tables(*tables)
        spk = zn.open_spk_kernel({de421_path!r})
        d = spk.catalog()["summaries"][0]["descriptor"]
        spec = (d[6], d[7], d[5])
        stop = False
        def read_spk():
            while not stop:
                spk.segment_position(*spec, 2451545.0)
        def read_pck():
            k = 0
            while not stop:
                zn.open_pck_kernel({pck!r}).euler_angles(2451545.5 + k % 40)
                k += 1
        def replace_tables():
            jd = 2451545.0
            while not stop:
                zn.set_nutation_2000a_tables(*tables)
                jd += 1.0
                zn.nutation_2000a(jd)
        def convert_dates():
            jd = 2451545.0
            while not stop:
                zn.load_naif_lsk({lsk!r})
                for _ in range(50):
                    jd += 0.37
                    zn.jd_utc_to_et_seconds_past_j2000(jd)
        threads = [threading.Thread(target=f)
                   for f in (read_spk, read_spk, read_pck, replace_tables, convert_dates)]
        for t in threads:
            t.start()
        hung = 0
        for _ in range(40):
            time.sleep(0.01)
            pid = os.fork()
            if pid == 0:
                spk.segment_position(*spec, 2451546.0)
                zn.open_pck_kernel({pck!r}).euler_angles(2451545.5)
                zn.nutation_2000a(2451600.0)
                zn.jd_utc_to_et_seconds_past_j2000(2451600.0)
                os._exit(0)
            hung += not finished_within(pid, 60.0)
        stop = True
        for t in threads:
            t.join()
        print(hung)
    """, env={"ZARNU_NATIVE_SEGMENT_CACHE_MAX": "0"}, timeout=300)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["0"]


def test_opening_kernels_while_another_thread_changes_the_environment(write_daf):
    # os.environ changes the process environment with the interpreter lock
    # held (and adding a variable can move the array getenv walks); the
    # cache-size variable must be read under that lock too. A one-record
    # kernel makes the opens, and so the reads of the variable, frequent.
    words = daf_writer.type2_words(0.0, DAY, np.zeros((1, 3, 1)))
    path = write_daf(daf_writer.build_daf([daf_writer.spk_segment(words, start_s=0.0,
                                                                  end_s=DAY)]).data)
    result = run_child(f"""
        import os, threading, time
        import _zarnu_native as zn
        stop = False
        def churn():
            k = 0
            while not stop:
                os.environ["ZARNU_CHURN_%d" % (k % 500)] = "x" * (k % 50)
                if k % 2 == 0:
                    os.environ.pop("ZARNU_CHURN_%d" % ((k * 7) % 500), None)
                k += 1
        t = threading.Thread(target=churn)
        t.start()
        end = time.monotonic() + 3.0
        opened = 0
        while time.monotonic() < end:
            zn.open_spk_kernel({path!r})
            opened += 1
        stop = True
        t.join()
        print("ok", opened > 0)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["ok", "True"]


def test_interpreter_exit_beside_a_daemon_thread_in_a_released_call(de421_path):
    # CPython ends a daemon thread that tries to take the interpreter lock
    # back after finalisation with a forced unwind; it must pass through the
    # binding and leave the process with the main thread's exit status.
    result = run_child(f"""
        import threading, time
        import _zarnu_native as zn
        handle = zn.open_spk_kernel({de421_path!r})
        d = handle.catalog()["summaries"][0]["descriptor"]
        ev = handle.load_segment_evaluator(d[6], d[7], d[5])
        epochs = [2451545.0 + 1e-3 * k for k in range(12_000_000)]
        started = threading.Event()
        def work():
            started.set()
            ev.evaluate_batch(epochs)
        threading.Thread(target=work, daemon=True).start()
        started.wait()
        time.sleep(0.5)  # the batch runs some seconds more with the lock released
        print("exiting")
    """)
    assert "terminate called" not in result.stderr
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["exiting"]
    assert not sanitizer_reports(result.stderr), result.stderr


# Daemon threads that loop over released calls while the main thread ends the
# script. "nutation": three entries that read the nutation series (and build
# segment evaluators) with the interpreter lock released, so they still read
# the process-wide state while exit destroys statics. "arc matrices": released
# calls that hold Python objects for their arguments (the point sequences,
# the weight tables), which an unwinding thread would drop without the lock.
EXIT_WORKLOADS = {
    "nutation": """
        from kit.bodies import de421_bodies
        from nutation_tables import register_iau2000a
        register_iau2000a(zn)
        bodies = de421_bodies(zn)
        sun, earth = bodies["sun"], bodies["earth"]
        sun_seen = bodies.seen_from("sun")
        sirius = zn.RelativeEvaluator(zn.FixedStarEvaluator(
            101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.5), earth)
        epochs = [2415020.5 + 0.25 * k for k in range(200_000)]
        calls = [
            lambda: zn.find_aspects_to_longitude(sun, earth, 0.0, 0.0, 2415020.5, 2469807.5,
                                                 1.0),
            lambda: zn.ecliptic_longitude_batch(sun, earth, epochs),
            lambda: zn.search_heliacal_rising(sirius, sun_seen, 2415020.5, 37.98, 23.73, 30.0,
                                              20_000),
        ]
    """,
    "arc matrices": """
        import numpy as np
        from kit.speculum import speculum_fields
        rng = np.random.default_rng(1)
        points = [zn.NativeSpeculumPoint(**speculum_fields(
            float(rng.uniform(0, 360)), float(rng.uniform(-40, 40)),
            float(rng.uniform(-180, 180)), 48.0)) for _ in range(400)]
        bins = np.linspace(360.0, 789.9, 200_001)
        curve = list(np.exp(-0.5 * ((bins - 555.0) / 45.0) ** 2))
        bins = list(bins)
        calls = [
            lambda: zn.compute_under_pole_arcs_matrix(points, 48.0, "R"),
            lambda: zn.compute_placidian_arcs_matrix(points, "T"),
            lambda: zn._physical_visibility_resolve_response_weights(
                [360.0, 440.0, 550.0, 640.0, 790.0], [0.8, 0.35, 0.0, -0.2, -0.45], bins,
                2.5, curve, curve),
        ]
    """,
}


@pytest.mark.parametrize("workload", list(EXIT_WORKLOADS))
def test_interpreter_exit_beside_daemon_threads_looping_in_released_calls(workload):
    # Eight exits in a row, each while three daemon threads are inside (or
    # between) released calls: every one ends with the main thread's status,
    # and with no report of the sanitizers (memory freed at exit being read,
    # the parked thread's catch clause) nor of a Python reference dropped
    # without the lock.
    source = "import threading, time\nimport _zarnu_native as zn\n" + \
        textwrap.dedent(EXIT_WORKLOADS[workload]) + textwrap.dedent("""
        started = threading.Barrier(len(calls) + 1)
        def loop(call):
            started.wait()
            while True:
                call()
        for call in calls:
            threading.Thread(target=loop, args=(call,), daemon=True).start()
        started.wait()
        time.sleep(0.3)
        print("exiting")
    """)
    for run in range(8):
        result = run_child(source)
        assert result.returncode == 0, (run, result.stderr)
        assert result.stdout.split() == ["exiting"], (run, result.stderr)
        assert not sanitizer_reports(result.stderr), (run, result.stderr)


@pytest.mark.forks_beside_threads
def test_children_forked_beside_a_searching_thread_finish_with_the_parents_values(de421_path):
    # One thread searches with a shared NutationEpochCache (filling it with
    # new epochs), one evaluates the shared evaluators in batches, one runs
    # the planetary evaluator, while the main thread forks sixty children.
    # Each child repeats one of the parent's calls on the same evaluators,
    # cache and planetary evaluator, within a time limit (a child that
    # inherited an evaluator's or a cache's state locked would hang), and
    # must give the parent's values; so must a fork pool started meanwhile.
    result = run_child(f"""
        import multiprocessing as mp
        import os, threading, time
        import _zarnu_native as zn
        from kit.bodies import De421Bodies
        from kit.processes import finished_within
        from nutation_tables import register_iau2000a
        from test_planetary_evaluator import kernel_routes
        register_iau2000a(zn)
        bodies = De421Bodies(zn, {de421_path!r})
        earth = bodies["earth"]
        sun = bodies.seen_from("sun")
        sirius = zn.RelativeEvaluator(zn.FixedStarEvaluator(
            101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.5), earth)
        cache = zn.NutationEpochCache()
        planets = zn.NativePlanetaryEvaluator(zn.open_spk_kernel({de421_path!r}))
        public, routes = kernel_routes(zn, {de421_path!r})
        names = list(routes)
        identity = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
        epochs = [2451545.0 + 0.01 * k for k in range(20_000)]

        def task(k):
            if k % 3 == 0:
                event = zn.search_heliacal_rising(sirius, sun, 2451545.0 + 30.0 * k, 37.98,
                                                  23.73, 7.5, 365, nutation_cache=cache)
                return (event.jd_ut, event.is_found)
            if k % 3 == 1:
                return [tuple(s) for s in sun.evaluate_batch(epochs[k::997])]
            return planets.evaluate_all_planets_apparent_geocentric_ecliptic(
                names, public, routes, 2451545.0 + k, 23.4, identity)

        expected = [task(k) for k in range(12)]
        stop = False
        def search():
            k = 0
            while not stop:
                zn.search_heliacal_rising(sirius, sun, 2440000.5 + 17.3 * k, 37.98, 23.73,
                                          7.5, 365, nutation_cache=cache)
                k += 1
        def evaluate():
            while not stop:
                sun.evaluate_batch(epochs)
                sirius.evaluate_batch(epochs)
        def planetary():
            k = 0
            while not stop:
                planets.evaluate_all_planets_apparent_geocentric_ecliptic(
                    names, public, routes, 2440000.5 + k % 1000, 23.4, identity)
                k += 1
        threads = [threading.Thread(target=f) for f in (search, evaluate, planetary)]
        for t in threads:
            t.start()
        hung = wrong = 0
        for i in range(60):
            time.sleep(0.003)
            read_end, write_end = os.pipe()
            pid = os.fork()
            if pid == 0:
                os.close(read_end)
                with os.fdopen(write_end, "w") as out:
                    out.write(repr(task(i % 12)))
                os._exit(0)
            os.close(write_end)
            hung += not finished_within(pid, 60.0)
            with os.fdopen(read_end) as answer:
                wrong += answer.read() != repr(expected[i % 12])
        pools_hung = 0
        for _ in range(6):
            with mp.get_context("fork").Pool(4) as pool:
                pending = pool.map_async(task, range(12))
                try:
                    wrong += pending.get(timeout=120) != expected
                except mp.TimeoutError:
                    pools_hung += 1
        stop = True
        for t in threads:
            t.join()
        print(hung, pools_hung, wrong, cache.size > 0)
    """, timeout=600)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["0", "0", "0", "True"]
