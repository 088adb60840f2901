// Families 6 and 15 of the registration pass.
#include "ephemeris/ephemeris_bindings.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

// Registers evaluator classes group by group, segment and kernel-handle classes before the
// planetary, type-13 and composite ones.
void register_segment_evaluators_and_kernels(py::module_& m) {
    register_chebyshev_and_segment_evaluator_classes(m);
    register_kernel_handle_classes(m);
    register_planetary_evaluator_class(m);
    register_type13_evaluator_class(m);
    register_composite_evaluator_classes(m);
}

// Adds the module-level functions, from record arithmetic to the type-13 payload reader.
void register_record_arithmetic_and_kernel_access(py::module_& m) {
    register_record_arithmetic(m);
    register_daf_catalog_reader(m);
    register_kernel_openers(m);
    register_chebyshev_payload_reader(m);
    register_segment_evaluator_loader(m);
    register_type13_payload_reader(m);
}

}  // namespace zarnu::bindings
