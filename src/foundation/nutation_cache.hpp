// A map from TT Julian date to IAU 2000A nutation, filled on demand, for
// searches that evaluate the same epochs again and again. Safe to share
// between threads: lookups take the cache's lock, the nutation itself is
// computed with the lock released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "foundation/nutation.hpp"

namespace zarnu::native {

class NutationEpochCache {
public:
    // The mutex is known to the fork guard from construction to destruction:
    // a process forked while another thread looks up an epoch gets a usable
    // copy of the cache.
    NutationEpochCache();
    ~NutationEpochCache();
    NutationEpochCache(const NutationEpochCache&) = delete;
    NutationEpochCache& operator=(const NutationEpochCache&) = delete;

    // The nutation at jd_tt (radians), computed by nutation_2000a_rad on the
    // first request for that epoch and remembered. Entries belong to the
    // tables registered when they were computed: once other tables are
    // registered the cache forgets them, so it only ever returns angles of
    // the tables registered now. Keys compare exactly (+0.0 and -0.0 are one
    // key). Throws std::invalid_argument when jd_tt is not finite, and the
    // runtime error of nutation_2000a_rad while no tables are registered (the
    // cache is then unchanged).
    NutationAngles get_or_compute(double jd_tt);

    // Stores angles computed for jd_tt from the series of the given
    // generation unless the epoch is already held, and returns the angles
    // held for it afterwards (the first insertion wins). Angles of a
    // generation older than the cache's are returned without being stored.
    NutationAngles insert(double jd_tt, std::uint64_t generation, const NutationAngles& angles);

    // Number of epochs held for the tables registered now.
    std::size_t size() const;

private:
    // Drops the entries of an older generation; the mutex must be held.
    void forget_older_than(std::uint64_t generation) const;

    mutable std::mutex mutex_;
    mutable std::unordered_map<double, NutationAngles> entries_;
    mutable std::uint64_t generation_ = 0;
};

}  // namespace zarnu::native
