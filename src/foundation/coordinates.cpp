/*
 * Implements the spherical, geodetic, ecliptic/equatorial, aberration and frame-bias conversions
 * declared in the header. Two internal helpers carry most of the work: spherical_to_vec3 builds a
 * vector from degrees, and vec3_to_spherical recovers longitude, latitude and length, reducing the
 * longitude to [0, 360) only on request. Each sine and cosine pair comes from one sincos call.
 * Latitudes from asin pass through clamp_sine, so rounding just past ±1 cannot produce NaN. No
 * function keeps state, so calls may come in any order.
 */
#include "foundation/coordinates.hpp"

#include <cmath>

#include "foundation/constants.hpp"

namespace zarnu::native {

namespace {

// Sine clamped into [-1, 1] before asin; a NaN sine becomes 1 (fmin drops the
// NaN).
double clamp_sine(double s) { return std::fmax(std::fmin(s, 1.0), -1.0); }

// Wraps the C library's sincos, which returns both the sine and the cosine of one angle in a
// single call.
void sin_cos(double angle_rad, double& s, double& c) { ::sincos(angle_rad, &s, &c); }

// Shared by radec_to_vec3 and lonlat_to_vec3. Products are grouped as (cos lat · r) · cos lon,
// which fixes the rounding order. For example, lon 90, lat 0, r 2 gives about (0, 2, 0), with x
// only near zero because cos(π/2) is not exact.
Vec3 spherical_to_vec3(double lon_deg, double lat_deg, double r) {
    double sa, ca, sd, cd;
    sin_cos(lon_deg * kDegreesToRadians, sa, ca);
    sin_cos(lat_deg * kDegreesToRadians, sd, cd);
    return Vec3{(cd * r) * ca, (cd * r) * sa, r * sd};
}

// The length is summed as (x² + y²) + z². The zero vector returns early, before the division v.z /
// r. With reduce false, the longitude is left as atan2 returns it, so it can be negative.
std::tuple<double, double, double> vec3_to_spherical(const Vec3& v, bool reduce) {
    const double r = std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
    if (r == 0.0) {
        return {0.0, 0.0, 0.0};
    }
    // For example, v = (0, -1, 0) gives atan2 -90°, which the reduction turns into 270°.
    double lon = std::atan2(v.y, v.x) * kRadiansToDegrees;
    if (reduce) {
        lon = reduce_degrees_360(lon);
    }
    // For a vector near a pole, z / r can exceed 1 by rounding; the clamp keeps asin defined.
    const double lat = std::asin(clamp_sine(v.z / r)) * kRadiansToDegrees;
    return {lon, lat, r};
}

}  // namespace

Vec3 radec_to_vec3(double ra_deg, double dec_deg, double dist) {
    return spherical_to_vec3(ra_deg, dec_deg, dist);
}

Vec3 lonlat_to_vec3(double lon_deg, double lat_deg, double dist) {
    return spherical_to_vec3(lon_deg, lat_deg, dist);
}

// Elevation in metres is divided by 1000 to give the km the ellipsoid formula uses.
Vec3 geodetic_to_cartesian_wgs84(double lon_deg, double lat_deg, double elevation_m) {
    return geodetic_to_cartesian_km(lon_deg, lat_deg, elevation_m / 1000.0,
                                    kWgs84EccentricitySquared, kWgs84OneMinusEccentricitySquared);
}

Vec3 geodetic_to_cartesian_km(double lon_deg, double lat_deg, double height_km, double e2,
                              double one_minus_e2) {
    double sl, cl, sp, cp;
    sin_cos(lon_deg * kDegreesToRadians, sl, cl);
    sin_cos(lat_deg * kDegreesToRadians, sp, cp);
    const double h = height_km;
    // Prime-vertical radius of curvature N. At the equator sin lat is 0, so N is the equatorial
    // radius of 6378.137 km.
    const double n = kWgs84EquatorialRadiusKm / std::sqrt(1.0 - (e2 * sp) * sp);
    return Vec3{((n + h) * cp) * cl, ((n + h) * cp) * sl, (n * one_minus_e2 + h) * sp};
}

std::tuple<double, double, double> vec3_to_radec(const Vec3& v) {
    return vec3_to_spherical(v, true);
}

std::tuple<double, double, double> vec3_to_lonlat(const Vec3& v) {
    return vec3_to_spherical(v, true);
}

std::tuple<double, double, double> vec3_to_lonlat_signed(const Vec3& v) {
    return vec3_to_spherical(v, false);
}

std::pair<double, double> ecliptic_to_equatorial(double lon_deg, double lat_deg,
                                                 double obliquity_deg) {
    double sl, cl, sb, cb, se, ce;
    const double beta = lat_deg * kDegreesToRadians;
    sin_cos(lon_deg * kDegreesToRadians, sl, cl);
    sin_cos(beta, sb, cb);
    sin_cos(obliquity_deg * kDegreesToRadians, se, ce);
    // sin dec = sin eps cos beta sin lon + cos eps sin beta, a rotation about the equinox (x) axis
    // by the obliquity.
    const double dec = std::asin(clamp_sine((se * cb) * sl + ce * sb));
    // tan beta stands in for dividing the y term by cos beta. The quadrant is still right because
    // cos beta is non-negative for latitudes in [-90, 90].
    const double ra = std::atan2(sl * ce - std::tan(beta) * se, cl);
    return {reduce_degrees_360(ra * kRadiansToDegrees), dec * kRadiansToDegrees};
}

std::pair<double, double> equatorial_to_ecliptic(double ra_deg, double dec_deg,
                                                 double obliquity_deg) {
    double sa, ca, sd, cd, se, ce;
    const double delta = dec_deg * kDegreesToRadians;
    sin_cos(ra_deg * kDegreesToRadians, sa, ca);
    sin_cos(delta, sd, cd);
    sin_cos(obliquity_deg * kDegreesToRadians, se, ce);
    // Inverse rotation: sin lat = cos eps sin dec - sin eps cos dec sin ra; the longitude uses tan
    // delta in the same way as above.
    const double lat = std::asin(clamp_sine(ce * sd - sa * (se * cd)));
    const double lon = std::atan2(ce * sa + std::tan(delta) * se, ca);
    return {reduce_degrees_360(lon * kRadiansToDegrees), lat * kRadiansToDegrees};
}

Vec3 aberrate_by_velocity(const Vec3& p, const Vec3& v) {
    const double d = std::sqrt((p.x * p.x + p.y * p.y) + p.z * p.z);
    // Below the small-vector threshold there is no usable direction, so p is returned as is rather
    // than divided by a near-zero d.
    if (d < kAberrationSmallVector) {
        return p;
    }
    const Vec3 u{p.x / d, p.y / d, p.z / d};
    const Vec3 beta{v.x / kSpeedOfLightKmPerDay, v.y / kSpeedOfLightKmPerDay,
                    v.z / kSpeedOfLightKmPerDay};
    // g = sqrt(1 - |beta|²). At or above the speed of light g is zero or NaN, and the NaN reaches
    // the result.
    const double g = std::sqrt(1.0 - ((beta.x * beta.x + beta.y * beta.y) + beta.z * beta.z));
    const double gamma = 1.0 / g;
    const double k = (u.x * beta.x + u.y * beta.y) + u.z * beta.z;
    // n = (u + (1 + k/(gamma + 1)) beta) / (gamma (1 + k)) with k = u·beta. For v = 0: k = 0, t =
    // 1, q = 1, so n = u.
    const double t = k / (gamma + 1.0) + 1.0;
    const double q = (k + 1.0) * gamma;
    const Vec3 n{(u.x + t * beta.x) / q, (u.y + t * beta.y) / q, (u.z + t * beta.z) / q};
    // n is rescaled to the input length d, so only the direction changes.
    const double scale = d / std::sqrt((n.x * n.x + n.y * n.y) + n.z * n.z);
    return Vec3{n.x * scale, n.y * scale, n.z * scale};
}

// First-order bias matrix with rows (1, -rho, xi), (rho, 1, eta), (-xi, -eta, 1). Terms of second
// order in the tiny angles are dropped.
Vec3 frame_bias(const Vec3& p) {
    return Vec3{(p.x - kFrameBiasRho * p.y) + kFrameBiasXi * p.z,
                (kFrameBiasRho * p.x + p.y) + kFrameBiasEta * p.z,
                (-kFrameBiasXi * p.x - kFrameBiasEta * p.y) + p.z};
}

}  // namespace zarnu::native
