#include "foundation/fork_guard.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include <omp.h>

#include <pthread.h>

namespace zarnu::native {

namespace {

struct ForkGuardRegistry {
    std::mutex mutex;
    std::set<std::mutex*> guarded;
};

// Never destroyed: handles and the registries of the foundation may be
// released during static destruction, after this file's statics.
ForkGuardRegistry& registry() {
    static ForkGuardRegistry* instance = new ForkGuardRegistry;
    return *instance;
}

void before_fork() {
    ForkGuardRegistry& r = registry();
    r.mutex.lock();
    for (std::mutex* m : r.guarded) {
        m->lock();
    }
}

std::atomic<bool> g_team_started{false};
std::atomic<bool> g_team_lost{false};
std::atomic<std::uint32_t> g_fork_generation{0};

void after_fork() {
    ForkGuardRegistry& r = registry();
    for (auto it = r.guarded.rbegin(); it != r.guarded.rend(); ++it) {
        (*it)->unlock();
    }
    r.mutex.unlock();
}

void after_fork_in_child() {
    g_fork_generation.fetch_add(1, std::memory_order_relaxed);
    after_fork();
    // The parent's team, if it had one, stayed behind.
    if (g_team_started.load(std::memory_order_relaxed)) {
        g_team_lost.store(true, std::memory_order_relaxed);
    }
}

void install_fork_handlers() {
    static std::once_flag installed;
    std::call_once(installed,
                   [] { pthread_atfork(before_fork, after_fork, after_fork_in_child); });
}

// Installed at load, so that fork_generation() counts every fork even in a
// process that registers no mutex.
const bool g_fork_handlers_installed = (install_fork_handlers(), true);

}  // namespace

void register_fork_guarded_mutex(std::mutex* mutex) {
    install_fork_handlers();
    ForkGuardRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.guarded.insert(mutex);
}

std::uint32_t fork_generation() noexcept {
    return g_fork_generation.load(std::memory_order_relaxed);
}

bool parallel_team_usable() noexcept { return !g_team_lost.load(std::memory_order_relaxed); }

void note_parallel_team_started() {
    install_fork_handlers();
    g_team_started.store(true, std::memory_order_relaxed);
}

int parallel_team_size(double work_ns, std::size_t parts) {
    if (!parallel_team_usable()) {
        return 1;
    }
    const double cap =
        std::min(static_cast<double>(omp_get_max_threads()), static_cast<double>(parts));
    // Compared as doubles, so an estimate beyond every integer takes the cap
    // and one that is not a number runs on one thread.
    const double by_work = std::floor(work_ns / kTeamWorkPerThreadNs);
    const double threads = by_work >= 2.0 ? std::min(by_work, cap) : 1.0;
    const int team = threads >= 2.0 ? static_cast<int>(threads) : 1;
    if (team > 1) {
        note_parallel_team_started();
    }
    return team;
}

void unregister_fork_guarded_mutex(std::mutex* mutex) noexcept {
    ForkGuardRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.guarded.erase(mutex);
}

}  // namespace zarnu::native
