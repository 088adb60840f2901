/*
 * Keeps one segment evaluator per SegmentSpec in a map that only grows. The map is filled through
 * the SPK kernel handle with its mutex released, and read under that mutex. Each public entry
 * point checks its inputs and evaluates the public routes at the epoch into PublicStates. It then
 * hands the apparent-position functions a closure that resolves each requested body's route to
 * evaluators on first use. The finite-difference variant runs the coordinate path three times and
 * takes speed and the retrograde flag from the outer two longitudes.
 */
#include "ephemeris/planetary_evaluator.hpp"

#include <stdexcept>
#include <utility>

#include "foundation/fork_guard.hpp"

namespace zarnu::native {

// segments_(1) only asks for a minimal initial bucket count; the map grows as specs are loaded.
NativePlanetaryEvaluator::NativePlanetaryEvaluator(std::shared_ptr<NativeSpkKernelHandle> kernel)
    : kernel_(std::move(kernel)), segments_(1) {
    if (!kernel_) {
        throw std::runtime_error("NativePlanetaryEvaluator requires a live NativeSpkKernelHandle");
    }
    // A process forked while another thread looks up a segment must not
    // inherit the map's mutex locked.
    register_fork_guarded_mutex(&mutex_);
}

// Members go in reverse order: the segment evaluators first, then the handle.
NativePlanetaryEvaluator::~NativePlanetaryEvaluator() { unregister_fork_guarded_mutex(&mutex_); }

// Two threads that miss the same spec may both load it. emplace keeps whichever inserts first and
// drops the other load, which is the cost of not holding the mutex across the kernel call.
void NativePlanetaryEvaluator::ensure_segment(const SegmentSpec& spec) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (segments_.find(spec) != segments_.end()) {
            return;
        }
    }
    // The handle takes its own mutex; ours is not held meanwhile.
    std::shared_ptr<SpkSegmentEvaluator> loaded =
        kernel_->load_segment_evaluator(spec.start_i, spec.end_i, spec.data_type);
    std::lock_guard<std::mutex> lock(mutex_);
    segments_.emplace(spec, std::move(loaded));  // an entry that appeared meanwhile stays
}

// The loop normally ends on its second pass, once ensure_segment has inserted or found spec; a
// load error leaves through the throw.
std::shared_ptr<SpkSegmentEvaluator> NativePlanetaryEvaluator::segment(const SegmentSpec& spec) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = segments_.find(spec);
            if (it != segments_.end()) {
                return it->second;
            }
        }
        ensure_segment(spec);
    }
}

// public_states indexes public_routes from 0 to kPublicRouteCount - 1 without a bounds check, so
// the size must match exactly first.
void NativePlanetaryEvaluator::require_public_route_count(
    const std::vector<SegmentSpec>& public_routes) const {
    if (public_routes.size() != kPublicRouteCount) {
        throw std::runtime_error("admitted planetary evaluator requires 14 public route specs");
    }
}

// Loading everything up front means the evaluation that follows only finds evaluators in the map,
// and any load error surfaces before a state is computed.
void NativePlanetaryEvaluator::ensure_route_segments(const std::vector<SegmentSpec>& public_routes,
                                                     const BodyRouteSpecs& body_routes) {
    for (const SegmentSpec& spec : public_routes) {
        ensure_segment(spec);
    }
    for (const auto& route : body_routes) {
        for (const SegmentSpec& spec : route.second) {
            ensure_segment(spec);
        }
    }
}

PublicStates NativePlanetaryEvaluator::public_states(const std::vector<SegmentSpec>& public_routes,
                                                     double epoch_tdb) {
    PublicStates S{};
    for (std::size_t i = 0; i < kPublicRouteCount; ++i) {
        S[i] = segment_state(*segment(public_routes[i]), epoch_tdb);
    }
    return S;
}

