// The multi-phase module definition that PyInit__zarnu_native hands back.
#pragma once

#include <pybind11/pybind11.h>

namespace zarnu::bindings {

// Readies pybind11's internals and returns the module definition, made once
// per process: its create step returns the module already cached for this
// interpreter and spec name, and its exec step is exec. Returns nullptr with
// ImportError set when that fails.
PyObject* module_definition(int (*exec)(PyObject*));

}  // namespace zarnu::bindings
