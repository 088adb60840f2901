// Observer and fixed-star evaluators.
#include <memory>

#include "ephemeris/ephemeris_bindings.hpp"
#include "ephemeris/evaluator.hpp"
#include "ephemeris/fixed_star_evaluator.hpp"
#include "ephemeris/topocentric_evaluator.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

using native::FixedStarEvaluator;
using native::IEvaluator;
using native::TopocentricEvaluator;

void register_observer_and_star_evaluators(py::module_& m) {
    // By position only; None as the source arrives as an empty pointer and
    // is refused by the constructor.
    py::class_<TopocentricEvaluator, IEvaluator, std::shared_ptr<TopocentricEvaluator>>(m, "TopocentricEvaluator")
        .def(py::init<std::shared_ptr<IEvaluator>, double, double, double>());
    py::class_<FixedStarEvaluator, IEvaluator, std::shared_ptr<FixedStarEvaluator>>(m, "FixedStarEvaluator")
        .def(py::init<double, double, double, double, double, double>(), py::arg("ra_deg"),
             py::arg("dec_deg"), py::arg("pmra_mas"), py::arg("pmdec_mas"), py::arg("parallax"),
             py::arg("rv"));
}

}  // namespace zarnu::bindings
