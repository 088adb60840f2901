import os

import pytest

# The kernel kit's fixtures (DE421, CSPICE-written kernels, hand-built DAFs).
from kit.fixtures import (cspice_pck2, cspice_type2, cspice_type3, cspice_type13,  # noqa: F401
                          de421_path, kernel_dir, write_daf)


# scripts/test.sh runs the suite a second time against the sanitizer build,
# with the sanitizer runtime preloaded into the interpreter.
UNDER_SANITIZERS = bool(os.environ.get("ZARNU_NATIVE_TEST_SANITIZE"))

# GCC's AddressSanitizer runtime does not take its allocator's locks around
# fork(). A child forked while another thread of the parent is inside the
# allocator inherits that lock held, with no thread left to release it, and
# hangs at its first allocation that needs it. Tests that fork while other
# threads run and may allocate (threads in released calls, a fork pool
# started beside them) carry this mark and run in the plain pass only. A fork
# with no other thread alive (a fork pool started from a single-threaded
# process forks its workers before it starts its own threads), or beside an
# idle OpenMP team, does not need it.
FORKS_BESIDE_THREADS_REASON = (
    "forks while other threads may allocate: the sanitizer runtime's allocator lock is not "
    "held across fork, so a child forked while another thread allocates can inherit it "
    "locked and hang (a fault of the sanitizer runtime, not of the module)")


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "forks_beside_threads: the test forks while other threads of the process "
        "run and may allocate; skipped in the sanitizer pass")


def pytest_collection_modifyitems(config, items):
    if not UNDER_SANITIZERS:
        return
    skip = pytest.mark.skip(reason=FORKS_BESIDE_THREADS_REASON)
    for item in items:
        if item.get_closest_marker("forks_beside_threads"):
            item.add_marker(skip)


@pytest.fixture(scope="session")
def zn():
    import _zarnu_native

    return _zarnu_native


@pytest.fixture(scope="session")
def de421(zn):
    """DE421 bodies about the solar-system barycentre (kit.bodies)."""
    from kit.bodies import de421_bodies

    return de421_bodies(zn)


@pytest.fixture(scope="session")
def nutation_registered(zn):
    """The IAU 2000A tables registered from the coefficients skyfield ships.

    Tests that register tables of their own put these back when they end
    (the registry is process-wide)."""
    from nutation_tables import register_iau2000a

    register_iau2000a(zn)
