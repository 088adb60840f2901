"""The evaluator cores checked natively, where Python cannot look: the
IEvaluator cache from inside compute_state, the ascending-order kernels and
segment blocks (Python only ever hands in descending rows), and the record
locator at the edges of a segment.

tests/native/evaluator_checks.cpp is compiled against the core library of the
build under test (libzarnu_native_core.a beside the extension module) with
the module's own floating-point flags, then run once per check.
"""
import os
import shutil
import subprocess

import pytest

import _zarnu_native as zn

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "native", "evaluator_checks.cpp")
SRC_DIR = os.path.join(os.path.dirname(HERE), "src")


@pytest.fixture(scope="module")
def checks_binary(tmp_path_factory):
    library = os.path.join(os.path.dirname(zn.__file__), "libzarnu_native_core.a")
    compiler = shutil.which("c++") or shutil.which("g++")
    if not os.path.exists(library) or compiler is None:
        pytest.skip("needs the core library of a source build and a C++ compiler")
    out = str(tmp_path_factory.mktemp("native") / "evaluator_checks")
    cmd = [compiler, "-std=c++17", "-O2", "-ffp-contract=off", "-fno-fast-math",
           "-Wall", "-Wextra", "-I", SRC_DIR, SOURCE, library, "-fopenmp", "-pthread", "-o", out]
    built = subprocess.run(cmd, capture_output=True, text=True)
    assert built.returncode == 0, built.stderr
    return out


@pytest.mark.parametrize("check", [
    "cache",
    "kernels",
    "segment_orders_and_units",
    "segment_type13",
    "segment_coverage_and_locator",
    "segment_selection_and_factories",
    "threads",
])
def test_native_check(checks_binary, check):
    # A deadlock (a lock held while computing) shows as a timeout.
    run = subprocess.run([checks_binary, check], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stdout + run.stderr
