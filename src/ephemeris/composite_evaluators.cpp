/*
 * Builds composite evaluators and evaluates them on six-value states. Each constructor refuses an
 * empty child, then record_depth sets the node's depth from its children's depths. Each
 * compute_state asks its children through their own evaluate. Negation flips signs in place, sum
 * and difference combine two separately filled local states, and the TT-to-TDB wrapper only moves
 * the epoch through convert. The model constants in the anonymous namespace serve convert alone.
 */
#include "ephemeris/composite_evaluators.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/constants.hpp"

namespace zarnu::native {

namespace {

// TT-to-TDB model of the NAIF leap-second kernel.
constexpr double kTdbK = 0.001657;        // s
constexpr double kTdbEb = 0.01671;        // eccentricity of the Earth's orbit
constexpr double kTdbM0 = 6.239996;       // rad
constexpr double kTdbM1 = 1.99096871e-7;  // rad/s
constexpr double kTwoPi = 6.283185307179586;
constexpr int kTdbMaxIterations = 8;
constexpr double kTdbTolerance = 1e-15;   // s

// Every constructor runs this before record_depth, so an empty child gets the class's own message;
// depth_of would otherwise count the empty child as 0 and let it through.
void require_child(const std::shared_ptr<IEvaluator>& child, const char* message) {
    if (!child) {
        throw std::invalid_argument(message);
    }
}

}  // namespace

std::size_t CompositeEvaluator::depth_of(const IEvaluator* evaluator) noexcept {
    // dynamic_cast yields null both for a null pointer and for an evaluator that is not a
    // composite, so both count as depth 0.
    const auto* composite = dynamic_cast<const CompositeEvaluator*>(evaluator);
    return composite ? composite->depth_ : 0;
}

void CompositeEvaluator::record_depth(const char* name,
                                      std::initializer_list<const IEvaluator*> children) {
    std::size_t deepest = 0;
    for (const IEvaluator* child : children) {
        deepest = std::max(deepest, depth_of(child));
    }
    // The cap includes kMaxCompositeDepth itself: children at depth 999 give 1000 and are allowed,
    // while a child at 1000 would give 1001 and throws.
    if (deepest >= kMaxCompositeDepth) {
        throw std::invalid_argument(std::string(name) + ": composite evaluators nest at most " +
                                    std::to_string(kMaxCompositeDepth) + " levels deep");
    }
    depth_ = deepest + 1;
}

NegateEvaluator::NegateEvaluator(std::shared_ptr<IEvaluator> source) : source_(std::move(source)) {
    require_child(source_, "NegateEvaluator requires a source evaluator");
    record_depth("NegateEvaluator", {source_.get()});
}

void NegateEvaluator::compute_state(StateVector& out, double jd) const {
    source_->evaluate(out, jd);
    for (double& v : out) {
        v = -v;
    }
}

SumEvaluator::SumEvaluator(std::shared_ptr<IEvaluator> first, std::shared_ptr<IEvaluator> second)
    : first_(std::move(first)), second_(std::move(second)) {
    require_child(first_, "SumEvaluator requires a first evaluator");
    require_child(second_, "SumEvaluator requires a second evaluator");
    record_depth("SumEvaluator", {first_.get(), second_.get()});
}

void SumEvaluator::compute_state(StateVector& out, double jd) const {
    // The children fill separate zeroed buffers, and out is written only after both have returned,
    // so a second child that throws leaves out untouched.
    StateVector a{};
    StateVector b{};
    first_->evaluate(a, jd);
    second_->evaluate(b, jd);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = a[i] + b[i];
    }
}

RelativeEvaluator::RelativeEvaluator(std::shared_ptr<IEvaluator> target, std::shared_ptr<IEvaluator> center)
    : target_(std::move(target)), center_(std::move(center)) {
    require_child(target_, "RelativeEvaluator requires a target evaluator");
    require_child(center_, "RelativeEvaluator requires a center evaluator");
    record_depth("RelativeEvaluator", {target_.get(), center_.get()});
}

void RelativeEvaluator::compute_state(StateVector& out, double jd) const {
    StateVector t{};
    StateVector c{};
    target_->evaluate(t, jd);
    center_->evaluate(c, jd);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = t[i] - c[i];
    }
}

TtToTdbEvaluator::TtToTdbEvaluator(std::shared_ptr<IEvaluator> raw) : raw_(std::move(raw)) {
    require_child(raw_, "TtToTdbEvaluator requires a raw evaluator");
    record_depth("TtToTdbEvaluator", {raw_.get()});
}

void TtToTdbEvaluator::compute_state(StateVector& out, double jd) const {
    raw_->evaluate(out, convert(jd));
}

double TtToTdbEvaluator::convert(double jd_tt) {
    // The test is a negated <= so that NaN, which fails every comparison, is refused along with
    // both infinities.
    if (!(std::fabs(jd_tt) <= 1.7976931348623157e308)) {
        throw std::invalid_argument("TT evaluator epoch must be finite");
    }
    double tdb = jd_tt;
    // Starting at NaN stops the first pass from returning, so the loop always compares at least
    // two corrections.
    double previous = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < kTdbMaxIterations; ++i) {
        // remainder folds the mean anomaly into [-pi, pi] before the sines, however far the date
        // is from J2000. At jd_tt equal to kJ2000 the first pass gives m = 6.239996 - 2pi, about
        // -0.0432 rad, and a about -7.3e-5 s. That shift moves m by only about 1.5e-11 rad, so the
        // second pass repeats a within tolerance and returns.
        const double m = std::remainder(((tdb - kJ2000) * kSecondsPerDay) * kTdbM1 + kTdbM0, kTwoPi);
        const double a = kTdbK * std::sin(m + kTdbEb * std::sin(m));
        tdb = a / kSecondsPerDay + jd_tt;
        if (std::isfinite(previous) && std::fabs(a - previous) <= kTdbTolerance) {
            return tdb;
        }
        previous = a;
    }
    throw std::runtime_error("NAIF LSK TT-to-TDB fixed-point iteration did not converge");
}

}  // namespace zarnu::native
