#include "search/occultation_search.hpp"

#include <cmath>
#include <stdexcept>

#include "foundation/constants.hpp"
#include "foundation/interrupts.hpp"
#include "foundation/root_finders.hpp"
#include "search/search_geometry.hpp"
#include "search/search_measures.hpp"

namespace zarnu::native {

namespace {

// Tolerance of the minimiser and of the contact roots (degrees, days).
constexpr double kTolerance = 1e-12;
// Longest step of the outward search for a contact, days.
constexpr double kMaxContactStepDays = 0.1;

// The contact on one side of tm, where g (separation minus the sum of the
// radii) is negative: steps outwards by step (negative for the first contact)
// while the discs still overlap, no further than limit, and refines the root
// on the step where they come apart. tm when no contact is found.
double contact_epoch(const Objective& g, double tm, double step, double limit) {
    double inner = tm;
    for (;;) {
        // The discs may overlap for the whole span between two minima.
        throw_if_interrupted();
        const double outer = inner + step;
        if (outer == inner) {
            return tm;  // the step is lost in the spacing of doubles here
        }
        const double g_outer = g(outer);
        if (g_outer >= 0.0) {
            return step < 0.0 ? brent_root(g, outer, inner, kTolerance, kScanRefinementIterations)
                              : brent_root(g, inner, outer, kTolerance, kScanRefinementIterations);
        }
        const bool at_limit = step < 0.0 ? !(outer > limit) : !(outer < limit);
        if (!(g_outer < 0.0) || at_limit) {
            return tm;
        }
        inner = outer;
    }
}

}  // namespace

double apparent_radius_deg(double r_km, double d_km) {
    if (std::isnan(r_km)) {
        return r_km;  // a disc of unknown size touches nothing
    }
    double q = r_km / d_km;
    if (!(q <= 1.0)) {
        q = 1.0;
    }
    if (q < 0.0) {
        q = 0.0;
    }
    return std::asin(q) * kRadiansToDegrees;
}

std::vector<OccultationEvent> find_occultations(const IEvaluator& target1, double r1_km,
                                                const IEvaluator& target2, double r2_km,
                                                const IEvaluator& observer, double a, double b,
                                                double dt) {
    check_scan_span("find_occultations", a, b, dt);
    const Objective separation = occultation_separation_objective(target1, target2, observer);
    const std::vector<double> minima = find_minima(separation, a, b, dt, kTolerance);
    const double h = std::fmin(dt, kMaxContactStepDays);

    std::vector<OccultationEvent> events;
    for (std::size_t i = 0; i < minima.size(); ++i) {
        const double tm = minima[i];
        const OffsetPair d = offsets_at(target1, target2, observer, tm);
        const double sep = separation_deg(d.first, d.second);
        const double ar1 = apparent_radius_deg(r1_km, d.first.norm());
        const double ar2 = apparent_radius_deg(r2_km, d.second.norm());
        const double reach = ar1 + ar2;
        if (!(reach > sep)) {
            continue;
        }
        OccultationEvent event;
        event.t_mid = tm;
        event.separation_min = sep;
        event.is_total = std::fabs(ar1 - ar2) > sep;

        // Between two minima of the separation lies a maximum: discs that
        // still overlap at the neighbouring minimum never came apart.
        const double before = i > 0 ? minima[i - 1] : a;
        const double after = i + 1 < minima.size() ? minima[i + 1] : b;
        const Objective contact = [&separation, reach](double t) { return separation(t) - reach; };
        try {
            event.t_start = contact_epoch(contact, tm, -h, before);
            event.t_end = contact_epoch(contact, tm, h, after);
        } catch (const NonFiniteEvaluation&) {
            throw;  // a damaged kernel answers nothing, here as anywhere
        } catch (const std::invalid_argument&) {
            // An evaluator that cannot give a state near the event (an
            // epoch outside its coverage): the event stands without contacts.
            event.t_start = tm;
            event.t_end = tm;
        } catch (const std::runtime_error&) {
            event.t_start = tm;
            event.t_end = tm;
        }
        events.push_back(event);
    }
    return events;
}

}  // namespace zarnu::native
