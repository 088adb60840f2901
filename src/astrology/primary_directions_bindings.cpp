// Primary directions (not yet built).
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_primary_directions(py::module_&) {}

}  // namespace zarnu::bindings
