// Calendar, leap seconds, nutation and Earth orientation bindings.
#include "foundation/foundation_bindings.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_calendar_and_earth_orientation(py::module_&) {}

void register_nutation_status_and_cache(py::module_&) {}

void register_mean_obliquity(py::module_&) {}

}  // namespace zarnu::bindings
