// Heliacal visibility (not yet built).
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_visibility(py::module_&) {}

}  // namespace zarnu::bindings
