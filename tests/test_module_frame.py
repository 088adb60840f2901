"""The module as Python sees it: start-up, the registration census, the
processor probe and the translation of native failures."""
import math
import os
import subprocess
import sys
import textwrap

import erfa
import pytest

import _zarnu_native as zn
from kit.processes import sanitizer_reports
from kit.shims import build_shared_library

# Every module-level name in registration order, classes in their places.
# The enumeration's values follow it at module scope.
REGISTRATION_ORDER = (
    "_varnolde_chebyshev_enclosure",
    "IEvaluator", "TtToTdbEvaluator",
    "PenumbralClearanceScan", "PenumbralClearanceScanner", "PenumbralEnvelopeCandidate",
    "penumbral_lawful_azimuth_interval", "penumbral_envelope_candidates",
    "ChebyshevEvaluator", "SpkSegmentEvaluator", "NativeSpkKernelHandle",
    "NativePckKernelHandle", "NativePlanetaryEvaluator", "Type13Evaluator",
    "LagrangeEvaluator", "RelativeEvaluator", "SumEvaluator", "NegateEvaluator",
    "longitude_difference", "longitude_difference_batch", "ecliptic_longitude_batch",
    "find_aspects_to_longitude", "declination_batch", "angular_separation",
    "find_conjunctions", "find_aspects", "find_stations", "find_ingresses",
    "OccultationEvent", "find_occultations",
    "EventType", "STATION", "INGRESS", "OCCULTATION", "SearchResult", "SearchPool",
    "Vec3", "Mat3",
    "julian_day", "calendar_from_jd", "load_naif_lsk", "jd_utc_to_et_seconds_past_j2000",
    "earth_rotation_angle", "greenwich_mean_sidereal_time", "apparent_sidereal_time",
    "set_nutation_2000a_tables", "nutation_2000a", "_runtime_avx2_available",
    "nutation_2000r06_series_ready", "NutationEpochCache",
    "rotation_matrix_multiply", "rotation_matrix_apply", "apply_aberration_velocity",
    "apply_frame_bias",
    "mc_from_armc", "asc_from_armc", "vertex_from_armc", "east_point_from_armc",
    "reduce_local_angles", "calculate_houses_cusps",
    "NativeSpeculumPoint",
    "campanus_regio_sin_zenith_distance", "regiomontanus_pole_height",
    "topocentric_pole_height", "under_pole_w", "under_pole_arc_native",
    "regiomontanus_under_pole_arc", "topocentric_under_pole_arc",
    "compute_under_pole_pair_arcs", "compute_under_pole_arcs_matrix",
    "placidian_required_ha", "placidian_mundane_arc", "compute_placidian_pair_arcs",
    "compute_placidian_arcs_matrix",
    "horner", "lagrange_interpolate", "spk_chebyshev_record",
    "spk_chebyshev_record_with_derivative", "spk_chebyshev_series_record",
    "spk_chebyshev_series_record_with_derivative", "spk_chebyshev_series_bulk_evaluate",
    "spk_type13_record", "read_daf_catalog", "open_spk_kernel", "open_pck_kernel",
    "read_spk_chebyshev_segment_payload", "load_spk_segment_evaluator",
    "read_spk_type13_segment_payload",
    "brent_root", "brent_minimize", "newton_safe", "find_roots", "find_extrema",
    "solve_light_time",
    "find_solar_eclipses", "find_lunar_eclipses", "find_solar_syzygy_candidates",
    "find_lunar_syzygy_candidates", "Event",
    "radec_to_vec3", "vec3_to_radec", "lonlat_to_vec3", "vec3_to_lonlat",
    "vec3_to_lonlat_signed", "geodetic_to_cartesian_wgs84", "ecliptic_to_equatorial",
    "equatorial_to_ecliptic",
    "TopocentricEvaluator", "FixedStarEvaluator",
    "SphericalCoords", "CubicSmoothingSpline", "SkyPlaneProjection", "SkyPlanePaBinMaxima",
    "MaxPerBin", "Point2D", "LolaPointCloud",
    "normalize_vectors_bulk", "dot_product_bulk", "cross_product_bulk",
    "project_onto_plane_bulk", "cartesian_to_spherical_bulk", "spherical_to_cartesian_bulk",
    "normalize_longitude_bulk", "bin_by_position_angle", "select_max_radius_per_bin",
    "lexsort_by_bin_and_radius", "convex_hull_2d", "ray_hull_intersection",
    "_PhysicalVisibilityDirectExtinctionKernel", "_physical_visibility_resolve_response_weights",
    "HeliacalEvent", "arcus_visionis", "target_topocentric_altitude", "find_sun_at_alt",
    "search_heliacal_rising", "search_heliacal_setting", "heliacal_signed_elongation",
    "mean_obliquity_p03",
    "harmogram_compute_components", "harmogram_trace_batch", "harmogram_intensity_components",
)

def registered_names():
    return [name for name in vars(zn) if not (name.startswith("__") and name.endswith("__"))]


