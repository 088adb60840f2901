"""Small C libraries that tests compile for themselves: a library preloaded
into a child to stand in for a symbol, or one a test calls through ctypes."""
import shutil
import subprocess

import pytest


def build_shared_library(tmp_path_factory, name, source, *flags):
    """Compiles the C source into lib<name>.so in a fresh temporary folder
    and returns its path; skips the test where there is no C compiler."""
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip(f"no C compiler to build the {name} library")
    d = tmp_path_factory.mktemp(name)
    src = d / f"{name}.c"
    src.write_text(source)
    lib = d / f"lib{name}.so"
    subprocess.run([cc, "-shared", "-fPIC", *flags, "-o", str(lib), str(src)], check=True)
    return lib
