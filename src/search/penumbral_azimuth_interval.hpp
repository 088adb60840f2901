// The lawful azimuth interval of a penumbral cone: the generator azimuths
// whose lines cut the WGS-84 ellipsoid. It is the whole circle when no
// generator misses the Earth, else the one contiguous arc of cutting
// generators around the azimuth of the longest chord, bounded by the limb
// azimuths where the squared half chord vanishes.
#pragma once

#include <array>
#include <utility>

#include "search/penumbral_geometry.hpp"

namespace zarnu::native {

// One degree in radians: the sampling step of the azimuth searches.
constexpr double kAzimuthStepRad = 0.017453292519943295;

// Golden-section minimisation of g over [lo, hi]: 56 steps of ratio
// 0.6180339887498949, keeping the lower part while g(x1) <= g(x2) (a NaN
// comparison keeps the upper part). Returns the final bracket's midpoint.
template <class G>
double golden_section_minimum(double lo, double hi, G&& g) {
    constexpr double ratio = 0.6180339887498949;
    const double d = (hi - lo) * ratio;
    double x1 = hi - d;
    double x2 = lo + d;
    double g1 = g(x1);
    double g2 = g(x2);
    for (int i = 0; i < 56; ++i) {
        if (g1 <= g2) {
            hi = x2;
            x2 = x1;
            g2 = g1;
            x1 = hi - (hi - lo) * ratio;
            g1 = g(x1);
        } else {
            lo = x1;
            x1 = x2;
            g1 = g2;
            x2 = lo + (hi - lo) * ratio;
            g2 = g(x2);
        }
    }
    return (lo + hi) * 0.5;
}

// Azimuth in [0, 2 pi) of the largest (maximum true) or smallest squared half
// chord over the circle, and the value there (km^2): 360 one-degree samples,
// ties keeping the lowest index, then 56 golden-section steps over the two
// neighbouring degrees. Throws std::runtime_error "penumbral azimuth objective
// must remain finite" for a sample that is not finite, and as
// generator_half_chord_sq_km2.
std::pair<double, double> extreme_half_chord_azimuth(const PenumbralShadowBasisRow& row, bool maximum);

// The limb azimuth (unreduced, on the side of direction -1 or +1 from the
// azimuth A of a cutting generator) where the squared half chord reaches 0:
// a walk in steps of step_rad, then 52 halvings. Throws std::runtime_error
// "partial penumbral cone arc has no limb endpoint" when the walk never
// reaches the limb, "periodic azimuth root requires a sign-changing bracket"
// when the bracket it found does not change sign.
double partial_arc_limb_endpoint(const PenumbralShadowBasisRow& row, double a_rad, double step_rad,
                                 double direction);

// (start, end, flag) without validating the row: (A, A + 2 pi, 1) for the
// full circle, (start, end, 0) with start < A < end for a partial arc, A the
// azimuth of the largest squared half chord. Throws std::runtime_error
// "penumbral cone has no strict WGS-84 intersection" when no generator cuts
// the ellipsoid, "lawful penumbral arc does not contain its maximum" when the
// limb endpoints do not enclose A, and as the two searches above.
std::array<double, 3> lawful_azimuth_interval_of_valid_row(const PenumbralShadowBasisRow& row);

// validate_shadow_basis_row, then the interval above.
std::array<double, 3> penumbral_lawful_azimuth_interval(const PenumbralShadowBasisRow& row);

}  // namespace zarnu::native
