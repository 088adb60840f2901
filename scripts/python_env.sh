# Sourced by demo.sh and test.sh, from the repository root: chooses the
# Python they install into and run with, and sets PYTHON to it.
#
# Inside a virtual environment that environment is used as it is. Otherwise
# the project's own environment in .venv (ignored by git) is created on first
# use and put first on PATH: a system Python may be managed by the operating
# system and refuse pip installs outright. PROJECT_VENV is 1 when the
# project's environment is the one in use.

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
    PROJECT_VENV=0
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
    if ! "$ZARNU_VENV/bin/python" -m pip --version >/dev/null 2>&1; then
        echo "error: no pip for the environment in .venv: install pip or the venv" \
             "module's pip bootstrap for $("$ZARNU_VENV/bin/python" -V 2>&1)" \
             "(on Debian and Ubuntu: python3-venv), then run again" >&2
        rm -rf "$ZARNU_VENV"
        exit 1
    fi
    export VIRTUAL_ENV="$ZARNU_VENV"
    export PATH="$ZARNU_VENV/bin:$PATH"
    PYTHON="$ZARNU_VENV/bin/python"
    PROJECT_VENV=1
fi
