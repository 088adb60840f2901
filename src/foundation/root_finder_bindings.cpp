// Root finders, extremum scans and the light-time solver.
//
// The objectives are std::function parameters, so pybind11 wraps a Python
// callable (taking the interpreter lock for each call and letting its
// exceptions through unchanged) and unwraps a bound native function of the
// same signature so that it is called without the interpreter. Nothing here
// releases the lock. A scan over a long span with a native objective never
// enters the interpreter's evaluation loop, where pending signals are
// handled, so every objective is wrapped to run the signal handlers itself
// every so many calls: Ctrl-C then ends any search with KeyboardInterrupt.
#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/root_finders.hpp"
#include "module/registration.hpp"

#include <pybind11/functional.h>
#include <pybind11/stl.h>

namespace zarnu::bindings {

namespace {

// Calls between two signal checks: a check is one atomic load when nothing
// is pending, and a native objective costs far more than that per call.
constexpr std::uint64_t kCallsPerSignalCheck = 64;

// f, running the pending Python signal handlers every kCallsPerSignalCheck
// calls; an exception raised by a handler propagates as that Python error.
// The copies the scans make for their refinements share one count. Called
// with the interpreter lock held.
native::Objective interruptible(native::Objective f) {
    auto calls = std::make_shared<std::uint64_t>(0);
    return [f = std::move(f), calls](double x) {
        if (++*calls % kCallsPerSignalCheck == 0 && PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
        return f(x);
    };
}

double brent_root(native::Objective f, double a, double b, double tol, int max_iter) {
    return native::brent_root(interruptible(std::move(f)), a, b, tol, max_iter);
}

double brent_minimize(native::Objective f, double a, double b, double tol, int max_iter) {
    return native::brent_minimize(interruptible(std::move(f)), a, b, tol, max_iter);
}

double newton_safe(native::Objective f, native::Objective df, double a, double b, double tol,
                   int max_iter) {
    return native::newton_safe(interruptible(std::move(f)), std::move(df), a, b, tol, max_iter);
}

std::vector<double> find_roots(native::Objective f, double a, double b, double dt, double tol) {
    return native::find_roots(interruptible(std::move(f)), a, b, dt, tol);
}

std::vector<double> find_extrema(native::Objective f, double a, double b, double dt, double tol) {
    return native::find_extrema(interruptible(std::move(f)), a, b, dt, tol);
}

}  // namespace

void register_root_finders(py::module_& m) {
    m.def("brent_root", &brent_root, py::arg("f"), py::arg("a"), py::arg("b"),
          py::arg("tol") = 1e-12, py::arg("max_iter") = 100);
    m.def("brent_minimize", &brent_minimize, py::arg("f"), py::arg("a"), py::arg("b"),
          py::arg("tol") = 1e-12, py::arg("max_iter") = 100);
    m.def("newton_safe", &newton_safe, py::arg("f"), py::arg("df"), py::arg("a"), py::arg("b"),
          py::arg("tol") = 1e-12, py::arg("max_iter") = 100);
    m.def("find_roots", &find_roots, py::arg("f"), py::arg("a"), py::arg("b"), py::arg("dt"),
          py::arg("tol") = 1e-12);
    m.def("find_extrema", &find_extrema, py::arg("f"), py::arg("a"), py::arg("b"), py::arg("dt"),
          py::arg("tol") = 1e-12);
    m.def("solve_light_time", &native::solve_light_time, py::arg("target_ephemeris"),
          py::arg("observer_pos"), py::arg("t_obs"), py::arg("initial_tau") = 0.0,
          py::arg("tol") = 1e-12, py::arg("max_iter") = 10);
}

}  // namespace zarnu::bindings
