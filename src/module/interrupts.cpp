#include "module/interrupts.hpp"

#include <algorithm>
#include <exception>

#include "module/python_signals.h"

namespace zarnu::bindings {

namespace {

namespace py = pybind11;

// The least spacing of two takes of the lock, and the spacing as a multiple
// of what the last take waited for it: however often signals come (or while
// the mark stays up after a handler that raised), waiting then stays within
// about 1 / 30 of the call, whatever other threads do with the lock.
constexpr std::chrono::milliseconds kLeastTakeSpacing{20};
constexpr int kTakeSpacingPerWait = 30;

// The error raised by a signal handler during a released call, kept until
// the call has unwound and the translator raises it. Only the main thread
// of the main interpreter runs signal handlers, and only with the lock held,
// so the lock guards it.
struct PendingError {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
};

PendingError& pending_error() {
    static PendingError& pending = *new PendingError;
    return pending;
}

// Takes the interpreter's current error into pending_error(), dropping an
// older one that was never raised. With the lock held.
void keep_current_error() {
    PendingError& pending = pending_error();
    Py_XDECREF(pending.type);
    Py_XDECREF(pending.value);
    Py_XDECREF(pending.traceback);
    PyErr_Fetch(&pending.type, &pending.value, &pending.traceback);
}

// Sets the kept error as the interpreter's current error, or
// KeyboardInterrupt when none is kept. With the lock held.
void raise_kept_error() {
    PendingError& pending = pending_error();
    if (pending.type == nullptr) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        return;
    }
    PyErr_Restore(pending.type, pending.value, pending.traceback);
    pending = PendingError{};
}

}  // namespace

SignalPolling::SignalPolling() {
    if (_PyOS_IsMainThread() != 0) {
        thread_state_ = PyThreadState_Get();
        scope_.emplace(*this);
    }
}

bool SignalPolling::stop_requested(unsigned& polls_until_next) noexcept {
    // Asked at every poll: the question is one load while no signal came.
    polls_until_next = 1;
    if (zarnu_python_signal_pending() == 0) {
        return false;
    }
    const Clock::time_point asked = Clock::now();
    if (asked < next_take_) {
        return false;
    }
    PyEval_RestoreThread(thread_state_);
    const Clock::time_point taken = Clock::now();
    const bool raised = PyErr_CheckSignals() != 0;
    if (raised) {
        keep_current_error();
    }
    PyEval_SaveThread();
    // A handler may have run for long: count the spacing from now.
    const Clock::duration spacing =
        std::max<Clock::duration>(kLeastTakeSpacing, (taken - asked) * kTakeSpacingPerWait);
    next_take_ = Clock::now() + spacing;
    return raised;
}

void register_interrupt_translation() {
    py::register_local_exception_translator([](std::exception_ptr error) {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const native::Interrupted&) {
            raise_kept_error();
        }
    });
}

}  // namespace zarnu::bindings
