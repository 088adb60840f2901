"""Wall-clock timing shared by the benchmarks.

Each call is timed on its own with time.perf_counter and the best of the runs
is kept. The result of a call is released only after its clock has stopped,
so freeing a large result is never part of the time measured.
"""
import time


def best_of_with_result(f, repeats=5):
    """Best wall time in seconds of `repeats` calls of f, and the last call's result."""
    best, result = float("inf"), None
    for _ in range(repeats):
        result = None
        t0 = time.perf_counter()
        result = f()
        best = min(best, time.perf_counter() - t0)
    return best, result


def best_of(f, repeats=5):
    """Best wall time in seconds of `repeats` calls of f."""
    return best_of_with_result(f, repeats)[0]


def alternating_medians(calls, rounds=11):
    """Median wall time in seconds of each of several calls, timed in turn
    round after round (call a, b, c, a, b, c, ...), so that a change of the
    machine's load meets all of them alike. calls: name -> function; the
    answer maps the same names."""
    times = {name: [] for name in calls}
    for _ in range(rounds):
        for name, f in calls.items():
            result = None
            t0 = time.perf_counter()
            result = f()
            times[name].append(time.perf_counter() - t0)
            del result
    return {name: sorted(ts)[len(ts) // 2] for name, ts in times.items()}
