// Segment evaluators: ChebyshevEvaluator, SpkSegmentEvaluator, Type13Evaluator.
#include "ephemeris/ephemeris_bindings.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_chebyshev_and_segment_evaluator_classes(py::module_&) {}

void register_type13_evaluator_class(py::module_&) {}

}  // namespace zarnu::bindings
