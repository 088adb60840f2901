// The four angles of a chart from the right ascension of the meridian (ARMC,
// the local sidereal time in degrees) and the obliquity of the ecliptic, and
// for the ascendant and the vertex the geographic latitude (north positive).
//
// All arguments and results are degrees; every result is an ecliptic
// longitude in [0, 360) reduced by normalize_deg. Any real armc is accepted.
// Nothing throws: a NaN or infinite argument gives NaN.
#pragma once

namespace zarnu::native {

// Midheaven: the ecliptic point on the upper meridian.
double mc_from_armc(double armc, double obliquity);

// East point: the ecliptic longitude of the equator's point at right
// ascension armc + 90 (the equator's point due east).
double east_point_from_armc(double armc, double obliquity);

// Ascendant: of the two crossings of the horizon with the ecliptic, the one
// nearer in longitude to armc + 90.
double asc_from_armc(double armc, double obliquity, double lat);

// Vertex: of the two crossings of the prime vertical with the ecliptic, the
// one nearer in longitude to armc - 90. Exactly 0 when |sin lat| < 1e-9,
// where the prime vertical and the horizon share the east-west line.
double vertex_from_armc(double armc, double obliquity, double lat);

}  // namespace zarnu::native
