#include "search/eclipse_search.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/constants.hpp"
#include "foundation/root_finders.hpp"
#include "search/search_geometry.hpp"
#include "search/sun_moon_positions.hpp"

namespace zarnu::native {

namespace {

// Tolerance of the syzygy scan's root refinement (degrees of the objective,
// or days of the bracket).
constexpr double kSyzygyRootTolerance = 1e-12;
// The least separation is sought within a day either side of each syzygy,
// with Brent's relative tolerance: at Julian-date magnitudes the acceptance
// width 1e-10 |t| + 1e-11 is about 2.5e-4 day.
constexpr double kMinimumHalfWindowDays = 1.0;
constexpr double kMinimumTolerance = 1e-10;
constexpr int kMinimumIterations = 100;
// Contacts are refined to the spacing of doubles at the epoch.
constexpr double kContactTolerance = 1e-12;
constexpr int kContactIterations = 100;
constexpr double kSolarContactWindowDays = 0.1;
constexpr double kLunarContactWindowDays = 0.2;
// A syzygy step whose end values and rates show the jump at the opposite
// phase (ends_show_wrap_jump: ends more than 180 + 36 degrees apart through
// 0), and whose midpoint confirms it (samples_show_wrap_jump), holds the
// opposite phase and no syzygy. Its refined root would be the opposite
// phase, where the separation is near 180 degrees, and the least separation
// within a day of it stays far above the contact limit of real discs: the
// event was always rejected. Such a step is left unrefined when the contact
// function also exceeds kJumpClearanceDeg at both its ends; radii that make
// a disc span tens of degrees, evaluators whose geometry degenerates, and
// steps so coarse that the difference moves by about a turn or more fail
// these tests and are refined like every other.
constexpr double kJumpTurnMarginDeg = 36.0;
constexpr double kJumpClearanceDeg = 90.0;
// Danjon's enlargement of the Earth's shadow: the Moon's parallax is taken 1%
// larger, for the Earth's atmosphere.
constexpr double kShadowEnlargement = 1.01;

// Apparent angle of a radius r seen at distance d, in degrees: asin(r / d),
// the quotient clamped to [-1, 1] and a quotient that is not a number taken
// as 1 (so a radius at distance 0 spans 90 degrees). A radius that is not a
// number gives NaN, which no contact test accepts.
double apparent_radius_deg(double r, double d) {
    if (std::isnan(r)) {
        return r;
    }
    double q = r / d;
    if (std::isnan(q) || q > 1.0) {
        q = 1.0;
    } else if (q < -1.0) {
        q = -1.0;
    }
    return std::asin(q) * kRadiansToDegrees;
}

// What distinguishes the solar search from the lunar one.
struct EclipseGeometry {
    const char* search_name;
    const char* event_type;
    // Lunar: the Moon is measured from the anti-Sun direction.
    bool opposition;
    double contact_window_days;
    double r_sun_km;
    double r_moon_km;
    double r_earth_km;

    // Longitude difference Sun - Moon (minus 180 for opposition), wrapped to
    // (-180, 180]; it changes sign at the syzygy and jumps at the opposite
    // phase.
    double syzygy_deg(const SunMoonPositions& p) const {
        const double d = frame_longitude_deg(p.sun) - frame_longitude_deg(p.moon);
        return wrap_signed_deg(opposition ? d - 180.0 : d);
    }

    // syzygy_deg and its rate in degrees per day: the rate of the Sun's
    // longitude less the Moon's.
    ObjectiveSample syzygy_deg_and_rate(const SunMoonStates& s) const {
        return ObjectiveSample{
            syzygy_deg(s.positions),
            frame_longitude_rate_deg_per_day(s.positions.sun, s.sun_velocity) -
                frame_longitude_rate_deg_per_day(s.positions.moon, s.moon_velocity)};
    }

    // Angle between the Moon and the Sun, or the anti-Sun direction.
    double separation_deg_at(const SunMoonPositions& p) const {
        return separation_deg(opposition ? opposite(p.sun) : p.sun, p.moon);
    }

