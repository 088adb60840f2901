#include "foundation/interrupts.hpp"

#include <chrono>

namespace zarnu::native {

namespace {

// The calling thread's hook and its poll count; a thread without a hook
// keeps hook null and never counts.
struct PollState {
    InterruptHook* hook = nullptr;
    unsigned countdown = 1;
    bool stopped = false;
};

thread_local PollState t_poll;

// How long the calling thread of a region waits for the others between two
// polls once its own share is done.
constexpr std::chrono::milliseconds kRegionPollInterval{1};

}  // namespace

InterruptHookScope::InterruptHookScope(InterruptHook& hook) noexcept
    : previous_hook_(t_poll.hook),
      previous_countdown_(t_poll.countdown),
      previous_stopped_(t_poll.stopped) {
    t_poll.hook = &hook;
    t_poll.countdown = 1;
    t_poll.stopped = false;
}

InterruptHookScope::~InterruptHookScope() {
    t_poll.hook = previous_hook_;
    t_poll.countdown = previous_countdown_;
    t_poll.stopped = previous_stopped_;
}

bool interrupt_pending() noexcept {
    PollState& state = t_poll;
    if (state.hook == nullptr) {
        return false;
    }
    if (state.stopped) {
        return true;
    }
    if (--state.countdown != 0) {
        return false;
    }
    // The hook may run code that polls on this thread (a nested call of
    // its own): it sees no hook meanwhile.
    InterruptHook* const hook = state.hook;
    state.hook = nullptr;
    unsigned next = 1;
    const bool stop = hook->stop_requested(next);
    state.hook = hook;
    state.countdown = next > 0 ? next : 1;
    state.stopped = stop;
    return stop;
}

bool interrupt_hook_installed() noexcept { return t_poll.hook != nullptr; }

void RegionPolls::share_done(int threads, std::atomic<bool>& stopping) noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    ++done_;
    if (done_ >= threads) {
        all_done_.notify_all();
        return;
    }
    if (!interrupt_hook_installed()) {
        return;
    }
    for (;;) {
        // The hook may take its time (a lock of its own): ask it unlocked.
        lock.unlock();
        if (interrupt_pending()) {
            stopping.store(true, std::memory_order_relaxed);
            return;
        }
        lock.lock();
        if (all_done_.wait_for(lock, kRegionPollInterval, [&] { return done_ >= threads; })) {
            return;
        }
    }
}

void throw_if_interrupted() {
    if (interrupt_pending()) {
        throw Interrupted();
    }
}

}  // namespace zarnu::native
