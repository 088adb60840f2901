// Eclipse candidates: the syzygies of a span at which the Sun and the Moon
// (or the anti-Sun direction and the Moon) come within a few degrees.
#pragma once

#include <memory>
#include <vector>

#include "ephemeris/evaluator.hpp"

namespace zarnu::native {

// Epochs in [jd_start_tt, jd_end_tt] of the least angle between the Moon and
// the Sun (new moon), or with lunar the anti-Sun direction (full moon), whose
// angle is at most max_separation_deg; the angle is scanned with step_days
// and each minimum refined by Brent's method (relative tolerance 1e-9).
// Positions are the evaluators' own (same frame, origin and time argument).
// An epoch closer than step_days to the last one kept is dropped. Ascending;
// empty when the span is reversed or shorter than two steps.
//
// Throws std::invalid_argument, checked in this order: "eclipse syzygy
// candidates require Sun and Moon evaluators", "eclipse syzygy candidate
// bounds must be finite", "eclipse syzygy candidate separation must be in
// (0, 10] degrees", "eclipse syzygy candidate step must be in (0, 5] days",
// and the scan refusal of a step below the spacing of doubles on the span.
// Evaluator errors propagate.
std::vector<double> find_eclipse_syzygy_candidates(std::shared_ptr<IEvaluator> sun,
                                                   std::shared_ptr<IEvaluator> moon,
                                                   double jd_start_tt, double jd_end_tt, bool lunar,
                                                   double max_separation_deg, double step_days);

}  // namespace zarnu::native
