// Harmograms (not yet built).
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_harmograms(py::module_&) {}

}  // namespace zarnu::bindings
