/*
 * Encloses a Chebyshev series and its first derivative over an interval argument, using
 * outward-rounded interval arithmetic. Each quantity is an IntervalJet holding enclosures of the
 * value over the set, of its derivative and of the value at the centre, plus a radius and a
 * centred flag; refine clips a centred jet's value to its mean-value band. The entry point checks
 * the thread's floating-point mode and the coefficients, then builds the argument jet. It runs the
 * Clenshaw recurrence and its differentiated form on jets, and returns the series value and its
 * derivative with respect to the argument.
 */
#include "foundation/chebyshev_enclosure.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace zarnu::native {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kSmallestSubnormal = 5e-324;

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// One step outward from a result rounded to nearest covers its rounding error, so down and up turn
// results into outward bounds.
double down(double x) { return std::nextafter(x, -kInfinity); }
double up(double x) { return std::nextafter(x, kInfinity); }

const Interval& checked(const Interval& a) {
    if (!(std::isfinite(a.lo) && std::isfinite(a.hi) && a.lo <= a.hi)) {
        fail("finite ordered interval required");
    }
    return a;
}

void check_radius(double r) {
    if (!(std::isfinite(r) && r >= 0.0)) {
        fail("finite nonnegative radius required");
    }
}

Interval hull(const Interval& a, const Interval& b) {
    return checked(Interval{std::min(a.lo, b.lo), std::max(a.hi, b.hi)});
}

double magnitude(const Interval& a) { return std::max(std::fabs(a.lo), std::fabs(a.hi)); }

// Mean-value tightening: the value over the set lies within
// centre + derivative [-r, r] as well.
void refine(IntervalJet& j) {
    check_radius(j.radius);
    if (j.radius == 0.0 || !j.centred) {
        return;
    }
    // For example, centre [1, 1], derivative [2, 3] and radius 0.5 give a band of about [-0.5,
    // 2.5], which the value is clipped to.
    const Interval band =
        interval_add(j.centre, interval_mul(j.derivative, Interval{-j.radius, j.radius}));
    const double lo = std::max(band.lo, j.value.lo);
    const double hi = std::min(band.hi, j.value.hi);
    // An empty intersection means the centre and value enclosures contradict each other, and the
    // evaluation stops.
    if (lo > hi) {
        fail("inconsistent_centered_differential");
    }
    j.value = checked(Interval{lo, hi});
}

IntervalJet constant_jet(double c) {
    return IntervalJet{Interval{c, c}, Interval{0.0, 0.0}, Interval{c, c}, 0.0, true};
}

IntervalJet jet_mul(const IntervalJet& a, const IntervalJet& b) {
    IntervalJet out;
    const Interval da = interval_mul(a.derivative, b.value);
    const Interval db = interval_mul(a.value, b.derivative);
    out.derivative = interval_add(da, db);
    const Interval m = interval_mul(a.value, b.value);
    const Interval e = interval_mul(a.centre, b.centre);
    // Value and centre are both widened by one unit in the last place of the product's larger
    // magnitude.
    const double w = interval_spacing(magnitude(m));
    out.value = interval_widen(m, w);
    out.centre = interval_widen(e, w);
    out.radius = std::max(a.radius, b.radius);
    out.centred = a.centred && b.centred;
    refine(out);
    return out;
}

IntervalJet jet_add(const IntervalJet& a, const IntervalJet& b) {
    IntervalJet out;
    const Interval centre = checked(
        Interval{down(a.centre.lo + b.centre.lo), up(a.centre.hi + b.centre.hi)});
    out.derivative = interval_add(a.derivative, b.derivative);
    const Interval s = interval_add(a.value, b.value);
    const double w = interval_spacing(magnitude(s));
    out.value = interval_widen(s, w);
    out.centre = interval_widen(centre, w);
    out.radius = std::max(a.radius, b.radius);
    out.centred = a.centred && b.centred;
    refine(out);
    return out;
}

IntervalJet jet_negate(const IntervalJet& a) {
    checked(a.value);
    checked(a.derivative);
    checked(a.centre);
    IntervalJet out = a;
    out.value = Interval{-a.value.hi, -a.value.lo};
    out.derivative = Interval{-a.derivative.hi, -a.derivative.lo};
    out.centre = Interval{-a.centre.hi, -a.centre.lo};
    refine(out);
    return out;
}

// a + b - c, associated both ways; the hull of the two is kept.
IntervalJet jet_add_sub(const IntervalJet& a, const IntervalJet& b, const IntervalJet& c) {
    const IntervalJet x = jet_add(a, jet_add(b, jet_negate(c)));
    const IntervalJet ab = jet_add(a, b);
    const IntervalJet y = jet_add(ab, jet_negate(c));
    IntervalJet out;
    out.value = hull(x.value, y.value);
    out.derivative = hull(x.derivative, y.derivative);
    out.centre = hull(x.centre, y.centre);
    out.centred = y.centred && x.centred;
    out.radius = std::max(x.radius, y.radius);
    refine(out);
    return out;
}

// The seven numbers follow the order in which the entry point reads its argument: value,
// derivative and centre bounds, then the radius.
JetRecord to_record(const IntervalJet& j) {
    return JetRecord{JetNumbers{j.value.lo, j.value.hi, j.derivative.lo, j.derivative.hi,
                                j.centre.lo, j.centre.hi, j.radius},
                     j.centred};
}

