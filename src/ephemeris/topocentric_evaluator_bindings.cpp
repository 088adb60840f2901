// Observer and fixed-star evaluators.
#include <memory>

#include "ephemeris/ephemeris_bindings.hpp"
#include "ephemeris/evaluator.hpp"
#include "ephemeris/fixed_star_evaluator.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

using native::FixedStarEvaluator;
using native::IEvaluator;

void register_observer_and_star_evaluators(py::module_& m) {
    py::class_<FixedStarEvaluator, IEvaluator, std::shared_ptr<FixedStarEvaluator>>(m, "FixedStarEvaluator")
        .def(py::init<double, double, double, double, double, double>(), py::arg("ra_deg"),
             py::arg("dec_deg"), py::arg("pmra_mas"), py::arg("pmdec_mas"), py::arg("parallax"),
             py::arg("rv"));
}

}  // namespace zarnu::bindings
