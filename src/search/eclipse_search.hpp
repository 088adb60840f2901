// Solar and lunar eclipse searches over a Sun and a Moon evaluator.
//
// Both evaluators must share frame, origin and time argument; only their
// positions (km) are used, in their own frame and about their common origin,
// so an eclipse is judged as seen from that origin. From the Earth's centre
// the solar search finds only the eclipses whose axis passes close enough to
// the centre for the two discs to overlap there; made relative to a site it
// finds the eclipses seen from that site. The lunar search tests the Moon
// against the Earth's penumbra (Danjon's 1.01 enlargement of the Moon's
// parallax) and so lists penumbral eclipses as well.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ephemeris/evaluator.hpp"

namespace zarnu::native {

// One eclipse as the searches report it.
struct Event {
    // "Solar Eclipse" or "Lunar Eclipse".
    std::string type;
    // Epoch of the least separation (greatest eclipse), Julian date on the
    // evaluators' time argument.
    double t_mid = 0.0;
    // First and last contact; t_mid where no contact was found.
    double t_start = 0.0;
    double t_end = 0.0;
    // Separation at t_mid in degrees: Sun to Moon (solar), anti-Sun to Moon
    // (lunar).
    double value = 0.0;
    // Always empty.
    std::string description;
};

// Solar eclipses in [jd_start, jd_end]: new moons (sign changes of the
// longitude difference Sun - Moon in the evaluators' x-y plane, scanned with
// step dt_days) whose least Sun-Moon angle within a day is below the sum of
// the apparent radii asin(r_sun_km / |S|) + asin(r_moon_km / |M|).
// Contacts are refined within 0.1 day of the least angle. Events are listed
// in the order of the roots they come from; a reversed or empty span gives
// none.
//
// Throws std::invalid_argument when an evaluator is missing ("find_solar_
// eclipses requires Sun and Moon evaluators"), and the scan refusals of
// check_scan_span for bounds or a step that are not finite, a step that is
// not positive or one too small to advance the scan. Evaluator errors during
// the scan and at the least angle propagate; those in the minimisation fall
// back to the root, those in the contact refinement to t_mid.
std::vector<Event> find_solar_eclipses(std::shared_ptr<IEvaluator> sun,
                                       std::shared_ptr<IEvaluator> moon, double jd_start,
                                       double jd_end, double r_sun_km, double r_moon_km,
                                       double dt_days);

// Lunar eclipses in [jd_start, jd_end]: full moons (sign changes of the
// longitude difference Sun - Moon - 180) whose least angle between the
// anti-Sun direction and the Moon lies below the penumbral radius plus the
// Moon's semi-diameter, 1.01 asin(r_earth_km / |M|) + asin(r_sun_km / |S|) +
// asin(r_earth_km / |S|) + asin(r_moon_km / |M|). Contacts (with the
// penumbra) are refined within 0.2 day. Failures as find_solar_eclipses,
// under its own name.
std::vector<Event> find_lunar_eclipses(std::shared_ptr<IEvaluator> sun,
                                       std::shared_ptr<IEvaluator> moon, double jd_start,
                                       double jd_end, double r_sun_km, double r_moon_km,
                                       double r_earth_km, double dt_days);

}  // namespace zarnu::native
