// Chebyshev, Horner, Lagrange and type 13 record functions.
#include "ephemeris/ephemeris_bindings.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_record_arithmetic(py::module_&) {}

}  // namespace zarnu::bindings
