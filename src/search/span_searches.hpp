// Event searches over a span of Julian dates: stations, sign ingresses,
// conjunctions, aspects and aspects to a longitude.
//
// Each search hands one objective of search_measures.hpp to find_roots
// (fixed step dt from a to b, Brent refinement to 1e-12) and returns the
// refined epochs in ascending order, each once. The wrapped objectives jump
// where the wrapped quantity passes its limit (mid-sign for ingresses, the
// opposition for conjunctions, aspect + 180 for aspects); the scan sees a sign
// change there too, and those epochs are dropped: every epoch returned is an
// event. Steps whose ends, rates and midpoint show that they hold a jump and
// no event are not refined; the epochs returned are those of refining every
// sign change, also for steps too coarse to resolve the events. b <= a gives
// no epochs (the objective is still evaluated at a).
//
// Refusals, std::invalid_argument before the first evaluation, each text
// prefixed by the search's name: a, b or dt not finite, dt not positive or too
// small to advance the scan (check_scan_span), and an angle that is not finite
// or beyond +-1e6 degrees ("<name>: aspect_deg must be finite and within
// 1e6 degrees of 0", likewise angle1, angle2). Evaluator failures pass
// through unchanged; find_aspects_to_longitude throws std::runtime_error while
// no nutation tables are registered.
#pragma once

#include <vector>

#include "ephemeris/evaluator.hpp"

namespace zarnu::native {

// Epochs where the frame longitude rate of target - observer changes sign.
std::vector<double> find_stations(const IEvaluator& target, const IEvaluator& observer, double a,
                                  double b, double dt);

// Epochs where the frame longitude of target - observer crosses a multiple
// of 30 degrees, in either direction.
std::vector<double> find_ingresses(const IEvaluator& target, const IEvaluator& observer, double a,
                                   double b, double dt);

// Epochs where body1 and body2 have the same frame longitude seen from the
// observer.
std::vector<double> find_conjunctions(const IEvaluator& body1, const IEvaluator& body2,
                                      const IEvaluator& observer, double a, double b, double dt);

// Epochs where the frame longitude of body1 leads that of body2 by
// aspect_deg (signed, modulo 360).
std::vector<double> find_aspects(const IEvaluator& body1, const IEvaluator& body2,
                                 const IEvaluator& observer, double aspect_deg, double a, double b,
                                 double dt);

// Epochs where the true ecliptic longitude of date of body - observer equals
// angle1 + angle2 (modulo 360).
std::vector<double> find_aspects_to_longitude(const IEvaluator& body, const IEvaluator& observer,
                                              double angle1, double angle2, double a, double b,
                                              double dt);

// Refuses an angle argument of a search: std::invalid_argument "<search>:
// <angle> must be finite and within 1e6 degrees of 0".
void check_search_angle(const char* search, const char* angle, double value_deg);

}  // namespace zarnu::native
