#include "astrology/openmp_fork_guard.hpp"

#include <atomic>
#include <mutex>

#include <pthread.h>

namespace zarnu::native {

namespace {

std::atomic<bool> team_started{false};
std::atomic<bool> team_lost{false};

// Runs in the child of fork: the parent's team is gone if it had one.
void after_fork_in_child() {
    if (team_started.load(std::memory_order_relaxed)) {
        team_lost.store(true, std::memory_order_relaxed);
    }
}

}  // namespace

bool parallel_team_usable() { return !team_lost.load(std::memory_order_relaxed); }

void note_parallel_team_started() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, after_fork_in_child); });
    team_started.store(true, std::memory_order_relaxed);
}

}  // namespace zarnu::native
