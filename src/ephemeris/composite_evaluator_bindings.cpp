// Composite evaluators: TT to TDB, relative, sum and negation.
#include "ephemeris/ephemeris_bindings.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_tt_to_tdb_evaluator(py::module_&) {}

void register_composite_evaluator_classes(py::module_&) {}

}  // namespace zarnu::bindings
