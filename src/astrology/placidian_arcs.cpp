/*
 * Computes a pair's direct Placidian arc and its converse, which is either the complement of the
 * direct arc or the arc with the two points' roles swapped. Both arcs come from the single
 * out-of-line copies.
 */
#include "astrology/placidian_arcs.hpp"

#include <cmath>

#include "astrology/angle_reductions.hpp"

namespace zarnu::native {

PlacidianConverse placidian_converse_from_mode(const std::string& converse_mode) {
    if (!converse_mode.empty() && (converse_mode[0] == 'N' || converse_mode[0] == 'n')) {
        return PlacidianConverse::complement;
    }
    return PlacidianConverse::exchanged;
}

[[gnu::noinline]] double placidian_pair_arc(double sig_f, double prom_ha, double prom_dsa,
                                            double prom_nsa) {
    return placidian_mundane_arc(sig_f, prom_ha, prom_dsa, prom_nsa);
}

[[gnu::noinline]] double placidian_complement_arc(double direct) {
    // For example, a direct arc of 90 gives 360 - 90 = 270.
    return normalize_deg(360.0 - direct);
}

std::pair<double, double> compute_placidian_pair_arcs(const NativeSpeculumPoint& sig,
                                                      const NativeSpeculumPoint& prom,
                                                      PlacidianConverse converse) {
    // The promissor is moved by its own hour angle and semi-arcs to the significator's temporal
    // fraction.
    const double direct = placidian_pair_arc(sig.f, prom.ha, prom.dsa, prom.nsa);
    if (converse == PlacidianConverse::complement) {
        return {direct, placidian_complement_arc(direct)};
    }
    // The roles are exchanged: the significator is moved to the promissor's fraction, using the
    // significator's hour angle and semi-arcs.
    return {direct, placidian_pair_arc(prom.f, sig.ha, sig.dsa, sig.nsa)};
}

}  // namespace zarnu::native
