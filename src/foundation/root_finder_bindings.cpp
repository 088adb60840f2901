// Root finders, extremum scans and the light-time solver.
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_root_finders(py::module_&) {}

}  // namespace zarnu::bindings
