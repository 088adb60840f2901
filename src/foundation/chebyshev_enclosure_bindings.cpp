// Interval Chebyshev enclosure, bound directly by address.
#include "foundation/chebyshev_enclosure.hpp"
#include "module/registration.hpp"

#include <pybind11/stl.h>

namespace zarnu::bindings {

// Exposes the native enclosure routine under a leading-underscore name; the pybind11 stl casters
// convert the coefficient list, the seven-number argument array and the returned pairs.
void register_chebyshev_enclosure(py::module_& m) {
    m.def("_varnolde_chebyshev_enclosure", &native::varnolde_chebyshev_enclosure,
          "Private exact-schedule interval Chebyshev value/derivative recurrence.",
          py::arg("coefficients"), py::arg("argument"), py::arg("centered"));
}

}  // namespace zarnu::bindings