    // The separation below which the discs overlap: the two semi-diameters
    // (solar), or the radius of the Earth's penumbra at the Moon's distance
    // plus the Moon's semi-diameter (lunar).
    double contact_limit_deg(const SunMoonPositions& p) const {
        const double ds = p.sun.norm();
        const double dm = p.moon.norm();
        if (!opposition) {
            return apparent_radius_deg(r_moon_km, dm) + apparent_radius_deg(r_sun_km, ds);
        }
        return ((kShadowEnlargement * apparent_radius_deg(r_earth_km, dm) +
                 apparent_radius_deg(r_sun_km, ds)) +
                apparent_radius_deg(r_earth_km, ds)) +
               apparent_radius_deg(r_moon_km, dm);
    }
};

std::vector<Event> search_eclipses(const EclipseGeometry& g, const std::shared_ptr<IEvaluator>& sun,
                                   const std::shared_ptr<IEvaluator>& moon, double jd_start,
                                   double jd_end, double dt_days) {
    if (!sun || !moon) {
        throw std::invalid_argument(std::string(g.search_name) +
                                    " requires Sun and Moon evaluators");
    }
    check_scan_span(g.search_name, jd_start, jd_end, dt_days);

    const IEvaluator& sun_ev = *sun;
    const IEvaluator& moon_ev = *moon;
    const auto at = [&](double t) { return sun_moon_positions(sun_ev, moon_ev, t); };
    const Objective syzygy = [&](double t) { return g.syzygy_deg(at(t)); };
    const Objective separation = [&](double t) { return g.separation_deg_at(at(t)); };
    const Objective contact = [&](double t) {
        const SunMoonPositions p = at(t);
        return g.separation_deg_at(p) - g.contact_limit_deg(p);
    };

    const SampledObjective syzygy_and_rate = [&](double t) {
        return g.syzygy_deg_and_rate(sun_moon_states(sun_ev, moon_ev, t));
    };

    // Cheapest first: the end samples cost nothing and the scan has just
    // evaluated t2, so the evaluators' caches answer there; t1 and the
    // midpoint cost one evaluation of each evaluator.
    const SampledStepTest not_a_jump = [&](double t1, const ObjectiveSample& s1, double t2,
                                           const ObjectiveSample& s2) {
        const double step = t2 - t1;
        return !(ends_show_wrap_jump(s1.value, s2.value, s1.rate_per_day * step,
                                     s2.rate_per_day * step, 180.0, kJumpTurnMarginDeg) &&
                 contact(t2) > kJumpClearanceDeg && contact(t1) > kJumpClearanceDeg &&
                 samples_show_wrap_jump(syzygy_and_rate, t1, s1, t2, s2, 180.0,
                                        kJumpTurnMarginDeg));
    };

    std::vector<Event> events;
    for (const double root :
         find_sampled_roots_where(syzygy, syzygy_and_rate, jd_start, jd_end, dt_days,
                                  kSyzygyRootTolerance, not_a_jump)) {
        // An evaluator that cannot reach a day either side of the root (the
        // end of its coverage) leaves the root itself as the best estimate.
        double t_mid = root;
        try {
            t_mid = brent_minimize(separation, root - kMinimumHalfWindowDays,
                                   root + kMinimumHalfWindowDays, kMinimumTolerance,
                                   kMinimumIterations);
        } catch (const NonFiniteEvaluation&) {
            throw;  // a damaged kernel answers nothing, here as anywhere
        } catch (const std::invalid_argument&) {
        } catch (const std::runtime_error&) {
        }

        const SunMoonPositions p = at(t_mid);
        const double sep = g.separation_deg_at(p);
        // Strict: discs that only touch make no eclipse. A root at the jump
        // of the opposite phase that was refined fails here, its separation
        // being near 180.
        if (!(g.contact_limit_deg(p) > sep)) {
            continue;
        }

        Event event;
        event.type = g.event_type;
        event.t_mid = t_mid;
        event.t_start = t_mid;
        event.t_end = t_mid;
        event.value = sep;

        // A contact is refined only where the contact function changes sign
        // strictly within the window; an evaluator failure there leaves both
        // contacts at t_mid.
        try {
            const double h = g.contact_window_days;
            const double before = t_mid - h;
            const double after = t_mid + h;
            const double c_mid = contact(t_mid);
            double t_start = t_mid;
            double t_end = t_mid;
            if (contact(before) * c_mid < 0.0) {
                t_start = brent_root(contact, before, t_mid, kContactTolerance, kContactIterations);
            }
            if (c_mid * contact(after) < 0.0) {
                t_end = brent_root(contact, t_mid, after, kContactTolerance, kContactIterations);
            }
            event.t_start = t_start;
            event.t_end = t_end;
        } catch (const NonFiniteEvaluation&) {
            throw;  // a damaged kernel answers nothing, here as anywhere
        } catch (const std::invalid_argument&) {
        } catch (const std::runtime_error&) {
        }
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace

std::vector<Event> find_solar_eclipses(std::shared_ptr<IEvaluator> sun,
                                       std::shared_ptr<IEvaluator> moon, double jd_start,
                                       double jd_end, double r_sun_km, double r_moon_km,
                                       double dt_days) {
    const EclipseGeometry g{"find_solar_eclipses", "Solar Eclipse", false, kSolarContactWindowDays,
                            r_sun_km, r_moon_km, 0.0};
    return search_eclipses(g, sun, moon, jd_start, jd_end, dt_days);
}

std::vector<Event> find_lunar_eclipses(std::shared_ptr<IEvaluator> sun,
                                       std::shared_ptr<IEvaluator> moon, double jd_start,
                                       double jd_end, double r_sun_km, double r_moon_km,
                                       double r_earth_km, double dt_days) {
    const EclipseGeometry g{"find_lunar_eclipses", "Lunar Eclipse", true, kLunarContactWindowDays,
                            r_sun_km, r_moon_km, r_earth_km};
    return search_eclipses(g, sun, moon, jd_start, jd_end, dt_days);
}

}  // namespace zarnu::native
