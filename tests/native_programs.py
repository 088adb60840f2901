"""Locate the native test programs. The CMake build places them beside the
module; an installed wheel does not carry them, so the test command points
ZARNU_NATIVE_PROGRAM_DIR at the build tree that pip used."""
import os
import subprocess

import pytest

import _zarnu_native as zn
from kit.processes import HANG_BOUND_S


def native_program(name):
    directory = os.environ.get("ZARNU_NATIVE_PROGRAM_DIR") or os.path.dirname(zn.__file__)
    path = os.path.join(directory, name)
    if not os.access(path, os.X_OK):
        pytest.skip(f"native test program {name} is not built beside the module")
    return path


def native_environment():
    """The environment to run a native test program in. In the sanitizer
    pass the programs are built with the sanitizers and link their runtime
    themselves, so the runtime preloaded into the interpreter is dropped, and
    leak detection, off for the interpreter (CPython keeps memory until exit
    by design), is on: the cores free what they allocate, and what lives to
    the end of the process (the registries) stays reachable."""
    env = dict(os.environ)
    if os.environ.get("ZARNU_NATIVE_TEST_SANITIZE"):
        env.pop("LD_PRELOAD", None)
        env["ASAN_OPTIONS"] = "detect_leaks=1"
    return env


def run_native(name, *args, stdin=None):
    return subprocess.run([native_program(name), *args], input=stdin, capture_output=True,
                          text=True, timeout=HANG_BOUND_S, env=native_environment())
