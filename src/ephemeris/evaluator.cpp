#include "ephemeris/evaluator.hpp"

#include <cmath>
#include <stdexcept>

#include "foundation/fork_guard.hpp"

namespace zarnu::native {

IEvaluator::~IEvaluator() = default;

static_assert(std::atomic<double>::is_always_lock_free &&
                  std::atomic<std::uint64_t>::is_always_lock_free,
              "the evaluator cache needs lock-free atomics");

void IEvaluator::evaluate(StateVector& out, double jd) const {
    if (!(std::fabs(jd) <= 1.7976931348623157e308)) {
        throw std::invalid_argument("native evaluator epoch must be finite");
    }
    if (read_cache(out, jd)) {
        return;
    }
    compute_state(out, jd);
    store_in_cache(out, jd);
}

bool IEvaluator::read_cache(StateVector& out, double jd) const {
    const std::uint64_t before = cache_sequence_.load(std::memory_order_acquire);
    if ((before & 1u) != 0) {
        return false;
    }
    const double epoch = cache_epoch_.load(std::memory_order_relaxed);
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k] = cache_state_[k].load(std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    // Unchanged sequence: no store overlapped the reads above.
    return cache_sequence_.load(std::memory_order_relaxed) == before && epoch == jd;
}

void IEvaluator::store_in_cache(const StateVector& state, double jd) const {
    std::uint64_t seen = cache_sequence_.load(std::memory_order_relaxed);
    const std::uint64_t generation = fork_generation();
    if ((seen & 1u) != 0 && (seen >> 32) == generation) {
        return;  // another thread is storing; its state is as good as this one
    }
    // An odd count of an older generation is a store whose thread stayed in
    // the parent: nobody will finish it, so it is claimed like a free entry.
    const std::uint32_t count = (static_cast<std::uint32_t>(seen) + 1u) | 1u;
    const std::uint64_t claimed = (generation << 32) | count;
    if (!cache_sequence_.compare_exchange_strong(seen, claimed, std::memory_order_relaxed)) {
        return;  // claimed by another thread meanwhile
    }
    std::atomic_thread_fence(std::memory_order_release);
    cache_epoch_.store(jd, std::memory_order_relaxed);
    for (std::size_t k = 0; k < state.size(); ++k) {
        cache_state_[k].store(state[k], std::memory_order_relaxed);
    }
    cache_sequence_.store((generation << 32) | static_cast<std::uint32_t>(count + 1u),
                          std::memory_order_release);
}

void IEvaluator::evaluate_batch(const double* epochs, std::size_t count, StateVector* out) const {
    for (std::size_t i = 0; i < count; ++i) {
        evaluate(out[i], epochs[i]);
    }
}

}  // namespace zarnu::native
