/*
 * Finds the heliacal rising and setting of a body by walking local civil days, and derives the
 * arcus visionis that both searches use. A HeliacalDays object maps day indices to UT local mean
 * midnights and noons and gives each day a linearly drifting delta T. For each day the searches
 * take the signed elongation at noon, find the morning instant when the Sun reaches minus the
 * arcus visionis, and test the body's geometric altitude at that instant. The rising search looks
 * for a change from unseen to seen, while the setting search keeps the latest sighting until the
 * elongation collapses.
 */
#include "search/heliacal.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "foundation/constants.hpp"
#include "foundation/earth_orientation.hpp"
#include "foundation/interrupts.hpp"
#include "search/topocentric_altitude.hpp"

namespace zarnu::native {

namespace {

const char* const kRisingKind = "heliacal_rising";
const char* const kSettingKind = "heliacal_setting";

// All checks run before any evaluator is touched, so an argument error never hides an evaluator
// error or the reverse; the negated comparison on arcus_visionis_val also rejects NaN.
void check_search_arguments(double jd_start, double lat, double lon, double arcus_visionis_val,
                            int search_days) {
    if (!std::isfinite(jd_start)) {
        throw std::invalid_argument("jd_start must be finite");
    }
    if (!std::isfinite(lat) || lat < -90.0 || lat > 90.0) {
        throw std::invalid_argument("latitude must be finite and in [-90, 90]");
    }
    if (!std::isfinite(lon) || lon < -180.0 || lon > 180.0) {
        throw std::invalid_argument("longitude must be finite and in [-180, 180]");
    }
    if (!std::isfinite(arcus_visionis_val) || !(arcus_visionis_val > 0.0)) {
        throw std::invalid_argument("arcus_visionis must be positive and finite");
    }
    if (search_days < 1) {
        throw std::invalid_argument("search_days must be positive");
    }
}

// The local civil days of a search and what is computed on each.
class HeliacalDays {
public:
    // Example for the first midnight: lon 90 and jd_start 2451545.0 give floor(2451545.75) - 0.75
    // = 2451544.25, which is local midnight at 90 degrees east, so day 0 can begin before
    // jd_start.
    HeliacalDays(const IEvaluator& star, const IEvaluator& sun, double jd_start, double lat,
                 double lon, double arcus_visionis_val, double delta_t, const IEvaluator* earth,
                 double delta_t_rate, NutationEpochCache* nutation_cache)
        : star_(star), sun_(sun), jd_start_(jd_start), lat_(lat), lon_(lon),
          arcus_visionis_(arcus_visionis_val), delta_t_(delta_t), earth_(earth),
          delta_t_rate_(delta_t_rate), nutation_cache_(nutation_cache),
          // UT of the local mean midnight that begins the day holding jd_start.
          first_midnight_(std::floor(jd_start + 0.5 + lon / 360.0) - 0.5 - lon / 360.0) {}

    double jd_start() const { return jd_start_; }
    double midnight(int day) const { return first_midnight_ + day; }
    double noon(int day) const { return midnight(day) + 0.5; }
    // Delta T grows linearly from the value at jd_start and is measured at the day's noon. For
    // example, a rate of 0.002 s/day adds about 0.02 s by day 10.
    double delta_t(int day) const { return delta_t_ + delta_t_rate_ * (noon(day) - jd_start_); }

    // Signed elongation of the body from the Sun at the day's local noon.
    double elongation(int day) const {
        return heliacal_signed_elongation(star_, sun_, noon(day), delta_t(day), earth_,
                                          nutation_cache_);
    }

    // The instant of the morning at which the Sun reaches -arcus visionis.
    std::optional<double> morning_event(int day) const {
        // The search starts at the day's midnight, so the instant belongs to that local day. An
        // empty result means the Sun never reaches the depth that day, and both searches treat
        // that morning as unable to show the body.
        return find_sun_at_alt(sun_, midnight(day), lat_, lon_, -arcus_visionis_, true,
                               delta_t(day), earth_);
    }

    // The body's geometric altitude at that instant (no refraction, no
    // aberration).
    double star_altitude(int day, double jd_ut) const {
        // Uses the same per-day delta T as morning_event, so the body and the Sun are compared at
        // one consistent TT instant.
        return target_topocentric_altitude(star_, jd_ut, lat_, lon_, 1013.25, 10.0, false,
                                           delta_t(day), nullptr);
    }

