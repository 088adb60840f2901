import pytest


@pytest.fixture(scope="session")
def zn():
    import _zarnu_native

    return _zarnu_native
