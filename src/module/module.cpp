// Entry point of the _zarnu_native extension module.
//
// PYBIND11_MODULE provides the multi-phase start-up: PyInit__zarnu_native
// refuses an interpreter that is not 3.11, the create step returns the module
// already cached for this interpreter and spec name, and the exec step runs the
// registration pass below once per interpreter. Failures during the pass
// surface as ImportError.
#include "module/interrupts.hpp"
#include "module/registration.hpp"

PYBIND11_MODULE(_zarnu_native, m) {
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
