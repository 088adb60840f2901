// IEvaluator: the base of every state source. A state is six doubles, x, y, z
// in km and vx, vy, vz in km per day, in the frame, about the origin and on
// the time scale of its source.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace zarnu::native {

using StateVector = std::array<double, 6>;

// Thrown when an evaluation of a kernel's segment gives a state with a
// component that is not finite (a damaged kernel whose finite coefficients
// overflow): a std::runtime_error, so it reaches Python as RuntimeError with
// its text. Its own class so that the steps of the searches that treat a
// failed evaluation as "no refinement here" (an epoch outside a coverage, a
// bracket that does not hold) pass it on instead of answering from it.
class NonFiniteEvaluation final : public std::runtime_error {
public:
    explicit NonFiniteEvaluation(const char* what) : std::runtime_error(what) {}
};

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
    // on whatever compute_state throws (the cache is then unchanged). Nothing
    // is locked: the cache is a seqlock, so no thread ever waits on it, and a
    // process forked while another thread was storing a state starts with
    // that entry unreadable until its next store (see store_in_cache).
    void evaluate(StateVector& out, double jd) const;

private:
    // True, with the cached state in out, when the cache holds jd; otherwise
    // out is left with arbitrary values. Apart from evaluate(), so that the
    // frame that deep composite chains repeat stays small.
    bool read_cache(StateVector& out, double jd) const;
    // Stores state as the cache's entry for jd unless another thread of this
    // process is storing one.
    void store_in_cache(const StateVector& state, double jd) const;

    // Low 32 bits: a count, odd while a store is in progress. High 32 bits:
    // the fork generation of the thread that made the last claim, so that a
    // store left unfinished in a parent (its thread did not survive the
    // fork) is taken over instead of blocking stores in the child for good.
    mutable std::atomic<std::uint64_t> cache_sequence_{0};
    // NaN: never equal to the finite epochs that evaluate() accepts.
    mutable std::atomic<double> cache_epoch_{std::numeric_limits<double>::quiet_NaN()};
    mutable std::array<std::atomic<double>, 6> cache_state_{};
};

}  // namespace zarnu::native
