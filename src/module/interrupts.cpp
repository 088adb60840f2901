#include "module/interrupts.hpp"

#include <algorithm>
#include <exception>

namespace zarnu::bindings {

namespace {

namespace py = pybind11;

// Wall time between two runs of the signal handlers: short enough for an
// interrupt to feel immediate, long enough that taking the lock back costs
// the computation nothing measurable.
constexpr std::chrono::milliseconds kSignalCheckInterval{20};
// Wall time aimed for between two questions of the cores' polls: the clock
// is read at most about this often, whatever a step of the loop costs.
constexpr double kQuestionSpacingNs = 1e6;
// Limits of the number of polls between two questions and of its growth
// from one question to the next.
constexpr double kMaxPollsBetweenQuestions = 65536.0;
constexpr double kMaxPollGrowth = 8.0;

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
    const Clock::time_point now = Clock::now();
    if (last_question_ == Clock::time_point{}) {
        last_question_ = now;
        next_signal_check_ = now + kSignalCheckInterval;
        polls_until_next = polls_;
        return false;
    }
    // Scale the polls between questions so that they come about
    // kQuestionSpacingNs apart.
    const double elapsed_ns =
        std::chrono::duration<double, std::nano>(now - last_question_).count();
    last_question_ = now;
    const double scale = std::min(kQuestionSpacingNs / std::max(elapsed_ns, 1.0), kMaxPollGrowth);
    polls_ = static_cast<unsigned>(
        std::clamp(static_cast<double>(polls_) * scale, 1.0, kMaxPollsBetweenQuestions));
    polls_until_next = polls_;
    if (now < next_signal_check_) {
        return false;
    }
    PyEval_RestoreThread(thread_state_);
    const bool raised = PyErr_CheckSignals() != 0;
    if (raised) {
        keep_current_error();
    }
    PyEval_SaveThread();
    // A handler may have run for long: count the interval from now.
    next_signal_check_ = Clock::now() + kSignalCheckInterval;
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
