// Observer and fixed-star evaluators.
#include "ephemeris/ephemeris_bindings.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_observer_and_star_evaluators(py::module_&) {}

}  // namespace zarnu::bindings
