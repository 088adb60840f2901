// Family 11: time scales and Earth orientation, with the processor probe
// registered between nutation_2000a and nutation_2000r06_series_ready.
#include "foundation/cpu_features.hpp"
#include "foundation/foundation_bindings.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

namespace {
bool runtime_avx2_available() { return native::runtime_avx2_available(); }
}  // namespace

void register_time_scales(py::module_& m) {
    register_calendar_and_earth_orientation(m);
    m.def("_runtime_avx2_available", &runtime_avx2_available);
    register_nutation_status_and_cache(m);
}

}  // namespace zarnu::bindings
