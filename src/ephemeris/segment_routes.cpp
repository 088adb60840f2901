/*
 * Sums the positions of a route's segments at one epoch, and repacks one segment's position and
 * velocity into a six-component state.
 */
#include "ephemeris/segment_routes.hpp"

namespace zarnu::native {

Vec3 route_position(const SegmentRoute& route, double t) {
    Vec3 sum{};
    for (const auto& segment : route) {
        const Triple p = segment->position(t, 0.0);
        // Addition follows list order, so reordering a route can change the last bits of the sum.
        sum = Vec3{sum.x + p[0], sum.y + p[1], sum.z + p[2]};
    }
    return sum;
}

StateVector segment_state(const SpkSegmentEvaluator& segment, double epoch_tdb) {
    const PositionVelocity pv = segment.position_and_velocity(epoch_tdb, 0.0);
    return StateVector{pv.position[0], pv.position[1], pv.position[2],
                       pv.velocity[0], pv.velocity[1], pv.velocity[2]};
}

}  // namespace zarnu::native
