// Composite evaluators: new state sources built from existing ones without
// copying any data. Each child is held by shared ownership for the whole life
// of its parent and is evaluated through its own cached IEvaluator::evaluate,
// so a child shared by several composites is computed once per epoch. The
// children are evaluated in field order; an error of the first stops the
// evaluation before the second is asked.
//
// A composite evaluates its children, and releases them when it is
// destroyed, one level of native calls per level of nesting, so the nesting
// is bounded: a composite records its depth when it is built (one more than
// its deepest child's; an evaluator that is not a composite counts 0) and
// refuses to be deeper than kMaxCompositeDepth.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>

#include "ephemeris/evaluator.hpp"

namespace zarnu::native {

// Deepest nesting of composites: far above any chain a caller builds, and a
// few hundred kilobytes of stack at most to evaluate or destroy.
constexpr std::size_t kMaxCompositeDepth = 1000;

// The base of every evaluator that holds other evaluators.
class CompositeEvaluator : public IEvaluator {
public:
    // Levels of composites from this one down to the evaluators that are not
    // composites: 1 for a composite of plain evaluators.
    std::size_t composite_depth() const noexcept { return depth_; }

    // 0 for an empty pointer or an evaluator that is not a composite.
    static std::size_t depth_of(const IEvaluator* evaluator) noexcept;

protected:
    CompositeEvaluator() = default;

    // Records the depth one above the deepest child. Throws
    // std::invalid_argument "<name>: composite evaluators nest at most 1000
    // levels deep" when that exceeds kMaxCompositeDepth.
    void record_depth(const char* name, std::initializer_list<const IEvaluator*> children);

private:
    std::size_t depth_ = 1;
};

// Minus the state of its source, in all six values.
class NegateEvaluator final : public CompositeEvaluator {
public:
    // Throws std::invalid_argument "NegateEvaluator requires a source
    // evaluator" when source is empty, and the depth error of record_depth.
    explicit NegateEvaluator(std::shared_ptr<IEvaluator> source);
    void compute_state(StateVector& out, double jd) const override;

private:
    std::shared_ptr<IEvaluator> source_;
};

// first + second, component by component.
class SumEvaluator final : public CompositeEvaluator {
public:
    // Throws std::invalid_argument when either child is empty, and the depth
    // error of record_depth.
    SumEvaluator(std::shared_ptr<IEvaluator> first, std::shared_ptr<IEvaluator> second);
    void compute_state(StateVector& out, double jd) const override;

private:
    std::shared_ptr<IEvaluator> first_;
    std::shared_ptr<IEvaluator> second_;
};

// target - center, component by component: the target's state about the
// center's origin.
class RelativeEvaluator final : public CompositeEvaluator {
public:
    // Throws std::invalid_argument when either child is empty, and the depth
    // error of record_depth.
    RelativeEvaluator(std::shared_ptr<IEvaluator> target, std::shared_ptr<IEvaluator> center);
    void compute_state(StateVector& out, double jd) const override;

private:
    std::shared_ptr<IEvaluator> target_;
    std::shared_ptr<IEvaluator> center_;
};

// Asks a source whose time argument is TDB at a TT Julian date: the state is
// the raw source's at convert(jd_tt), returned as the source gives it (its
// velocities stay per day of the source's scale).
class TtToTdbEvaluator final : public CompositeEvaluator {
public:
    // Throws std::invalid_argument "TtToTdbEvaluator requires a raw
    // evaluator" when raw is empty, and the depth error of record_depth.
    explicit TtToTdbEvaluator(std::shared_ptr<IEvaluator> raw);
    void compute_state(StateVector& out, double jd) const override;

    // TDB Julian date of a TT Julian date, by fixed-point iteration of
    // TDB = TT + K sin(M + EB sin M) / 86400, with the mean anomaly of the
    // Earth M = M0 + M1 (TDB - J2000) seconds; the constants of the NAIF
    // leap-second kernel's TT-to-TDB model (K = 0.001657 s, EB = 0.01671,
    // M0 = 6.239996 rad, M1 = 1.99096871e-7 rad/s), fixed here whatever
    // kernel is loaded. The model follows the full TDB - TT series to about
    // 30 microseconds. Throws std::invalid_argument "TT evaluator epoch must
    // be finite" for a non-finite jd_tt, std::runtime_error "NAIF LSK
    // TT-to-TDB fixed-point iteration did not converge" when eight iterations
    // do not settle (a date so large that the seconds overflow).
    static double convert(double jd_tt);

private:
    std::shared_ptr<IEvaluator> raw_;
};

}  // namespace zarnu::native
