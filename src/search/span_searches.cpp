#include "search/span_searches.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "foundation/root_finders.hpp"
#include "search/search_measures.hpp"

namespace zarnu::native {

namespace {

// Tolerance of the refinements, in the objective's unit and in days.
constexpr double kRootTolerance = 1e-12;

// Largest angle argument accepted. Doubles near 1e6 are spaced 1.2e-10
// degree apart, still far below anything a search can resolve; beyond, the
// angle stops being a meaningful direction long before it stops being finite.
constexpr double kMaxAngleMagnitudeDeg = 1e6;

// Jumps of the wrapped objectives: 30 degrees for the sign position, 360 for
// the longitude differences. A refined epoch whose objective is still more
// than a tenth of the jump from 0 is the epoch of a jump, not a root: at a
// genuine root the objective is below the tolerance times the bracket.
constexpr double kSignJumpDeg = 30.0;
constexpr double kTurnJumpDeg = 360.0;
constexpr double kJumpFraction = 0.1;

std::vector<double> roots_of(const char* name, const Objective& f, double a, double b,
                             double dt) {
    check_scan_span(name, a, b, dt);
    return find_roots(f, a, b, dt, kRootTolerance);
}

// The roots of a wrapped objective with the epochs of its jumps removed, bit
// for bit those of refining every sign change and dropping the refined
// epochs more than a tenth of the jump from 0. The grid is scanned with the
// objective's companion, which gives the same values and the rates with
// them; a step is left unrefined only when its end values and rates and its
// midpoint show the jump (samples_show_wrap_jump): the angle then passes
// its limit and no root, so a refined epoch would lie near the limit and be
// dropped. Steps too coarse for those tests, where the angle moves by about
// a jump or more, or turns back, are refined like every other.
std::vector<double> roots_without_jumps(const char* name, const Objective& f,
                                        const SampledObjective& f_and_rate, double jump_deg,
                                        double a, double b, double dt) {
    check_scan_span(name, a, b, dt);
    const double limit = kJumpFraction * jump_deg;
    const double half_jump = 0.5 * jump_deg;
    const std::vector<double> roots = find_sampled_roots_where(
        f, f_and_rate, a, b, dt, kRootTolerance,
        [&](double t1, const ObjectiveSample& s1, double t2, const ObjectiveSample& s2) {
            return !samples_show_wrap_jump(f_and_rate, t1, s1, t2, s2, half_jump, limit);
        });
    std::vector<double> events;
    events.reserve(roots.size());
    for (double t : roots) {
        if (std::fabs(f(t)) <= limit) {
            events.push_back(t);
        }
    }
    return events;
}

}  // namespace

void check_search_angle(const char* search, const char* angle, double value_deg) {
    if (!(std::fabs(value_deg) <= kMaxAngleMagnitudeDeg)) {
        throw std::invalid_argument(std::string(search) + ": " + angle +
                                    " must be finite and within 1e6 degrees of 0");
    }
}

std::vector<double> find_stations(const IEvaluator& target, const IEvaluator& observer, double a,
                                  double b, double dt) {
    // The longitude rate is continuous: every sign change is a station.
    return roots_of("find_stations", longitude_rate_objective(target, observer), a, b, dt);
}

std::vector<double> find_ingresses(const IEvaluator& target, const IEvaluator& observer, double a,
                                   double b, double dt) {
    return roots_without_jumps("find_ingresses", ingress_objective(target, observer),
                               ingress_objective_deg_and_rate(target, observer), kSignJumpDeg, a,
                               b, dt);
}

std::vector<double> find_conjunctions(const IEvaluator& body1, const IEvaluator& body2,
                                      const IEvaluator& observer, double a, double b, double dt) {
    return roots_without_jumps("find_conjunctions", conjunction_objective(body1, body2, observer),
                               conjunction_objective_deg_and_rate(body1, body2, observer),
                               kTurnJumpDeg, a, b, dt);
}

std::vector<double> find_aspects(const IEvaluator& body1, const IEvaluator& body2,
                                 const IEvaluator& observer, double aspect_deg, double a, double b,
                                 double dt) {
    check_scan_span("find_aspects", a, b, dt);
    check_search_angle("find_aspects", "aspect_deg", aspect_deg);
    return roots_without_jumps("find_aspects",
                               aspect_objective(body1, body2, observer, aspect_deg),
                               aspect_objective_deg_and_rate(body1, body2, observer, aspect_deg),
                               kTurnJumpDeg, a, b, dt);
}

std::vector<double> find_aspects_to_longitude(const IEvaluator& body, const IEvaluator& observer,
                                              double angle1, double angle2, double a, double b,
                                              double dt) {
    check_scan_span("find_aspects_to_longitude", a, b, dt);
    check_search_angle("find_aspects_to_longitude", "angle1", angle1);
    check_search_angle("find_aspects_to_longitude", "angle2", angle2);
    return roots_without_jumps("find_aspects_to_longitude",
                               aspect_to_longitude_objective(body, observer, angle1, angle2),
                               aspect_to_longitude_objective_deg_and_rate(body, observer, angle1,
                                                                          angle2),
                               kTurnJumpDeg, a, b, dt);
}

}  // namespace zarnu::native
