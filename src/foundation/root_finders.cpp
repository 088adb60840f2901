/*
 * Numeric solvers over a scalar objective: bracketed root finding by Brent's method and by a
 * safeguarded Newton iteration, Brent's parabolic and golden-section minimization, grid scans that
 * pick out sign changes or extrema step by step and refine each with those solvers, tests that
 * tell a wrapped angle's jump from a true zero crossing, and a fixed-point light-time iteration.
 * The scans validate their span with check_scan_span, call throw_if_interrupted once per step,
 * then refine each qualifying step with kScanRefinementIterations passes. No state is kept between
 * calls.
 */
#include "foundation/root_finders.hpp"

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/constants.hpp"
#include "foundation/interrupts.hpp"

namespace zarnu::native {

// A step that advances at the largest magnitude the scan reaches advances
// everywhere on the span: below that magnitude the spacing of doubles is no
// larger.
void check_scan_span(const char* name, double a, double b, double dt) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(dt)) {
        throw std::invalid_argument(std::string(name) + ": a, b and dt must be finite");
    }
    if (!(dt > 0.0)) {
        throw std::invalid_argument(std::string(name) + ": dt must be greater than zero");
    }
    // Example: a = 2451545, b = 2451546 gives m = 2451546, which lies between 2^21 and 2^22, so
    // the spacing is 2^-31, about 4.66e-10; a dt of 1e-10 is rejected because t + dt would round
    // back to t and the scan would never advance.
    const double m = std::fmax(std::fabs(a), std::fabs(b));
    const double spacing = std::nextafter(m, std::numeric_limits<double>::infinity()) - m;
    if (dt < spacing) {
        throw std::invalid_argument(std::string(name) +
                                    ": dt is below the spacing of doubles on [a, b]");
    }
}

namespace {

// Whether x and y are both positive or both negative. Unlike the sign of the
// product x * y it does not underflow to zero for tiny values or overflow for
// huge ones; a zero or a NaN has no strict sign.
bool same_strict_sign(double x, double y) {
    return (x > 0.0 && y > 0.0) || (x < 0.0 && y < 0.0);
}

// False whenever either value is zero or NaN.
bool opposite_strict_signs(double x, double y) {
    return (x > 0.0 && y < 0.0) || (x < 0.0 && y > 0.0);
}

// The first point brent_minimize evaluates on [lo, hi], lo < hi.
double first_trial_point(double lo, double hi) { return lo + kGoldenSectionFraction * (hi - lo); }

// Without this the solver loops would run no pass and return a starting point that was never
// tested.
void require_passes(const char* name, int max_iter) {
    if (max_iter < 1) {
        throw std::invalid_argument(std::string(name) + ": max_iter must be at least 1");
    }
}

}  // namespace

// Invariants of the loop: b is the best estimate with |fb| <= |fa|, a is the contrapoint whose
// value is not of b's strict sign, c is the previous b and d the one before it, and m records
// whether the last step bisected.
double brent_root(Objective f, double a, double b, double tol, int max_iter) {
    require_passes("brent_root", max_iter);
    double fa = f(a);
    double fb = f(b);
    // A NaN at an end says nothing about a sign change.
    if (std::isnan(fa) || std::isnan(fb) || same_strict_sign(fa, fb)) {
        throw std::runtime_error("brent_root: root not bracketed");
    }
    if (std::fabs(fb) > std::fabs(fa)) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    double c = a;
    double fc = fa;
    bool m = true;
    double d = 0.0;
    for (int iter = 0; iter < max_iter; ++iter) {
        // tol doubles as a residual bound on f and as a width bound on x.
        if (tol > std::fabs(fb)) {
            return b;
        }
        // Absolute tolerance plus Brent's own machine-precision term: at
        // Julian-date magnitudes the spacing of doubles (about 4.7e-10 day)
        // exceeds the usual tolerances, and the bracket could never become
        // narrower than tol.
        if (tol + 2.0 * DBL_EPSILON * std::fabs(b) > std::fabs(b - a)) {
            return b;
        }
        double s;
        // Inverse quadratic interpolation through a, b and c when their values differ; otherwise
        // the secant through a and b. On the first pass c equals a, so the secant is always taken.
        if (fc != fb && fc != fa) {
            s = a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc)) +
                c * fa * fb / ((fc - fb) * (fc - fa));
        } else {
            s = b - (b - a) * fb / (fb - fa);
        }
        // The interpolated point is replaced by the midpoint when it falls outside the window
        // tested here, when it does not at least halve the step before last (|b - c| after a
        // bisection, |c - d| otherwise), or when that step was already below tol.
        const bool bisect = (3.0 * a + b) * 0.25 > s || s > b ||
                            (m && (std::fabs(s - b) >= 0.5 * std::fabs(b - c) ||
                                   tol > std::fabs(b - c))) ||
                            (!m && (std::fabs(s - b) >= 0.5 * std::fabs(c - d) ||
                                    tol > std::fabs(c - d)));
        if (bisect) {
            s = (a + b) * 0.5;
            m = true;
        } else {
            m = false;
        }
        const double fs = f(s);
        // The history shifts before b changes: d takes the old c, c the old b.
        d = c;
        c = b;
        fc = fb;
        // Example: if fs is exactly zero, s replaces a; the swap below then moves it to b with fb
        // = 0, and the next pass returns it when tol > 0.
        if (opposite_strict_signs(fa, fs)) {
            b = s;
            fb = fs;
        } else {
            a = s;
            fa = fs;
        }
        if (std::fabs(fa) < std::fabs(fb)) {
            std::swap(a, b);
            std::swap(fa, fb);
        }
    }
    // Without convergence the current best b is returned, without an error.
    return b;
}

