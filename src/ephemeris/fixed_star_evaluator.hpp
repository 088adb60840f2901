// FixedStarEvaluator: the position of a catalogue star by linear space motion
// from J2000.0, in the frame of its catalogue (ICRS for Hipparcos or Gaia
// positions), about the solar-system barycentre.
#pragma once

#include <array>

#include "ephemeris/evaluator.hpp"

namespace zarnu::native {

class FixedStarEvaluator final : public IEvaluator {
public:
    // ra_deg, dec_deg: position at J2000.0, degrees; pmra_mas: proper motion
    // along the east direction (mu_alpha cos delta) and pmdec_mas in
    // declination, milliarcseconds per Julian year; parallax_mas,
    // milliarcseconds; rv_km_s, radial velocity in km/s. Nothing is checked:
    // a parallax of 1e-9 mas or less (or NaN) puts the star at a fixed far
    // distance, and non-finite values flow into the results.
    FixedStarEvaluator(double ra_deg, double dec_deg, double pmra_mas, double pmdec_mas,
                       double parallax_mas, double rv_km_s);

    // Position in km at jd (days; Julian years of 365.25 days from J2000.0);
    // the velocity is always zero.
    void compute_state(StateVector& out, double jd) const override;

private:
    double ra_rad_;
    double dec_rad_;
    double pm_ra_rad_per_year_;
    double pm_dec_rad_per_year_;
    double parallax_mas_;
    double rv_km_s_;
    std::array<double, 3> unit_;
    std::array<double, 3> east_;
    std::array<double, 3> north_;
};

}  // namespace zarnu::native
