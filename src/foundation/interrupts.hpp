// Stopping a long computation on request (Ctrl-C), without the core knowing
// who asks.
//
// A caller that can be interrupted installs an InterruptHook for the calling
// thread for the duration of a call (InterruptHookScope). The long loops of
// the cores poll every step: interrupt_pending() on a thread without a hook
// is one thread-local load, and with a hook it asks the hook only every so
// many polls, a spacing the hook sets itself. Once the hook has answered
// "stop" every later poll on that thread answers so too, until the scope
// ends. Polls never change a result: a computation either completes exactly
// as without them or ends with Interrupted.
//
// Polls belong between complete steps, never inside an evaluator or a cache
// update, so that an interrupted call leaves every cache holding complete
// entries only. Inside an OpenMP region call interrupt_pending() (it never
// throws) and throw Interrupted after the region: only the thread that
// installed the hook asks it, the others see no hook. So that the calling
// thread goes on asking while the others still work, whatever its own share
// costs, every thread of the region ends its share with RegionPolls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace zarnu::native {

// Thrown by throw_if_interrupted. Deliberately neither a std::runtime_error
// nor a std::logic_error, so the guarded steps of the searches (which treat
// those as a failed evaluation) never swallow it.
class Interrupted final : public std::exception {
public:
    const char* what() const noexcept override { return "computation interrupted"; }
};

// What a caller installs to be asked whether to stop.
class InterruptHook {
public:
    // Whether the computation on the installing thread should stop. Asked
    // after polls_until_next polls since the previous question (1 at
    // installation); the hook may set polls_until_next (at least 1) to space
    // its questions. Never called again on this thread while it runs.
    virtual bool stop_requested(unsigned& polls_until_next) noexcept = 0;

protected:
    InterruptHook() = default;
    InterruptHook(const InterruptHook&) = default;
    InterruptHook& operator=(const InterruptHook&) = default;
    ~InterruptHook() = default;
};

// Installs hook for the calling thread until the scope ends; the previous
// hook (if any) and its state come back then. Scopes nest.
class InterruptHookScope {
public:
    explicit InterruptHookScope(InterruptHook& hook) noexcept;
    ~InterruptHookScope();
    InterruptHookScope(const InterruptHookScope&) = delete;
    InterruptHookScope& operator=(const InterruptHookScope&) = delete;

private:
    InterruptHook* previous_hook_;
    unsigned previous_countdown_;
    bool previous_stopped_;
};

// One poll: true when the hook of this thread has asked to stop.
bool interrupt_pending() noexcept;

// Whether the calling thread has a hook installed.
bool interrupt_hook_installed() noexcept;

// The end of the shares of one OpenMP region's threads. Made before the
// region; every thread of the region calls share_done once, after its share.
// The thread that installed a hook (the calling thread) then goes on polling
// about every millisecond until every thread is done, and raises stopping
// when an interrupt is pending, for the others to see at their next step;
// the other threads, and a calling thread without a hook, return at once.
class RegionPolls {
public:
    RegionPolls() = default;
    RegionPolls(const RegionPolls&) = delete;
    RegionPolls& operator=(const RegionPolls&) = delete;

    // threads: the region's team size (omp_get_num_threads()).
    void share_done(int threads, std::atomic<bool>& stopping) noexcept;

private:
    std::mutex mutex_;
    std::condition_variable all_done_;
    int done_ = 0;
};

// One poll; throws Interrupted when the hook of this thread has asked to stop.
void throw_if_interrupted();

}  // namespace zarnu::native
