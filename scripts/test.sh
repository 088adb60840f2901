#!/usr/bin/env bash
# Build and install the module with its test references, then run the whole
# test suite, then build the module once more with AddressSanitizer and
# UndefinedBehaviorSanitizer and run the whole suite again against it.
# Installs into the active virtual environment, or into the project's own
# in .venv, created on first use. Run from anywhere; exits non-zero when
# anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/python_env.sh
# Keep pip's build tree: the native test programs are built there beside the
# module, and the suite runs them from it.
zarnu_install test
export ZARNU_NATIVE_PROGRAM_DIR="$PWD/build/pip"
"$PYTHON" -m pytest -q tests

# Kernel files are outside input, and the searches, geometry and point-cloud
# routines index native buffers: run the whole suite again under the
# sanitizers, so a read out of bounds or undefined arithmetic on a damaged
# file or a hostile argument fails the run. The native test programs are
# built with the sanitizers too, beside the module, and the suite runs them
# from there.
SANITIZE_BUILD=build-sanitize
JOBS=$(nproc 2>/dev/null || echo 2)
echo
echo "== Sanitizer pass: AddressSanitizer and UndefinedBehaviorSanitizer (with float-cast-overflow)" \
     "build, then the whole suite against it"
# The build is quiet; its log is shown only when it fails.
SANITIZE_LOG=$(mktemp)
trap 'rm -f "$SANITIZE_LOG"' EXIT
if ! { cmake -S . -B "$SANITIZE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=None \
           -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS=-O1 \
           -DZARNU_NATIVE_SANITIZE=ON -Dpybind11_DIR="$("$PYTHON" -m pybind11 --cmakedir)" &&
       cmake --build "$SANITIZE_BUILD" -j "$JOBS"; } >"$SANITIZE_LOG" 2>&1; then
    cat "$SANITIZE_LOG" >&2
    echo "error: the sanitizer build failed" >&2
    exit 1
fi
CXX_USED=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$SANITIZE_BUILD/CMakeCache.txt")
# The interpreter is not built with the sanitizers: preload their runtime,
# and libstdc++ with it so C++ exceptions are intercepted. CPython keeps
# memory until exit by design, so leak reports are off; the native test
# programs link the runtime themselves and run with leak detection on
# (tests/native_programs.py). Output is captured at the Python level only,
# so a sanitizer report reaches the log.
SANITIZER_RUNTIME="$("$CXX_USED" -print-file-name=libasan.so) $("$CXX_USED" -print-file-name=libstdc++.so)"
(
    export LD_PRELOAD="$SANITIZER_RUNTIME" ASAN_OPTIONS=detect_leaks=0 \
        UBSAN_OPTIONS=print_stacktrace=1 ZARNU_NATIVE_TEST_SANITIZE=1 PYTHONPATH="$SANITIZE_BUILD"
    "$PYTHON" -c 'import _zarnu_native as zn; assert "build-sanitize" in zn.__file__, zn.__file__'
    export ZARNU_NATIVE_PROGRAM_DIR="$PWD/$SANITIZE_BUILD"
    "$PYTHON" -m pytest -q -p no:cacheprovider --capture=sys tests
)
