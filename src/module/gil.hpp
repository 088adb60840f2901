// A scoped release of the interpreter lock for the bindings.
//
// When the interpreter finalises while a daemon thread is inside a call that
// let the lock go, CPython 3.11 ends that thread as it tries to take the lock
// back, with a forced unwind (abi::__forced_unwind) thrown from inside
// PyEval_RestoreThread. Unwinding from there would run the destructors of the
// binding's frames, pybind11's argument casters among them, and those drop
// references to Python objects without the lock, on an interpreter being torn
// down. This guard's destructor catches the forced unwind and parks the
// thread for good instead: the process is ending, so nothing is leaked that
// the exit does not reclaim, and the thread holds no lock of the module (a
// released call takes and lets go of its own before the guard is destroyed).
// Every binding that releases the lock uses this guard; on the main thread
// it also makes the call stop on Ctrl-C (module/interrupts.hpp).
#pragma once

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <pybind11/pybind11.h>

#include "module/interrupts.hpp"

namespace zarnu::bindings {

// Blocks every signal for this thread, so they go to the threads that go on,
// and sleeps until the process ends.
[[noreturn]] inline void park_thread_until_exit() noexcept {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        pause();
    }
}

class ReleasedGil {
public:
    // The signal polling is set up first, while the lock is still held.
    ReleasedGil() : signals_(), state_(PyEval_SaveThread()) {}
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;
    // Takes the lock back; parks the thread if the interpreter has finalised.
    ~ReleasedGil() {
        try {
            PyEval_RestoreThread(state_);
        } catch (...) {
            // PyEval_RestoreThread is C: the one thing that can leave it is
            // the forced unwind that ends the thread. The clause binds no
            // reference to it: it is a foreign exception, with no C++ object
            // to refer to.
            park_thread_until_exit();
        }
    }

private:
    SignalPolling signals_;
    PyThreadState* state_;
};

}  // namespace zarnu::bindings
