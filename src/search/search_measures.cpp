#include "search/search_measures.hpp"

#include <cmath>

#include "foundation/constants.hpp"
#include "foundation/earth_orientation.hpp"
#include "foundation/nutation.hpp"
#include "foundation/nutation_cache.hpp"
#include "search/search_geometry.hpp"

namespace zarnu::native {

namespace {

// body - observer at jd, position only.
Vec3 offset_at(const IEvaluator& body, const IEvaluator& observer, double jd) {
    StateVector b{};
    StateVector o{};
    body.evaluate(b, jd);
    observer.evaluate(o, jd);
    return relative_position(b, o);
}

double true_ecliptic_longitude_of(const Vec3& v, const NutationAngles& n, double jd_tt) {
    return true_ecliptic_longitude_deg(v.x, v.y, v.z, n, jd_tt);
}

}  // namespace

OffsetPair offsets_at(const IEvaluator& body1, const IEvaluator& body2, const IEvaluator& observer,
                      double jd) {
    StateVector s1{};
    StateVector s2{};
    StateVector o{};
    body1.evaluate(s1, jd);
    body2.evaluate(s2, jd);
    observer.evaluate(o, jd);
    return OffsetPair{relative_position(s1, o), relative_position(s2, o)};
}

double longitude_difference(const IEvaluator& body1, const IEvaluator& body2,
                            const IEvaluator& observer, double jd) {
    const OffsetPair d = offsets_at(body1, body2, observer, jd);
    return wrap_signed_deg(frame_longitude_deg(d.first) - frame_longitude_deg(d.second));
}

double angular_separation(const IEvaluator& body1, const IEvaluator& body2,
                          const IEvaluator& observer, double jd) {
    const OffsetPair d = offsets_at(body1, body2, observer, jd);
    return separation_deg(d.first, d.second);
}

std::vector<double> longitude_difference_batch(const IEvaluator& body1, const IEvaluator& body2,
                                               const IEvaluator& observer,
                                               const std::vector<double>& epochs) {
    std::vector<double> out(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        out[i] = longitude_difference(body1, body2, observer, epochs[i]);
    }
    return out;
}

std::vector<double> ecliptic_longitude_batch(const IEvaluator& body, const IEvaluator& observer,
                                             const std::vector<double>& epochs) {
    std::vector<double> out(epochs.size());
    NutationEpochCache nutation;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const double t = epochs[i];
        const Vec3 v = offset_at(body, observer, t);
        double lambda = true_ecliptic_longitude_of(v, nutation.get_or_compute(t), t);
        if (lambda < 0.0) {
            lambda += 360.0;
        }
        out[i] = lambda;
    }
    return out;
}

std::vector<double> declination_batch(const IEvaluator& body, const IEvaluator& observer,
                                      const std::vector<double>& epochs) {
    std::vector<double> out(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const Vec3 v = offset_at(body, observer, epochs[i]);
        out[i] = std::asin(v.z / v.norm()) * 180.0 / 3.141592653589793;
    }
    return out;
}

Objective longitude_rate_objective(const IEvaluator& target, const IEvaluator& observer) {
    return [&target, &observer](double t) {
        StateVector s{};
        StateVector o{};
        target.evaluate(s, t);
        observer.evaluate(o, t);
        const Vec3 d = relative_position(s, o);
        const Vec3 w = relative_velocity(s, o);
        if (d.norm() == 0.0) {
            return 0.0;
        }
        const double e = d.x * d.x + d.y * d.y;
        if (e < 1e-25) {
            return 0.0;
        }
        return (d.x * w.y - d.y * w.x) / e * kRadiansToDegrees;
    };
}

Objective ingress_objective(const IEvaluator& target, const IEvaluator& observer) {
    return [&target, &observer](double t) {
        const double r = std::fmod(frame_longitude_deg(offset_at(target, observer, t)), 30.0);
        return r > 15.0 ? r - 30.0 : r;
    };
}

Objective conjunction_objective(const IEvaluator& body1, const IEvaluator& body2,
                                const IEvaluator& observer) {
    return [&body1, &body2, &observer](double t) {
        return longitude_difference(body1, body2, observer, t);
    };
}

Objective aspect_objective(const IEvaluator& body1, const IEvaluator& body2,
                           const IEvaluator& observer, double aspect_deg) {
    return [&body1, &body2, &observer, aspect_deg](double t) {
        return wrap_signed_deg(longitude_difference(body1, body2, observer, t) - aspect_deg);
    };
}

Objective aspect_to_longitude_objective(const IEvaluator& body, const IEvaluator& observer,
                                        double angle1, double angle2) {
    return [&body, &observer, angle1, angle2](double t) {
        const Vec3 v = offset_at(body, observer, t);
        const double lambda = true_ecliptic_longitude_of(v, nutation_2000a_rad(t), t);
        return wrap_signed_deg((lambda - angle1) - angle2);
    };
}

Objective occultation_separation_objective(const IEvaluator& target1, const IEvaluator& target2,
                                           const IEvaluator& observer) {
    return [&target1, &target2, &observer](double t) {
        return angular_separation(target1, target2, observer, t);
    };
}

}  // namespace zarnu::native
