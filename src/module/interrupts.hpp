// Ctrl-C for the calls that run with the interpreter lock released.
//
// Python runs its signal handlers only when the main thread is back in the
// interpreter, and a long native call with the lock released is not. While
// such a call runs on the main thread, SignalPolling is installed as the
// cores' interrupt hook (foundation/interrupts.hpp). Every poll reads the
// interpreter's mark of a pending signal (module/python_signals.h), without
// the lock and without reading the clock; only when the mark is up does it
// take the lock back for a moment and do what the evaluation loop does at
// that mark (Py_MakePendingCalls): lower the mark, run the pending signal
// handlers and the pending calls. So the mark is down after every take,
// whatever the handlers are made of, and a stream of signals costs about one
// take per signal, with its handlers run as Python itself would run them.
//
// Beside other threads that hold the lock (running bytecode, or a C call
// that keeps it) a take waits until the lock is free. Only the time that
// takes wait is rationed: a take comes at once while the call's waiting so
// far is within 3 % of the time it has run, or once the call has run a
// second since its last take, and the first few takes of a call come at
// once for signals that do not follow the last take closely, as those of a
// stream do. So a Ctrl-C after a few earlier signals answers as soon as the
// lock is free, after many within about a second more, and every handler
// runs within about that of its signal. Under a stream of signals beside
// threads running bytecode the waiting stays a few percent of the call;
// beside a thread whose C calls keep the lock, the call waits for at most
// one of those C calls a second it runs.
// A poll with the mark up reads a clock (the kernel's coarse one, a few
// nanoseconds) to see whether a take may come; only while none may does the
// mark stay up over several polls. Only a take that finds the lock held by
// another thread is timed, so a call with no other thread to wait for takes
// the lock at every signal, however busy the machine.
//
// If a handler raised (KeyboardInterrupt for Ctrl-C) or a pending call
// failed (with SystemError, as in the evaluation loop, when it set no
// error), the error is kept and the core is told to stop; the core unwinds
// with native::Interrupted, and the translator registered by
// register_interrupt_translation raises the kept error once the lock is
// back. On any other thread, where Python handles no signals, nothing is
// installed.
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

    static constexpr Clock::time_point kNotSeen = Clock::time_point::max();

    // Whether a take may come now, with the mark up; notes when a poll first
    // saw it up since the last take.
    bool take_allowed() noexcept;

    PyThreadState* thread_state_ = nullptr;
    // When the call let the lock go, and when its last take did (by the
    // coarse clock).
    Clock::time_point started_;
    Clock::time_point released_;
    // When a poll first saw the mark up since then (kNotSeen while none has).
    Clock::time_point rose_ = kNotSeen;
    // How many takes the call made, how long they waited for the lock in
    // all, and from when a later take may come whatever it waits for.
    unsigned takes_ = 0;
    Clock::duration waited_ = Clock::duration::zero();
    Clock::time_point next_take_ = Clock::time_point::min();
    std::optional<native::InterruptHookScope> scope_;
};

// For a call that keeps the interpreter lock and may block in a system call
// (load_naif_lsk opens its file with the lock held). Installed as the cores'
// hook on the main thread for the call; a poll with the mark up runs the
// signal handlers at once (PyErr_CheckSignals), as Python's own open() does
// after an interrupted system call, and asks the core to stop when one
// raised, keeping its error for the translator. Elsewhere nothing is
// installed.
class HeldLockSignalPolling final : public native::InterruptHook {
public:
    // Constructed and destroyed with the interpreter lock held.
    HeldLockSignalPolling();
    HeldLockSignalPolling(const HeldLockSignalPolling&) = delete;
    HeldLockSignalPolling& operator=(const HeldLockSignalPolling&) = delete;
    ~HeldLockSignalPolling() = default;

    // Called by the cores' polls, with the lock still held.
    bool stop_requested(unsigned& polls_until_next) noexcept override;

private:
    std::optional<native::InterruptHookScope> scope_;
};

// Makes native::Interrupted leaving any entry of the module raise the error
// kept by SignalPolling (KeyboardInterrupt when none was kept). Called once
// by the module's entry point, before the registration families.
void register_interrupt_translation();

}  // namespace zarnu::bindings
