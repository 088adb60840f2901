// Positions of the Sun and the Moon from their two evaluators, as the eclipse
// searches and the syzygy candidates read them.
#pragma once

#include "ephemeris/evaluator.hpp"
#include "foundation/vec3.hpp"

namespace zarnu::native {

struct SunMoonPositions {
    Vec3 sun;
    Vec3 moon;
};

// The positions at t with the velocities (km per day) that come with them.
struct SunMoonStates {
    SunMoonPositions positions;
    Vec3 sun_velocity;
    Vec3 moon_velocity;
};

// Both states at t (the evaluators' frame and origin), the Sun evaluated
// first; the evaluators' errors propagate.
inline SunMoonStates sun_moon_states(const IEvaluator& sun, const IEvaluator& moon, double t) {
    StateVector s{};
    StateVector m{};
    sun.evaluate(s, t);
    moon.evaluate(m, t);
    return SunMoonStates{SunMoonPositions{Vec3{s[0], s[1], s[2]}, Vec3{m[0], m[1], m[2]}},
                         Vec3{s[3], s[4], s[5]}, Vec3{m[3], m[4], m[5]}};
}

// Both positions at t (km, the evaluators' frame and origin), the Sun first;
// the evaluators' errors propagate.
inline SunMoonPositions sun_moon_positions(const IEvaluator& sun, const IEvaluator& moon, double t) {
    return sun_moon_states(sun, moon, t).positions;
}

// -v.
inline Vec3 opposite(const Vec3& v) { return Vec3{-v.x, -v.y, -v.z}; }

}  // namespace zarnu::native
