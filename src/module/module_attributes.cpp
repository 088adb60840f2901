/*
 * Sets the module's docstring; the exec step calls this as the second registration family.
 */
#include "module/registration.hpp"

namespace zarnu::bindings {

void register_module_docstring(py::module_& m) {
    m.attr("__doc__") = "Zarnu Native Backend Wexel";
}

}  // namespace zarnu::bindings