// The bounds above are sound only in round-to-nearest arithmetic with
// subnormal numbers. The probes go through volatile storage so that the
// compiler cannot fold them; they see the calling thread's MXCSR (flush to
// zero, denormals are zero) as it is.
void check_arithmetic_model() {
    if (std::fegetround() != FE_TONEAREST) {
        fail("varnolde_arithmetic_model_requires_round_to_nearest");
    }
    volatile double smallest_normal = 2.2250738585072014e-308;
    volatile double half = 0.5;
    volatile double subnormal = kSmallestSubnormal;
    volatile double halved = smallest_normal * half;
    volatile double doubled = subnormal + subnormal;
    // Flush-to-zero makes the halved smallest normal 0, and denormals-are-zero makes the sum of
    // two smallest subnormals 0 rather than 1e-323.
    if (halved == 0.0 || doubled != 1e-323) {
        fail("varnolde_arithmetic_model_requires_gradual_underflow");
    }
}

}  // namespace

Interval interval_add(const Interval& a, const Interval& b) {
    return checked(Interval{down(a.lo + b.lo), up(a.hi + b.hi)});
}

Interval interval_widen(const Interval& a, double w) {
    check_radius(w);
    return checked(Interval{down(a.lo - w), up(a.hi + w)});
}

// Each product is rounded to nearest, so one outward step from the extreme products bounds all
// four exact products; overflow or NaN fails the final check.
Interval interval_mul(const Interval& a, const Interval& b) {
    const double p1 = a.lo * b.lo;
    const double p2 = a.lo * b.hi;
    const double p3 = a.hi * b.lo;
    const double p4 = a.hi * b.hi;
    const double lo = std::min(std::min(p1, p2), std::min(p3, p4));
    const double hi = std::max(std::max(p1, p2), std::max(p3, p4));
    return checked(Interval{down(lo), up(hi)});
}

// Returns one unit in the last place of m: frexp gives m = f·2^e with f in [0.5, 1), so 1.0 gives
// e = 1 and 2^-52; zero and tiny magnitudes give the smallest subnormal.
double interval_spacing(double m) {
    if (m == 0.0) {
        return kSmallestSubnormal;
    }
    int e = 0;
    std::frexp(m, &e);
    const double eps = std::ldexp(1.0, e - 53);
    return eps > kSmallestSubnormal ? eps : kSmallestSubnormal;
}

std::pair<JetRecord, JetRecord> varnolde_chebyshev_enclosure(const std::vector<double>& coefficients,
                                                             const JetNumbers& argument,
                                                             bool centered) {
    check_arithmetic_model();
    if (coefficients.empty()) {
        fail("nonempty Chebyshev coefficients required");
    }
    for (double c : coefficients) {
        if (!std::isfinite(c)) {
            fail("finite Chebyshev coefficients required");
        }
    }

    // The argument maps as value [0, 1], derivative [2, 3], centre [4, 5] and radius [6]; refine
    // then checks the radius and clips the value.
    IntervalJet x;
    x.centre = checked(Interval{argument[4], argument[5]});
    x.derivative = checked(Interval{argument[2], argument[3]});
    x.value = checked(Interval{argument[0], argument[1]});
    x.radius = argument[6];
    x.centred = centered;
    refine(x);

    const IntervalJet zero{};
    const IntervalJet two = constant_jet(2.0);
    // t is the factor 2x of the recurrence b_k = c_k + 2x b_{k+1} − b_{k+2}.
    const IntervalJet t = jet_mul(two, x);

    IntervalJet b1 = zero, b2 = zero, d1 = zero, d2 = zero;
    // With one coefficient the loop does not run, so f encloses c0 and g encloses 0; the unsigned
    // index stops once it reaches 0, because the condition then fails.
    for (std::size_t i = coefficients.size() - 1; i >= 1; --i) {
        const IntervalJet twice_b1 = jet_mul(two, b1);
        const IntervalJet t_d1 = jet_mul(t, d1);
        // d follows d_k = 2 b_{k+1} + 2x d_{k+1} − d_{k+2}, using b1 before it is replaced below.
        const IntervalJet d = jet_add_sub(twice_b1, t_d1, d2);
        const IntervalJet c = constant_jet(coefficients[i]);
        const IntervalJet t_b1 = jet_mul(t, b1);
        const IntervalJet b = jet_add_sub(c, t_b1, b2);
        d2 = d1;
        d1 = d;
        b2 = b1;
        b1 = b;
    }
    const IntervalJet c0 = constant_jet(coefficients[0]);
    const IntervalJet x_b1 = jet_mul(x, b1);
    // Worked case [c0, c1, c2]: the loop leaves b1 = c1 + 2x c2, b2 = c2, d1 = 2c2 and d2 = 0, so
    // f = c0 + c1 x + c2(2x² − 1) and g = c1 + 4x c2.
    const IntervalJet f = jet_add_sub(c0, x_b1, b2);
    const IntervalJet x_d1 = jet_mul(x, d1);
    const IntervalJet g = jet_add_sub(b1, x_d1, d2);
    return {to_record(f), to_record(g)};
}

}  // namespace zarnu::native
