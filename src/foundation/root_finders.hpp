// One-dimensional root finders, extremum scans and the light-time solver.
//
// Every routine takes the function it examines as a callable from double to
// double, by value, calls it only through that interface and keeps no state
// between calls. The objectives may be native closures, which lets the event
// searches run these routines with the interpreter lock released, or wrapped
// Python callables, which take the lock for each call themselves. An
// exception thrown by an objective passes through unchanged; no partial
// result is returned. Non-convergence is not an error: each finder returns its
// best point when its pass limit is reached, so none of them can run forever.
// The fixed-step scans poll for an interrupt (foundation/interrupts.hpp) at
// every step and end with Interrupted when one is pending.
#pragma once

#include <functional>
#include <vector>

#include "foundation/vec3.hpp"

namespace zarnu::native {

// A function of one variable (usually a Julian date).
using Objective = std::function<double(double)>;
// A position in astronomical units as a function of a Julian date.
using EphemerisFunction = std::function<Vec3(double)>;

// Golden-section fraction (3 - sqrt 5) / 2.
constexpr double kGoldenSectionFraction = 0.3819660112501051;
// Iteration limit of the refinements made by find_roots and find_extrema.
constexpr int kScanRefinementIterations = 100;

// The argument checks of every fixed-step scan over [a, b]: throws
// std::invalid_argument "<name>: a, b and dt must be finite", "<name>: dt must
// be greater than zero" or "<name>: dt is below the spacing of doubles on
// [a, b]" (a step that rounds away, so t + dt == t and the scan would stand
// still). The event searches call it before their first evaluation.
void check_scan_span(const char* name, double a, double b, double dt);

// Brent's root finder on the bracket [a, b] (either order). Stops when
// |f(b)| < tol, or when the bracket is narrower than tol plus the spacing
// term 2 * DBL_EPSILON * |b| of Brent's original test, or after max_iter
// passes; returns the end b of the current bracket. Throws std::runtime_error
// "brent_root: root not bracketed" when f(a) and f(b) have the same strict
// sign (compared as signs, so values too small for their product to be
// represented still count) or when f is NaN at an end, and
// std::invalid_argument "brent_root: max_iter must be at least 1" before any
// evaluation when max_iter < 1.
double brent_root(Objective f, double a, double b, double tol, int max_iter);

// Brent's golden-section and parabolic minimiser on the bracket [a, b]
// (either order); returns the abscissa of a (local) minimum. The first trial
// point is lo + 0.3819660112501051 (hi - lo), lo and hi the lower and upper
// ends. Throws std::invalid_argument "brent_minimize: max_iter must be at
// least 1" before any evaluation when max_iter < 1.
double brent_minimize(Objective f, double a, double b, double tol, int max_iter);

// Newton's method kept inside the bracket [a, b] by bisection; df is the
// derivative of f. Returns a, b or the midpoint at once when |f| there is
// below tol; otherwise throws std::runtime_error "newton_safe: root not
// bracketed" when f(a) and f(b) have the same strict sign or f is NaN at an
// end. Throws std::invalid_argument "newton_safe: max_iter must be at least
// 1" before any evaluation when max_iter < 1.
double newton_safe(Objective f, Objective df, double a, double b, double tol, int max_iter);

// Steps from a to b in steps of dt (the last step ends at b) and refines every
// step whose end values differ in sign or hold a zero with brent_root (tol,
// 100 passes). Roots are listed in scan order; a root lying exactly on an interior
// grid point is listed once. Throws std::invalid_argument when a, b or dt is
// not finite, when dt <= 0, or when dt is too small to advance the scan
// anywhere on [a, b]; these checks come before f is first called.
std::vector<double> find_roots(Objective f, double a, double b, double dt, double tol);

// Whether a step of find_roots_where is refined, from its ends t1 < t2 and
// the objective's values there.
using StepTest = std::function<bool(double t1, double f1, double t2, double f2)>;

// find_roots refining only the steps that `refine` accepts; the others give
// no root. `refine` is asked only about steps find_roots would refine.
std::vector<double> find_roots_where(Objective f, double a, double b, double dt, double tol,
                                     const StepTest& refine);

// An objective's value and its rate of change per day at one epoch.
struct ObjectiveSample {
    double value;
    double rate_per_day;
};
using SampledObjective = std::function<ObjectiveSample(double)>;

// Whether a step of find_sampled_roots_where is refined, from its ends and
// the samples there.
using SampledStepTest =
    std::function<bool(double t1, const ObjectiveSample& s1, double t2, const ObjectiveSample& s2)>;

// find_roots_where scanning the grid with `sample`, whose value must be f's
// bit for bit, so that `refine` also sees the rates at the step's ends; the
// steps are refined with f, and the roots are find_roots_where's.
std::vector<double> find_sampled_roots_where(Objective f, const SampledObjective& sample, double a,
                                             double b, double dt, double tol,
                                             const SampledStepTest& refine);

// Whether a step of an objective wrapped to (-half_turn, half_turn] may be
// the jump where the unwrapped angle passes +-half_turn rather than a root,
// judged from its end values alone: they have strict opposite signs and
// |f1| + |f2| > half_turn + margin. The end values cannot tell such a jump
// from a root passed by a motion of |f1| + |f2| (more than 0.6 of the jump
// for margin = 0.1 * 2 half_turn); skip_wrap_jump_step decides. Since |f1|,
// |f2| <= half_turn, both ends then lie more than margin from 0, and so does
// the objective everywhere in a step that holds the jump and no root. False
// for a zero or a NaN at an end.
bool is_wrap_jump_step(double f1, double f2, double half_turn, double margin);

// The midpoint of a scan step [t1, t2] at which the wrapped searches sample
// their objective: t1 + 0.5 (t2 - t1).
double scan_step_midpoint(double t1, double t2);

// Whether a step [t1, t2] of a wrapped objective holds its jump and no root,
// so that refining it could only return an epoch more than margin from 0.
// f1, fm and f2 are the objective at t1, at scan_step_midpoint(t1, t2) and
// at t2; motion1, motion_m and motion2 its rates there times (t2 - t1). True
// only when all of:
// - is_wrap_jump_step(f1, f2, half_turn, margin);
// - fm lies strictly outside [min(f1, f2), max(f1, f2)]: while the unwrapped
//   angle moves monotonically by less than the jump 2 half_turn over the
//   step, a root puts fm between the end values and the jump beyond them;
// - each of the three motions is within half_turn / 2 (a quarter of the
//   jump) of the signed motion of such a jump step, 2 half_turn - |f1| -
//   |f2|, increasing from f1 > 0 across +half_turn to f2 < 0 and decreasing
//   from f1 < 0 to f2 > 0. A root with the same end values lies a whole jump
//   or more of motion away. The rates guard against steps too coarse for
//   the monotonic picture: an angle that moves by a jump or more, where the
//   midpoint value alone is aliased, or one that stops and turns back.
// Three samples cannot rule out every motion: a rate that swings in step
// with them (an oscillation whose period divides half the step, wide enough
// to turn the angle back) can pass. Any NaN gives false (refine).
bool skip_wrap_jump_step(double f1, double fm, double f2, double motion1, double motion_m,
                         double motion2, double half_turn, double margin);

// The tests of skip_wrap_jump_step that need no midpoint: the end values and
// the motions at the ends.
bool ends_show_wrap_jump(double f1, double f2, double motion1, double motion2, double half_turn,
                         double margin);

// skip_wrap_jump_step for the step [t1, t2] of find_sampled_roots_where,
// from the samples s1 and s2 at its ends and one sample of `sample` at its
// midpoint, which is taken only when ends_show_wrap_jump passes.
bool samples_show_wrap_jump(const SampledObjective& sample, double t1, const ObjectiveSample& s1,
                            double t2, const ObjectiveSample& s2, double half_turn, double margin);

// Samples f at a, a + dt, a + 2 dt, ... up to b and refines every strict local
// minimum or maximum of three consecutive samples with brent_minimize on the
// outer two (tol, 100 passes). Returns the abscissae in scan order; an empty
// list without calling f when b - a < 2 dt. Refuses a, b and dt as find_roots
// does.
std::vector<double> find_extrema(Objective f, double a, double b, double dt, double tol);

// find_extrema, except that a maximum is refined only when f at the first
// trial point of its refinement (t0 + 0.3819660112501051 (t2 - t0), t0 and
// t2 the outer samples) is not above max_value. brent_minimize returns no
// point worse than its first trial point, so every maximum left out would
// have been refined to a value above max_value; a NaN there is refined.
// Refuses a, b and dt as find_roots does ("find_extrema: ...").
std::vector<double> find_extrema_below(Objective f, double a, double b, double dt, double tol,
                                       double max_value);

// find_extrema's scan keeping only the strict minima; refuses a, b and dt as
// find_roots does ("find_minima: ...").
std::vector<double> find_minima(Objective f, double a, double b, double dt, double tol);

// Fixed-point iteration tau = |target(t_obs - tau) - observer| * (light time
// of 1 au); positions in au, times in days. Returns the first tau' with
// |tau' - tau| < tol, or the last one after max_iter passes; initial_tau
// unchanged when max_iter <= 0.
double solve_light_time(EphemerisFunction target_ephemeris, const Vec3& observer_pos, double t_obs,
                        double initial_tau, double tol, int max_iter);

}  // namespace zarnu::native
