// SPK and PCK kernel handles.
#include "ephemeris/ephemeris_bindings.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_kernel_handle_classes(py::module_&) {}

void register_kernel_openers(py::module_&) {}

void register_segment_evaluator_loader(py::module_&) {}

}  // namespace zarnu::bindings
