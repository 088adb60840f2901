"""pytest fixtures over the kernel kit; tests/conftest.py makes them visible
to every test.

- ``de421_path``: str path of DE421 (skyfield-data).
- ``cspice_type2``, ``cspice_type3``, ``cspice_type13``, ``cspice_pck2``:
  ``WrittenKernel`` (path and exact written values) of CSPICE-written
  kernels, made once per session.
- ``write_daf``: a function (bytes, name="kit.bsp") -> str that stores a
  hand-built file in the test's tmp dir and returns its path.
"""
import pytest

from . import reference_kernels


@pytest.fixture(scope="session")
def de421_path():
    return reference_kernels.de421_path()


@pytest.fixture(scope="session")
def kernel_dir(tmp_path_factory):
    return tmp_path_factory.mktemp("kernels")


@pytest.fixture(scope="session")
def cspice_type2(kernel_dir):
    return reference_kernels.write_spk_chebyshev(kernel_dir, data_type=2)


@pytest.fixture(scope="session")
def cspice_type3(kernel_dir):
    return reference_kernels.write_spk_chebyshev(kernel_dir, data_type=3)


@pytest.fixture(scope="session")
def cspice_type13(kernel_dir):
    return reference_kernels.write_spk_type13(kernel_dir)


@pytest.fixture(scope="session")
def cspice_pck2(kernel_dir):
    return reference_kernels.write_pck_type2(kernel_dir)


@pytest.fixture
def write_daf(tmp_path):
    counter = iter(range(1_000_000))

    def write(data: bytes, name: str | None = None) -> str:
        path = tmp_path / (name or f"kit_{next(counter)}.bsp")
        path.write_bytes(data)
        return str(path)

    return write
