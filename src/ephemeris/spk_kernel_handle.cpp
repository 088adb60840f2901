/*
 * Reads the segment cache capacity from the environment, opens and validates one SPK kernel, and
 * serves segment evaluators through a map from SegmentSpec to evaluator paired with a recency list
 * of specs. The constructor reads the DAF record and summaries before registering the mutex with
 * the fork guard, and the destructor unregisters it. Each load takes the mutex and checks the
 * closed flag. It then either moves a hit to the front or reads the payload through the handle's
 * stream, inserts it and trims the list's tail. close() empties both containers under the same
 * mutex.
 */
#include "ephemeris/spk_kernel_handle.hpp"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "ephemeris/segment_loader.hpp"
#include "ephemeris/segment_payload.hpp"
#include "foundation/fork_guard.hpp"

namespace zarnu::native {

namespace {

constexpr const char* kSegmentCacheVariable = "ZARNU_NATIVE_SEGMENT_CACHE_MAX";

}  // namespace

// Examples: "32" gives 32; "32 " and "12abc" give 16 because characters remain after the number;
// "abc" gives 16 because no digit is consumed.
std::uint64_t parse_segment_cache_limit(const char* text) noexcept {
    if (text == nullptr || *text == '\0') {
        return kDefaultSegmentCacheLimit;
    }
    char* end = nullptr;
    errno = 0;
    // strtoull saturates at ULLONG_MAX (with ERANGE) beyond 64 bits, which is
    // the value wanted; the error flag itself is not a refusal.
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') {
        return kDefaultSegmentCacheLimit;
    }
    return static_cast<std::uint64_t>(value);
}

std::uint64_t segment_cache_limit_from_environment() noexcept {
    return parse_segment_cache_limit(std::getenv(kSegmentCacheVariable));
}

NativeSpkKernelHandle::NativeSpkKernelHandle(const std::string& path)
    : NativeSpkKernelHandle(path, segment_cache_limit_from_environment()) {}

NativeSpkKernelHandle::NativeSpkKernelHandle(const std::string& path,
                                             std::uint64_t segment_cache_limit)
    : path_(path), segment_cache_limit_(segment_cache_limit) {
    open_daf_file(stream_, path);
    daf_ = read_daf_file(stream_);
    // A refused kernel throws before the mutex is registered, so a failed construction leaves
    // nothing registered with the fork guard.
    if ((daf_.locidw != "DAF/SPK" && daf_.locidw != "NAIF/DAF") || daf_.nd != 2 ||
        daf_.ni != 6) {
        throw std::runtime_error("native SPK handle requires a DAF/SPK ND=2 NI=6 kernel");
    }
    // A process forked while another thread reads a payload must not
    // inherit the mutex locked.
    register_fork_guarded_mutex(&mutex_);
}

NativeSpkKernelHandle::~NativeSpkKernelHandle() { unregister_fork_guarded_mutex(&mutex_); }

std::shared_ptr<SpkSegmentEvaluator> NativeSpkKernelHandle::read_segment_locked(
    const SegmentSpec& spec) {
    const DafSummary& summary =
        find_spk_segment_summary(daf_, spec.start_i, spec.end_i, spec.data_type);
    // The converted coverage is discarded; the call matters only for what it throws on a bad
    // descriptor.
    descriptor_coverage_jd(summary.start_seconds, summary.end_seconds);
    if (spec.data_type == 13) {
        // Through the handle's own stream: the kernel that was opened, not
        // whatever the path names now.
        return SpkSegmentEvaluator::from_type13_payload(
            read_spk_type13_payload(stream_, spec.start_i, spec.end_i, daf_.little_endian),
            summary.start_seconds, summary.end_seconds);
    }
    // Every data type other than 13 reaches this reader, which is passed the type.
    ChebyshevPayload payload = read_spk_type23_payload_ascending(
        stream_, spec.start_i, spec.end_i, daf_.little_endian, spec.data_type);
    return SpkSegmentEvaluator::from_chebyshev_payload(spec.data_type, std::move(payload),
                                                       /*coefficients_ascending=*/true,
                                                       summary.start_seconds,
                                                       summary.end_seconds);
}

std::shared_ptr<SpkSegmentEvaluator> NativeSpkKernelHandle::load_segment_evaluator(
    std::int32_t start_i, std::int32_t end_i, std::int32_t data_type) {
    const SegmentSpec spec{start_i, end_i, data_type};
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        throw std::runtime_error("native SPK kernel handle is closed");
    }
    const auto hit = segment_cache_.find(spec);
    if (hit != segment_cache_.end()) {
        // splice relinks the node without invalidating iterators, so the lru_position stored in
        // each entry stays valid.
        segment_lru_.splice(segment_lru_.begin(), segment_lru_, hit->second.lru_position);
        return hit->second.evaluator;
    }
    // The read happens before either container changes, so a throwing read leaves the cache
    // untouched.
    std::shared_ptr<SpkSegmentEvaluator> evaluator = read_segment_locked(spec);
    // With capacity 0, each call reads the payload again and returns a new evaluator.
    if (segment_cache_limit_ == 0) {
        return evaluator;
    }
    // Make room in both containers before changing either, so a failed
    // allocation leaves the cache consistent.
    segment_lru_.push_front(spec);
    try {
        // The spec cannot already be present, since the lookup above missed under the same lock,
        // so emplace inserts.
        segment_cache_.emplace(spec, SegmentCacheEntry{evaluator, segment_lru_.begin()});
    } catch (...) {
        segment_lru_.pop_front();
        throw;
    }
    // One entry is added per call, so at most one is evicted: with capacity 2 and list B, A,
    // loading C gives C, B, A and evicts A.
    while (segment_cache_.size() > segment_cache_limit_) {
        const SegmentSpec oldest = segment_lru_.back();
        segment_cache_.erase(oldest);
        segment_lru_.pop_back();
    }
    return evaluator;
}

Triple NativeSpkKernelHandle::segment_position(const SegmentSpec& spec, double jd, double jd2) {
    // The returned shared pointer lives to the end of the expression, so the evaluator survives an
    // eviction or close by another thread, and the evaluation runs after the mutex is released.
    return load_segment_evaluator(spec)->position(jd, jd2);
}

PositionVelocity NativeSpkKernelHandle::segment_position_and_velocity(const SegmentSpec& spec,
                                                                      double jd, double jd2) {
    return load_segment_evaluator(spec)->position_and_velocity(jd, jd2);
}

void NativeSpkKernelHandle::close() noexcept {
    // Taking the mutex makes close wait for any load in progress.
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        return;
    }
    segment_cache_.clear();
    segment_lru_.clear();
    if (stream_.is_open()) {
        stream_.close();  // a failing close only sets failbit
    }
    closed_ = true;
}

std::size_t NativeSpkKernelHandle::segment_cache_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return segment_cache_.size();
}

std::shared_ptr<NativeSpkKernelHandle> open_spk_kernel(const std::string& path) {
    return std::make_shared<NativeSpkKernelHandle>(path);
}

std::shared_ptr<NativeSpkKernelHandle> open_spk_kernel(const std::string& path,
                                                       std::uint64_t segment_cache_limit) {
    return std::make_shared<NativeSpkKernelHandle>(path, segment_cache_limit);
}

}  // namespace zarnu::native
