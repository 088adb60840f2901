// Envelope candidates of a moving penumbral cone on the WGS-84 ellipsoid.
//
// For one epoch the cone is a basis row; the cones of the epochs before and
// after it are plain rows. Every generator of the current cone that cuts the
// Earth has an Earth point X(phi); the envelope condition in central
// differences is clearance_after(X) = clearance_before(X). Its roots over the
// lawful azimuth interval are found by a one-degree sampling, a recursive
// subdivision of every suspicious interval, a golden-section treatment of
// every interior extremum of the samples and a geometric ladder of probes at
// both ends of the domain, all through one memo per call; the roots are
// merged (1e-4 degree, then 1e-9 rad, across azimuth 0 as well) and each
// gives the nearest Earth point of its generator. The ends of a partial arc
// are first moved inwards, by some 1e-11 rad, to where the rounding of the
// limb can no longer cost a generator its Earth point.
#pragma once

#include <cstddef>
#include <vector>

#include "search/penumbral_geometry.hpp"

namespace zarnu::native {

// Objective evaluations allowed in one call. A real cone needs a few
// thousand; an objective that is rounding noise would otherwise subdivide
// every interval to the minimum width.
constexpr std::size_t kPenumbralEnvelopeEvaluationBudget = 200000;

// The candidates in ascending azimuth_rad, at most one per merged root.
//
// An objective whose samples lie within its rounding of one another and
// clear of zero by more than that rounding (a cone that only changes its
// offset) has no root: the result is empty at once. Throws
// std::invalid_argument for a defective row (the texts of
// validate_shadow_basis_row and validate_shadow_row) and "penumbral envelope
// objective is flat over the cone arc: the before and after shadows do not
// move apart" when the samples are flat and zero within that rounding
// (identical rows, the same cone described from another plane point). Throws std::runtime_error for
// geometry failures: those of the lawful interval and of
// generator_earth_point, "azimuth root domain must be finite and ordered",
// "penumbral envelope root escaped its cone arc", "azimuth root objective
// must remain finite", "azimuth root bisection lost its sign bracket", and
// "penumbral envelope search exceeded its evaluation budget" once more than
// evaluation_budget objective evaluations were asked for.
std::vector<PenumbralEnvelopeCandidate> penumbral_envelope_candidates(
    const PenumbralShadowBasisRow& shadow_row, const PenumbralShadowRow& before_shadow_row,
    const PenumbralShadowRow& after_shadow_row,
    std::size_t evaluation_budget = kPenumbralEnvelopeEvaluationBudget);

}  // namespace zarnu::native
