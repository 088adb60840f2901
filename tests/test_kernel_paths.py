"""Kernel paths with an embedded NUL byte are refused by every entry that
opens a file: the operating system would see only the name before the NUL
and open another file (Python's own open refuses such paths too)."""
import pytest

import _zarnu_native as zn

OPENERS = [
    ("read_daf_catalog", lambda p: zn.read_daf_catalog(p)),
    ("open_spk_kernel", lambda p: zn.open_spk_kernel(p)),
    ("open_pck_kernel", lambda p: zn.open_pck_kernel(p)),
    ("load_spk_segment_evaluator", lambda p: zn.load_spk_segment_evaluator(p, 513, 310276, True, 2)),
    ("read_spk_chebyshev_segment_payload",
     lambda p: zn.read_spk_chebyshev_segment_payload(p, 513, 310276, True, 2)),
    ("read_spk_type13_segment_payload",
     lambda p: zn.read_spk_type13_segment_payload(p, 513, 310276, True)),
    ("load_naif_lsk", lambda p: zn.load_naif_lsk(p)),
]


@pytest.mark.parametrize("name, call", OPENERS, ids=[n for n, _ in OPENERS])
def test_a_path_with_an_embedded_nul_is_refused(de421_path, name, call):
    # The name before the NUL is a real kernel: without the check it opens.
    with pytest.raises(ValueError, match=r"^kernel path contains an embedded NUL character$"):
        call(de421_path + "\0.ignored")
