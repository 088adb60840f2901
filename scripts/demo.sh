#!/usr/bin/env bash
# Build and install the module, then run the demonstration with the
# arguments given (see examples/demo.py). Installs into the active virtual
# environment, or into the project's own in .venv, created on first use;
# the module is rebuilt only when its sources changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/python_env.sh

# One digest of the build's sources, the environment and the installed
# module with the demonstration's packages: equal to the stamp of the last
# install when nothing needs to be built.
install_digest() {
    "$PYTHON" - <<'PY'
import hashlib
import os
import sys

digest = hashlib.sha256(sys.prefix.encode())
paths = ["CMakeLists.txt", "pyproject.toml"]
paths += sorted(os.path.join(d, f) for d, _, files in os.walk("src") for f in files)
for path in paths:
    digest.update(path.encode() + b"\0")
    with open(path, "rb") as f:
        digest.update(f.read())
try:
    import _zarnu_native
    import skyfield
    import skyfield_data  # noqa: F401
    with open(_zarnu_native.__file__, "rb") as f:
        digest.update(f.read())
except ImportError:
    digest.update(b"not installed")
print(digest.hexdigest())
PY
}

STAMP=build/demo-install.stamp
if [ ! -f "$STAMP" ] || [ "$(cat "$STAMP")" != "$(install_digest)" ]; then
    zarnu_install demo
    mkdir -p build
    install_digest >"$STAMP"
fi
exec "$PYTHON" examples/demo.py "$@"
