// Longitude, declination and separation measures of bodies seen from an
// observer, over evaluators, and the objectives that the event searches hand
// to the root and extremum scans.
//
// Every measure looks at body - observer, both evaluated at the same Julian
// date through IEvaluator::evaluate (first body, second body, observer, each
// once per date). All evaluators of one call must share frame, origin, km and
// time argument. The vectors are not rotated except by the true-ecliptic
// measures: with equatorial (ICRF) vectors the frame longitude is right
// ascension and the declination batch gives declination. Angles are degrees.
//
// Failures: a non-finite date is refused by the evaluators with
// std::invalid_argument "native evaluator epoch must be finite"; any other
// evaluator failure passes through unchanged; the true-ecliptic measures throw
// std::runtime_error while no nutation tables are registered.
#pragma once

#include <vector>

#include "ephemeris/evaluator.hpp"
#include "foundation/root_finders.hpp"
#include "foundation/vec3.hpp"

namespace zarnu::native {

// body1 - observer and body2 - observer at one date (positions, km), the
// evaluators asked in the order body1, body2, observer.
struct OffsetPair {
    Vec3 first;
    Vec3 second;
};

OffsetPair offsets_at(const IEvaluator& body1, const IEvaluator& body2, const IEvaluator& observer,
                      double jd);

// lon(body1 - observer) - lon(body2 - observer), wrapped to (-180, 180]; a
// zero offset has longitude 0.
double longitude_difference(const IEvaluator& body1, const IEvaluator& body2,
                            const IEvaluator& observer, double jd);

// Angle at the observer between body1 and body2, in [0, 180]; 0 when either
// coincides with the observer.
double angular_separation(const IEvaluator& body1, const IEvaluator& body2,
                          const IEvaluator& observer, double jd);

// longitude_difference at each epoch, in order.
std::vector<double> longitude_difference_batch(const IEvaluator& body1, const IEvaluator& body2,
                                               const IEvaluator& observer,
                                               const std::vector<double>& epochs);

// Longitude of body - observer (taken as ICRS) on the true ecliptic and
// equinox of date at each epoch, in [0, 360] (a negative longitude gets 360
// added once, so a tiny negative one can give exactly 360). Each epoch is
// also the TT date of nutation (IAU 2000A, computed once per distinct epoch
// of the call) and precession.
std::vector<double> ecliptic_longitude_batch(const IEvaluator& body, const IEvaluator& observer,
                                             const std::vector<double>& epochs);

// asin(z / |v|) of v = body - observer at each epoch, in the evaluators'
// frame; NaN where the body is at the observer.
std::vector<double> declination_batch(const IEvaluator& body, const IEvaluator& observer,
                                      const std::vector<double>& epochs);

// The objectives below are closures over the evaluators, which must outlive
// them; the angles are copied in.

// Rate of the frame longitude of target - observer, degrees per day
// (positive while it increases); 0 where the offset lies within 1e-25 km^2 of
// the frame's z axis.
Objective longitude_rate_objective(const IEvaluator& target, const IEvaluator& observer);

// Frame longitude of target - observer modulo 30, in (-15, 15]: 0 on a sign
// boundary, jumping from 15 to just above -15 in the middle of a sign.
Objective ingress_objective(const IEvaluator& target, const IEvaluator& observer);

// longitude_difference of body1 and body2: 0 at a conjunction, jumping by 360
// at the opposition.
Objective conjunction_objective(const IEvaluator& body1, const IEvaluator& body2,
                                const IEvaluator& observer);

// The longitude difference minus aspect_deg, wrapped to (-180, 180]: 0 where
// body1 is aspect_deg ahead of body2, jumping by 360 at aspect_deg + 180.
Objective aspect_objective(const IEvaluator& body1, const IEvaluator& body2,
                           const IEvaluator& observer, double aspect_deg);

// True ecliptic longitude of date of body - observer (the date taken as TT;
// nutation by nutation_2000a_rad at every call) minus angle1 and then angle2,
// wrapped to (-180, 180].
Objective aspect_to_longitude_objective(const IEvaluator& body, const IEvaluator& observer,
                                        double angle1, double angle2);

// Companions of the four wrapped objectives above for the scans that test a
// step at its midpoint: at one epoch, the objective's value (degrees, as the
// objective computes it) and its rate in degrees per day, from one
// evaluation of each evaluator. The rate of a frame longitude comes from the
// relative velocity, that of a difference of longitudes is the difference of
// their rates, and the true-ecliptic rate turns the velocity with the
// position's rotation. The rate is not a number where an offset lies on the
// pole of its longitude.
SampledObjective ingress_objective_deg_and_rate(const IEvaluator& target,
                                                const IEvaluator& observer);
SampledObjective conjunction_objective_deg_and_rate(const IEvaluator& body1,
                                                    const IEvaluator& body2,
                                                    const IEvaluator& observer);
SampledObjective aspect_objective_deg_and_rate(const IEvaluator& body1, const IEvaluator& body2,
                                               const IEvaluator& observer, double aspect_deg);
SampledObjective aspect_to_longitude_objective_deg_and_rate(const IEvaluator& body,
                                                            const IEvaluator& observer,
                                                            double angle1, double angle2);

// angular_separation of target1 and target2 seen from the observer.
Objective occultation_separation_objective(const IEvaluator& target1, const IEvaluator& target2,
                                           const IEvaluator& observer);

}  // namespace zarnu::native
