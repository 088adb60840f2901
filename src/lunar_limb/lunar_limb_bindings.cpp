// Lunar limb point clouds (not yet built).
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_lunar_limb(py::module_&) {}

}  // namespace zarnu::bindings
