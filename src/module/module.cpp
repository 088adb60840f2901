// Entry point of the _zarnu_native extension module.
//
// PyInit__zarnu_native refuses an interpreter that is not 3.11, then a
// subinterpreter, and returns the multi-phase module definition
// (module/module_definition.hpp), whose exec step runs the registration pass
// below once per interpreter. Failures during the pass surface as
// ImportError.
#include "module/interrupts.hpp"
#include "module/module_definition.hpp"
#include "module/registration.hpp"

// The exec step; PYBIND11_MODULE_EXEC below defines it.
static int pybind11_exec__zarnu_native(PyObject* m);

PYBIND11_PLUGIN_IMPL(_zarnu_native) {
    PYBIND11_CHECK_PYTHON_VERSION
    // On 3.11 pybind11 keeps one set of internals, registered types among
    // them, for the whole process, and a subinterpreter cannot share them:
    // even fetching them there deadlocks, as PyGILState_Ensure switches
    // to the main interpreter's thread state and waits for the lock this
    // thread holds. So a subinterpreter is refused before anything reaches
    // the internals.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError,
                        "_zarnu_native cannot be loaded into a subinterpreter; "
                        "import it in the main interpreter");
        return nullptr;
    }
    return zarnu::bindings::module_definition(&pybind11_exec__zarnu_native);
}

PYBIND11_MODULE_EXEC(_zarnu_native, m) {
    using namespace zarnu::bindings;
    register_interrupt_translation();
    register_chebyshev_enclosure(m);
    register_module_docstring(m);
    register_evaluator_base(m);
    register_tt_to_tdb_evaluator(m);
    register_penumbral_geometry(m);
    register_segment_evaluators_and_kernels(m);
    register_evaluator_searches(m);
    register_occultations(m);
    register_search_pool(m);
    register_vectors(m);
    register_time_scales(m);
    register_rotations_and_corrections(m);
    register_angles_and_houses(m);
    register_primary_directions(m);
    register_record_arithmetic_and_kernel_access(m);
    register_root_finders(m);
    register_vector_angular_separation(m);
    register_eclipses(m);
    register_coordinate_conversions(m);
    register_observer_and_star_evaluators(m);
    register_lunar_limb(m);
    register_visibility(m);
    register_mean_obliquity(m);
    register_harmograms(m);
}
