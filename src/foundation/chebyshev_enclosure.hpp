// Rigorous enclosure of a Chebyshev series and its derivative over an
// interval of arguments.
//
// The series sum_k c_k T_k(x) and its derivative are evaluated by the
// Clenshaw recurrences
//   b_k = c_k + 2x b_(k+1) - b_(k+2),   d_k = 2 b_(k+1) + 2x d_(k+1) - d_(k+2),
//   f = c_0 + x b_1 - b_2,              f' = b_1 + x d_1 - d_2,
// every operation carried out on first-order jets of intervals in this fixed
// order. Each interval bound produced by an operation is moved one double
// outward (nextafter) and sums and products are further widened by the
// spacing of doubles at their magnitude, so the result stays an enclosure in
// round-to-nearest arithmetic with gradual underflow. The routine refuses to
// run in any other floating-point environment, and every loss of rigour
// (overflow, inconsistent input) is an error rather than a doubtful bound.
#pragma once

#include <array>
#include <utility>
#include <vector>

namespace zarnu::native {

// A closed interval [lo, hi] of finite doubles.
struct Interval {
    double lo = 0.0;
    double hi = 0.0;
};

// A first-order jet over a set of arguments: enclosures of a quantity over
// the whole set (value), of its derivative with respect to the series
// argument (derivative) and of the quantity at the centre of the set
// (centre); radius is the half width of the set. When centred is set, values
// are tightened by the mean-value form centre + derivative [-radius, radius].
struct IntervalJet {
    Interval value;
    Interval derivative;
    Interval centre;
    double radius = 0.0;
    bool centred = true;
};

// Seven numbers (value lo, hi, derivative lo, hi, centre lo, hi, radius) and
// the centred flag, as the entry takes and returns a jet.
using JetNumbers = std::array<double, 7>;
using JetRecord = std::pair<JetNumbers, bool>;

// Outward-rounded interval operations. Each result must be finite and
// ordered, else std::invalid_argument "finite ordered interval required";
// interval_widen needs a finite, non-negative w, else "finite nonnegative
// radius required".
Interval interval_add(const Interval& a, const Interval& b);
Interval interval_widen(const Interval& a, double w);
Interval interval_mul(const Interval& a, const Interval& b);

// Spacing of doubles at magnitude m (2^(e - 53) for m = f 2^e, f in
// [0.5, 1)); the smallest subnormal when m is 0 or the spacing would not be
// above it.
double interval_spacing(double m);

// Enclosures (value jet, derivative jet) of the Chebyshev series with the
// given coefficients (degree 0 first) and of its derivative, at the argument
// jet (layout of JetNumbers; its derivative is that of x itself, normally
// [1, 1]). centered turns on the mean-value refinement. Throws
// std::invalid_argument:
//   "varnolde_arithmetic_model_requires_round_to_nearest",
//   "varnolde_arithmetic_model_requires_gradual_underflow" (checked first),
//   "nonempty Chebyshev coefficients required",
//   "finite Chebyshev coefficients required",
//   "finite ordered interval required", "finite nonnegative radius required",
//   "inconsistent_centered_differential".
std::pair<JetRecord, JetRecord> varnolde_chebyshev_enclosure(const std::vector<double>& coefficients,
                                                             const JetNumbers& argument,
                                                             bool centered);

}  // namespace zarnu::native
