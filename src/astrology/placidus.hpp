// Placidus cusps by their semi-arcs.
//
// The cusps of houses 11 and 12 are the ecliptic points whose hour angle east
// of the upper meridian is one and two thirds of their own diurnal semi-arc;
// those of houses 3 and 2 are the points whose distance in right ascension
// before the lower meridian is one and two thirds of their own nocturnal
// semi-arc. Each is a root in the ecliptic longitude, found by a safeguarded
// Newton iteration of at most 30 steps, steps limited to pi/3, stopping once a
// step is below 1e-12 radians (or the derivative below 1e-15).
#pragma once

namespace zarnu::native {

// What the solvers read, radians: armc as given (not reduced), the obliquity
// and its cosine, the latitude, and the ascendant's diurnal semi-arc in
// [0, pi].
struct PlacidusSetup {
    double armc_rad = 0.0;
    double obliquity_rad = 0.0;
    double cos_obliquity = 1.0;
    double lat_rad = 0.0;
    double asc_semi_arc_rad = 0.0;
};

// The set-up from armc, obliquity and latitude in degrees and the ascendant
// (degrees) computed for them.
PlacidusSetup make_placidus_setup(double armc, double obliquity, double lat, double asc);

// The point whose right ascension is armc + fraction times its diurnal
// semi-arc (cusps 11 and 12 for 1/3 and 2/3), degrees reduced as
// x - 360 floor(x / 360).
//
// Throws std::domain_error "placidus semi-arc event out of domain" when an
// iterate reaches a point that never rises or never sets at this latitude,
// and std::domain_error "placidus semi-arc iteration did not converge within
// 30 steps" when the last of the 30 steps still moved the point by 1e-12
// radians or more. Non-finite set-ups give NaN.
double placidus_diurnal_cusp(const PlacidusSetup& setup, double fraction);

// The point whose right ascension is armc + 180 - fraction times its
// nocturnal semi-arc (cusps 3 and 2 for 1/3 and 2/3), degrees reduced as
// above; the same failures.
double placidus_nocturnal_cusp(const PlacidusSetup& setup, double fraction);

}  // namespace zarnu::native
