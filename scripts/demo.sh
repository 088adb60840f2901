#!/usr/bin/env bash
# Build and install the module, then run the demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 -m pip install --quiet ".[demo]"
python3 examples/demo.py "$@"
