// Pieces of the foundation's registration families that are defined in more
// than one file.
#pragma once

#include <pybind11/pybind11.h>

namespace zarnu::bindings {

namespace py = pybind11;

// Family 11: julian_day ... nutation_2000a, before _runtime_avx2_available.
void register_calendar_and_earth_orientation(py::module_& m);
// Family 11: nutation_2000r06_series_ready and NutationEpochCache, after it.
void register_nutation_status_and_cache(py::module_& m);
// Family 12: apply_aberration_velocity, apply_frame_bias.
void register_aberration_and_frame_bias(py::module_& m);

}  // namespace zarnu::bindings
