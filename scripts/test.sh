#!/usr/bin/env bash
# Build and install the module with its test references, then run the whole
# test suite. Run from anywhere; exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 -m pip install --quiet --upgrade pip
# Keep pip's build tree: the native test programs are built there beside the
# module, and the suite runs them from it.
python3 -m pip install --quiet -Cbuild-dir=build/pip ".[test]"
export ZARNU_NATIVE_PROGRAM_DIR="$PWD/build/pip"
python3 -m pytest -q tests
