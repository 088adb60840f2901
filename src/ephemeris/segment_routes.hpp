// Routes over SPK segments: a route's value at an epoch is the sum, component
// by component, of its segments' values there. Nothing checks that the
// segments chain (centers and frames are the caller's business).
#pragma once

#include <memory>
#include <vector>

#include "ephemeris/evaluator.hpp"
#include "ephemeris/segment_evaluator.hpp"
#include "foundation/vec3.hpp"

namespace zarnu::native {

using SegmentRoute = std::vector<std::shared_ptr<SpkSegmentEvaluator>>;

// Sum of the segments' positions (km) at the TDB Julian date t (jd2 = 0), in
// list order, starting from the zero vector; an empty route gives the zero
// vector. Passes on the segments' errors ("SPK evaluator epoch is outside
// descriptor coverage", ...).
Vec3 route_position(const SegmentRoute& route, double t);

// The segment's position (km) and velocity (km per day) at epoch_tdb (jd2 =
// 0) as one state.
StateVector segment_state(const SpkSegmentEvaluator& segment, double epoch_tdb);

}  // namespace zarnu::native
