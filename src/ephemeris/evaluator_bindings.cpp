// Family 3: the evaluator base class, first of all classes, so that every
// evaluator class finds its Python base registered.
#include <memory>
#include <vector>

#include <pybind11/stl.h>

#include "ephemeris/evaluator.hpp"
#include "module/conversions.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

using native::IEvaluator;
using native::StateVector;

void register_evaluator_base(py::module_& m) {
    py::class_<IEvaluator, std::shared_ptr<IEvaluator>>(m, "IEvaluator")
        .def("evaluate",
             [](const IEvaluator& self, double jd) {
                 StateVector state{};
                 {
                     py::gil_scoped_release release;
                     self.evaluate(state, jd);
                 }
                 return vector_to_list(state.data(), state.size());
             })
        .def("evaluate_batch", [](const IEvaluator& self, const std::vector<double>& epochs) {
            std::vector<StateVector> states(epochs.size(), StateVector{});
            {
                py::gil_scoped_release release;
                self.evaluate_batch(epochs.data(), epochs.size(), states.data());
            }
            py::list rows;
            for (const StateVector& s : states) {
                rows.append(vector_to_list(s.data(), s.size()));
            }
            return rows;
        });
}

}  // namespace zarnu::bindings
