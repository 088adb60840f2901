"""What several benchmarks share beyond timing: native harnesses compiled
against the core library of a build, and child processes run with a given
OpenMP thread count (the team size is fixed when the run time starts, so
each count needs a process of its own)."""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


@contextlib.contextmanager
def native_harness(build, name):
    """Compiles bench/native/<name>.cpp against build/libzarnu_native_core.a
    (as the project compiles: no contraction, no fast math) and yields the
    executable's path; exits with a message when the library is missing."""
    library = os.path.join(build, "libzarnu_native_core.a")
    if not os.path.exists(library):
        sys.exit(f"no core library at {library}; build the project first")
    compiler = shutil.which("c++") or shutil.which("g++")
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, name)
        subprocess.run([compiler, "-std=c++17", "-O2", "-ffp-contract=off", "-fno-fast-math",
                        "-I", os.path.join(ROOT, "src"),
                        os.path.join(ROOT, "bench", "native", name + ".cpp"),
                        library, "-fopenmp", "-o", exe], check=True)
        yield exe


def json_from_child(argv, threads):
    """Runs argv with OMP_NUM_THREADS=threads (None: the run time's default)
    and returns the JSON it prints."""
    env = dict(os.environ)
    env.pop("OMP_NUM_THREADS", None)
    if threads is not None:
        env["OMP_NUM_THREADS"] = str(threads)
    out = subprocess.run(argv, env=env, capture_output=True, text=True, check=True)
    return json.loads(out.stdout)
