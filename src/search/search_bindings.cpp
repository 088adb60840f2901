// Event searches over evaluators and the search pool (not yet built).
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_evaluator_searches(py::module_&) {}

void register_occultations(py::module_&) {}

void register_search_pool(py::module_&) {}

}  // namespace zarnu::bindings
