// Family 3: the evaluator base class, first of all classes, so that every
// evaluator class finds its Python base registered.
#include <memory>
#include <vector>

#include <pybind11/stl.h>

#include "ephemeris/evaluator.hpp"
#include "module/conversions.hpp"
#include "module/gil.hpp"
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
                     ReleasedGil release;
                     self.evaluate(state, jd);
                 }
                 return vector_to_list(state.data(), state.size());
             })
        .def("evaluate_batch", [](const IEvaluator& self, const std::vector<double>& epochs) {
            std::vector<StateVector> states(epochs.size(), StateVector{});
            {
                ReleasedGil release;
                self.evaluate_batch(epochs.data(), epochs.size(), states.data());
            }
            // Rows built straight through the C API: for large batches the
            // Python objects cost more than the evaluations.
            py::list rows(states.size());
            // Nothing here runs Python code or releases the interpreter lock.
            const CollectorPause pause;
            for (std::size_t i = 0; i < states.size(); ++i) {
                PyObject* row = PyList_New(6);
                if (row == nullptr) {
                    throw py::error_already_set();
                }
                py::list owned = py::reinterpret_steal<py::list>(row);
                for (Py_ssize_t k = 0; k < 6; ++k) {
                    PyObject* value = PyFloat_FromDouble(states[i][static_cast<std::size_t>(k)]);
                    if (value == nullptr) {
                        throw py::error_already_set();
                    }
                    PyList_SET_ITEM(row, k, value);
                }
                PyList_SET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(i), owned.release().ptr());
            }
            return rows;
        });
}

}  // namespace zarnu::bindings
