#!/usr/bin/env bash
# Build and install the module with its test references, then run the whole
# test suite. Run from anywhere; exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 -m pip install --quiet --upgrade pip
python3 -m pip install --quiet ".[test]"
# Run from the tests directory's parent but import the installed module, not
# a stray build tree.
python3 -m pytest -q tests
