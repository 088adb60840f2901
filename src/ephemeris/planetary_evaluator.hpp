// NativePlanetaryEvaluator: apparent geocentric ecliptic longitude, latitude,
// distance and longitude speed of the Sun, the Moon and the planets at one
// TDB epoch, straight from the segments of one open SPK kernel.
//
// The caller names the data as SegmentSpecs: fourteen public routes, one
// segment each, whose sums give the barycentric states of the Sun, the Earth,
// the Moon and the planets (see PublicStates in apparent_position.hpp), and
// one body route per requested body, a list of segments whose summed
// positions give that body's barycentric position for the light-time
// iteration. Nothing checks centers or frames.
//
// Every segment evaluator loaded is kept in a map of the evaluator's own,
// which only grows, so a kernel is read once per segment however small the
// handle's cache is, and calls keep working after the handle is closed as
// long as they need no new segment. The map's mutex is never held while the
// kernel handle is called, nor while a segment is evaluated.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ephemeris/apparent_position.hpp"
#include "ephemeris/segment_evaluator.hpp"
#include "ephemeris/segment_routes.hpp"
#include "ephemeris/segment_spec.hpp"
#include "ephemeris/spk_kernel_handle.hpp"
#include "foundation/mat3.hpp"

namespace zarnu::native {

using BodyRouteSpecs = std::unordered_map<std::string, std::vector<SegmentSpec>>;

// The epoch, obliquity and matrix of one evaluation.
struct ApparentEpoch {
    double epoch_tdb = 0.0;
    double obliquity_deg = 0.0;
    Mat3 rotation;
};

class NativePlanetaryEvaluator {
public:
    // Throws std::runtime_error "NativePlanetaryEvaluator requires a live
    // NativeSpkKernelHandle" for an empty pointer.
    explicit NativePlanetaryEvaluator(std::shared_ptr<NativeSpkKernelHandle> kernel);
    NativePlanetaryEvaluator(const NativePlanetaryEvaluator&) = delete;
    NativePlanetaryEvaluator& operator=(const NativePlanetaryEvaluator&) = delete;
    ~NativePlanetaryEvaluator();

    // Makes sure the map holds spec: found under the mutex, or loaded through
    // the kernel handle with the mutex released and inserted unless another
    // thread got there first. Passes on the handle's errors (the map is then
    // unchanged).
    void ensure_segment(const SegmentSpec& spec);

    // Apparent positions with the geometric longitude speed. Throws
    // std::runtime_error "admitted planetary evaluator requires 14 public
    // route specs", std::invalid_argument for a non-finite obliquity or
    // matrix entry, then loads every public and body-route segment (body
    // routes of bodies not requested included), then evaluates (errors as
    // apparent_positions_with_geometric_speed, and the segments' coverage
    // errors).
    std::vector<ApparentPosition> apparent_geocentric_ecliptic(
        const std::vector<std::string>& bodies, const std::vector<SegmentSpec>& public_routes,
        const BodyRouteSpecs& body_routes, const Mat3& rotation, double epoch_tdb,
        double obliquity_deg);

    // Longitude, latitude and distance (longitude only when asked) into out.
    // Expects 14 public routes; a segment not yet in the map is loaded.
    void apparent_ecliptic_coordinates(const std::vector<std::string>& bodies,
                                       const std::vector<SegmentSpec>& public_routes,
                                       const BodyRouteSpecs& body_routes, const Mat3& rotation,
                                       std::vector<ApparentCoordinates>& out, double epoch_tdb,
                                       double obliquity_deg, bool longitude_only);

    // Apparent positions at `at` with the longitude speed from the apparent
    // longitudes at `minus` and `plus` over 2 rate_step_days. Checks the
    // count, then rate_step_days (finite, > 0) and the three obliquities and
    // matrices (finite), then loads every segment, then evaluates.
    std::vector<ApparentPosition> apparent_with_finite_difference_speed(
        const std::vector<std::string>& bodies, const std::vector<SegmentSpec>& public_routes,
        const BodyRouteSpecs& body_routes, const ApparentEpoch& at, double rate_step_days,
        const ApparentEpoch& minus, const ApparentEpoch& plus);

private:
    void require_public_route_count(const std::vector<SegmentSpec>& public_routes) const;
    void ensure_route_segments(const std::vector<SegmentSpec>& public_routes,
                               const BodyRouteSpecs& body_routes);
    // The evaluator of spec, found under the mutex (loaded first if absent).
    std::shared_ptr<SpkSegmentEvaluator> segment(const SegmentSpec& spec);
    PublicStates public_states(const std::vector<SegmentSpec>& public_routes, double epoch_tdb);
    // Resolves each requested body's route on first use, in request order.
    BodyRoutePosition body_route_position(const std::vector<std::string>& bodies,
                                          const BodyRouteSpecs& body_routes,
                                          std::vector<std::unique_ptr<SegmentRoute>>& resolved);

    std::shared_ptr<NativeSpkKernelHandle> kernel_;
    std::mutex mutex_;  // guards segments_ only
    std::unordered_map<SegmentSpec, std::shared_ptr<SpkSegmentEvaluator>, SegmentSpecHash>
        segments_;
};

}  // namespace zarnu::native
