import pytest

# The kernel kit's fixtures (DE421, CSPICE-written kernels, hand-built DAFs).
from kit.fixtures import (cspice_pck2, cspice_type2, cspice_type3, cspice_type13,  # noqa: F401
                          de421_path, kernel_dir, write_daf)


@pytest.fixture(scope="session")
def zn():
    import _zarnu_native

    return _zarnu_native
