// Placidian (semi-arc) mundane primary directions: the arc through which the
// daily rotation carries a promissor to the significator's proportional place
// in its own semi-arcs. Hour angles and semi-arcs in degrees (hour angle
// negative east of the meridian); the temporal fraction is the hour angle in
// semi-arcs: 0 on the upper meridian, +-1 at the horizon, +-2 at the lower
// meridian. Pure arithmetic: nothing is checked, a NaN input gives NaN.
#pragma once

#include <cmath>
#include <string>
#include <utility>

#include "astrology/angle_reductions.hpp"
#include "astrology/speculum_point.hpp"

namespace zarnu::native {

// a + b and a * b, with the left operand's NaN where both are NaN. An x86-64
// operation on two NaNs gives the one that the compiled code holds first,
// and a compiler may hold either operand of a sum or a product first, in
// each copy of inline code its own way; these keep the order the formula is
// written in, so that every copy gives the same bits, the NaN's sign
// included. Either way a NaN comes out quiet.
inline double sum_left_nan(double a, double b) { return std::isnan(a) ? a + a : a + b; }
inline double product_left_nan(double a, double b) { return std::isnan(a) ? a * a : a * b; }

// The hour angle at which a point with these semi-arcs has temporal fraction
// f: f dsa within the diurnal arc (|f| <= 1), dsa + (f - 1) nsa beyond it to
// the west, -dsa - (-f - 1) nsa to the east. Not reduced. Inline, so that
// the arc matrix's rows run the same operations without a call per pair.
inline double placidian_required_ha(double f, double dsa, double nsa) {
    if (std::fabs(f) <= 1.0) {
        return f * dsa;
    }
    if (f > 1.0) {
        return sum_left_nan(dsa, (f - 1.0) * nsa);
    }
    // East of the diurnal arc; a NaN fraction lands here too.
    return -dsa - product_left_nan(-f - 1.0, nsa);
}

// placidian_required_ha(sig_f, prom_dsa, prom_nsa) - prom_ha, in [0, 360).
inline double placidian_mundane_arc(double sig_f, double prom_ha, double prom_dsa,
                                    double prom_nsa) {
    return normalize_deg(placidian_required_ha(sig_f, prom_dsa, prom_nsa) - prom_ha);
}

// placidian_mundane_arc, and the complement normalize_deg(360 - direct),
// compiled once, out of line: the arcs of the pair routine. The helpers
// above hold a sum's and a product's operands in order, but a compiler may
// still rewrite other steps in ways that only a NaN's sign can tell (-f - 1
// as -1 - f, say), each copy of inline code its own way, so a caller that
// must give the pair routine's NaN to the bit takes it from this one copy.
double placidian_pair_arc(double sig_f, double prom_ha, double prom_dsa, double prom_nsa);
double placidian_complement_arc(double direct);

// How the converse arc is formed.
enum class PlacidianConverse {
    exchanged,   // the arc with the roles of significator and promissor exchanged
    complement,  // 360 - direct, reduced
};

// The rule named by the first character of a converse-mode string: "N" or
// "n" the complement; any other character, and an empty string, exchanged.
PlacidianConverse placidian_converse_from_mode(const std::string& converse_mode);

// (direct, converse) Placidian arcs of a pair.
std::pair<double, double> compute_placidian_pair_arcs(const NativeSpeculumPoint& sig,
                                                      const NativeSpeculumPoint& prom,
                                                      PlacidianConverse converse);

}  // namespace zarnu::native
