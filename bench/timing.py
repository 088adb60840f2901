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
