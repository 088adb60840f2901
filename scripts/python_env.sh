# Sourced by demo.sh and test.sh, from the repository root: chooses the
# Python they install into and run with, makes sure its pip can install the
# module, and sets PYTHON to it; zarnu_install (below) then builds and
# installs the module there.
#
# Inside a virtual environment that environment is used as it is. Otherwise
# the project's own environment in .venv (ignored by git) is created on first
# use and put first on PATH: a system Python may be managed by the operating
# system and refuse pip installs outright.

# The oldest pip the scripts can use: 23.1 learnt the -C short form of
# --config-settings, with which they give scikit-build-core its build tree.
# A new environment can get an older pip from the system's bundled wheel
# (23.0.1 on Debian 12); the project's environment brings it up to date once.
ZARNU_MIN_PIP=23.1

# Prints the version of the pip that the interpreter $1 imports ("none" when
# it has none) and succeeds when that is ZARNU_MIN_PIP or later. Reads the
# installed metadata only, so it costs no start of pip.
zarnu_pip_usable() {
    "$1" - "$ZARNU_MIN_PIP" <<'PY'
import re
import sys
from importlib import metadata

try:
    have = metadata.version("pip")
except metadata.PackageNotFoundError:
    print("none")
    sys.exit(1)
print(have)


def release(version):
    return tuple(int(part) for part in re.match(r"\d+(\.\d+)*", version).group().split("."))


sys.exit(0 if release(have) >= release(sys.argv[1]) else 1)
PY
}

zarnu_bootstrap_python() {
    # The module is built for CPython 3.11; prefer that interpreter by name.
    if command -v python3.11 >/dev/null 2>&1; then
        echo python3.11
    else
        echo python3
    fi
}

if python3 -c 'import sys; sys.exit(0 if sys.prefix != sys.base_prefix else 1)' 2>/dev/null; then
    PYTHON=$(python3 -c 'import sys; print(sys.executable)')
    if ! PIP_VERSION=$(zarnu_pip_usable "$PYTHON"); then
        echo "error: the active virtual environment has pip $PIP_VERSION; the build needs" \
             "pip $ZARNU_MIN_PIP or later: run '$PYTHON -m pip install --upgrade pip'" \
             "there, or deactivate it to use the project's own environment in .venv" >&2
        exit 1
    fi
else
    ZARNU_VENV="$PWD/.venv"
    if ! "$ZARNU_VENV/bin/python" -c '' >/dev/null 2>&1; then
        BOOTSTRAP=$(zarnu_bootstrap_python)
        echo "Creating the project's virtual environment in .venv with $BOOTSTRAP" >&2
        rm -rf "$ZARNU_VENV"
        if ! "$BOOTSTRAP" -m venv "$ZARNU_VENV" >/dev/null 2>&1; then
            # Debian and Ubuntu package the venv module's pip bootstrap apart
            # (python3-venv); the system's own pip, seen through the system
            # site-packages, then installs into the environment instead.
            rm -rf "$ZARNU_VENV"
            "$BOOTSTRAP" -m venv --without-pip --system-site-packages "$ZARNU_VENV"
        fi
    fi
    if ! PIP_VERSION=$(zarnu_pip_usable "$ZARNU_VENV/bin/python"); then
        if [ "$PIP_VERSION" = none ]; then
            echo "error: no pip for the environment in .venv: install pip or the venv" \
                 "module's pip bootstrap for $("$ZARNU_VENV/bin/python" -V 2>&1)" \
                 "(on Debian and Ubuntu: python3-venv), then run again" >&2
            rm -rf "$ZARNU_VENV"
            exit 1
        fi
        echo "Upgrading pip $PIP_VERSION in .venv (the build needs $ZARNU_MIN_PIP or later)" >&2
        "$ZARNU_VENV/bin/python" -m pip install --quiet --upgrade pip
    fi
    export VIRTUAL_ENV="$ZARNU_VENV"
    export PATH="$ZARNU_VENV/bin:$PATH"
    PYTHON="$ZARNU_VENV/bin/python"
fi

# Builds the module in the kept tree build/pip and installs it into
# $PYTHON's environment with the extra named by $1 (demo, test).
#
# The build runs in that environment, not in one pip makes for it and throws
# away: build/pip's CMake cache names the cmake, ninja and pybind11 it was
# configured with, and tools from a throw-away environment are gone by the
# next run, so every run would configure and compile the whole module again.
# With the build requirements of pyproject.toml (and cmake and ninja, which
# scikit-build-core would otherwise add) installed here once, a run with no
# source change compiles nothing, and a changed source recompiles only what
# depends on it.
zarnu_install() {
    local requirements
    requirements=$("$PYTHON" - <<'PY'
import tomllib

with open("pyproject.toml", "rb") as f:
    print("\n".join(tomllib.load(f)["build-system"]["requires"]))
PY
)
    # shellcheck disable=SC2086  # one requirement a line, none with spaces
    "$PYTHON" -m pip install --quiet $requirements "cmake>=3.18" ninja
    "$PYTHON" -m pip install --quiet --no-build-isolation -Cbuild-dir=build/pip ".[$1]"
}
