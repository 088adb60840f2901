#include "foundation/nutation_cache.hpp"

#include <cmath>
#include <stdexcept>

#include "foundation/fork_guard.hpp"

namespace zarnu::native {

NutationEpochCache::NutationEpochCache() : entries_(1) {
    entries_.max_load_factor(1.0f);
    register_fork_guarded_mutex(&mutex_);
}

NutationEpochCache::~NutationEpochCache() { unregister_fork_guarded_mutex(&mutex_); }

void NutationEpochCache::forget_older_than(std::uint64_t generation) const {
    if (generation > generation_) {
        entries_.clear();
        generation_ = generation;
    }
}

NutationAngles NutationEpochCache::get_or_compute(double jd_tt) {
    if (!std::isfinite(jd_tt)) {
        // A NaN key never compares equal to itself: it would add an entry per
        // request that no later request could find.
        throw std::invalid_argument("NutationEpochCache: epoch must be finite");
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forget_older_than(nutation_series_generation());
        const auto found = entries_.find(jd_tt);
        if (found != entries_.end()) {
            return found->second;
        }
    }
    // Computed with the lock released, so that misses on other threads run in
    // parallel. Should tables be registered meanwhile, compute again: what is
    // returned always comes from the newest tables seen.
    for (;;) {
        std::uint64_t generation = 0;
        const NutationAngles angles = nutation_2000a_rad(jd_tt, generation);
        if (generation >= nutation_series_generation()) {
            return insert(jd_tt, generation, angles);
        }
    }
}

NutationAngles NutationEpochCache::insert(double jd_tt, std::uint64_t generation,
                                          const NutationAngles& angles) {
    std::lock_guard<std::mutex> lock(mutex_);
    forget_older_than(generation);
    if (generation < generation_) {
        return angles;
    }
    return entries_.try_emplace(jd_tt, angles).first->second;
}

std::size_t NutationEpochCache::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    forget_older_than(nutation_series_generation());
    return entries_.size();
}

}  // namespace zarnu::native
