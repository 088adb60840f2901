/*
 * Places a catalogue star by linear space motion from J2000.0. The constructor converts the
 * catalogue angles to radians once and builds the star's unit direction with its local east and
 * north unit vectors. compute_state then adds the proper motion along east and north and the
 * radial velocity along the direction, each growing with the Julian years elapsed. A usable
 * parallax sets the distance that scales every term; without one, the moving direction is placed
 * at a fixed far distance and the radial velocity is not used.
 */
#include "ephemeris/fixed_star_evaluator.hpp"

#include <cmath>

#include "foundation/constants.hpp"

namespace zarnu::native {

namespace {

constexpr double kDaysPerJulianYear = 365.25;
constexpr double kSecondsPerJulianYear = 3.15576e7;
constexpr double kAuPerParsec = 206264.80624709636;
constexpr double kKmPerAu = 149597870.7;
// Distance given to a star without a usable parallax, km (about a million
// light years: far enough for its parallax to vanish in any use here).
constexpr double kFarStarDistanceKm = 9.4607e18;
constexpr double kSmallestParallaxMas = 1e-9;

}  // namespace

FixedStarEvaluator::FixedStarEvaluator(double ra_deg, double dec_deg, double pmra_mas, double pmdec_mas,
                                       double parallax_mas, double rv_km_s)
    : ra_rad_(ra_deg * kDegreesToRadians),
      dec_rad_(dec_deg * kDegreesToRadians),
      pm_ra_rad_per_year_(pmra_mas * kArcsecondsToRadians / 1000.0),
      pm_dec_rad_per_year_(pmdec_mas * kArcsecondsToRadians / 1000.0),
      parallax_mas_(parallax_mas),
      rv_km_s_(rv_km_s) {
    const double ca = std::cos(ra_rad_);
    const double sa = std::sin(ra_rad_);
    const double cd = std::cos(dec_rad_);
    const double sd = std::sin(dec_rad_);
    unit_ = {cd * ca, cd * sa, sd};
    east_ = {-sa, ca, 0.0};
    north_ = {-ca * sd, -sa * sd, cd};
}

void FixedStarEvaluator::compute_state(StateVector& out, double jd) const {
    const double t = (jd - kJ2000) / kDaysPerJulianYear;
    std::array<double, 3> p{};
    for (int i = 0; i < 3; ++i) {
        p[i] = pm_ra_rad_per_year_ * east_[i] + pm_dec_rad_per_year_ * north_[i];
    }
    if (parallax_mas_ > kSmallestParallaxMas) {
        // 1000 / parallax gives parsecs: 100 mas is 10 pc, about 3.09e14 km.
        const double d = 1000.0 / parallax_mas_ * kAuPerParsec * kKmPerAu;
        const double l = kSecondsPerJulianYear * rv_km_s_;
        for (int i = 0; i < 3; ++i) {
            out[i] = (d * p[i] + l * unit_[i]) * t + d * unit_[i];
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            out[i] = (p[i] * t + unit_[i]) * kFarStarDistanceKm;
        }
    }
    out[3] = 0.0;
    out[4] = 0.0;
    out[5] = 0.0;
}

}  // namespace zarnu::native
