// The steps of the under-pole pair rule, shared by the pair routine
// (under_pole_arcs.cpp) and the arc matrix (arc_matrices.cpp), so that both
// do literally the same operations in the same order on the same inputs and
// every arc is the same to the bit.
//
// The pair rule (compute_under_pole_pair_arcs) for significator s and
// promissor p is, in its order of work:
//   terms(s)   s's pole, then W_s, s's own ascension under it on its side;
//   A(s, p)    p's ascension under s's pole, on s's side;
//   terms(p)   p's pole, then W_p;
//   A(p, s)    s's ascension under p's pole, on p's side;
// direct = normalize(A(s, p) - W_s), converse = normalize(A(p, s) - W_p).
// terms() depends on one point only, and the converse of (s, p) is the
// direct arc of (p, s): the matrix computes terms() once per point and one
// A() per ordered pair. The first failure of that order is the pair's error.
#pragma once

#include <algorithm>
#include <cmath>

#include "astrology/angle_reductions.hpp"
#include "astrology/speculum_point.hpp"
#include "astrology/under_pole_arcs.hpp"
#include "foundation/constants.hpp"

namespace zarnu::native::under_pole {

// What a pair computes of the latitude: sin and cos of it for the
// Regiomontanus pole, tan for the topocentric one (the others stay 0).
struct LatitudeTerms {
    double geo_lat = 0.0;
    UnderPoleMethod law = UnderPoleMethod::regiomontanus;
    double sin_phi = 0.0;
    double cos_phi = 0.0;
    double tan_phi = 0.0;
};

LatitudeTerms latitude_terms(double geo_lat, UnderPoleMethod law);

// What a pair computes of one of its points beyond tan(dec): its pole,
// tan(pole), and its own ascension under that pole on its own side.
struct PointTerms {
    double pole = 0.0;
    double tan_pole = 0.0;
    double own_w = 0.0;
};

inline double tan_deg(double x) { return std::tan(x * kDegreesToRadians); }

// The pole of p, then its own ascension (tan_dec = tan_deg(p.dec)); throws
// the first failure of the two, as the pair rule does.
PointTerms point_terms(const NativeSpeculumPoint& p, double tan_dec, const LatitudeTerms& lat);

// asin of an argument inside the domain tolerance, clamped to [-1, 1], in
// degrees.
inline double clamped_asin_deg(double s) {
    return std::asin(std::clamp(s, -1.0, 1.0)) * kRadiansToDegrees;
}

// The ascension of a point under a pole once every check has passed, from
// x = tan(dec) tan(pole): the ascensional difference asin x taken from
// (is_eastern) or added to the right ascension, reduced.
inline double checked_ascension(double ra, double x, bool is_eastern) {
    const double q = clamped_asin_deg(x);
    return normalize_deg(is_eastern ? ra - q : ra + q);
}

// Whether ascension_under answers for a point whose right ascension and
// declination are both finite (coordinates_finite) under a finite pole, with
// x = tan(dec) tan(pole): x finite and within the domain tolerance (NaN
// fails the comparison).
inline bool ascension_answers(bool coordinates_finite, double x) {
    return coordinates_finite && std::fabs(x) <= kSphericalDomainTolerance;
}

// Oblique ascension (is_eastern) or descension of a point under a pole, with
// the checks and messages of under_pole_w.
double ascension_under(double ra, double dec, double tan_dec, double pole_deg, double tan_pole,
                       bool is_eastern);

}  // namespace zarnu::native::under_pole
