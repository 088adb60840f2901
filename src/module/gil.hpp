// A scoped release of the interpreter lock for the bindings.
//
// pybind11's gil_scoped_release has an implicitly noexcept destructor. When
// the interpreter finalises while a daemon thread is inside a call that let
// the lock go, CPython 3.11 ends that thread as it tries to take the lock
// back, with a forced unwind (abi::__forced_unwind) thrown from inside
// PyEval_RestoreThread; through a noexcept destructor that unwind calls
// std::terminate and aborts the process at exit. This guard's destructor is
// noexcept(false), so the forced unwind passes on and the thread ends
// quietly. Every binding that releases the lock uses this guard.
#pragma once

#include <pybind11/pybind11.h>

namespace zarnu::bindings {

class ReleasedGil {
public:
    ReleasedGil() : state_(PyEval_SaveThread()) {}
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;
    // Takes the lock back; lets a forced unwind from the interpreter pass.
    ~ReleasedGil() noexcept(false) { PyEval_RestoreThread(state_); }

private:
    PyThreadState* state_;
};

}  // namespace zarnu::bindings
