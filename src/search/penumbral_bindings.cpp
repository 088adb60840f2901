// Penumbral shadow geometry (not yet built).
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_penumbral_geometry(py::module_&) {}

}  // namespace zarnu::bindings
