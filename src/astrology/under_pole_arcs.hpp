// Pole heights of circles of position and primary-direction arcs under the
// pole: the Regiomontanus circle of position (the great circle through the
// horizon's north and south points and the point), the topocentric
// proportional semi-arc law, oblique ascension and descension under a pole,
// and the direct and converse arcs of a significator and a promissor.
//
// Angles in degrees; hour angles negative east of the meridian; geographic
// latitude north positive and within the open interval (-90, 90). Every arc
// is reduced to [0, 360) by normalize_deg. Failures throw std::invalid_argument
// (bad or non-finite arguments) or std::domain_error (no real solution).
#pragma once

#include <string>
#include <utility>

#include "astrology/speculum_point.hpp"

namespace zarnu::native {

// Beyond this magnitude an arcsine argument has no solution; inside it the
// argument is clamped to [-1, 1].
constexpr double kSphericalDomainTolerance = 1.000000000001;
// The Campanus-Regiomontanus denominator at or below this puts the point on
// the axis through the horizon's north and south points.
constexpr double kHorizonAxisTolerance = 1e-15;
// The one answered case on that axis: a celestial pole seen from the equator.
constexpr double kAxisPoleDeclination = 89.999999999;
constexpr double kAxisEquatorLatitude = 1e-9;
// A semi-arc at or below this gives no topocentric pole.
constexpr double kLeastSemiArc = 1e-9;

// |cos dec sin ha| / hypot(cos dec sin ha, cos lat cos dec cos ha + sin lat sin dec):
// the cosine of the angle between the zenith and the pole of the circle of
// position through the point and the horizon's north and south points, in
// [0, 1]. On that axis it is 1 for a celestial pole seen from the equator;
// elsewhere there it throws std::domain_error.
double campanus_regio_sin_zenith_distance(double dec, double ha, double geo_lat);

// asin(sin lat * campanus_regio_sin_zenith_distance): the pole height of the
// Regiomontanus circle of position, in [-90, 90], with the sign of the latitude.
double regiomontanus_pole_height(double dec, double ha, double geo_lat);

// atan(tan lat * x / s) with x = |ha|, s = dsa above the horizon (upper), or
// x = 180 - |ha|, s = nsa below it: the topocentric pole, in (-90, 90).
double topocentric_pole_height(double ha, double dsa, double nsa, bool upper, double geo_lat);

// ra - asin(tan dec tan pole) (oblique ascension) when is_eastern, ra + the
// same (oblique descension) otherwise, in [0, 360).
double under_pole_w(double ra, double dec, double pole_deg, bool is_eastern);

// W(promissor) - W(significator), both under pole_deg and on the
// significator's side of the meridian, in [0, 360).
double under_pole_arc_native(double sig_ra, double sig_dec, bool sig_is_eastern, double prom_ra,
                             double prom_dec, double pole_deg);

// The direct arc under the significator's Regiomontanus pole.
double regiomontanus_under_pole_arc(double sig_ra, double sig_dec, double sig_ha,
                                    bool sig_is_eastern, double prom_ra, double prom_dec,
                                    double geo_lat);

// The direct arc under the significator's topocentric pole.
double topocentric_under_pole_arc(double sig_ra, double sig_dec, double sig_ha, double sig_dsa,
                                  double sig_nsa, bool sig_upper, bool sig_is_eastern,
                                  double prom_ra, double prom_dec, double geo_lat);

// The two laws of the pole.
enum class UnderPoleMethod { regiomontanus, topocentric };

// Throws std::invalid_argument "Primary direction method code cannot be
// empty" for an empty method string.
void require_method_code(const std::string& method);

// The law named by the first character of a method string, compared
// case-sensitively (the rest is ignored): "C", "M" and "R" the Regiomontanus
// pole, "T" the topocentric pole. Throws the empty-code error, or
// std::invalid_argument "Unknown under-pole method code: " followed by that
// character (a byte that begins no UTF-8 character shown as \xNN).
UnderPoleMethod under_pole_method_from_code(const std::string& method);

// (direct, converse) under-pole arcs of a pair. The direct arc is measured
// under the significator's pole on its side of the meridian, the converse arc
// W(sig) - W(prom) under the promissor's pole on the promissor's side. Both
// poles are computed afresh; the first failure throws.
std::pair<double, double> compute_under_pole_pair_arcs(const NativeSpeculumPoint& sig,
                                                       const NativeSpeculumPoint& prom,
                                                       double geo_lat, UnderPoleMethod method);

}  // namespace zarnu::native
