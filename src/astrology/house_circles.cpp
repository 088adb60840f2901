#include "astrology/house_circles.hpp"

#include <cmath>

#include "astrology/angle_reductions.hpp"
#include "foundation/constants.hpp"

namespace zarnu::native {

namespace {

// Sines of altitude closer to 0 than this put a candidate on the horizon.
constexpr double kHorizonSine = 1e-12;

double dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

// Ecliptic longitude of a unit vector.
double ecliptic_longitude_deg(const Vec3& w, const SinCos& obliquity) {
    return normalize_deg(std::atan2(w.y * obliquity.cos + w.z * obliquity.sin, w.x) *
                         kRadiansToDegrees);
}

// The two opposite unit vectors along a crossing line.
struct Candidates {
    Vec3 u;
    Vec3 v;
};

// u = x / |x| brought to unit length once more, v = -u as a unit vector.
// Throws the Vec3::unit error when x is the zero vector.
Candidates antipodal_candidates(const Vec3& x) {
    const Vec3 u = x.unit().unit();
    return Candidates{u, Vec3{-u.x, -u.y, -u.z}.unit()};
}

// The choice once the two candidates' longitudes and altitude sines are known.
double choose_candidate(double l1, double l2s, double s1, double s2, bool upper, double start,
                        double end) {
    if (upper) {
        if (s1 > kHorizonSine && s2 < -kHorizonSine) {
            return l1;
        }
        if (s2 > kHorizonSine && s1 < -kHorizonSine) {
            return l2s;
        }
    } else {
        if (s1 < -kHorizonSine && s2 > kHorizonSine) {
            return l1;
        }
        if (s2 < -kHorizonSine && s1 > kHorizonSine) {
            return l2s;
        }
    }
    // Both on the horizon: the quadrant decides.
    const double l2 = normalize_deg(l1 + 180.0);
    const double span = wrap_deg(end - start);
    if (span > wrap_deg(l1 - start)) {
        return l1;
    }
    if (span > wrap_deg(l2 - start)) {
        return l2;
    }
    const double mid = normalize_deg(0.5 * span + start);
    return angular_distance_deg(l1, mid) <= angular_distance_deg(l2, mid) ? l1 : l2;
}

}  // namespace

HorizonFrame make_horizon_frame(double armc, double lat) {
    const double t = armc * kDegreesToRadians;
    const double p = lat * kDegreesToRadians;
    HorizonFrame frame;
    frame.zenith = Vec3{std::cos(p) * std::cos(t), std::cos(p) * std::sin(t), std::sin(p)};
    frame.east = Vec3{-std::sin(t), std::cos(t), 0.0};
    return frame;
}

SinCos sin_cos_deg(double angle) {
    const double a = angle * kDegreesToRadians;
    return SinCos{std::sin(a), std::cos(a)};
}

double choose_intersection(const Vec3& x, bool upper, double start, double end, double obliquity,
                           const HorizonFrame& frame) {
    return choose_intersection(x, upper, start, end, sin_cos_deg(obliquity), frame);
}

double choose_intersection(const Vec3& x, bool upper, double start, double end,
                           const SinCos& obliquity, const HorizonFrame& frame) {
    const Candidates c = antipodal_candidates(x);
    return choose_candidate(ecliptic_longitude_deg(c.u, obliquity),
                            ecliptic_longitude_deg(c.v, obliquity), dot(frame.zenith, c.u),
                            dot(frame.zenith, c.v), upper, start, end);
}

double house_circle_cusp(const HorizonFrame& frame, bool upper, double ra, double pole,
                         double obliquity, double start, double end) {
    return house_circle_cusp(frame, upper, ra, sin_cos_deg(pole), sin_cos_deg(obliquity), start,
                             end);
}

double house_circle_cusp(const HorizonFrame& frame, bool upper, double ra, const SinCos& pole,
                         const SinCos& obliquity, double start, double end) {
    const SinCos a = sin_cos_deg(ra);
    const double cos_b = pole.cos;
    const double sin_b = pole.sin;
    const double cos_e = obliquity.cos;
    const double sin_e = obliquity.sin;
    // The circle's pole n = (-sin a cos b, cos a cos b, -sin b); the
    // crossings lie along n x K with the ecliptic pole K = (0, -sin e, cos e).
    const Vec3 x{a.cos * cos_b * cos_e - sin_b * sin_e, a.sin * cos_b * cos_e,
                 a.sin * cos_b * sin_e};
    // The two candidates are exact opposites: the second altitude sine is
    // taken as the first one negated.
    const Candidates c = antipodal_candidates(x);
    const double s1 = dot(frame.zenith, c.u);
    return choose_candidate(ecliptic_longitude_deg(c.u, obliquity),
                            ecliptic_longitude_deg(c.v, obliquity), s1, -s1, upper, start, end);
}

double campanus_circle_cusp(const HorizonFrame& frame, double obliquity, bool upper, double angle,
                            double start, double end) {
    return campanus_circle_cusp(frame, sin_cos_deg(obliquity), upper, angle, start, end);
}

double campanus_circle_cusp(const HorizonFrame& frame, const SinCos& obliquity, bool upper,
                            double angle, double start, double end) {
    const SinCos g = sin_cos_deg(angle);
    // The circle's pole on the prime vertical, then the crossings along V x K.
    const Vec3 pole{g.cos * frame.east.x + g.sin * frame.zenith.x,
                    g.cos * frame.east.y + g.sin * frame.zenith.y,
                    g.cos * frame.east.z + g.sin * frame.zenith.z};
    const Vec3 x{pole.y * obliquity.cos + pole.z * obliquity.sin, -pole.x * obliquity.cos,
                 -pole.x * obliquity.sin};
    return choose_intersection(x, upper, start, end, obliquity, frame);
}

}  // namespace zarnu::native
