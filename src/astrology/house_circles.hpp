// House circles: the great circles whose crossings with the ecliptic give the
// intermediate cusps (2, 3, 11, 12) of the Koch, Regiomontanus and Campanus
// systems.
//
// Vectors are unit vectors in the equatorial frame of date: x toward the
// equinox, z toward the north celestial pole. Angles are degrees. A great
// circle meets the ecliptic in two opposite points; each construction ends in
// choose_intersection, which keeps the one on the requested side of the
// horizon, or, when both lie on the horizon, the one in the expected
// quadrant.
#pragma once

#include "foundation/vec3.hpp"

namespace zarnu::native {

// The local frame of a place: its zenith and the east point of its horizon.
struct HorizonFrame {
    Vec3 zenith;
    Vec3 east;
};

// The frame for the right ascension of the meridian and the latitude.
HorizonFrame make_horizon_frame(double armc, double lat);

// Sine and cosine of an angle given in degrees. The cusp constructions take
// the obliquity and the pole heights in this form too, so that a system
// asking for several circles evaluates each angle once.
struct SinCos {
    double sin = 0.0;
    double cos = 1.0;
};
SinCos sin_cos_deg(double angle);

// Of the two crossings along the line x (any length), the one above the
// horizon (upper) or below it (lower); when the sines of both altitudes are
// within 1e-12 of 0 (or NaN), the one in the quadrant from start forward to
// end (start inside, end outside), else the one nearer the quadrant's middle.
// Returns its ecliptic longitude in [0, 360). Throws std::runtime_error
// "Vec3::unit: cannot normalise a zero vector" when x is the zero vector.
double choose_intersection(const Vec3& x, bool upper, double start, double end, double obliquity,
                           const HorizonFrame& frame);
double choose_intersection(const Vec3& x, bool upper, double start, double end,
                           const SinCos& obliquity, const HorizonFrame& frame);

// The cusp on the great circle through the equator's point at right ascension
// ra over which the celestial pole stands at height pole (pole = lat with
// ra = armc + 90 is the horizon itself). Reads the frame's zenith only.
double house_circle_cusp(const HorizonFrame& frame, bool upper, double ra, double pole,
                         double obliquity, double start, double end);
double house_circle_cusp(const HorizonFrame& frame, bool upper, double ra, const SinCos& pole,
                         const SinCos& obliquity, double start, double end);

// The Campanus cusp on the great circle through the north and south points
// of the horizon whose pole is the point of the prime vertical at angle from
// the east point toward the zenith.
double campanus_circle_cusp(const HorizonFrame& frame, double obliquity, bool upper, double angle,
                            double start, double end);
double campanus_circle_cusp(const HorizonFrame& frame, const SinCos& obliquity, bool upper,
                            double angle, double start, double end);

}  // namespace zarnu::native
