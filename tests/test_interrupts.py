"""Ctrl-C during the long calls that run with the interpreter lock released.

The cases are in kit/interrupt_cases.py: each runs in a child of its own,
which gets SIGINT during a call that would otherwise run for hours, and
reports whether the call ended with KeyboardInterrupt and whether the short
call repeated afterwards gives exactly the result of before. All children
run at once, so the whole table costs some seconds of wall time. A call
that stops is told from one that runs on by a bound no load reaches, not
by timing the machine; bench/bench_interrupt_latency.py prints the
latencies.
"""
import threading

import pytest

from kit.interrupt_cases import (ALLOCATED_DURING_CALL_LIMIT, ANSWER_BOUND_S, CASES, HANDLED,
                                 interrupt_one)
from native_programs import run_native


@pytest.fixture(scope="module")
def interrupted():
    """Every case run at once, each in its own child."""
    results = {}

    def run(case):
        results[case] = interrupt_one(case)

    threads = [threading.Thread(target=run, args=(case,)) for case in [*CASES, HANDLED]]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


@pytest.mark.parametrize("case", list(CASES))
def test_sigint_stops_the_call_and_leaves_its_state_usable(interrupted, case):
    record = interrupted[case]
    assert "failure" not in record, (record["failure"], record["stderr"])
    assert record["outcome"] == "interrupted", record
    assert record["latency"] < ANSWER_BOUND_S, record
    # Stopped, not finished and then interrupted: it built no result.
    assert record["allocated"] < ALLOCATED_DURING_CALL_LIMIT, record
    # The same short call on the same evaluators, caches or pool gives the
    # same result, bit for bit, as before the interrupt.
    assert record["same"] is True, record
    assert record["events"] > 0, "the short call should find something to compare"
    assert not record["reports"], record["stderr"]


@pytest.mark.parametrize("check", ["results_unchanged", "scan_stops", "scopes_nest",
                                   "other_threads_see_no_hook", "region_stops"])
def test_the_polls_natively(check):
    # tests/native/interrupt_checks.cpp: how often and from which thread the
    # hook is asked, and what the scans and the arc matrices' region do once
    # it says stop.
    run = run_native("interrupt_checks", check)
    assert run.returncode == 0, run.stdout + run.stderr


def test_a_handler_that_does_not_raise_runs_during_the_call_and_changes_nothing(interrupted):
    record = interrupted[HANDLED]
    assert "failure" not in record, (record["failure"], record["stderr"])
    assert record["outcome"] == "finished", record
    # The handler ran while the native call was still going, and the call's
    # epochs are bit for bit those of the same call without a signal.
    assert record["handled_in_call"] == 1, record
    assert record["same"] is True and record["events"] > 0, record
    assert not record["reports"], record["stderr"]
