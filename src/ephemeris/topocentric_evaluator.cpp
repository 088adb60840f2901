/*
 * Turns the observer's geodetic coordinates into an Earth-fixed position on the ellipsoid and
 * rotates it by the sidereal angle at jd. The resulting position and rotational velocity are then
 * subtracted from the source's state.
 */
#include "ephemeris/topocentric_evaluator.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "foundation/constants.hpp"
#include "foundation/earth_orientation.hpp"

namespace zarnu::native {

namespace {

// WGS-84: equatorial radius (km), first eccentricity squared and 1 - e^2.
constexpr double kWgs84RadiusKm = 6378.137;
constexpr double kWgs84E2 = 0.0066943799901413165;
constexpr double kWgs84OneMinusE2 = 0.9933056200098587;
// Nominal rotation rate of the Earth, 7.292115e-5 rad/s, in rad per day.
constexpr double kEarthRotationRadPerDay = 6.30038736;

}  // namespace

TopocentricEvaluator::TopocentricEvaluator(std::shared_ptr<IEvaluator> source, double latitude_deg,
                                           double longitude_deg, double elevation_m)
    : source_(std::move(source)),
      latitude_deg_(latitude_deg),
      longitude_deg_(longitude_deg),
      elevation_m_(elevation_m) {
    if (!source_) {
        throw std::invalid_argument("TopocentricEvaluator requires a source evaluator");
    }
    record_depth("TopocentricEvaluator", {source_.get()});
}

void TopocentricEvaluator::compute_state(StateVector& out, double jd) const {
    StateVector s{};
    source_->evaluate(s, jd);

    const double phi = latitude_deg_ * kDegreesToRadians;
    const double lambda = longitude_deg_ * kDegreesToRadians;
    const double h = elevation_m_ / 1000.0;
    const double sin_phi = std::sin(phi);
    const double cos_phi = std::cos(phi);
    // Prime-vertical radius of curvature; at latitude 0 it equals the equatorial radius, so
    // latitude 0, longitude 0 and height 0 give (6378.137, 0, 0) km.
    const double n = kWgs84RadiusKm / std::sqrt(1.0 - kWgs84E2 * (sin_phi * sin_phi));

    const double xe = (n + h) * cos_phi * std::cos(lambda);
    const double ye = (n + h) * cos_phi * std::sin(lambda);
    const double ze = (kWgs84OneMinusE2 * n + h) * sin_phi;

    const double gmst = greenwich_mean_sidereal_time(jd);
    // The sidereal time, taken in degrees, is reduced into [0, 360) before conversion; for
    // example, -30 becomes 330.
    const double theta = (gmst - 360.0 * std::floor(gmst / 360.0)) * kDegreesToRadians;
    const double cos_t = std::cos(theta);
    const double sin_t = std::sin(theta);
    const double x = xe * cos_t - ye * sin_t;
    const double y = xe * sin_t + ye * cos_t;
    const double z = ze;

    out[0] = s[0] - x;
    out[1] = s[1] - y;
    out[2] = s[2] - z;
    // The observer moves with velocity ω × r = (−ω y, ω x, 0), so subtracting it adds ω y to vx
    // and subtracts ω x from vy; vz is unchanged.
    out[3] = s[3] + kEarthRotationRadPerDay * y;
    out[4] = s[4] - kEarthRotationRadPerDay * x;
    out[5] = s[5];
}

}  // namespace zarnu::native
