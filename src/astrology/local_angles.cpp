#include "astrology/local_angles.hpp"

#include <cmath>

#include "astrology/angle_reductions.hpp"
#include "astrology/angles.hpp"
#include "foundation/constants.hpp"
#include "foundation/earth_orientation.hpp"
#include "foundation/nutation.hpp"

namespace zarnu::native {

LocalAngles reduce_local_angles(double jd_ut, double jd_tt, double lat, double lon) {
    const NutationAngles nutation = nutation_2000a_rad(jd_tt);
    const double dpsi_deg = kRadiansToDegrees * nutation.dpsi;
    const double deps_deg = kRadiansToDegrees * nutation.deps;
    const double eps = mean_obliquity_p03(jd_tt) + deps_deg;

    LocalAngles out;
    // Apparent sidereal time: the mean sidereal time on the Earth rotation
    // angle plus the equation of the equinoxes with its complementary terms.
    out.armc = normalize_deg(apparent_sidereal_time(jd_ut, dpsi_deg, eps) + lon);
    out.true_obliquity = eps;
    out.nutation_longitude = dpsi_deg;
    out.mc = mc_from_armc(out.armc, eps);
    out.asc = asc_from_armc(out.armc, eps, lat);
    out.vertex = vertex_from_armc(out.armc, eps, lat);
    out.east_point = east_point_from_armc(out.armc, eps);
    return out;
}

}  // namespace zarnu::native
