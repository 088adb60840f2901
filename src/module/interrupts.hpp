// Ctrl-C for the calls that run with the interpreter lock released.
//
// Python runs its signal handlers only when the main thread is back in the
// interpreter, and a long native call with the lock released is not. While
// such a call runs on the main thread, SignalPolling is installed as the
// cores' interrupt hook (foundation/interrupts.hpp). Every poll reads the
// interpreter's mark of a pending signal (module/python_signals.h), without
// the lock and without reading the clock; only when the mark is up does it
// take the lock back for a moment and run the pending signal handlers
// (PyErr_CheckSignals). So beside other threads that hold the lock (running
// bytecode, or a C call that keeps it) the call waits for the lock only when
// a signal came, and then as soon as the lock is free. Takes are spaced by
// what the last one waited (and at least 20 ms apart), so that waiting stays
// a few percent of the call however often signals come, or while the mark
// stays up after a handler that raised until the interpreter looks at it. If a handler raised (KeyboardInterrupt for Ctrl-C),
// the error is kept and the core is told to stop; the core unwinds with
// native::Interrupted, and the translator registered by
// register_interrupt_translation raises the kept error once the lock is
// back. On any other thread, or in a subinterpreter, where Python handles no
// signals, nothing is installed.
#pragma once

#include <chrono>
#include <optional>

#include <pybind11/pybind11.h>

#include "foundation/interrupts.hpp"

namespace zarnu::bindings {

class SignalPolling final : public native::InterruptHook {
public:
    // Constructed with the interpreter lock held, on the thread that then
    // releases it.
    SignalPolling();
    SignalPolling(const SignalPolling&) = delete;
    SignalPolling& operator=(const SignalPolling&) = delete;
    ~SignalPolling() = default;

    // Called by the cores' polls with the lock released.
    bool stop_requested(unsigned& polls_until_next) noexcept override;

private:
    using Clock = std::chrono::steady_clock;

    PyThreadState* thread_state_ = nullptr;
    // The earliest time the lock may be taken again; the first take after a
    // signal comes at once.
    Clock::time_point next_take_ = Clock::time_point::min();
    std::optional<native::InterruptHookScope> scope_;
};

// Makes native::Interrupted leaving any entry of the module raise the error
// kept by SignalPolling (KeyboardInterrupt when none was kept). Called once
// by the module's entry point, before the registration families.
void register_interrupt_translation();

}  // namespace zarnu::bindings
