// NativePckKernelHandle: a binary PCK kernel of type 2 (Euler angles of a
// body-fixed frame class relative to J2000 as Chebyshev series of TDB),
// opened once, with every segment it has evaluated kept loaded until close.
//
// The DAF file record and the segment list are read at open and never change,
// so daf(), segments() and coverage() need no lock. The mutex guards the
// stream, the closed flag and the segment cache; it is held across a cache
// miss's payload read and released before the angles are evaluated.
//
// Segment selection and the evaluator's own coverage test are made in the
// same unit, Julian days TDB (seconds / 86400.0 + 2451545.0 for the
// coverage): an epoch that selects a segment is always inside that
// segment's evaluator coverage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ephemeris/daf_file.hpp"
#include "foundation/kernel_file.hpp"
#include "ephemeris/segment_evaluator.hpp"
#include "ephemeris/segment_payload.hpp"
#include "foundation/mat3.hpp"

namespace zarnu::native {

// The frame class of the Moon's principal-axis frame (MOON_PA), the usual
// content of a lunar binary PCK.
constexpr std::int32_t kDefaultPckFrameClassId = 31008;

class NativePckKernelHandle {
public:
    // Opens path read-only and binary and reads its file record and
    // summaries. Throws std::runtime_error "unable to open DAF file", the DAF
    // reader's errors, "PCK catalog requires a DAF/PCK ND=2 NI=5 kernel",
    // "PCK descriptor metadata is invalid" (a coverage not finite or start
    // after end, start_i < 1 or end_i < start_i), "PCK kernel contains no
    // segments", "only PCK type 2 segments are supported", "PCK segment
    // inertial frame must be J2000 (frame 1)" (the first offending segment
    // decides). Prefer open_pck_kernel.
    explicit NativePckKernelHandle(const std::string& path);
    ~NativePckKernelHandle();

    NativePckKernelHandle(const NativePckKernelHandle&) = delete;
    NativePckKernelHandle& operator=(const NativePckKernelHandle&) = delete;

    // The three Euler angles (radians, component order a0, a1, a2) of the
    // frame class at the TDB Julian date jd, from the last segment in file
    // order of that class whose coverage holds jd (both ends included).
    // Throws std::invalid_argument "PCK evaluation epoch must be finite JD
    // TDB"; std::out_of_range "PCK epoch is outside descriptor coverage";
    // std::runtime_error "native PCK kernel handle is closed"; on a first use
    // of a segment the payload reader's std::runtime_error and the payload
    // check's std::invalid_argument (prefixed "SpkSegmentEvaluator");
    // std::runtime_error "PCK type 2 evaluation produced non-finite Euler
    // angles". Safe from any thread.
    std::array<double, 3> euler_angles(double jd, std::int32_t frame_class_id);

    // R3(a2) R1(a1) R3(a0) of the Euler angles: rotates J2000 vectors into
    // the body-fixed frame. Errors as euler_angles.
    Mat3 rotation_matrix(double jd, std::int32_t frame_class_id);

    // Earliest start and latest end (Julian dates TDB) over every segment of
    // the class, gaps included. Throws std::invalid_argument "PCK frame class
    // ID is not present in the kernel". No lock; answers after close.
    std::pair<double, double> coverage(std::int32_t frame_class_id) const;

    // Empties the cache and closes the file; a second call does nothing.
    void close() noexcept;

    // Number of segments loaded (0 after close). Takes the mutex.
    std::size_t segment_cache_size() const;

    const std::string& path() const noexcept { return path_; }
    const DafFile& daf() const noexcept { return daf_; }
    // One per summary, in summary order.
    const std::vector<PckSegment>& segments() const noexcept { return segments_; }

private:
    std::string path_;
    KernelFile stream_;
    DafFile daf_;
    std::vector<PckSegment> segments_;
    // Coverage of segments_[i] in Julian days TDB, as the evaluators hold it.
    std::vector<std::pair<double, double>> coverage_jd_;
    mutable std::mutex mutex_;  // guards stream_, closed_, segment_cache_
    bool closed_ = false;
    // Keyed by summary index: a file may describe one array twice with
    // different coverages, and each summary's evaluator keeps its own.
    std::unordered_map<std::size_t, std::shared_ptr<SpkSegmentEvaluator>> segment_cache_;
};

// A new shared handle on path (see the constructor for the errors).
std::shared_ptr<NativePckKernelHandle> open_pck_kernel(const std::string& path);

}  // namespace zarnu::native
