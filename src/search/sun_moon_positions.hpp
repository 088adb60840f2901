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

// Both positions at t (km, the evaluators' frame and origin), the Sun first;
// the evaluators' errors propagate.
inline SunMoonPositions sun_moon_positions(const IEvaluator& sun, const IEvaluator& moon, double t) {
    StateVector s{};
    StateVector m{};
    sun.evaluate(s, t);
    moon.evaluate(m, t);
    return SunMoonPositions{Vec3{s[0], s[1], s[2]}, Vec3{m[0], m[1], m[2]}};
}

// -v.
inline Vec3 opposite(const Vec3& v) { return Vec3{-v.x, -v.y, -v.z}; }

}  // namespace zarnu::native
