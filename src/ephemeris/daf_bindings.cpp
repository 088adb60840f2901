// DAF catalog and segment payload readers.
#include "ephemeris/ephemeris_bindings.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_daf_catalog_reader(py::module_&) {}

void register_chebyshev_payload_reader(py::module_&) {}

void register_type13_payload_reader(py::module_&) {}

}  // namespace zarnu::bindings
