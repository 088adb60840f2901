// Penumbral shadow rows and the line where a cone generator cuts the WGS-84
// ellipsoid.
//
// A penumbral cone is described per epoch by a short row of numbers in an
// Earth-centred, Earth-fixed frame (km; z along the polar axis): a point on
// the shadow axis (the plane point), the unit axis, the cone radius at the
// plane point and its growth per km along the axis. For a point X with
// along = (X - plane point) . axis and perp the rest of that offset, the cone
// radius at X is offset + slope * along, and the clearance of X is that
// radius less |perp|: positive inside the cone.
//
// The basis row adds an axial coordinate beyond which Earth intersections
// count (the caster's own position) and two unit vectors u, v spanning the
// plane perpendicular to the axis. The generator at azimuth phi is the line
// X(t) = P + t D with r = u cos phi + v sin phi, P = plane point + offset r
// and D = axis + slope r; t is the axial distance from the plane point.
//
// Everything here is stateless and may run on any thread.
#pragma once

#include <array>
#include <optional>

#include "foundation/coordinates.hpp"

namespace zarnu::native {

// Plane point x, y, z (km), axis x, y, z (unit), cone offset (km), cone slope.
using PenumbralShadowRow = std::array<double, 8>;

// A PenumbralShadowRow, then the axis projection (km), basis u x, y, z and
// basis v x, y, z (unit vectors perpendicular to the axis and to each other).
using PenumbralShadowBasisRow = std::array<double, 15>;

// WGS-84 equatorial and polar radii squared (km^2): 6378.137^2 and
// (6378.137 (1 - 1/298.257223563))^2 = a^2 (1 - e^2).
constexpr double kWgs84EquatorialRadiusSqKm2 = kWgs84EquatorialRadiusKm * kWgs84EquatorialRadiusKm;
constexpr double kWgs84PolarRadiusSqKm2 = kWgs84EquatorialRadiusSqKm2 * kWgs84OneMinusEccentricitySquared;
static_assert(kWgs84EquatorialRadiusSqKm2 == 40680631.59076899, "WGS-84 a^2");
static_assert(kWgs84PolarRadiusSqKm2 == 40408299.98466144, "WGS-84 b^2");

// Mean lunar radius (km): an Earth point must lie more than this beyond the
// axis projection.
constexpr double kPenumbralLunarRadiusKm = 1737.4;

// A generator whose disc (km^2) falls below minus this has no Earth point.
constexpr double kPenumbralDiscFloorKm2 = 1e-6;

constexpr double kTwoPi = 6.283185307179586;

// The Earth point of one generator, as published to Python.
struct PenumbralEnvelopeCandidate {
    double azimuth_rad = 0.0;             // [0, 2 pi)
    std::array<double, 3> xyz_itrf_km{};  // on (or just off) the ellipsoid
    double latitude_deg = 0.0;            // geodetic
    double longitude_deg = 0.0;           // [-180, 180)
    double signed_half_chord_sq_km2 = 0.0;
};

// x reduced to [0, 2 pi): fmod(x, 2 pi), plus 2 pi when negative; a tiny
// negative remainder that rounds up to 2 pi gives 0.
double reduce_azimuth_rad(double x);

// Throw std::invalid_argument with the first defect found ("penumbral shadow
// plane point must be finite", "... axis must be finite", "... axis must be
// unit length", "... cone terms must be finite"; for the basis row then
// "... axis projection must be finite", "... basis must be finite", "... basis
// must be unit length", "... basis must be axis-orthogonal", "... basis must
// be orthogonal"). A vector is unit length when its squared norm is finite and
// within 1e-12 of 1; orthogonal when its dot product is within 1e-12 of 0.
void validate_shadow_row(const PenumbralShadowRow& row);
void validate_shadow_basis_row(const PenumbralShadowBasisRow& row);

// offset + slope along - |perp| (km) of the point (x, y, z) in km; only the
// first eight values of a basis row are read. Never throws.
double shadow_clearance_km(const PenumbralShadowRow& row, double x_km, double y_km, double z_km);
double shadow_clearance_km(const PenumbralShadowBasisRow& row, double x_km, double y_km, double z_km);

// The generator at azimuth phi (radians, not reduced) and its intersection
// quadratic with the ellipsoid, m t^2 + 2 k t + (q - 1) = 0, whose roots are
// E +- sqrt(disc) with E = -k / m and disc = fma(q - 1, -m, k^2) / m^2 (km^2).
struct PenumbralGeneratorLine {
    std::array<double, 3> point{};      // P, km
    std::array<double, 3> direction{};  // D, km per km of axis
    double m = 0.0;
    double k = 0.0;
    double q = 0.0;
    double disc_km2 = 0.0;
    double direction_sq = 0.0;          // |D|^2, formed as for m
};

// Throws std::runtime_error "ellipsoid-intersection line has no finite
// direction" when m is not finite or not positive.
PenumbralGeneratorLine penumbral_generator_line(const PenumbralShadowBasisRow& row, double azimuth_rad);

// A bound (km^2) on the rounding carried by disc_km2 of this line: the
// numerator is the difference of two nearly equal products at the limb, and
// P and D themselves are rounded.
double penumbral_disc_rounding_km2(const PenumbralGeneratorLine& line);

// |D|^2 disc (km^2): positive when the generator cuts the ellipsoid twice,
// negative when it misses. Throws as penumbral_generator_line.
double generator_half_chord_sq_km2(const PenumbralShadowBasisRow& row, double azimuth_rad);

// The Earth point of the generator at azimuth phi (reduced first): empty when
// disc < -1e-6 km^2 or when the chosen parameter lies before the axis
// projection; nearest mode takes the first intersection at or beyond it,
// midpoint mode the chord's midpoint E. Throws std::runtime_error "penumbral
// generator has no physical Earth intersection beyond the Moon" when the
// point lies no more than one lunar radius beyond the axis projection, and
// as penumbral_generator_line.
std::optional<PenumbralEnvelopeCandidate> generator_earth_point(const PenumbralShadowBasisRow& row,
                                                                bool midpoint, double azimuth_rad);

}  // namespace zarnu::native