BodyRoutePosition NativePlanetaryEvaluator::body_route_position(
    const std::vector<std::string>& bodies, const BodyRouteSpecs& body_routes,
    std::vector<std::unique_ptr<SegmentRoute>>& resolved) {
    // One slot per requested body, which stays empty until the closure first uses that index.
    resolved.clear();
    resolved.resize(bodies.size());
    // The closure refers to bodies, body_routes, resolved and this, so it is only usable while the
    // caller's locals live; the callers here use it only inside the call that built it.
    return [this, &bodies, &body_routes, &resolved](std::size_t r, double t) {
        // A route is built once per body and reused on later calls for other times t. A body
        // without route specs fails only when it is first evaluated.
        if (!resolved[r]) {
            const auto it = body_routes.find(bodies[r]);
            if (it == body_routes.end()) {
                throw std::runtime_error("missing admitted route specs for body: " + bodies[r]);
            }
            auto route = std::make_unique<SegmentRoute>();
            route->reserve(it->second.size());
            for (const SegmentSpec& spec : it->second) {
                route->push_back(segment(spec));
            }
            resolved[r] = std::move(route);
        }
        return route_position(*resolved[r], t);
    };
}

std::vector<ApparentPosition> NativePlanetaryEvaluator::apparent_geocentric_ecliptic(
    const std::vector<std::string>& bodies, const std::vector<SegmentSpec>& public_routes,
    const BodyRouteSpecs& body_routes, const Mat3& rotation, double epoch_tdb,
    double obliquity_deg) {
    // Errors follow this order: count, then orientation, then every load, then evaluation, so a
    // bad input throws before any kernel read.
    require_public_route_count(public_routes);
    require_finite_orientation(obliquity_deg, rotation);
    ensure_route_segments(public_routes, body_routes);
    const PublicStates S = public_states(public_routes, epoch_tdb);
    std::vector<std::unique_ptr<SegmentRoute>> resolved;
    return apparent_positions_with_geometric_speed(
        bodies, S, body_route_position(bodies, body_routes, resolved), rotation, epoch_tdb,
        obliquity_deg);
}

void NativePlanetaryEvaluator::apparent_ecliptic_coordinates(
    const std::vector<std::string>& bodies, const std::vector<SegmentSpec>& public_routes,
    const BodyRouteSpecs& body_routes, const Mat3& rotation, std::vector<ApparentCoordinates>& out,
    double epoch_tdb, double obliquity_deg, bool longitude_only) {
    // Neither an orientation check nor preloading happens here; a missing segment is loaded by
    // segment() while states and routes are evaluated.
    require_public_route_count(public_routes);
    const PublicStates S = public_states(public_routes, epoch_tdb);
    std::vector<std::unique_ptr<SegmentRoute>> resolved;
    native::apparent_ecliptic_coordinates(bodies, S,
                                          body_route_position(bodies, body_routes, resolved),
                                          rotation, epoch_tdb, obliquity_deg, longitude_only, out);
}

std::vector<ApparentPosition> NativePlanetaryEvaluator::apparent_with_finite_difference_speed(
    const std::vector<std::string>& bodies, const std::vector<SegmentSpec>& public_routes,
    const BodyRouteSpecs& body_routes, const ApparentEpoch& at, double rate_step_days,
    const ApparentEpoch& minus, const ApparentEpoch& plus) {
    require_public_route_count(public_routes);
    require_valid_rate_step(rate_step_days);
    for (const ApparentEpoch* e : {&at, &minus, &plus}) {
        require_finite_orientation(e->obliquity_deg, e->rotation);
    }
    ensure_route_segments(public_routes, body_routes);
    std::vector<ApparentCoordinates> full, lon_minus, lon_plus;
    // All three epochs were checked above before any load. Only `at` asks for latitude and
    // distance; minus and plus are longitude-only because the speed needs nothing else.
    apparent_ecliptic_coordinates(bodies, public_routes, body_routes, at.rotation, full,
                                  at.epoch_tdb, at.obliquity_deg, false);
    apparent_ecliptic_coordinates(bodies, public_routes, body_routes, minus.rotation, lon_minus,
                                  minus.epoch_tdb, minus.obliquity_deg, true);
    apparent_ecliptic_coordinates(bodies, public_routes, body_routes, plus.rotation, lon_plus,
                                  plus.epoch_tdb, plus.obliquity_deg, true);
    std::vector<ApparentPosition> out;
    out.reserve(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const double speed = finite_difference_longitude_speed(
            lon_minus[i].longitude_deg, lon_plus[i].longitude_deg, rate_step_days);
        // retrograde is set only for a strictly negative speed, so a speed of exactly 0.0 counts
        // as direct.
        out.push_back(ApparentPosition{bodies[i], full[i].longitude_deg, full[i].latitude_deg,
                                       full[i].distance_km, speed, speed < 0.0});
    }
    return out;
}

}  // namespace zarnu::native
