// The planetary evaluator.
#include "ephemeris/ephemeris_bindings.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_planetary_evaluator_class(py::module_&) {}

}  // namespace zarnu::bindings