// x holds the lowest value seen, w the second lowest, v the previous w; e is the step before last
// and d the last step. A parabola is fitted through x, w and v.
double brent_minimize(Objective f, double a, double b, double tol, int max_iter) {
    require_passes("brent_minimize", max_iter);
    // The stop test and the bracket updates below assume a < b.
    if (a > b) {
        std::swap(a, b);
    }
    const double x0 = first_trial_point(a, b);
    const double f0 = f(x0);
    double x = x0, w = x0, v = x0;
    double fx = f0, fw = f0, fv = f0;
    double e = 0.0;
    double d = 0.0;
    for (int iter = 0; iter < max_iter; ++iter) {
        // Relative plus absolute tolerance: x = 2451545 with tol = 1e-12 gives tol1 of about
        // 2.45e-6. The test below stops once both x - a and b - x are at most tol2.
        const double tol1 = std::fabs(x) * tol + tol / 10.0;
        const double tol2 = 2.0 * tol1;
        const double xm = (a + b) * 0.5;
        if (tol2 - 0.5 * (b - a) >= std::fabs(x - xm)) {
            return x;
        }
        bool parabolic = false;
        // A parabolic step is tried only when the step before last exceeded tol1.
        if (std::fabs(e) > tol1) {
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0) {
                p = -p;
            }
            const double aq = std::fabs(q);
            // The parabola is rejected when its step is not smaller than half of e, or when it
            // would land outside (a, b).
            const bool reject =
                std::fabs(p) >= std::fabs(0.5 * q * e) || (a - x) * aq >= p || p >= (b - x) * aq;
            if (!reject) {
                parabolic = true;
                e = d;
                d = p / aq;
                const double u = x + d;
                // A trial point within tol2 of either end is replaced by a step of tol1 toward the
                // midpoint.
                if (tol2 > u - a || tol2 > b - u) {
                    d = (xm - x >= 0.0) ? tol1 : -tol1;
                }
            }
        }
        if (!parabolic) {
            // Golden-section step into the larger of the two parts of the bracket.
            e = (x >= xm) ? a - x : b - x;
            d = kGoldenSectionFraction * e;
        }
        const double u = x + d;
        const double fu = f(u);
        // u becomes the new best point and the bracket shrinks to u's side of x; otherwise u
        // becomes a bracket end and may replace w or v.
        if (fu <= fx) {
            if (u >= x) {
                a = x;
            } else {
                b = x;
            }
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        } else {
            if (u < x) {
                a = u;
            } else {
                b = u;
            }
            if (fu <= fw || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    return x;
}

// The ends and the midpoint are tested for a residual below tol before the bracket check, so an
// end close enough to zero is returned even when both ends share a sign.
double newton_safe(Objective f, Objective df, double a, double b, double tol, int max_iter) {
    require_passes("newton_safe", max_iter);
    double lo = a;
    double hi = b;
    double x = (a + b) * 0.5;
    const double fa = f(a);
    const double fb = f(b);
    const double fmid = f(x);
    if (tol > std::fabs(fa)) {
        return a;
    }
    if (tol > std::fabs(fb)) {
        return b;
    }
    if (tol > std::fabs(fmid)) {
        return x;
    }
    if (std::isnan(fa) || std::isnan(fb) || same_strict_sign(fa, fb)) {
        throw std::runtime_error("newton_safe: root not bracketed");
    }
    double flo = fa;
    for (int iter = 0; iter < max_iter; ++iter) {
        const double fx = f(x);
        const double dfx = df(x);
        const double w = hi - lo;
        // The Newton point leaves [lo, hi] when both offsets have one sign.
        const bool bisect = tol > std::fabs(dfx) ||
                            same_strict_sign((x - hi) * dfx - fx, (x - lo) * dfx - fx) ||
                            std::fabs(2.0 * fx) > std::fabs(w * dfx);
        if (bisect) {
            x = lo + 0.5 * w;
            // x equal to lo means the bracket no longer splits in doubles.
            if (x == lo) {
                return x;
            }
        } else {
            x = x - fx / dfx;
        }
        // The width tested is the bracket's before this step's update.
        if (tol > std::fabs(w)) {
            return x;
        }
        const double fn = f(x);
        // The new point replaces the end whose value has its sign: lo keeps flo's sign, and an
        // exact zero becomes hi.
        if (fn < 0.0) {
            if (flo < 0.0) {
                lo = x;
                flo = fn;
            } else {
                hi = x;
            }
        } else if (fn > 0.0) {
            if (flo > 0.0) {
                lo = x;
                flo = fn;
            } else {
                hi = x;
            }
        } else {
            hi = x;
        }
    }
    return x;
}

namespace {

// The scan of find_roots_where over a sampler that gives ObjectiveSample
// values; refined with f.
template <class Sampler, class Test>
std::vector<double> scan_sign_changes(const Objective& f, const Sampler& sample, double a,
                                      double b, double dt, double tol, const Test& refine) {
    check_scan_span("find_roots", a, b, dt);
    std::vector<double> roots;
    double t = a;
    ObjectiveSample st = sample(a);
    while (b > t) {
        throw_if_interrupted();
        // The last step is clipped to end exactly at b.
        const double t2 = (b < t + dt) ? b : t + dt;
        const ObjectiveSample s2 = sample(t2);
        // A sign change or a zero at either end; a NaN never qualifies.
        if (!std::isnan(st.value) && !std::isnan(s2.value) &&
            !same_strict_sign(st.value, s2.value) && refine(t, st, t2, s2)) {
            const double root = brent_root(f, t, t2, tol, kScanRefinementIterations);
            // A root exactly on an interior grid point is taken by the steps
            // on both sides of it (a product of 0 qualifies); list it once.
            if (roots.empty() || roots.back() != root) {
                roots.push_back(root);
            }
        }
        t = t2;
        st = s2;
    }
    return roots;
}

// Whether motion is within a quarter jump of the motion of a step from f1
// across the jump to f2 (opposite strict signs); false for a NaN.
bool matches_jump_motion(double f1, double f2, double motion, double half_turn) {
    // Example with half_turn = 180: f1 = 170, f2 = -175 give jump_motion = 360 - 345 = 15,
    // expected +15 since f1 is positive; any motion within 90 of that matches.
    const double jump_motion = 2.0 * half_turn - std::fabs(f1) - std::fabs(f2);
    const double expected = f1 > 0.0 ? jump_motion : -jump_motion;
    return std::fabs(motion - expected) < 0.5 * half_turn;
}

}  // namespace

std::vector<double> find_roots(Objective f, double a, double b, double dt, double tol) {
    return find_roots_where(std::move(f), a, b, dt, tol,
                            [](double, double, double, double) { return true; });
}

std::vector<double> find_roots_where(Objective f, double a, double b, double dt, double tol,
                                     const StepTest& refine) {
    const auto value_only = [&f](double t) { return ObjectiveSample{f(t), 0.0}; };
    return scan_sign_changes(
        f, value_only, a, b, dt, tol,
        [&refine](double t1, const ObjectiveSample& s1, double t2, const ObjectiveSample& s2) {
            return refine(t1, s1.value, t2, s2.value);
        });
}

std::vector<double> find_sampled_roots_where(Objective f, const SampledObjective& sample, double a,
                                             double b, double dt, double tol,
                                             const SampledStepTest& refine) {
    return scan_sign_changes(f, sample, a, b, dt, tol, refine);
}

bool is_wrap_jump_step(double f1, double f2, double half_turn, double margin) {
    // Example with half_turn = 180 and margin 10: 170 and -175 sum to 345 > 190, a jump; 5 and -3
    // sum to 8, a true crossing.
    return opposite_strict_signs(f1, f2) && std::fabs(f1) + std::fabs(f2) > half_turn + margin;
}

// Written as an offset from t1 so that the sum t1 + t2 cannot overflow.
double scan_step_midpoint(double t1, double t2) { return t1 + 0.5 * (t2 - t1); }

bool ends_show_wrap_jump(double f1, double f2, double motion1, double motion2, double half_turn,
                         double margin) {
    return is_wrap_jump_step(f1, f2, half_turn, margin) &&
           matches_jump_motion(f1, f2, motion1, half_turn) &&
           matches_jump_motion(f1, f2, motion2, half_turn);
}

bool skip_wrap_jump_step(double f1, double fm, double f2, double motion1, double motion_m,
                         double motion2, double half_turn, double margin) {
    // A midpoint value outside the range of the ends shows the angle kept moving past one end and
    // wrapped, rather than passing through zero between them.
    return ends_show_wrap_jump(f1, f2, motion1, motion2, half_turn, margin) &&
           (fm > std::fmax(f1, f2) || fm < std::fmin(f1, f2)) &&
           matches_jump_motion(f1, f2, motion_m, half_turn);
}

bool samples_show_wrap_jump(const SampledObjective& sample, double t1, const ObjectiveSample& s1,
                            double t2, const ObjectiveSample& s2, double half_turn, double margin) {
    // Each rate per day times the step length gives the motion over the step in the objective's
    // units.
    const double dt = t2 - t1;
    // The midpoint is sampled only for a step whose ends pass.
    if (!ends_show_wrap_jump(s1.value, s2.value, s1.rate_per_day * dt, s2.rate_per_day * dt,
                             half_turn, margin)) {
        return false;
    }
    const ObjectiveSample m = sample(scan_step_midpoint(t1, t2));
    return skip_wrap_jump_step(s1.value, m.value, s2.value, s1.rate_per_day * dt,
                               m.rate_per_day * dt, s2.rate_per_day * dt, half_turn, margin);
}

namespace {

constexpr double kNoBound = std::numeric_limits<double>::infinity();

// The scan of find_extrema; maxima are refined only when asked for, and
// then only those whose first trial point is not above max_value.
std::vector<double> scan_extrema(const Objective& f, double a, double b, double dt, double tol,
                                 bool maxima, double max_value) {
    std::vector<double> extrema;
    // At least two full steps must fit: a = 0, b = 1.5, dt = 1 gives no extrema. The windows are
    // not clipped, so a tail of less than one step before b is never examined.
    if ((dt + dt) + a > b) {
        return extrema;
    }
    double t0 = a;
    double t1 = dt + a;
    double t2 = (dt + dt) + a;
    double f0 = f(t0);
    double f1 = f(t1);
    if (b < t2) {
        return extrema;
    }
    for (;;) {
        throw_if_interrupted();
        const double f2 = f(t2);
        // Strict inequalities: a window with two equal values is not taken as a bracket.
        if (f0 > f1 && f2 > f1) {
            extrema.push_back(brent_minimize(f, t0, t2, tol, kScanRefinementIterations));
        } else if (maxima && f1 > f0 && f1 > f2 &&
                   (max_value == kNoBound || !(f(first_trial_point(t0, t2)) > max_value))) {
            // A maximum of f is found as the minimum of -f.
            Objective negated = [g = f](double x) { return -g(x); };
            extrema.push_back(
                brent_minimize(std::move(negated), t0, t2, tol, kScanRefinementIterations));
        }
        t0 = t1;
        t1 = t2;
        t2 = dt + t2;
        f0 = f1;
        f1 = f2;
        if (b < t2) {
            break;
        }
    }
    return extrema;
}

}  // namespace

std::vector<double> find_extrema(Objective f, double a, double b, double dt, double tol) {
    check_scan_span("find_extrema", a, b, dt);
    return scan_extrema(f, a, b, dt, tol, true, kNoBound);
}

std::vector<double> find_extrema_below(Objective f, double a, double b, double dt, double tol,
                                       double max_value) {
    check_scan_span("find_extrema", a, b, dt);
    return scan_extrema(f, a, b, dt, tol, true, max_value);
}

std::vector<double> find_minima(Objective f, double a, double b, double dt, double tol) {
    check_scan_span("find_minima", a, b, dt);
    return scan_extrema(f, a, b, dt, tol, false, kNoBound);
}

// Fixed-point iteration: tau is the distance from observer_pos to the target at t_obs - tau, times
// kAuLightTimeDays. With max_iter at zero or below the ephemeris is never called.
double solve_light_time(EphemerisFunction target_ephemeris, const Vec3& observer_pos, double t_obs,
                        double initial_tau, double tol, int max_iter) {
    if (max_iter <= 0) {
        return initial_tau;
    }
    double tau = initial_tau;
    double next = initial_tau;
    for (int iter = 0; iter < max_iter; ++iter) {
        const Vec3 p = target_ephemeris(t_obs - tau);
        const double dx = p.x - observer_pos.x;
        const double dy = p.y - observer_pos.y;
        const double dz = p.z - observer_pos.z;
        const double distance = std::sqrt((dx * dx + dy * dy) + dz * dz);
        next = distance * kAuLightTimeDays;
        // The newer estimate is returned, both on convergence and after the last pass.
        if (tol > std::fabs(next - tau)) {
            return next;
        }
        tau = next;
    }
    return next;
}

}  // namespace zarnu::native
