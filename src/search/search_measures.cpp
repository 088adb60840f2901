/*
 * Builds the search measures and objectives from evaluator samples: at each date the bodies and
 * then the observer are evaluated and subtracted into body - observer offsets, which are reduced
 * to frame longitudes, true ecliptic longitudes, declinations or separations. The anonymous
 * helpers gather those offsets with their velocities. The public measures and batches call them
 * once per epoch, and the objective factories return closures that repeat the same steps at every
 * search time. Each wrapped objective has a companion that also returns a rate, derived from the
 * relative velocity of the same evaluation.
 */
#include "search/search_measures.hpp"

#include <cmath>

#include "foundation/constants.hpp"
#include "foundation/earth_orientation.hpp"
#include "foundation/nutation.hpp"
#include "foundation/nutation_cache.hpp"
#include "search/search_geometry.hpp"

namespace zarnu::native {

namespace {

// body - observer, position and velocity.
struct Offset {
    Vec3 position;
    Vec3 velocity;
};

Offset offset_from(const StateVector& body, const StateVector& observer) {
    return Offset{relative_position(body, observer), relative_velocity(body, observer)};
}

// body - observer at jd.
Offset offset_state_at(const IEvaluator& body, const IEvaluator& observer, double jd) {
    StateVector b{};
    StateVector o{};
    // The body is evaluated before the observer; an exception from either leaves no offset.
    body.evaluate(b, jd);
    observer.evaluate(o, jd);
    return offset_from(b, o);
}

// body - observer at jd, position only.
Vec3 offset_at(const IEvaluator& body, const IEvaluator& observer, double jd) {
    return offset_state_at(body, observer, jd).position;
}

// body1 - observer and body2 - observer at jd, the evaluators asked in the
// order body1, body2, observer.
struct OffsetStates {
    Offset first;
    Offset second;
};

// Each evaluator is asked exactly once, in the order body1, body2, observer, so both offsets share
// one observer state.
OffsetStates offset_states_at(const IEvaluator& body1, const IEvaluator& body2,
                              const IEvaluator& observer, double jd) {
    StateVector s1{};
    StateVector s2{};
    StateVector o{};
    body1.evaluate(s1, jd);
    body2.evaluate(s2, jd);
    observer.evaluate(o, jd);
    return OffsetStates{offset_from(s1, o), offset_from(s2, o)};
}

double true_ecliptic_longitude_of(const Vec3& v, const NutationAngles& n, double jd_tt) {
    return true_ecliptic_longitude_deg(v.x, v.y, v.z, n, jd_tt);
}

// The frame longitude of an offset and its rate, degrees and degrees per day.
ObjectiveSample frame_longitude_and_rate(const Offset& d) {
    // The rate is not guarded here: an offset on the frame's z axis gives a NaN or infinite rate,
    // unlike longitude_rate_objective.
    return ObjectiveSample{frame_longitude_deg(d.position),
                           frame_longitude_rate_deg_per_day(d.position, d.velocity)};
}

// A frame longitude as a position in its 30-degree sign, in (-15, 15].
double sign_position_deg(double frame_longitude) {
    // fmod keeps the sign of its argument, and frame longitudes are in [0, 360), so r is in [0,
    // 30). For example 47 gives 17 and then -13, 15 stays 15, and 29.9 gives -0.1, so a sign
    // boundary maps to 0.
    const double r = std::fmod(frame_longitude, 30.0);
    return r > 15.0 ? r - 30.0 : r;
}

// lon(body1 - observer) - lon(body2 - observer) and its rate, unwrapped.
ObjectiveSample longitude_difference_and_rate(const IEvaluator& body1, const IEvaluator& body2,
                                              const IEvaluator& observer, double jd) {
    const OffsetStates d = offset_states_at(body1, body2, observer, jd);
    const ObjectiveSample l1 = frame_longitude_and_rate(d.first);
    const ObjectiveSample l2 = frame_longitude_and_rate(d.second);
    // The value is left unwrapped and lies in (-360, 360). For example 350 - 10 gives 340, which
    // callers wrap to -20. The rates simply subtract.
    return ObjectiveSample{l1.value - l2.value, l1.rate_per_day - l2.rate_per_day};
}

}  // namespace

OffsetPair offsets_at(const IEvaluator& body1, const IEvaluator& body2, const IEvaluator& observer,
                      double jd) {
    const OffsetStates d = offset_states_at(body1, body2, observer, jd);
    // Velocities are computed by the shared helper but dropped here.
    return OffsetPair{d.first.position, d.second.position};
}

double longitude_difference(const IEvaluator& body1, const IEvaluator& body2,
                            const IEvaluator& observer, double jd) {
    const OffsetPair d = offsets_at(body1, body2, observer, jd);
    // For example 10 - 350 = -340 wraps to 20, the short way round from body2 to body1.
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
        // Each epoch costs one evaluation of each of the three evaluators.
        out[i] = longitude_difference(body1, body2, observer, epochs[i]);
    }
    return out;
}

