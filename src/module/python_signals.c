/* The interpreter's own mark of a pending signal, and the state of its lock,
   read without the lock.

   CPython's C-level signal handler sets _PyRuntime.ceval.signals_pending for
   every signal that has a Python handler, and the main thread lowers it
   before it runs the handlers (in the evaluation loop, or in
   Py_MakePendingCalls). The lock's own state sits beside it in the same
   runtime structure. The runtime state is internal to CPython and its
   layout changes between minor versions, so this file is built only against
   the one the module is pinned to; C++ cannot include the internal headers,
   hence a C file. */
#define Py_BUILD_CORE 1
#include <Python.h>

#if PY_VERSION_HEX < 0x030B0000 || PY_VERSION_HEX >= 0x030C0000
#error "the layout of the interpreter's runtime state is that of CPython 3.11"
#endif

#include "internal/pycore_runtime.h"

#include "module/python_signals.h"

int zarnu_python_signal_pending(void) {
    return _Py_atomic_load_relaxed(&_PyRuntime.ceval.signals_pending) != 0;
}

int zarnu_python_lock_held(void) {
    return _Py_atomic_load_relaxed(&_PyRuntime.ceval.gil.locked) != 0;
}
