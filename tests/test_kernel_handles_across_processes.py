"""Kernel handles and the process-wide registries across fork, threads that
change the environment, and interpreter exit.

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

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
DAY = 86400.0


def run_child(source, timeout=120, env=None):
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
    # handle opened before the fork; all eight workers read at once.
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
        import os, threading, time, signal
        import _zarnu_native as zn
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
            deadline = time.monotonic() + 10.0
            while True:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    break
                if time.monotonic() > deadline:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                    hung += 1
                    break
                time.sleep(0.005)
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
