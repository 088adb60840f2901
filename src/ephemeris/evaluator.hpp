// IEvaluator: the base of every state source. A state is six doubles, x, y, z
// in km and vx, vy, vz in km per day, in the frame, about the origin and on
// the time scale of its source.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>

namespace zarnu::native {

using StateVector = std::array<double, 6>;

class IEvaluator {
public:
    IEvaluator() = default;
    IEvaluator(const IEvaluator&) = delete;
    IEvaluator& operator=(const IEvaluator&) = delete;
    virtual ~IEvaluator();

    // One state per epoch, in input order, each exactly as evaluate() gives it.
    virtual void evaluate_batch(const double* epochs, std::size_t count, StateVector* out) const;

    // The raw state at jd: no cache, no lock.
    virtual void compute_state(StateVector& out, double jd) const = 0;

    // The state at jd through a one-epoch cache. Throws std::invalid_argument
    // "native evaluator epoch must be finite" for a non-finite jd, and passes
    // on whatever compute_state throws (the cache is then unchanged). The
    // cache lock is never held while compute_state runs.
    void evaluate(StateVector& out, double jd) const;

private:
    mutable std::mutex mutex_;
    mutable bool cache_valid_ = false;
    mutable double cache_epoch_ = 0.0;
    mutable StateVector cache_state_{};
};

}  // namespace zarnu::native
