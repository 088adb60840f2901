#include "module/module_definition.hpp"

namespace zarnu::bindings {

namespace py = pybind11;

// What PYBIND11_MODULE's entry point does after its version check; the
// entry point in module.cpp makes that check itself, then refuses a
// subinterpreter, before it calls this.
PyObject* module_definition(int (*exec)(PyObject*)) {
    try {
        PYBIND11_ENSURE_INTERNALS_READY
        static auto slots = py::detail::init_slots(exec);
        static PyModuleDef definition{PyModuleDef_HEAD_INIT, "_zarnu_native", nullptr, 0,
                                      nullptr, slots.data(), nullptr, nullptr, nullptr};
        return PyModuleDef_Init(&definition);
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
    return nullptr;
}

}  // namespace zarnu::bindings
