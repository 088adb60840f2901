"""Helpers for test scripts that fork children of their own."""
import os
import signal
import time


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