    HeliacalEvent record(const char* kind, int day, double jd_ut, double elongation,
                         double star_altitude) const {
        HeliacalEvent event;
        event.event_kind = kind;
        event.jd_ut = jd_ut;
        event.is_found = true;
        event.arcus_visionis = arcus_visionis_;
        event.elongation = elongation;
        event.star_altitude = star_altitude;
        event.day_offset = static_cast<std::int32_t>(day);
        return event;
    }

private:
    const IEvaluator& star_;
    const IEvaluator& sun_;
    double jd_start_;
    double lat_;
    double lon_;
    double arcus_visionis_;
    double delta_t_;
    const IEvaluator* earth_;
    double delta_t_rate_;
    NutationEpochCache* nutation_cache_;
    double first_midnight_;
};

// A NaN altitude is not a sighting.
bool visible(double star_altitude) { return star_altitude > kHeliacalVisibleAltitudeDeg; }

// Only the kind is set; is_found stays false and every numeric field stays at zero.
HeliacalEvent not_found(const char* kind) {
    HeliacalEvent event;
    event.event_kind = kind;
    return event;
}

}  // namespace

// Falls through the magnitude ladder to the first bound the magnitude does not exceed. A NaN
// magnitude fails every comparison and keeps the 14.5 base.
double arcus_visionis(double mag, double limiting_mag, double extinction_k) {
    double base = 14.5;
    if (mag <= -4.0) {
        base = 5.0;
    } else if (mag <= -2.0) {
        base = 6.5;
    } else if (mag <= -1.0) {
        base = 7.5;
    } else if (mag <= 0.0) {
        base = 9.0;
    } else if (mag <= 1.0) {
        base = 10.0;
    } else if (mag <= 2.0) {
        base = 11.0;
    } else if (mag <= 3.0) {
        base = 12.0;
    } else if (mag <= 4.0) {
        base = 13.0;
    }
    // Example: mag 0.5 gives base 10, limiting_mag 6.0 adds 0.4 and extinction_k 0.35 adds 0.4,
    // for 10.8 degrees.
    const double value = base + (6.5 - limiting_mag) * 0.8 + (extinction_k - 0.25) * 4.0;
    // A NaN value fails the comparison, so it also gives the floor of 3.
    return value > 3.0 ? value : 3.0;
}

double heliacal_signed_elongation(const IEvaluator& star, const IEvaluator& sun, double jd_ut,
                                  double delta_t, const IEvaluator* earth,
                                  NutationEpochCache* nutation_cache) {
    // delta_t is in seconds, so it is divided by the seconds in a day to get a TT Julian date.
    const double jd_tt = jd_ut + delta_t / kSecondsPerDay;
    StateVector star_state;
    StateVector sun_state;
    star.evaluate(star_state, jd_tt);
    sun.evaluate(sun_state, jd_tt);
    Vec3 sun_position{sun_state[0], sun_state[1], sun_state[2]};
    if (earth != nullptr) {
        StateVector earth_state;
        earth->evaluate(earth_state, jd_tt);
        // The Earth's velocity is read from state components 3 to 5, and only the Sun's direction
        // is corrected.
        sun_position =
            annual_aberration(sun_position, Vec3{earth_state[3], earth_state[4], earth_state[5]});
    }
    // Both longitudes share one set of nutation angles for the epoch, so any nutation error
    // largely cancels in the difference.
    const NutationAngles nut = nutation_cache != nullptr ? nutation_cache->get_or_compute(jd_tt)
                                                         : nutation_2000a_rad(jd_tt);
    const double star_lon =
        true_ecliptic_longitude_deg(star_state[0], star_state[1], star_state[2], nut, jd_tt);
    const double sun_lon =
        true_ecliptic_longitude_deg(sun_position.x, sun_position.y, sun_position.z, nut, jd_tt);
    // Wrap examples: -190 becomes -190 + 360 = 170, and 350 becomes -10. A negative value means
    // the body lies west of the Sun, as a morning sighting needs.
    double d = star_lon - sun_lon;
    d = d - 360.0 * std::floor(d / 360.0);
    if (d > 180.0) {
        d -= 360.0;
    }
    return d;
}

HeliacalEvent search_heliacal_rising(const IEvaluator& star, const IEvaluator& sun,
                                     double jd_start, double lat, double lon,
                                     double arcus_visionis_val, int search_days, double delta_t,
                                     const IEvaluator* earth, double delta_t_rate_seconds_per_day,
                                     NutationEpochCache* nutation_cache) {
    check_search_arguments(jd_start, lat, lon, arcus_visionis_val, search_days);
    const HeliacalDays days(star, sun, jd_start, lat, lon, arcus_visionis_val, delta_t, earth,
                            delta_t_rate_seconds_per_day, nutation_cache);

    // Visible on the morning of day i: west of the Sun (a NaN elongation
    // counts as west), a morning on which the Sun reaches the depth, and the
    // body above the limit then.
    auto visible_on = [&](int day, double elongation, double& jd_ut, double& altitude) {
        if (elongation >= 0.0) {
            return false;
        }
        const std::optional<double> t = days.morning_event(day);
        if (!t) {
            return false;
        }
        jd_ut = *t;
        altitude = days.star_altitude(day, jd_ut);
        return visible(altitude);
    };

    // The day before the search says whether the body was already visible.
    double jd_ut = 0.0;
    double altitude = 0.0;
    // Day -1 primes the state, so a body already visible when the search opens is not reported as
    // rising on day 0.
    bool previous_visible = visible_on(-1, days.elongation(-1), jd_ut, altitude);
    for (int day = 0; day < search_days; ++day) {
        throw_if_interrupted();
        const double elongation = days.elongation(day);
        // Any unseen morning re-arms the search, so the next visible morning counts as a first
        // appearance.
        if (!visible_on(day, elongation, jd_ut, altitude)) {
            previous_visible = false;
            continue;
        }
        if (previous_visible) {
            continue;
        }
        // Day 0 begins at the local midnight before jd_start, so its morning can precede jd_start.
        if (jd_ut >= jd_start) {
            return days.record(kRisingKind, day, jd_ut, elongation, altitude);
        }
        // A first appearance before jd_start: that period is not reported.
        previous_visible = true;
    }
    return not_found(kRisingKind);
}

HeliacalEvent search_heliacal_setting(const IEvaluator& star, const IEvaluator& sun,
                                      double jd_start, double lat, double lon,
                                      double arcus_visionis_val, int search_days, double delta_t,
                                      const IEvaluator* earth, double setting_elongation_threshold,
                                      double setting_visibility_factor,
                                      double delta_t_rate_seconds_per_day,
                                      NutationEpochCache* nutation_cache) {
    check_search_arguments(jd_start, lat, lon, arcus_visionis_val, search_days);
    if (!std::isfinite(setting_elongation_threshold) || !(setting_elongation_threshold > 0.0)) {
        throw std::invalid_argument("setting_elongation_threshold must be positive and finite");
    }
    if (!std::isfinite(setting_visibility_factor) || !(setting_visibility_factor > 0.0) ||
        setting_visibility_factor > 1.0) {
        throw std::invalid_argument("setting_visibility_factor must be in (0, 1]");
    }
    const HeliacalDays days(star, sun, jd_start, lat, lon, arcus_visionis_val, delta_t, earth,
                            delta_t_rate_seconds_per_day, nutation_cache);
    // Example: a threshold of 15 and a factor of 0.8 make the body count as gone once it is within
    // 12 degrees of the Sun.
    const double disappearance = setting_elongation_threshold * setting_visibility_factor;

    std::optional<HeliacalEvent> kept;
    // Whether a qualifying morning after the kept one showed the body
    // unseen: the Sun reached the depth with the body far enough west.
    bool unseen_since_kept = false;
    for (int day = 0; day < search_days; ++day) {
        throw_if_interrupted();
        const double elongation = days.elongation(day);
        if (elongation < 0.0 && std::fabs(elongation) >= setting_elongation_threshold) {
            const std::optional<double> t = days.morning_event(day);
            // Mornings before jd_start are skipped outright and change neither the kept event nor
            // the unseen flag.
            if (!t || *t < jd_start) {
                continue;
            }
            const double altitude = days.star_altitude(day, *t);
            if (visible(altitude)) {
                // Each later sighting overwrites the kept one, so the latest visible morning wins.
                kept = days.record(kSettingKind, day, *t, elongation, altitude);
                unseen_since_kept = false;
            } else if (kept) {
                unseen_since_kept = true;
            }
        } else if (kept && std::fabs(elongation) < disappearance) {
            return *kept;
        }
    }
    // The span ended before the elongation fell. The kept morning was the
    // last sighting only if a later morning that could have shown the body
    // did not; while every such morning still shows it, it has not set.
    if (kept && unseen_since_kept) {
        return *kept;
    }
    return not_found(kSettingKind);
}

}  // namespace zarnu::native
