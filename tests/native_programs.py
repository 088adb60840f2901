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


def run_native(name, *args, stdin=None):
    return subprocess.run([native_program(name), *args], input=stdin, capture_output=True,
                          text=True, timeout=HANG_BOUND_S)
