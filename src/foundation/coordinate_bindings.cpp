// Coordinate conversions, aberration and frame bias.
#include "foundation/foundation_bindings.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_aberration_and_frame_bias(py::module_&) {}

void register_coordinate_conversions(py::module_&) {}

}  // namespace zarnu::bindings
