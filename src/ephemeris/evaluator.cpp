#include "ephemeris/evaluator.hpp"

#include <cmath>
#include <stdexcept>

namespace zarnu::native {

IEvaluator::~IEvaluator() = default;

void IEvaluator::evaluate(StateVector& out, double jd) const {
    if (!(std::fabs(jd) <= 1.7976931348623157e308)) {
        throw std::invalid_argument("native evaluator epoch must be finite");
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cache_valid_ && jd == cache_epoch_) {
            out = cache_state_;
            return;
        }
    }
    compute_state(out, jd);
    std::lock_guard<std::mutex> lock(mutex_);
    cache_state_ = out;
    cache_epoch_ = jd;
    cache_valid_ = true;
}

void IEvaluator::evaluate_batch(const double* epochs, std::size_t count, StateVector* out) const {
    for (std::size_t i = 0; i < count; ++i) {
        evaluate(out[i], epochs[i]);
    }
}

}  // namespace zarnu::native
