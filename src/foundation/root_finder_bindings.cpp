// Root finders, extremum scans and the light-time solver.
//
// Bound directly: the objectives are std::function parameters, so pybind11
// wraps a Python callable (taking the interpreter lock for each call and
// letting its exceptions through unchanged) and unwraps a bound native
// function of the same signature so that it is called without the
// interpreter. Nothing here releases the lock.
#include "foundation/root_finders.hpp"
#include "module/registration.hpp"

#include <pybind11/functional.h>
#include <pybind11/stl.h>

namespace zarnu::bindings {

void register_root_finders(py::module_& m) {
    m.def("brent_root", &native::brent_root, py::arg("f"), py::arg("a"), py::arg("b"),
          py::arg("tol") = 1e-12, py::arg("max_iter") = 100);
    m.def("brent_minimize", &native::brent_minimize, py::arg("f"), py::arg("a"), py::arg("b"),
          py::arg("tol") = 1e-12, py::arg("max_iter") = 100);
    m.def("newton_safe", &native::newton_safe, py::arg("f"), py::arg("df"), py::arg("a"),
          py::arg("b"), py::arg("tol") = 1e-12, py::arg("max_iter") = 100);
    m.def("find_roots", &native::find_roots, py::arg("f"), py::arg("a"), py::arg("b"),
          py::arg("dt"), py::arg("tol") = 1e-12);
    m.def("find_extrema", &native::find_extrema, py::arg("f"), py::arg("a"), py::arg("b"),
          py::arg("dt"), py::arg("tol") = 1e-12);
    m.def("solve_light_time", &native::solve_light_time, py::arg("target_ephemeris"),
          py::arg("observer_pos"), py::arg("t_obs"), py::arg("initial_tau") = 0.0,
          py::arg("tol") = 1e-12, py::arg("max_iter") = 10);
}

}  // namespace zarnu::bindings
