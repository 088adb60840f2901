/*
 * Opens a binary PCK kernel through the DAF reader and refuses any file or summary that is not a
 * well-formed type 2 segment relative to J2000. It keeps the segment list and each segment's
 * Julian-date coverage index for index. euler_angles picks a segment from those unchanging lists
 * without the lock, then under the mutex either reuses the evaluator cached for that summary index
 * or reads the segment's payload from the shared stream. rotation_matrix and coverage build on the
 * same lists. The mutex is registered with the fork guard for the handle's lifetime.
 */
#include "ephemeris/pck_kernel_handle.hpp"

#include <cmath>
#include <stdexcept>

#include "foundation/fork_guard.hpp"

namespace zarnu::native {

namespace {

constexpr double kJ2000Jd = 2451545.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr std::int32_t kPckType2 = 2;
constexpr std::int32_t kJ2000FrameCode = 1;

// Seconds past J2000 to Julian days: 86400.0 gives 1.0 + 2451545.0 = 2451546.0, and -43200.0 gives
// 2451544.5.
double seconds_to_jd(double seconds) { return seconds / kSecondsPerDay + kJ2000Jd; }

}  // namespace

NativePckKernelHandle::NativePckKernelHandle(const std::string& path)
    : path_(path) {
    open_daf_file(stream_, path);
    daf_ = read_daf_file(stream_);
    // The reads below take doubles 0-1 and integers 0-4, the layout this check accepts, so any
    // other file is refused before a segment is built.
    if (daf_.locidw != "DAF/PCK" || daf_.nd != 2 || daf_.ni != 5) {
        throw std::runtime_error("PCK catalog requires a DAF/PCK ND=2 NI=5 kernel");
    }
    segments_.reserve(daf_.summaries.size());
    for (const DafSummary& summary : daf_.summaries) {
        PckSegment segment;
        segment.name = summary.name;
        segment.start_seconds = summary.doubles[0];
        segment.end_seconds = summary.doubles[1];
        segment.frame_class_id = summary.integers[0];
        segment.inertial_frame = summary.integers[1];
        segment.data_type = summary.integers[2];
        segment.start_i = summary.integers[3];
        segment.end_i = summary.integers[4];
        // isfinite is tested first because a NaN start would pass the start > end test. start_i ==
        // end_i is accepted.
        if (!std::isfinite(segment.start_seconds) || !std::isfinite(segment.end_seconds) ||
            segment.start_seconds > segment.end_seconds || segment.start_i < 1 ||
            segment.end_i < segment.start_i) {
            throw std::runtime_error("PCK descriptor metadata is invalid");
        }
        segments_.push_back(std::move(segment));
    }
    if (segments_.empty()) {
        throw std::runtime_error("PCK kernel contains no segments");
    }
    // This pass runs only after every descriptor has passed, so bad metadata in any segment is
    // reported before a wrong type or frame in an earlier one.
    for (const PckSegment& segment : segments_) {
        if (segment.data_type != kPckType2) {
            throw std::runtime_error("only PCK type 2 segments are supported");
        }
        if (segment.inertial_frame != kJ2000FrameCode) {
            throw std::runtime_error("PCK segment inertial frame must be J2000 (frame 1)");
        }
    }
    // Division then addition, exactly as the evaluators convert their
    // coverage; start <= end in seconds keeps start <= end here.
    coverage_jd_.reserve(segments_.size());
    for (const PckSegment& segment : segments_) {
        coverage_jd_.emplace_back(seconds_to_jd(segment.start_seconds),
                                  seconds_to_jd(segment.end_seconds));
    }
    // Registered only after every throwing check, because a constructor that throws never runs the
    // destructor that unregisters it.
    register_fork_guarded_mutex(&mutex_);
}

NativePckKernelHandle::~NativePckKernelHandle() { unregister_fork_guarded_mutex(&mutex_); }

std::array<double, 3> NativePckKernelHandle::euler_angles(double jd,
                                                          std::int32_t frame_class_id) {
    if (!std::isfinite(jd)) {
        throw std::invalid_argument("PCK evaluation epoch must be finite JD TDB");
    }
    // The last segment in file order that covers jd wins. The test is made
    // on the Julian date against the coverage the evaluator itself holds, so
    // the evaluator never refuses an epoch chosen here.
    const PckSegment* chosen = nullptr;
    std::size_t chosen_index = 0;
    // i-- > 0 tests before it decrements, so with 3 segments the body sees i = 2, 1, 0 and the
    // unsigned index never wraps.
    for (std::size_t i = segments_.size(); i-- > 0;) {
        // Both ends are inclusive, so at a date shared by one segment's end and a later segment's
        // start, the later segment wins.
        if (segments_[i].frame_class_id == frame_class_id && coverage_jd_[i].first <= jd &&
            jd <= coverage_jd_[i].second) {
            chosen = &segments_[i];
            chosen_index = i;
            break;
        }
    }
    if (chosen == nullptr) {
        throw std::out_of_range("PCK epoch is outside descriptor coverage");
    }
    std::shared_ptr<SpkSegmentEvaluator> evaluator;
    {
        // closed_ is checked before the cache, so after close even an already cached segment is
        // refused.
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            throw std::runtime_error("native PCK kernel handle is closed");
        }
        const auto hit = segment_cache_.find(chosen_index);
        if (hit != segment_cache_.end()) {
            evaluator = hit->second;
        } else {
            // The read stays under the mutex because every segment reads the one shared stream_.
            ChebyshevPayload payload = read_spk_type23_payload_ascending(
                stream_, chosen->start_i, chosen->end_i, daf_.little_endian, chosen->data_type);
            evaluator = SpkSegmentEvaluator::from_chebyshev_payload(
                kPckType2, std::move(payload), /*coefficients_ascending=*/true,
                chosen->start_seconds, chosen->end_seconds);
            segment_cache_.emplace(chosen_index, evaluator);
        }
    }
    // Evaluated outside the lock; the local shared_ptr keeps the evaluator alive even if close()
    // clears the cache meanwhile.
    const Triple angles = evaluator->position_unchecked(jd, 0.0);
    if (!std::isfinite(angles[0]) || !std::isfinite(angles[1]) || !std::isfinite(angles[2])) {
        throw std::runtime_error("PCK type 2 evaluation produced non-finite Euler angles");
    }
    return {angles[0], angles[1], angles[2]};
}

