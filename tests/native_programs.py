"""Locate the native test programs that the CMake build places beside the
module (they are not part of an installed wheel)."""
import os
import subprocess

import pytest

import _zarnu_native as zn


def native_program(name):
    path = os.path.join(os.path.dirname(zn.__file__), name)
    if not os.access(path, os.X_OK):
        pytest.skip(f"native test program {name} is not built beside the module")
    return path


def run_native(name, *args, stdin=None):
    return subprocess.run([native_program(name), *args], input=stdin, capture_output=True,
                          text=True, timeout=120)
