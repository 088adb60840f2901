/*
 * Validates penumbral cone rows, measures how far a point lies inside a cone, and intersects a
 * cone generator with the WGS-84 ellipsoid to find its Earth point. The validators and the
 * clearance share private helpers that read a row at fixed offsets, so a basis row passes through
 * the same cone checks on its first eight values. generator_earth_point reduces the azimuth,
 * builds the line through penumbral_generator_line, picks a root of its quadratic at or beyond the
 * axis projection row[8], and converts that point to geodetic latitude and longitude. No state is
 * kept between calls.
 */
#include "search/penumbral_geometry.hpp"

#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "foundation/constants.hpp"

namespace zarnu::native {

namespace {

constexpr double kUnitLengthTolerance = 1e-12;
constexpr double kOrthogonalityTolerance = 1e-12;

// True for any value whose magnitude is at most DBL_MAX, so both infinities fail, and NaN fails
// because any comparison with NaN is false.
bool finite(double x) { return std::fabs(x) <= DBL_MAX; }

bool finite3(const double* v) { return finite(v[0]) && finite(v[1]) && finite(v[2]); }

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool unit_length(const double* v) {
    // The squared norm, not the norm, is tested against 1, so the tolerance applies to |v|^2: a
    // vector with |v| = 1 + 1e-12 has |v|^2 of about 1 + 2e-12 and fails.
    const double sq = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
    return finite(sq) && std::fabs(sq - 1.0) <= kUnitLengthTolerance;
}

void validate_cone(const double* row) {
    if (!finite3(row)) {
        throw std::invalid_argument("penumbral shadow plane point must be finite");
    }
    if (!finite3(row + 3)) {
        throw std::invalid_argument("penumbral shadow axis must be finite");
    }
    if (!unit_length(row + 3)) {
        throw std::invalid_argument("penumbral shadow axis must be unit length");
    }
    if (!finite(row[6]) || !finite(row[7])) {
        throw std::invalid_argument("penumbral shadow cone terms must be finite");
    }
}

void validate_basis_vector(const double* axis, const double* w) {
    if (!finite3(w)) {
        throw std::invalid_argument("penumbral shadow basis must be finite");
    }
    if (!unit_length(w)) {
        throw std::invalid_argument("penumbral shadow basis must be unit length");
    }
    // The negated <= form rejects a NaN dot product as well as one that is too large.
    if (!(std::fabs(dot3(axis, w)) <= kOrthogonalityTolerance)) {
        throw std::invalid_argument("penumbral shadow basis must be axis-orthogonal");
    }
}

// Removes the axial part of the offset from the plane point to leave the perpendicular part; the
// axis is taken as unit, which the validators enforce, so along needs no division. Example: plane
// point at the origin, axis z, offset 10, slope 0.01 and point (3, 4, 100) give along 100, |perp|
// 5 and clearance 100 * 0.01 + 10 - 5 = 6.
double clearance(const double* row, double x, double y, double z) {
    const double dx = x - row[0];
    const double dy = y - row[1];
    const double dz = z - row[2];
    const double along = dx * row[3] + dy * row[4] + dz * row[5];
    const double px = dx - along * row[3];
    const double py = dy - along * row[4];
    const double pz = dz - along * row[5];
    return along * row[7] + row[6] - std::sqrt(px * px + py * py + pz * pz);
}

}  // namespace

double reduce_azimuth_rad(double x) {
    // std::fmod keeps the sign of x, so only a negative input needs the shift; x = -1e-20 shifts
    // to a value that rounds to exactly 2 pi, which the inner test catches.
    double r = std::fmod(x, kTwoPi);
    if (r < 0.0) {
        r += kTwoPi;
        if (r >= kTwoPi) {
            r = 0.0;
        }
    }
    return r;
}

void validate_shadow_row(const PenumbralShadowRow& row) { validate_cone(row.data()); }

void validate_shadow_basis_row(const PenumbralShadowBasisRow& row) {
    // The cone checks run first, so a row with both a bad axis and a bad basis reports the axis.
    validate_cone(row.data());
    if (!finite(row[8])) {
        throw std::invalid_argument("penumbral shadow axis projection must be finite");
    }
    // Offsets into the basis row: the axis at 3, u at 9 and v at 12.
    const double* axis = row.data() + 3;
    const double* u = row.data() + 9;
    const double* v = row.data() + 12;
    validate_basis_vector(axis, u);
    validate_basis_vector(axis, v);
    if (!(std::fabs(dot3(u, v)) <= kOrthogonalityTolerance)) {
        throw std::invalid_argument("penumbral shadow basis must be orthogonal");
    }
}

double shadow_clearance_km(const PenumbralShadowRow& row, double x_km, double y_km, double z_km) {
    return clearance(row.data(), x_km, y_km, z_km);
}

double shadow_clearance_km(const PenumbralShadowBasisRow& row, double x_km, double y_km, double z_km) {
    return clearance(row.data(), x_km, y_km, z_km);
}

PenumbralGeneratorLine penumbral_generator_line(const PenumbralShadowBasisRow& row, double azimuth_rad) {
    const double c = std::cos(azimuth_rad);
    const double s = std::sin(azimuth_rad);
    const double offset = row[6];
    const double slope = row[7];
    PenumbralGeneratorLine line;
    for (int i = 0; i < 3; ++i) {
        // r is the perpendicular direction at this azimuth; moving the plane point by offset r
        // puts P on the cone surface at along = 0, and tilting the axis by slope r makes the
        // radius grow by slope per km of axis, as in clearance.
        const double r = row[9 + i] * c + row[12 + i] * s;
        line.point[i] = row[i] + offset * r;
        line.direction[i] = row[3 + i] + slope * r;
    }
    const auto& P = line.point;
    const auto& D = line.direction;
    // Dividing each coordinate by its ellipsoid radius maps the ellipsoid to the unit sphere, so
    // |P + tD|^2 = 1 in scaled coordinates gives the quadratic in t.
    const double dxy_sq = D[0] * D[0] + D[1] * D[1];
    const double dz_sq = D[2] * D[2];
    line.m = dxy_sq / kWgs84EquatorialRadiusSqKm2 + dz_sq / kWgs84PolarRadiusSqKm2;
    // The negated form makes a NaN m throw too; m is zero only for a zero direction.
    if (!(line.m > 0.0) || !finite(line.m)) {
        throw std::runtime_error("ellipsoid-intersection line has no finite direction");
    }
    line.k = (P[0] * D[0] + P[1] * D[1]) / kWgs84EquatorialRadiusSqKm2 + P[2] * D[2] / kWgs84PolarRadiusSqKm2;
    line.q = (P[0] * P[0] + P[1] * P[1]) / kWgs84EquatorialRadiusSqKm2 + P[2] * P[2] / kWgs84PolarRadiusSqKm2;
    // fma rounds k^2 - m (q - 1) once, so the small difference for a grazing line keeps more
    // digits than two separate roundings would. Dividing by m^2 turns it into the squared
    // half-distance between the roots in t.
    line.disc_km2 = std::fma(line.q - 1.0, -line.m, line.k * line.k) / (line.m * line.m);
    line.direction_sq = dxy_sq + dz_sq;
    return line;
}

double penumbral_disc_rounding_km2(const PenumbralGeneratorLine& line) {
    constexpr double eps = DBL_EPSILON;
    // The numerator k^2 - m (q - 1): each of k, m and q carries a few
    // roundings relative to its own size.
    const double numerator = line.k * line.k + line.m * (std::fabs(line.q) + 1.0);
    const double formula = 8.0 * eps * numerator / (line.m * line.m);
    // P and D are rounded: near the limb a sideways shift delta of the line
    // moves its squared half chord by about 2 a delta.
    const auto& P = line.point;
    const double p_norm = std::sqrt((P[0] * P[0] + P[1] * P[1]) + P[2] * P[2]);
    const double e_abs = std::fabs(line.k / line.m);
    const double shift = 4.0 * eps * (p_norm + e_abs * std::sqrt(line.direction_sq));
    // Dividing by |D|^2 turns the km^2 bound on the squared half chord into the units of disc,
    // which is measured in t.
    return formula + 2.0 * kWgs84EquatorialRadiusKm * shift / line.direction_sq;
}

double generator_half_chord_sq_km2(const PenumbralShadowBasisRow& row, double azimuth_rad) {
    const PenumbralGeneratorLine line = penumbral_generator_line(row, azimuth_rad);
    // disc is a squared half-width in the axial parameter t; multiplying by |D|^2 gives the
    // squared half chord in km along the line itself.
    return line.direction_sq * line.disc_km2;
}

std::optional<PenumbralEnvelopeCandidate> generator_earth_point(const PenumbralShadowBasisRow& row,
                                                                bool midpoint, double azimuth_rad) {
    const double phi = reduce_azimuth_rad(azimuth_rad);
    const PenumbralGeneratorLine line = penumbral_generator_line(row, phi);
    const double disc = line.disc_km2;
    // A disc between the floor and 0 counts as tangent: s is clamped to 0, both roots collapse to
    // E, and a grazing generator still yields a point.
    if (disc < -kPenumbralDiscFloorKm2) {
        return std::nullopt;
    }
    const double s = disc > 0.0 ? disc : 0.0;
    const double e = -line.k / line.m;
    const double c = row[8];
    double t = 0.0;
    if (midpoint) {
        if (!(e >= c)) {
            return std::nullopt;
        }
        t = e;
    } else {
        const double root = std::sqrt(s);
        const double t1 = e - root;
        const double t2 = e + root;
        // The smaller root wins when both lie at or beyond c, so the intersection nearer the plane
        // point along t is taken.
        if (t1 >= c) {
            t = t1;
        } else if (t2 >= c) {
            t = t2;
        } else {
            return std::nullopt;
        }
    }
    // Unlike the empty results above, a root exists beyond c here but too close to it, and that
    // throws.
    if (t - c <= kPenumbralLunarRadiusKm) {
        throw std::runtime_error("penumbral generator has no physical Earth intersection beyond the Moon");
    }
    PenumbralEnvelopeCandidate out;
    out.azimuth_rad = phi;
    for (int i = 0; i < 3; ++i) {
        out.xyz_itrf_km[i] = line.point[i] + t * line.direction[i];
    }
    const double x = out.xyz_itrf_km[0];
    const double y = out.xyz_itrf_km[1];
    const double z = out.xyz_itrf_km[2];
    const double rho = std::hypot(x, y);
    // rho of 0 means a pole, where atan2 gives no usable longitude, so 0 is reported.
    if (rho == 0.0) {
        out.longitude_deg = 0.0;
    } else {
        // Shifting by 180 before fmod and back after maps atan2's (-180, 180] into [-180, 180): an
        // atan2 of 180 gives 360, fmod gives 0, and the result is -180.
        double lon = std::atan2(y, x) * kRadiansToDegrees + 180.0;
        lon = std::fmod(lon, 360.0);
        if (lon < 0.0) {
            lon += 360.0;
        }
        out.longitude_deg = lon - 180.0;
    }
    // Dividing z by b^2 and rho by a^2 gives the components of the ellipsoid normal, so this atan2
    // is the geodetic latitude, not the geocentric one.
    out.latitude_deg =
        std::atan2(z / kWgs84PolarRadiusSqKm2, rho / kWgs84EquatorialRadiusSqKm2) * kRadiansToDegrees;
    // Uses the unclamped disc, so a value just below 0 stays negative here even though the point
    // was found with s = 0.
    out.signed_half_chord_sq_km2 = line.direction_sq * disc;
    return out;
}

}  // namespace zarnu::native
