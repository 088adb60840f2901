import pytest

# The kernel kit's fixtures (DE421, CSPICE-written kernels, hand-built DAFs).
from kit.fixtures import (cspice_pck2, cspice_type2, cspice_type3, cspice_type13,  # noqa: F401
                          de421_path, kernel_dir, write_daf)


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
