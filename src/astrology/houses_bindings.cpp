// Angles and house cusps (not yet built).
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_angles_and_houses(py::module_&) {}

}  // namespace zarnu::bindings
