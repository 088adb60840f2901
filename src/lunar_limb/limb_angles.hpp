// Angle reductions of the lunar-limb routines, in degrees.
#pragma once

#include <cmath>

namespace zarnu::native::lola {

// d - 360 m for the whole number m that brings d into (-180, 180]: the
// floating remainder is exact, and so is one correction of a remainder that
// is already within a turn, so any finite d is reduced without a loop. NaN
// and infinite values give NaN.
inline double wrap_half_turn_deg(double d) {
    double r = std::fmod(d, 360.0);
    if (r > 180.0) {
        r -= 360.0;
    } else if (r <= -180.0) {
        r += 360.0;
    }
    return r;
}

}  // namespace zarnu::native::lola
