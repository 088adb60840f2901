"""Ctrl-C latency of the calls that run with the interpreter lock released,
against Python's own: every case of the interrupt test, each in a child
process of its own and one at a time, gets SIGINT during its long call; the
time from the signal to the child's report of KeyboardInterrupt is printed
beside that of a child in a loop of Python bytecode signalled the same way
(best of several), with their ratio.

Each case's signal comes one second into its long call, or once its cheap
part is over, or (the arc matrix) sooner, well within its region (the
column "signal s").
Goal: every latency a few tens of milliseconds at most, whatever the call's
phases or its thread team do; a call that does not answer within a minute
is reported as such.

Run by hand (not collected by pytest), with the module on the path:
    PYTHONPATH=build python bench/bench_interrupt_latency.py [case ...]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from kit.interrupt_cases import (CASES, DEFAULT_SIGNAL_DELAY_S, REFERENCE,  # noqa: E402
                                 SIGNAL_DELAY_S, interrupt_one)

REFERENCE_RUNS = 5


def latency(case):
    """Seconds from SIGINT to the child's answer, or the reason it gave none."""
    record = interrupt_one(case)
    if "failure" in record:
        return record["failure"]
    if record.get("outcome") != "interrupted":
        return f"outcome {record.get('outcome')!r}"
    return record["latency"]


def main():
    import _zarnu_native as zn

    cases = sys.argv[1:] or list(CASES)
    print(f"module: {zn.__file__}")
    print(f"cores: {os.cpu_count()}; load average {os.getloadavg()[0]:.1f}")
    runs = [latency(REFERENCE) for _ in range(REFERENCE_RUNS)]
    reference = min(r for r in runs if isinstance(r, float))
    print(f"reference: a Python loop, best of {REFERENCE_RUNS}: {reference * 1e3:.2f} ms\n")
    print(f"{'case':42s} {'signal s':>8} {'latency ms':>11} {'python ms':>10} {'ratio':>8}")
    for case in cases:
        result = latency(case)
        delay = SIGNAL_DELAY_S.get(case, DEFAULT_SIGNAL_DELAY_S)
        if isinstance(result, float):
            print(f"{case:42s} {delay:8.1f} {result * 1e3:11.2f} {reference * 1e3:10.2f} "
                  f"{result / reference:8.1f}", flush=True)
        else:
            print(f"{case:42s} {delay:8.1f} {result}", flush=True)


if __name__ == "__main__":
    main()
