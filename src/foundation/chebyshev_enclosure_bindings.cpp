// Interval Chebyshev enclosure.
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_chebyshev_enclosure(py::module_&) {}

}  // namespace zarnu::bindings
