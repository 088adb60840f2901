#include "search/syzygy_candidates.hpp"

#include <cmath>
#include <stdexcept>

#include "foundation/constants.hpp"
#include "foundation/root_finders.hpp"
#include "search/search_geometry.hpp"
#include "search/sun_moon_positions.hpp"

namespace zarnu::native {

namespace {

constexpr double kMaxSeparationLimitDeg = 10.0;
constexpr double kMaxStepDays = 5.0;
// Relative tolerance of the minimum refinement: about 2.5e-3 day (3.5
// minutes) at present-day Julian dates.
constexpr double kExtremumTolerance = 1e-9;

// The angle test of a candidate: directions with a length of 0 and cosines
// at or above 1 (or not a number) pass, cosines at or below -1 fail.
bool within_separation(const Vec3& s, const Vec3& m, double max_separation_deg) {
    const double f = s.norm() * m.norm();
    if (f == 0.0) {
        return true;
    }
    const double c = ((s.x * m.x + s.y * m.y) + s.z * m.z) / f;
    if (!(c < 1.0)) {
        return true;
    }
    if (c <= -1.0) {
        return false;
    }
    return std::acos(c) * kRadiansToDegrees <= max_separation_deg;
}

}  // namespace

std::vector<double> find_eclipse_syzygy_candidates(std::shared_ptr<IEvaluator> sun,
                                                   std::shared_ptr<IEvaluator> moon,
                                                   double jd_start_tt, double jd_end_tt, bool lunar,
                                                   double max_separation_deg, double step_days) {
    if (!sun || !moon) {
        throw std::invalid_argument("eclipse syzygy candidates require Sun and Moon evaluators");
    }
    if (!std::isfinite(jd_start_tt) || !std::isfinite(jd_end_tt)) {
        throw std::invalid_argument("eclipse syzygy candidate bounds must be finite");
    }
    if (!std::isfinite(max_separation_deg) || max_separation_deg <= 0.0 ||
        max_separation_deg > kMaxSeparationLimitDeg) {
        throw std::invalid_argument(
            "eclipse syzygy candidate separation must be in (0, 10] degrees");
    }
    if (!std::isfinite(step_days) || step_days <= 0.0 || step_days > kMaxStepDays) {
        throw std::invalid_argument("eclipse syzygy candidate step must be in (0, 5] days");
    }
    std::vector<double> result;
    if (jd_start_tt > jd_end_tt || 2.0 * step_days > jd_end_tt - jd_start_tt) {
        return result;
    }
    check_scan_span("eclipse syzygy candidates", jd_start_tt, jd_end_tt, step_days);

    const IEvaluator& sun_ev = *sun;
    const IEvaluator& moon_ev = *moon;
    const auto sun_direction = [lunar](const SunMoonPositions& p) {
        return lunar ? opposite(p.sun) : p.sun;
    };
    const Objective separation = [&](double t) {
        const SunMoonPositions p = sun_moon_positions(sun_ev, moon_ev, t);
        return separation_deg(sun_direction(p), p.moon);
    };

    // The maxima near the opposite phase fail the test, their angle being
    // near 180 degrees: the scan refines none whose refinement must end above
    // the limit (the test compares the same angle), and the few it returns
    // are tested like the minima.
    for (const double t : find_extrema_below(separation, jd_start_tt, jd_end_tt, step_days,
                                             kExtremumTolerance, max_separation_deg)) {
        const SunMoonPositions p = sun_moon_positions(sun_ev, moon_ev, t);
        if (!within_separation(sun_direction(p), p.moon, max_separation_deg)) {
            continue;
        }
        // The first epoch of a close group is kept.
        if (result.empty() || std::fabs(t - result.back()) >= step_days) {
            result.push_back(t);
        }
    }
    return result;
}

}  // namespace zarnu::native