def test_census_names_appear_in_registration_order_and_nothing_else():
    # Classes in their places, the enumeration's values behind it, and the
    # overloads of angular_separation under the name's first registration.
    assert registered_names() == list(REGISTRATION_ORDER)


def test_module_docstring():
    assert zn.__doc__ == "Zarnu Native Backend Wexel"


def test_reimport_in_the_same_interpreter_returns_the_same_module():
    first = sys.modules["_zarnu_native"]
    first_class = first.Vec3
    del sys.modules["_zarnu_native"]
    try:
        import _zarnu_native as again
    finally:
        sys.modules["_zarnu_native"] = first
    assert again is first
    assert again.Vec3 is first_class


def test_entry_point_returns_one_multi_phase_module_definition():
    # A multi-phase start-up hands back a module definition, not a module;
    # the definition is made once per process. Run in a child so the probe
    # cannot disturb this interpreter.
    code = textwrap.dedent(
        f"""
        import ctypes, sys
        sys.path.insert(0, {os.path.dirname(zn.__file__)!r})
        import _zarnu_native
        entry = ctypes.PyDLL(_zarnu_native.__file__).PyInit__zarnu_native
        entry.restype = ctypes.c_void_p
        first, second = entry(), entry()
        kind = type(ctypes.cast(first, ctypes.py_object).value).__name__
        print(kind, first == second)
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["moduledef", "True"]


def test_ievaluator_has_no_constructor():
    with pytest.raises(TypeError, match="No constructor defined"):
        zn.IEvaluator()


def cpu_flags():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("flags"):
                    return set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return None


def test_avx2_probe_matches_the_processor_flags():
    answer = zn._runtime_avx2_available()
    assert isinstance(answer, bool)
    assert all(zn._runtime_avx2_available() is answer for _ in range(5))
    flags = cpu_flags()
    if flags is None:
        pytest.skip("no /proc/cpuinfo")
    # Linux lists avx2 only when the kernel also saves the YMM state.
    assert answer == ("avx2" in flags)


def test_avx2_probe_takes_no_argument():
    with pytest.raises(TypeError):
        zn._runtime_avx2_available(1)


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: zn.Vec3(0, 0, 0).unit(), RuntimeError, "Vec3::unit: cannot normalise a zero vector"),
        (lambda: zn.Mat3().inverse(), RuntimeError, "Mat3::inverse: matrix is singular"),
        (lambda: zn.rotation_matrix_apply([[1, 0, 0]] * 3, [1, 2]), RuntimeError,
         "vec3 must have exactly 3 components"),
        # std::invalid_argument becomes ValueError.
        (lambda: zn.find_roots(lambda t: t, float("nan"), 1.0, 0.1), ValueError,
         "find_roots: a, b and dt must be finite"),
        # A Python exception raised inside a callable comes back unchanged.
        (lambda: zn.brent_root(lambda t: {}["missing"], 0.0, 1.0), KeyError, "'missing'"),
    ],
)
def test_native_failures_reach_python_translated(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == text


# --- interpreter-version refusal -------------------------------------------
#
# The module refuses any interpreter whose version string does not start with
# "3.11" followed by a non-digit. The interpreter here is 3.11, so the test
# swaps Py_GetVersion for one that answers a chosen string, by preloading a
# tiny shared object ahead of libpython. That works only where the
# interpreter takes Py_GetVersion from a shared libpython: an executable that
# links libpython in (Debian's and Ubuntu's python3.11, any build without
# --enable-shared) exports its own copy, and the dynamic linker finds the
# executable's symbols before a preloaded library's. The child therefore asks
# the global symbol scope, the one the module's import resolves against, what
# Py_GetVersion answers, and the case is skipped where it is not the string
# chosen.

SHIM_SOURCE = r"""
#include <stdlib.h>
const char *Py_GetVersion(void) {
    const char *v = getenv("ZARNU_FAKE_PY_VERSION");
    return v ? v : "3.11.0";
}
"""


@pytest.fixture(scope="module")
def version_shim(tmp_path_factory):
    return build_shared_library(tmp_path_factory, "version", SHIM_SOURCE)


@pytest.mark.parametrize(
    "version, accepted",
    [
        ("3.11.9 (main, Jan  1 2026, 00:00:00) [GCC 12.2.0]", True),
        ("3.11", True),
        ("3.11+", True),
        ("3.110.0", False),
        ("3.12.1 (main)", False),
        ("3.1", False),
    ],
)
def test_interpreter_version_test(version_shim, version, accepted):
    module_dir = os.path.dirname(zn.__file__)
    code = textwrap.dedent(
        f"""
        import ctypes
        import sys
        get_version = ctypes.pythonapi.Py_GetVersion
        get_version.restype = ctypes.c_char_p
        print("SEEN:" + get_version().decode())
        sys.path.insert(0, {module_dir!r})
        try:
            import _zarnu_native
        except ImportError as e:
            print("REFUSED:" + str(e))
        else:
            print("ACCEPTED")
        """
    )
    # Behind whatever is preloaded already (the sanitizer runtime must stay
    # first).
    preload = " ".join(p for p in (os.environ.get("LD_PRELOAD"), str(version_shim)) if p)
    env = dict(os.environ, LD_PRELOAD=preload, ZARNU_FAKE_PY_VERSION=version)
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    lines = out.stdout.strip().splitlines()
    assert lines and lines[0].startswith("SEEN:"), out.stdout + out.stderr
    seen = lines[0].removeprefix("SEEN:")
    if seen != version:
        pytest.skip(
            f"the preloaded Py_GetVersion did not take effect: {sys.executable} "
            f"answers {seen!r} from its own copy (libpython linked into the executable)"
        )
    line = lines[-1]
    if line == "ACCEPTED" and not accepted:
        pytest.fail("a wrong interpreter version was accepted")
    if accepted:
        assert line == "ACCEPTED"
    else:
        assert line == (
            "REFUSED:Python version mismatch: module was compiled for Python 3.11, "
            f"but the interpreter version is incompatible: {version}."
        )


# --- subinterpreters ---------------------------------------------------------
#
# An import in a subinterpreter is refused with ImportError at once, before
# the module touches pybind11's internals, whether or not the main
# interpreter imported the module first; the main interpreter's module goes
# on working. Each case runs in a child, so a deadlocked import fails the
# test when the bound runs out instead of stalling the suite.

SUBINTERPRETER_REFUSAL = (
    "_zarnu_native cannot be loaded into a subinterpreter; import it in the main interpreter"
)

# A sound child takes seconds, the sanitizer build included; a deadlocked
# import never returns.
SUBINTERPRETER_BOUND_S = 120.0

# The child's run(code): runs code in a new subinterpreter and ends it.
SUBINTERPRETER_RUNNERS = {
    "_testcapi": """
        import _testcapi
        run = _testcapi.run_in_subinterp
        """,
    "_xxsubinterpreters": """
        import _xxsubinterpreters
        def run(code):
            interp = _xxsubinterpreters.create()
            try:
                _xxsubinterpreters.run_string(interp, code)
            finally:
                _xxsubinterpreters.destroy(interp)
        """,
}

SUBINTERPRETER_IMPORT = """
try:
    import _zarnu_native
except ImportError as e:
    print("SUB REFUSED:" + str(e), flush=True)
else:
    print("SUB IMPORTED", flush=True)
"""


@pytest.mark.parametrize("main_first", [False, True], ids=["sub-first", "main-first"])
@pytest.mark.parametrize("runner", sorted(SUBINTERPRETER_RUNNERS))
def test_subinterpreter_import_is_refused_and_the_main_module_works(runner, main_first):
    pytest.importorskip(runner)
    code = textwrap.dedent(SUBINTERPRETER_RUNNERS[runner]) + textwrap.dedent(
        f"""
        import sys
        if {main_first}:
            import _zarnu_native
        first = sys.modules.get("_zarnu_native")
        first_vec3 = first and first.Vec3
        run({SUBINTERPRETER_IMPORT!r})
        import _zarnu_native as zn
        print("SAME:" + str(first is None or (zn is first and zn.Vec3 is first_vec3)))
        print("JD:" + repr(zn.julian_day(2024, 4, 8, 18.3)))
        """
    )
    # The module's directory first, so the subinterpreter finds the same build.
    path = os.pathsep.join(
        p for p in (os.path.dirname(zn.__file__), os.environ.get("PYTHONPATH")) if p)
    try:
        out = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, PYTHONPATH=path),
                             capture_output=True, text=True, timeout=SUBINTERPRETER_BOUND_S)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the child was still running after {SUBINTERPRETER_BOUND_S} s "
                    "(the subinterpreter's import deadlocked)")
    assert out.returncode == 0, out.stdout + out.stderr
    assert sanitizer_reports(out.stdout + out.stderr) == []
    lines = out.stdout.splitlines()
    djm0, djm = erfa.cal2jd(2024, 4, 8)
    assert lines == [
        "SUB REFUSED:" + SUBINTERPRETER_REFUSAL,
        "SAME:True",
        "JD:" + repr(float((djm0 + djm) + 18.3 / 24.0)),
    ], out.stdout + out.stderr


def test_lookup_outside_a_table_arrives_as_index_error(cspice_pck2):
    # std::out_of_range from the orientation lookup becomes IndexError.
    handle = zn.open_pck_kernel(cspice_pck2.path)
    with pytest.raises(IndexError) as info:
        handle.euler_angles(1.0e7)
    assert str(info.value) == "PCK epoch is outside descriptor coverage"


def test_bad_epoch_for_an_evaluator_arrives_as_value_error(de421_path):
    handle = zn.open_spk_kernel(de421_path)
    summary = handle.catalog()["summaries"][0]["descriptor"]
    evaluator = handle.load_segment_evaluator(summary[6], summary[7], summary[5])
    with pytest.raises(ValueError) as info:
        evaluator.evaluate(math.nan)
    assert str(info.value) == "native evaluator epoch must be finite"
