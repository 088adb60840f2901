#include "module/interrupts.hpp"

#include <time.h>

#include <algorithm>
#include <exception>

#include "module/python_signals.h"

namespace zarnu::bindings {

namespace {

namespace py = pybind11;

// When takes of the lock may come. The first of a call at once; after it, a
// take comes at once while the waiting so far is within kWaitingShare of the
// time the call has run, and whatever the call waited once it has run
// kTakeSpacing since its last take let the lock go. Beside a thread whose C
// calls keep the lock for W each, a take waits at most W and the next may
// come kTakeSpacing after it: a handler runs within kTakeSpacing + W of its
// signal, and a stream of signals waits at most W / (W + kTakeSpacing) of
// the call. Besides, up to kFreeTakes takes of a call come at once for
// signals that come kQuietGap or more after the last take, whatever was
// waited: a few signals apart (a second Ctrl-C, a handler or two before it)
// are answered as soon as the lock is free, while the signals of a stream,
// which come again right after each take, meet the ration and the spacing
// from the first take on.
constexpr unsigned kFreeTakes = 4;
constexpr double kWaitingShare = 0.03;
constexpr std::chrono::seconds kTakeSpacing{1};
constexpr std::chrono::milliseconds kQuietGap{20};

// The monotonic clock as of the kernel's last tick: a few nanoseconds to
// read, a few milliseconds coarse, on the same time base as steady_clock.
std::chrono::steady_clock::time_point coarse_now() noexcept {
#ifdef CLOCK_MONOTONIC_COARSE
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                                     std::chrono::nanoseconds(now.tv_nsec));
    }
#endif
    return std::chrono::steady_clock::now();
}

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
        started_ = coarse_now();
        released_ = started_;
        scope_.emplace(*this);
    }
}

bool SignalPolling::take_allowed() noexcept {
    const Clock::time_point now = coarse_now();
    if (rose_ == kNotSeen) {
        rose_ = now;
    }
    if (now >= next_take_) {
        return true;
    }
    return takes_ < kFreeTakes && rose_ - released_ >= kQuietGap;
}

bool SignalPolling::stop_requested(unsigned& polls_until_next) noexcept {
    // Asked at every poll: the question is one load while no signal came.
    polls_until_next = 1;
    if (zarnu_python_signal_pending() == 0 || !take_allowed()) {
        return false;
    }
    // Only a take that finds the lock held by another thread waits for it,
    // and only such a take is timed. A free lock is taken at once, and
    // timing it anyway would count against the ration whatever delayed this
    // thread meanwhile (the scheduler of a busy machine, say), barring the
    // next takes with no thread to wait for. Should another thread take the
    // lock between the look and the take, that one wait goes uncounted.
    const bool contended = zarnu_python_lock_held() != 0;
    const Clock::time_point asked = contended ? Clock::now() : Clock::time_point();
    PyEval_RestoreThread(thread_state_);
    if (contended) {
        waited_ += Clock::now() - asked;
    }
    // What the evaluation loop does at the mark: lower it, run the signal
    // handlers (raising it again when one raised) and the pending calls.
    const bool raised = Py_MakePendingCalls() != 0;
    if (raised) {
        if (PyErr_Occurred() == nullptr) {
            // A pending call that failed without saying why: the evaluation
            // loop reports it so, and so does the call.
            PyErr_SetString(PyExc_SystemError, "error return without exception set");
        }
        keep_current_error();
    }
    PyEval_SaveThread();
    released_ = coarse_now();
    rose_ = kNotSeen;
    ++takes_;
    // The waiting is within the ration again once the call has run it over
    // kWaitingShare; the spacing lets a take come a while after this one at
    // the latest.
    const Clock::time_point ration_regained =
        started_ + std::chrono::duration_cast<Clock::duration>(waited_ / kWaitingShare);
    next_take_ = std::min(ration_regained, released_ + kTakeSpacing);
    return raised;
}

HeldLockSignalPolling::HeldLockSignalPolling() {
    if (_PyOS_IsMainThread() != 0) {
        scope_.emplace(*this);
    }
}

bool HeldLockSignalPolling::stop_requested(unsigned& polls_until_next) noexcept {
    polls_until_next = 1;
    if (zarnu_python_signal_pending() == 0 || PyErr_CheckSignals() == 0) {
        return false;
    }
    keep_current_error();
    return true;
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
