// Apparent geocentric ecliptic positions of the Sun, the Moon and the planets
// from barycentric states: light time, gravitational light deflection by the
// Sun, Jupiter and Saturn, relativistic aberration by the Earth's velocity,
// the caller's precession-nutation matrix and obliquity, and the longitude
// speed.
//
// The states come from fourteen public routes (see PublicStates) and, for the
// light-time iteration, from one body route per requested body, reached
// through a callback; nothing here knows where they come from. Positions are
// km, velocities km per day, epochs TDB Julian dates, light times days,
// angles degrees.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ephemeris/evaluator.hpp"
#include "foundation/mat3.hpp"
#include "foundation/vec3.hpp"

namespace zarnu::native {

// The bodies that can be requested, by index: 0 Sun, 1 Moon, 2 Mercury,
// 3 Venus, 4 Mars, 5 Jupiter, 6 Saturn, 7 Uranus, 8 Neptune, 9 Pluto.
constexpr std::size_t kPlanetaryBodyCount = 10;
extern const std::array<const char*, kPlanetaryBodyCount> kPlanetaryBodyNames;

// Index of a body name, compared byte for byte; -1 for any other name.
int planetary_body_index(const std::string& name) noexcept;

// States at one epoch of the fourteen public routes, all about one origin in
// one frame: 0 Sun, 1 + 2 Earth, 1 + 3 Moon, 4 + 5 Mercury, 6 + 7 Venus,
// 8 Mars, 9 Jupiter, 10 Saturn, 11 Uranus, 12 Neptune, 13 Pluto.
constexpr std::size_t kPublicRouteCount = 14;
using PublicStates = std::array<StateVector, kPublicRouteCount>;

// Gravitational radii 2GM/c^2 (km) of the deflecting bodies.
constexpr double kSunDeflectionFactorKm = 2.95325008;
constexpr double kJupiterDeflectionFactorKm = 0.00282;
constexpr double kSaturnDeflectionFactorKm = 0.000838;

// Light-time iteration: at most three passes, stopping after the first pass
// in which no light time changes by this much or more.
constexpr double kLightTimeToleranceDays = 1e-14;
constexpr int kLightTimeMaxPasses = 3;

// Below this length (km) a vector is neither deflected nor aberrated, and a
// deflector this close to the observer or to the source is skipped.
constexpr double kApparentSmallVectorKm = 1e-10;
// Lower bound of 1 + e.h in the deflection factor.
constexpr double kDeflectionFloor = 1e-8;
// Below this value of x^2 + y^2 (km^2) the geometric longitude speed is 0.
constexpr double kGeometricSpeedFloorKm2 = 1e-18;

struct ApparentPosition {
    std::string body;
    double longitude_deg = 0.0;  // [0, 360)
    double latitude_deg = 0.0;   // [-90, 90]
    double distance_km = 0.0;    // light-time corrected geocentric distance
    double speed_deg_per_day = 0.0;
    bool retrograde = false;     // speed_deg_per_day < 0
};

struct ApparentCoordinates {
    double longitude_deg = 0.0;
    double latitude_deg = 0.0;  // 0 in longitude-only mode
    double distance_km = 0.0;   // 0 in longitude-only mode
};

// One deflecting body: its geocentric position (km) and 2GM/c^2 (km).
struct Deflector {
    Vec3 position;
    double factor = 0.0;
};

// Position (km, same origin and frame as the public states) of the body route
// of bodies[request_index] at TDB epoch t. It throws std::runtime_error
// "missing admitted route specs for body: <name>" when that body has no
// route, and passes on the errors of the route's segments.
using BodyRoutePosition = std::function<Vec3(std::size_t request_index, double t)>;

// The direction of v bent by each deflector in turn (the Sun first); the
// result keeps the length of v. A v shorter than 1e-10 km is returned
// unchanged; a deflector within 1e-10 km of the observer or of the source is
// skipped.
Vec3 apply_light_deflection(const Vec3& v, const std::vector<Deflector>& deflectors);

// std::invalid_argument unless the obliquity and every entry of the rotation
// matrix are finite ("native planetary evaluator obliquity must be finite",
// "native planetary evaluator rotation matrix must be finite").
void require_finite_orientation(double obliquity_deg, const Mat3& rotation);

// std::invalid_argument "native planetary evaluator rate_step_days must be
// finite and greater than 0" otherwise.
void require_valid_rate_step(double rate_step_days);

// Apparent positions of the requested bodies at epoch_tdb from the public
// states S at that epoch, with the geometric longitude speed (from the
// geometric geocentric state at epoch_tdb, rotated by the obliquity alone).
// The rotation takes the public frame to the true equator and equinox of
// date; the obliquity then takes that to the ecliptic.
//
// Throws std::runtime_error "admitted evaluator received unsupported body:
// <name>" for a name outside the ten (every name is tested before a route is
// read), the callback's errors, std::runtime_error "native planetary
// evaluator received a zero-magnitude equatorial vector" when an apparent
// vector has length 0, and the errors of require_finite_orientation.
std::vector<ApparentPosition> apparent_positions_with_geometric_speed(
    const std::vector<std::string>& bodies, const PublicStates& S,
    const BodyRoutePosition& route_position, const Mat3& rotation, double epoch_tdb,
    double obliquity_deg);

// The same longitude, latitude and distance without the speed, into out
// (cleared first), one record per body. In longitude-only mode the latitude
// and distance are 0 and a zero-length vector is not refused.
void apparent_ecliptic_coordinates(const std::vector<std::string>& bodies,
                                   const PublicStates& S,
                                   const BodyRoutePosition& route_position,
                                   const Mat3& rotation, double epoch_tdb, double obliquity_deg,
                                   bool longitude_only, std::vector<ApparentCoordinates>& out);

// Longitude speed (degrees per day) from the longitudes at epoch - step and
// epoch + step: the difference wrapped into [-180, 180), over 2 step.
double finite_difference_longitude_speed(double longitude_minus_deg,
                                         double longitude_plus_deg, double rate_step_days);

}  // namespace zarnu::native