std::vector<double> ecliptic_longitude_batch(const IEvaluator& body, const IEvaluator& observer,
                                             const std::vector<double>& epochs) {
    std::vector<double> out(epochs.size());
    // The cache lets repeated epochs within this call reuse one nutation computation.
    NutationEpochCache nutation;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const double t = epochs[i];
        const Vec3 v = offset_at(body, observer, t);
        double lambda = true_ecliptic_longitude_of(v, nutation.get_or_compute(t), t);
        // A single add of 360 brings a negative longitude into [0, 360].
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
        // A zero offset gives 0/0, so the result is NaN.
        out[i] = std::asin(v.z / v.norm()) * 180.0 / 3.141592653589793;
    }
    return out;
}

Objective longitude_rate_objective(const IEvaluator& target, const IEvaluator& observer) {
    // The evaluators are captured by reference, so they must outlive the returned closure.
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
        // The rate formula divides by x^2 + y^2. Below 1e-25 km^2 the closure returns 0 instead of
        // a huge or non-finite rate.
        if (d.x * d.x + d.y * d.y < 1e-25) {
            return 0.0;
        }
        return frame_longitude_rate_deg_per_day(d, w);
    };
}

Objective ingress_objective(const IEvaluator& target, const IEvaluator& observer) {
    return [&target, &observer](double t) {
        // This is the sign position of the frame longitude. It is continuous through each multiple
        // of 30 and jumps at each half-sign.
        return sign_position_deg(frame_longitude_deg(offset_at(target, observer, t)));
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
        // longitude_difference is already wrapped, so the result is wrapped again after the
        // subtraction. For example, with aspect 90, a difference of 170 gives 80, and -170 gives
        // -260, which wraps to 100.
        return wrap_signed_deg(longitude_difference(body1, body2, observer, t) - aspect_deg);
    };
}

Objective aspect_to_longitude_objective(const IEvaluator& body, const IEvaluator& observer,
                                        double angle1, double angle2) {
    return [&body, &observer, angle1, angle2](double t) {
        const Vec3 v = offset_at(body, observer, t);
        // Nutation is recomputed at every call, with no cache as the batch uses.
        const double lambda = true_ecliptic_longitude_of(v, nutation_2000a_rad(t), t);
        // For example lambda 100, angle1 40 and angle2 60 give 0, the root.
        return wrap_signed_deg((lambda - angle1) - angle2);
    };
}

SampledObjective ingress_objective_deg_and_rate(const IEvaluator& target,
                                                const IEvaluator& observer) {
    return [&target, &observer](double t) {
        const ObjectiveSample l = frame_longitude_and_rate(offset_state_at(target, observer, t));
        // Taking the sign position shifts the value by a constant multiple of 30, so the rate
        // passes through unchanged.
        return ObjectiveSample{sign_position_deg(l.value), l.rate_per_day};
    };
}

SampledObjective conjunction_objective_deg_and_rate(const IEvaluator& body1,
                                                    const IEvaluator& body2,
                                                    const IEvaluator& observer) {
    return [&body1, &body2, &observer](double t) {
        const ObjectiveSample d = longitude_difference_and_rate(body1, body2, observer, t);
        // Wrapping changes the value by multiples of 360 only, so the rate of the difference is
        // kept.
        return ObjectiveSample{wrap_signed_deg(d.value), d.rate_per_day};
    };
}

SampledObjective aspect_objective_deg_and_rate(const IEvaluator& body1, const IEvaluator& body2,
                                               const IEvaluator& observer, double aspect_deg) {
    return [&body1, &body2, &observer, aspect_deg](double t) {
        const ObjectiveSample d = longitude_difference_and_rate(body1, body2, observer, t);
        // The value is wrapped twice, matching aspect_objective, which wraps
        // longitude_difference's already wrapped value.
        return ObjectiveSample{wrap_signed_deg(wrap_signed_deg(d.value) - aspect_deg),
                               d.rate_per_day};
    };
}

SampledObjective aspect_to_longitude_objective_deg_and_rate(const IEvaluator& body,
                                                            const IEvaluator& observer,
                                                            double angle1, double angle2) {
    return [&body, &observer, angle1, angle2](double t) {
        const Offset d = offset_state_at(body, observer, t);
        const TrueEclipticLongitudeAndRate l =
            true_ecliptic_longitude_and_rate(d.position, d.velocity, nutation_2000a_rad(t), t);
        return ObjectiveSample{wrap_signed_deg((l.longitude_deg - angle1) - angle2),
                               l.rate_deg_per_day};
    };
}

Objective occultation_separation_objective(const IEvaluator& target1, const IEvaluator& target2,
                                           const IEvaluator& observer) {
    return [&target1, &target2, &observer](double t) {
        // This resolves to the evaluator overload above, which reduces the two offsets with
        // separation_deg.
        return angular_separation(target1, target2, observer, t);
    };
}

}  // namespace zarnu::native
