// Occultations, transits and mutual events: close approaches of two bodies
// seen from an observer in which their apparent discs touch or overlap.
#pragma once

#include <vector>

#include "ephemeris/evaluator.hpp"

namespace zarnu::native {

// One contact of two apparent discs. Epochs are Julian dates in the
// evaluators' time argument.
struct OccultationEvent {
    double t_mid = 0.0;           // minimum of the separation
    double separation_min = 0.0;  // separation at t_mid, degrees
    double t_start = 0.0;         // first contact, or t_mid when not found
    double t_end = 0.0;           // last contact, or t_mid when not found
    bool is_total = false;        // one disc wholly within the other at t_mid
};

// Apparent radius asin(r / d) of a body of radius r_km at distance d_km, in
// degrees: 90 when r >= d (or the quotient is NaN), 0 for a negative radius,
// NaN for a radius that is not a number (so the search finds no contact).
double apparent_radius_deg(double r_km, double d_km);

// Scans [a, b] with step dt for strict minima of the separation of target1
// and target2 seen from the observer (three samples, the middle one strictly
// the smallest), refines each by Brent's minimiser on its two steps (1e-12,
// 100 iterations) and keeps those where the separation is below the sum of
// the apparent radii at that epoch. The contacts are the roots of the
// separation minus that sum (radii fixed at t_mid) on either side: the search
// steps outwards from t_mid by h = min(dt, 0.1 day) until the discs are apart
// (no further than the neighbouring minimum or the span's end) and refines
// there with brent_root (1e-12). Where no contact is found, or an evaluator
// fails while contacts are refined, the contact is t_mid. Events come in
// ascending t_mid; b < a + 2 dt gives none without evaluating anything.
//
// Throws std::invalid_argument "find_occultations: ..." for a, b or dt not
// finite, dt not positive or too small to advance the scan (check_scan_span),
// before the first evaluation; evaluator failures of the scan and of the
// separation at t_mid pass through unchanged.
std::vector<OccultationEvent> find_occultations(const IEvaluator& target1, double r1_km,
                                                const IEvaluator& target2, double r2_km,
                                                const IEvaluator& observer, double a, double b,
                                                double dt);

}  // namespace zarnu::native
