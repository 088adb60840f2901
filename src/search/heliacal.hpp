// Heliacal rising and setting of a star or planet by the arcus visionis rule:
// on a morning, when the rising Sun (geometric altitude, still below the
// horizon) reaches minus the arcus visionis, the body is visible if its own
// geometric altitude exceeds -0.5667 degrees. The searches walk local civil
// days from the one containing jd_start; each day's signed ecliptic
// elongation at local mean noon decides whether the morning is examined.
//
// Evaluators give geocentric positions in km on ICRS axes at TT Julian dates
// (jd_tt = jd_ut + delta_t / 86400); the optional Earth evaluator supplies the
// Earth's barycentric velocity, used to aberrate the Sun only.
#pragma once

#include <cstdint>
#include <string>

#include "ephemeris/evaluator.hpp"
#include "foundation/nutation_cache.hpp"

namespace zarnu::native {

struct HeliacalEvent {
    std::string event_kind;     // "heliacal_rising" or "heliacal_setting"
    double jd_ut = 0.0;         // the instant the Sun reached -arcus_visionis
    bool is_found = false;
    double arcus_visionis = 0.0;  // degrees, as the search was given it
    double elongation = 0.0;    // star - Sun at local noon, degrees in (-180, 180]
    double star_altitude = 0.0;  // geometric, degrees, at jd_ut
    std::int32_t day_offset = 0;  // day index from the first search day
};

// The star's geometric altitude must exceed this (degrees) for it to be seen.
constexpr double kHeliacalVisibleAltitudeDeg = -0.5667;

// Required arcus visionis in degrees: 5, 6.5, 7.5, 9, 10, 11, 12, 13 for a
// magnitude up to -4, -2, -1, 0, 1, 2, 3, 4 and 14.5 above (or NaN), plus
// 0.8 per magnitude of limiting magnitude below 6.5 and 4 per unit of
// extinction coefficient above 0.25; never below 3 (NaN gives 3).
double arcus_visionis(double mag, double limiting_mag, double extinction_k);

// Ecliptic longitude of date of the star minus that of the Sun, wrapped to
// (-180, 180], at jd_ut; the Sun aberrated when earth is given. Nutation
// comes from nutation_cache when given, else from nutation_2000a_rad.
double heliacal_signed_elongation(const IEvaluator& star, const IEvaluator& sun, double jd_ut,
                                  double delta_t, const IEvaluator* earth,
                                  NutationEpochCache* nutation_cache);

// The first morning of visibility at or after jd_start that follows a
// morning on which the body was not seen, within search_days local days.
// The delta T of a day whose noon is at UT date N is
// delta_t + delta_t_rate_seconds_per_day (N - jd_start). Throws
// std::invalid_argument for a non-finite jd_start, a latitude outside
// [-90, 90], a longitude outside [-180, 180], an arcus visionis that is not
// positive and finite or search_days below 1; evaluator and nutation errors
// propagate. Polls for an interrupt every day (Interrupted,
// foundation/interrupts.hpp).
HeliacalEvent search_heliacal_rising(const IEvaluator& star, const IEvaluator& sun,
                                     double jd_start, double lat, double lon,
                                     double arcus_visionis_val, int search_days, double delta_t,
                                     const IEvaluator* earth, double delta_t_rate_seconds_per_day,
                                     NutationEpochCache* nutation_cache);

// The last morning of visibility, with the body at least
// setting_elongation_threshold degrees west of the Sun, before the
// elongation first falls below setting_elongation_threshold times
// setting_visibility_factor. When the span ends before that fall, the last
// morning of visibility is reported only if a later morning of the span, with
// the body at least the threshold west of the Sun and the Sun reaching the
// depth, showed the body unseen; otherwise not found. Argument checks as for
// the rising, plus a threshold that is positive and finite and a factor in
// (0, 1].
HeliacalEvent search_heliacal_setting(const IEvaluator& star, const IEvaluator& sun,
                                      double jd_start, double lat, double lon,
                                      double arcus_visionis_val, int search_days, double delta_t,
                                      const IEvaluator* earth, double setting_elongation_threshold,
                                      double setting_visibility_factor,
                                      double delta_t_rate_seconds_per_day,
                                      NutationEpochCache* nutation_cache);

}  // namespace zarnu::native
