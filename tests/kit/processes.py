"""Helpers for tests that run children: waiting for a forked child, and
reading a child's output for reports of the sanitizers."""
import os
import signal
import time

# How long a child process or a thread of a test may take before it counts
# as hung (a deadlock, a call that does not stop): far beyond what a sound
# run takes on any plausibly loaded machine, the sanitizer build included.
HANG_BOUND_S = 600.0


def finished_within(pid, seconds):
    """Waits for the child pid; True if it ended within seconds, otherwise
    kills it (a hung child) and returns False."""
    deadline = time.monotonic() + seconds
    while not os.waitpid(pid, os.WNOHANG)[0]:
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return False
        time.sleep(0.002)
    return True


# What the sanitizers print when they find something (UndefinedBehaviorSanitizer's
# "runtime error:", AddressSanitizer's "==pid==ERROR" and every tool's
# "SUMMARY:" line), and pybind11's complaint about a reference dropped
# without the interpreter lock.
_TROUBLE_MARKS = ("runtime error:", "Sanitizer", "==ERROR", "SUMMARY: ", "dec_ref")


def sanitizer_reports(output):
    """The lines of a child's output that report trouble found by the
    sanitizers (or a Python reference dropped without the lock): empty when
    there is none."""
    return [line for line in output.splitlines()
            if any(mark in line for mark in _TROUBLE_MARKS)]
