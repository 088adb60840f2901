// House cusps of seven systems, chosen by a one-letter code (case-sensitive;
// only the first character of the code is read):
//   C Campanus, E Equal, K Koch, O Porphyry, P Placidus, R Regiomontanus,
//   W Whole sign.
// Angles in degrees. Campanus, Koch, Placidus and Regiomontanus recompute the
// ascendant and midheaven from armc and ignore the asc and mc arguments;
// Campanus and Regiomontanus turn a midheaven that culminates below the
// horizon over to its opposite point.
#pragma once

#include <array>
#include <string>

namespace zarnu::native {

using HouseCusps = std::array<double, 12>;

// Throws std::invalid_argument "House system code cannot be empty" for an
// empty code.
void require_house_system_code(const std::string& system);

// The longitudes of cusps 1 to 12 (cusp 1 at index 0). Campanus, Koch and
// Regiomontanus cusps are reduced to [0, 360) with 360 stored as 0; Placidus,
// Equal, Whole sign and Porphyry use x - 360 floor(x / 360), Porphyry
// keeping its cusps 1 and 10 exactly as given.
//
// Throws std::invalid_argument for an empty code and "Unsupported native house
// system: " followed by the code's first character (its whole UTF-8
// sequence) for any other code; std::domain_error from the Placidus solver
// (placidus.hpp); std::runtime_error "Vec3::unit: cannot normalise a zero
// vector" when a Koch, Regiomontanus or Campanus house circle coincides with
// the ecliptic. Inputs are not range-checked; non-finite ones give NaN.
HouseCusps calculate_houses_cusps(double armc, double obliquity, double lat, double asc,
                                  double mc, const std::string& system);

// The twelve cusps from the ascendant, midheaven and the four intermediate
// cusps, the six others as their opposites, each reduced by normalize_deg.
HouseCusps fill_house_cusps(double asc, double mc, double c2, double c3, double c11, double c12);

// The two longitudes that divide the arc from a forward to b into thirds.
std::array<double, 2> trisect_arc(double a, double b);

}  // namespace zarnu::native
