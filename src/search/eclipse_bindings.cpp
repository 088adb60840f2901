// Solar and lunar eclipse searches (not yet built).
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_eclipses(py::module_&) {}

}  // namespace zarnu::bindings
