/*
 * Computes apparent geocentric ecliptic positions of the ten bodies named in kPlanetaryBodyNames
 * from a table of public state vectors. The states are first summed into Earth and body states.
 * Each requested body's light-time is then iterated through a caller-supplied route function. Its
 * direction is bent by the Sun, Jupiter and Saturn and aberrated by the Earth's velocity. Finally
 * it is turned by a caller's matrix and the obliquity into longitude, latitude and distance. One
 * entry returns full records with a geometric longitude speed; the other fills coordinates only,
 * optionally longitude alone. A separate helper gives a central-difference speed from two
 * longitudes.
 */
#include "ephemeris/apparent_position.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "foundation/constants.hpp"
#include "foundation/coordinates.hpp"

namespace zarnu::native {

const std::array<const char*, kPlanetaryBodyCount> kPlanetaryBodyNames = {
    "Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};

// Linear, case-sensitive exact match; -1 for an unknown name, which solve_light_time turns into a
// std::runtime_error.
int planetary_body_index(const std::string& name) noexcept {
    for (std::size_t i = 0; i < kPlanetaryBodyCount; ++i) {
        if (name == kPlanetaryBodyNames[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

namespace {

constexpr int kSun = 0;
constexpr int kJupiter = 5;
constexpr int kSaturn = 6;

// As used here, a StateVector holds position in entries 0 to 2 and velocity in entries 3 to 5.
Vec3 position_of(const StateVector& s) { return Vec3{s[0], s[1], s[2]}; }
Vec3 velocity_of(const StateVector& s) { return Vec3{s[3], s[4], s[5]}; }

Vec3 minus(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec3 cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

StateVector add_states(const StateVector& a, const StateVector& b) {
    StateVector out{};
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k] = a[k] + b[k];
    }
    return out;
}

// The public states summed into the Earth and the ten bodies.
struct BarycentricStates {
    StateVector earth{};
    std::array<StateVector, kPlanetaryBodyCount> body{};
};

// The Earth is the sum of entries 1 and 2, the Moon of 1 and 3, Mercury of 4 and 5 and Venus of 6
// and 7. The Sun is entry 0, and Mars onward are entries 8 to 13 taken as they stand, so S must
// hold at least 14 states.
BarycentricStates sum_public_states(const PublicStates& S) {
    BarycentricStates b;
    b.earth = add_states(S[1], S[2]);
    b.body[0] = S[0];
    b.body[1] = add_states(S[1], S[3]);
    b.body[2] = add_states(S[4], S[5]);
    b.body[3] = add_states(S[6], S[7]);
    for (std::size_t i = 4; i < kPlanetaryBodyCount; ++i) {
        b.body[i] = S[i + 4];
    }
    return b;
}

// Light-time corrected geocentric positions, one per distinct body (indexed
// like kPlanetaryBodyNames; a name requested twice shares its entry), and the
// index of each requested body.
struct RetardedPositions {
    std::vector<int> index;
    std::array<Vec3, kPlanetaryBodyCount> position{};
};

// Each first delay is the body's geometric distance from the Earth at epoch_tdb over the speed of
// light. Every name is checked before any route is called, so an unknown name throws without
// evaluating anything.
RetardedPositions solve_light_time(const std::vector<std::string>& bodies,
                                   const BarycentricStates& states,
                                   const BodyRoutePosition& route_position, double epoch_tdb) {
    RetardedPositions out;
    out.index.reserve(bodies.size());
    std::array<double, kPlanetaryBodyCount> tau{};
    const Vec3 earth = position_of(states.earth);
    for (const std::string& name : bodies) {
        const int i = planetary_body_index(name);
        if (i < 0) {
            throw std::runtime_error("admitted evaluator received unsupported body: " + name);
        }
        out.index.push_back(i);
        tau[i] = minus(position_of(states.body[i]), earth).norm() / kSpeedOfLightKmPerDay;
    }
    // The observer stays at epoch_tdb; only the body routes move back in time.
    for (int pass = 0; pass < kLightTimeMaxPasses; ++pass) {
        bool converged = true;
        // Each pass re-evaluates every requested route at epoch_tdb minus its body's current
        // delay. Routes are indexed by request order r, not by body index. The loop ends at the
        // first pass in which every delay moved by less than kLightTimeToleranceDays; an empty
        // request ends it after one pass. After kLightTimeMaxPasses the last positions are kept
        // and no error is raised.
        for (std::size_t r = 0; r < bodies.size(); ++r) {
            const int i = out.index[r];
            const Vec3 p = route_position(r, epoch_tdb - tau[i]);
            out.position[i] = minus(p, earth);
            const double next = out.position[i].norm() / kSpeedOfLightKmPerDay;
            if (std::fabs(next - tau[i]) >= kLightTimeToleranceDays) {
                converged = false;
            }
            tau[i] = next;
        }
        if (converged) {
            break;
        }
    }
    return out;
}

// Deflector lists: every planet sees the Sun, Jupiter and Saturn, except that
// Jupiter and Saturn do not deflect their own light; the Sun and the Moon are
// not deflected.
struct DeflectorLists {
    std::vector<Deflector> all;
    std::vector<Deflector> for_jupiter;
    std::vector<Deflector> for_saturn;

    // The three positions are geocentric; each is paired with its own deflection factor.
    DeflectorLists(const Vec3& sun, const Vec3& jupiter, const Vec3& saturn) {
        const Deflector s{sun, kSunDeflectionFactorKm};
        const Deflector j{jupiter, kJupiterDeflectionFactorKm};
        const Deflector t{saturn, kSaturnDeflectionFactorKm};
        all = {s, j, t};
        for_jupiter = {s, t};
        for_saturn = {s, j};
    }

    // Index 0 (Sun) and 1 (Moon) get nullptr, meaning no deflection. Jupiter's list leaves out
    // Jupiter and Saturn's leaves out Saturn.
    const std::vector<Deflector>* for_body(int i) const {
        if (i == kSun || i == 1) {
            return nullptr;
        }
        if (i == kJupiter) {
            return &for_jupiter;
        }
        if (i == kSaturn) {
            return &for_saturn;
        }
        return &all;
    }
};

// Deflection, then aberration by the observer's velocity.
Vec3 apparent_vector(const Vec3& retarded, const std::vector<Deflector>* deflectors,
                     const Vec3& observer_velocity) {
    Vec3 v = retarded;
    if (deflectors != nullptr) {
        v = apply_light_deflection(v, *deflectors);
    }
    return aberrate_by_velocity(v, observer_velocity);
}

// The defaults (sin 0, cos 1) describe no tilt at all.
struct EclipticAngles {
    double sin_eps = 0.0;
    double cos_eps = 1.0;
};

EclipticAngles ecliptic_angles(double obliquity_deg) {
    const double eps = obliquity_deg * kDegreesToRadians;
    return EclipticAngles{std::sin(eps), std::cos(eps)};
}

// Rotates v by the matrix and the obliquity and reduces it to longitude,
// latitude and distance. A latitude of a vector holding a NaN stays NaN.
ApparentCoordinates ecliptic_coordinates(const Vec3& v, const Mat3& rotation,
                                         const EclipticAngles& a, bool longitude_only) {
    // The matrix is applied first, then a rotation about the x-axis by the obliquity. That
    // rotation turns the y and z components into ecliptic ones while x stays.
    const Vec3 e = Mat3::mul_vec(rotation, v);
    const double x = e.x;
    const double y = a.cos_eps * e.y + a.sin_eps * e.z;
    const double z = a.cos_eps * e.z - a.sin_eps * e.y;
    ApparentCoordinates out;
    out.longitude_deg = reduce_degrees_360(std::atan2(y, x) * kRadiansToDegrees);
    // With longitude_only, latitude and distance keep ApparentCoordinates' defaults. A zero vector
    // is not refused on this path: atan2(0, 0) gives longitude 0.
    if (longitude_only) {
        return out;
    }
    const double r = std::sqrt((x * x + y * y) + z * z);
    if (r == 0.0) {
        throw std::runtime_error(
            "native planetary evaluator received a zero-magnitude equatorial vector");
    }
    // Clamping absorbs rounding that puts z/r a hair outside [-1, 1]; a NaN fails both tests and
    // passes through.
    double q = z / r;
    if (q > 1.0) {
        q = 1.0;
    } else if (q < -1.0) {
        q = -1.0;
    }
    out.latitude_deg = std::asin(q) * kRadiansToDegrees;
    out.distance_km = r;
    return out;
}

// Longitude rate of the geometric geocentric state g turned by the obliquity
// alone (degrees per day).
double geometric_longitude_speed(const StateVector& g, const EclipticAngles& a) {
    const double x = g[0];
    const double vx = g[3];
    const double y = g[1] * a.cos_eps + g[2] * a.sin_eps;
    const double vy = g[4] * a.cos_eps + g[5] * a.sin_eps;
    // The rate of atan2(y, x) is (x vy - y vx) / (x^2 + y^2) radians per day, converted to
    // degrees. Only the obliquity is applied here, not the rotation matrix. A body whose
    // projection on the ecliptic plane is within the floor gets speed 0.
    const double n = x * x + y * y;
    if (n <= kGeometricSpeedFloorKm2) {
        return 0.0;
    }
    return ((vy * x - y * vx) / n) * kRadiansToDegrees;
}

}  // namespace

// Bends the direction of v through each deflector in turn, keeping the length d. For a deflector
// at geocentric q, w runs from the deflector to the source. The step is factor / ((1 + e·h) |q|)
// times p × (e × h), after which p is renormalised. Vectors shorter than kApparentSmallVectorKm
// are returned or skipped unchanged.
Vec3 apply_light_deflection(const Vec3& v, const std::vector<Deflector>& deflectors) {
    const double d = v.norm();
    if (d < kApparentSmallVectorKm) {
        return v;
    }
    Vec3 p{v.x / d, v.y / d, v.z / d};
    for (const Deflector& deflector : deflectors) {
        const Vec3& q = deflector.position;
        const double q_len = q.norm();
        if (q_len < kApparentSmallVectorKm) {
            continue;
        }
        const Vec3 w{d * p.x - q.x, d * p.y - q.y, d * p.z - q.z};
        const double w_len = w.norm();
        if (w_len < kApparentSmallVectorKm) {
            continue;
        }
        // e from the deflector toward the observer, h toward the source.
        const Vec3 e{-q.x / q_len, -q.y / q_len, -q.z / q_len};
        const Vec3 h{w.x / w_len, w.y / w_len, w.z / w_len};
        // When the source lies almost straight behind the deflector, e·h nears -1.
        // kDeflectionFloor keeps the denominator from reaching zero.
        const double k = deflector.factor / (std::max(kDeflectionFloor, dot(e, h) + 1.0) * q_len);
        const Vec3 bend = cross(p, cross(e, h));
        p = Vec3{p.x + k * bend.x, p.y + k * bend.y, p.z + k * bend.z};
        const double p_len = p.norm();
        p = Vec3{p.x / p_len, p.y / p_len, p.z / p_len};
    }
    return Vec3{d * p.x, d * p.y, d * p.z};
}

void require_finite_orientation(double obliquity_deg, const Mat3& rotation) {
    if (!std::isfinite(obliquity_deg)) {
        throw std::invalid_argument("native planetary evaluator obliquity must be finite");
    }
    for (const auto& row : rotation.data) {
        for (double value : row) {
            if (!std::isfinite(value)) {
                throw std::invalid_argument(
                    "native planetary evaluator rotation matrix must be finite");
            }
        }
    }
}

void require_valid_rate_step(double rate_step_days) {
    // Written as !(x > 0) so that NaN is refused along with zero and negative steps.
    if (!std::isfinite(rate_step_days) || !(rate_step_days > 0.0)) {
        throw std::invalid_argument(
            "native planetary evaluator rate_step_days must be finite and greater than 0");
    }
}

std::vector<ApparentPosition> apparent_positions_with_geometric_speed(
    const std::vector<std::string>& bodies, const PublicStates& S,
    const BodyRoutePosition& route_position, const Mat3& rotation, double epoch_tdb,
    double obliquity_deg) {
    require_finite_orientation(obliquity_deg, rotation);
    const BarycentricStates states = sum_public_states(S);
    // The instantaneous geometric vectors of all ten bodies, requested or not. They place the
    // deflectors and give the speed, while the printed position comes from the light-time
    // corrected vector.
    std::array<StateVector, kPlanetaryBodyCount> geometric{};
    for (std::size_t i = 0; i < kPlanetaryBodyCount; ++i) {
        for (std::size_t k = 0; k < 6; ++k) {
            geometric[i][k] = states.body[i][k] - states.earth[k];
        }
    }
    const RetardedPositions retarded =
        solve_light_time(bodies, states, route_position, epoch_tdb);
    const DeflectorLists deflectors(position_of(geometric[kSun]), position_of(geometric[kJupiter]),
                                    position_of(geometric[kSaturn]));
    const Vec3 observer_velocity = velocity_of(states.earth);
    const EclipticAngles angles = ecliptic_angles(obliquity_deg);

    std::vector<ApparentPosition> out;
    out.reserve(bodies.size());
    for (std::size_t r = 0; r < bodies.size(); ++r) {
        const int i = retarded.index[r];
        const Vec3 v =
            apparent_vector(retarded.position[i], deflectors.for_body(i), observer_velocity);
        const ApparentCoordinates c = ecliptic_coordinates(v, rotation, angles, false);
        const double speed = geometric_longitude_speed(geometric[i], angles);
        // The last field is true exactly when the geometric longitude speed is negative.
        out.push_back(ApparentPosition{bodies[r], c.longitude_deg, c.latitude_deg, c.distance_km,
                                       speed, speed < 0.0});
    }
    return out;
}

void apparent_ecliptic_coordinates(const std::vector<std::string>& bodies,
                                   const PublicStates& S,
                                   const BodyRoutePosition& route_position,
                                   const Mat3& rotation, double epoch_tdb, double obliquity_deg,
                                   bool longitude_only, std::vector<ApparentCoordinates>& out) {
    require_finite_orientation(obliquity_deg, rotation);
    const BarycentricStates states = sum_public_states(S);
    const Vec3 earth = position_of(states.earth);
    // S[0], S[9] and S[10] are the states taken as the Sun, Jupiter and Saturn. These deflectors
    // therefore equal those of apparent_positions_with_geometric_speed.
    const DeflectorLists deflectors(minus(position_of(S[0]), earth), minus(position_of(S[9]), earth),
                                    minus(position_of(S[10]), earth));
    const RetardedPositions retarded =
        solve_light_time(bodies, states, route_position, epoch_tdb);
    const Vec3 observer_velocity = velocity_of(states.earth);
    const EclipticAngles angles = ecliptic_angles(obliquity_deg);

    // out is cleared only after the orientation check and the light-time solution succeed, so
    // their failures leave it untouched. A zero-vector error inside the loop leaves it partly
    // filled.
    out.clear();
    out.reserve(bodies.size());
    for (std::size_t r = 0; r < bodies.size(); ++r) {
        const int i = retarded.index[r];
        const Vec3 v =
            apparent_vector(retarded.position[i], deflectors.for_body(i), observer_velocity);
        out.push_back(ecliptic_coordinates(v, rotation, angles, longitude_only));
    }
}

double finite_difference_longitude_speed(double longitude_minus_deg, double longitude_plus_deg,
                                         double rate_step_days) {
    // Wraps the difference into [-180, 180) before the central difference. Example: 359 then 1
    // gives 1 - 359 + 540 = 182, so w - 180 = 2; with a step of 0.5 days the speed is 2 / 1 = 2
    // degrees per day. A sum below zero makes fmod negative, hence the +360. The step is not
    // validated here.
    double w = std::fmod(longitude_plus_deg - longitude_minus_deg + 540.0, 360.0);
    if (w < 0.0) {
        w = w + 360.0;
    }
    return (w - 180.0) / (rate_step_days + rate_step_days);
}

}  // namespace zarnu::native
