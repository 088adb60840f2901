// Composite evaluators: TT to TDB, relative, sum and negation. Children are
// taken as shared pointers; Python None arrives as an empty pointer and is
// refused by the native constructor with ValueError before anything is built.
#include <memory>

#include "ephemeris/composite_evaluators.hpp"
#include "ephemeris/ephemeris_bindings.hpp"
#include "ephemeris/evaluator.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

using native::IEvaluator;
using native::NegateEvaluator;
using native::RelativeEvaluator;
using native::SumEvaluator;
using native::TtToTdbEvaluator;

void register_tt_to_tdb_evaluator(py::module_& m) {
    py::class_<TtToTdbEvaluator, IEvaluator, std::shared_ptr<TtToTdbEvaluator>>(m, "TtToTdbEvaluator")
        .def(py::init<std::shared_ptr<IEvaluator>>(), py::arg("raw_tdb_evaluator"))
        // A plain double(double) function, so that a root finder given it
        // calls it natively.
        .def_static("convert", &TtToTdbEvaluator::convert, py::arg("jd_tt"));
}

void register_composite_evaluator_classes(py::module_& m) {
    py::class_<RelativeEvaluator, IEvaluator, std::shared_ptr<RelativeEvaluator>>(m, "RelativeEvaluator")
        .def(py::init<std::shared_ptr<IEvaluator>, std::shared_ptr<IEvaluator>>());
    py::class_<SumEvaluator, IEvaluator, std::shared_ptr<SumEvaluator>>(m, "SumEvaluator")
        .def(py::init<std::shared_ptr<IEvaluator>, std::shared_ptr<IEvaluator>>());
    py::class_<NegateEvaluator, IEvaluator, std::shared_ptr<NegateEvaluator>>(m, "NegateEvaluator")
        .def(py::init<std::shared_ptr<IEvaluator>>());
}

}  // namespace zarnu::bindings