Mat3 NativePckKernelHandle::rotation_matrix(double jd, std::int32_t frame_class_id) {
    // With all angles 0 every cosine is 1 and every sine 0, which gives the identity. With a1 = 0
    // the top rows rotate by a0 + a2, since c2 c0 - s2 s0 = cos(a0 + a2).
    const std::array<double, 3> a = euler_angles(jd, frame_class_id);
    const double c0 = std::cos(a[0]);
    const double s0 = std::sin(a[0]);
    const double c1 = std::cos(a[1]);
    const double s1 = std::sin(a[1]);
    const double c2 = std::cos(a[2]);
    const double s2 = std::sin(a[2]);
    Mat3 r;
    r.data[0] = {c2 * c0 - s2 * c1 * s0, c2 * s0 + s2 * c1 * c0, s2 * s1};
    r.data[1] = {-s2 * c0 - c2 * c1 * s0, -s2 * s0 + c2 * c1 * c0, c2 * s1};
    r.data[2] = {s1 * s0, -s1 * c0, c1};
    return r;
}

// Bounds are found in seconds and converted once: segments [0, 86400] and [172800, 259200] of one
// class give (2451545.0, 2451548.0), with the gap included.
std::pair<double, double> NativePckKernelHandle::coverage(std::int32_t frame_class_id) const {
    bool found = false;
    double start = 0.0;
    double end = 0.0;
    for (const PckSegment& segment : segments_) {
        if (segment.frame_class_id != frame_class_id) {
            continue;
        }
        if (!found || segment.start_seconds < start) {
            start = segment.start_seconds;
        }
        if (!found || segment.end_seconds > end) {
            end = segment.end_seconds;
        }
        found = true;
    }
    if (!found) {
        throw std::invalid_argument("PCK frame class ID is not present in the kernel");
    }
    return {seconds_to_jd(start), seconds_to_jd(end)};
}

// Holding the mutex makes close wait for a cache miss that is still reading the stream.
void NativePckKernelHandle::close() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        return;
    }
    segment_cache_.clear();
    if (stream_.is_open()) {
        stream_.close();  // a failing close only sets failbit
    }
    closed_ = true;
}

std::size_t NativePckKernelHandle::segment_cache_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return segment_cache_.size();
}

std::shared_ptr<NativePckKernelHandle> open_pck_kernel(const std::string& path) {
    return std::make_shared<NativePckKernelHandle>(path);
}

}  // namespace zarnu::native
