// NativeSpkKernelHandle: one SPK kernel opened once, with a bounded
// least-recently-used cache of the segment evaluators made from it.
//
// The file stays open for the life of the handle. Its DAF file record and
// summaries are read once, when it is opened, and never change afterwards,
// so daf(), path() and segment_cache_limit() may be read from any thread
// without a lock. Every segment payload (types 2, 3 and 13) is read through
// the handle's own stream, under the handle's mutex.
//
// Thread safety: every member may be called from any thread at any time,
// close() included. The handle takes no interpreter lock and calls nothing
// that does; callers must not hold a lock of their own that another thread
// may hold while waiting on this handle (the mutex is held for the whole of a
// segment load, file read included, and no other lock is taken under it).
//
// Ownership: always held by std::shared_ptr (Python's object, planetary
// evaluators, native callers). The evaluators it hands out are shared with
// its cache; eviction, close() and destruction drop only the cache's share,
// and an evaluator owns its payload, so it keeps working after its handle is
// closed or destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ephemeris/daf_file.hpp"
#include "foundation/kernel_file.hpp"
#include "ephemeris/segment_evaluator.hpp"
#include "ephemeris/segment_spec.hpp"

namespace zarnu::native {

// Capacity of a handle's segment cache when ZARNU_NATIVE_SEGMENT_CACHE_MAX
// is unset or unusable.
constexpr std::uint64_t kDefaultSegmentCacheLimit = 16;

// The cache capacity that the text of ZARNU_NATIVE_SEGMENT_CACHE_MAX gives
// (nullptr for unset): converted as strtoull converts it in base 10 (leading
// white space and one sign accepted, a minus negates modulo 2^64, a value
// beyond 64 bits gives 2^64 - 1); unset, empty, no digit, or anything after
// the number (trailing white space included) gives 16. 0 turns caching off.
std::uint64_t parse_segment_cache_limit(const char* text) noexcept;

// parse_segment_cache_limit of the variable's current value. getenv walks the
// process environment, which another thread may be changing (Python's
// os.environ does so holding the interpreter lock): the bindings call this
// with the interpreter lock held and pass the value to the handle.
std::uint64_t segment_cache_limit_from_environment() noexcept;

class NativeSpkKernelHandle {
public:
    // Opens path read-only and binary, reads its DAF file record and summary
    // chain, and fixes the cache capacity from ZARNU_NATIVE_SEGMENT_CACHE_MAX.
    // Throws std::runtime_error "unable to open DAF file", the DAF reader's
    // errors (read_daf_file), and "native SPK handle requires a DAF/SPK ND=2
    // NI=6 kernel" unless the identification word is "DAF/SPK" or "NAIF/DAF"
    // and ND = 2, NI = 6. Prefer open_spk_kernel, which returns the shared
    // pointer every user of a handle needs.
    explicit NativeSpkKernelHandle(const std::string& path);
    // The same with the cache capacity given.
    NativeSpkKernelHandle(const std::string& path, std::uint64_t segment_cache_limit);
    ~NativeSpkKernelHandle();

    NativeSpkKernelHandle(const NativeSpkKernelHandle&) = delete;
    NativeSpkKernelHandle& operator=(const NativeSpkKernelHandle&) = delete;

    // The evaluator of the segment whose summary has exactly this start_i,
    // end_i and data_type (the first such summary in file order; target,
    // center and frame are not compared). A cached segment is returned as is
    // (the same shared object every time while it stays cached) and moves to
    // the front of the recency list; otherwise its payload is read, checked
    // and, unless the capacity is 0, cached, evicting the least recently used
    // segments beyond the capacity. Types 2 and 3 keep their coefficients
    // lowest degree first (coefficients_ascending() is true).
    //
    // Holds the handle's mutex for the whole call. Takes no interpreter lock;
    // safe from any thread.
    //
    // Throws std::runtime_error "native SPK kernel handle is closed";
    // std::invalid_argument "SPK segment payload has no matching descriptor
    // coverage" and "SPK descriptor coverage is invalid"; std::runtime_error
    // "only SPK type 2 and type 3 payloads are supported" for a data type
    // other than 2, 3 and 13; the payload readers' std::runtime_error and the
    // payload checks' std::invalid_argument (prefixed "SpkSegmentEvaluator").
    // A failed load leaves the cache as it was.
    std::shared_ptr<SpkSegmentEvaluator> load_segment_evaluator(std::int32_t start_i,
                                                                std::int32_t end_i,
                                                                std::int32_t data_type);
    std::shared_ptr<SpkSegmentEvaluator> load_segment_evaluator(const SegmentSpec& spec) {
        return load_segment_evaluator(spec.start_i, spec.end_i, spec.data_type);
    }

    // load_segment_evaluator, then the evaluator's position (km) or position
    // and velocity (km, km per day) at the TDB Julian date jd + jd2, the two
    // parts kept apart to locate the record; the evaluator's one-epoch cache
    // is not used. Errors: the load's, then the evaluator's.
    Triple segment_position(const SegmentSpec& spec, double jd, double jd2 = 0.0);
    PositionVelocity segment_position_and_velocity(const SegmentSpec& spec, double jd,
                                                   double jd2 = 0.0);

    // Empties the cache, closes the file and marks the handle closed; later
    // loads fail. A second call does nothing. Never throws.
    void close() noexcept;

    // Number of cached segments (0 after close). Takes the mutex.
    std::size_t segment_cache_size() const;

    // The capacity fixed at open; no lock.
    std::uint64_t segment_cache_limit() const noexcept { return segment_cache_limit_; }

    // The path given at open.
    const std::string& path() const noexcept { return path_; }

    // File record and summaries in chain order (each summary's SPK view
    // filled: start/end_seconds, target, center, frame, data_type, start_i,
    // end_i), read at open and never changed; no lock, valid after close.
    const DafFile& daf() const noexcept { return daf_; }

private:
    struct SegmentCacheEntry {
        std::shared_ptr<SpkSegmentEvaluator> evaluator;
        std::list<SegmentSpec>::iterator lru_position;
    };

    // Reads and builds the evaluator of a spec not in the cache; mutex held.
    std::shared_ptr<SpkSegmentEvaluator> read_segment_locked(const SegmentSpec& spec);

    std::string path_;
    KernelFile stream_;
    DafFile daf_;
    mutable std::mutex mutex_;  // guards stream_, closed_, segment_lru_, segment_cache_
    bool closed_ = false;
    std::uint64_t segment_cache_limit_ = kDefaultSegmentCacheLimit;
    std::list<SegmentSpec> segment_lru_;  // most recently used first
    std::unordered_map<SegmentSpec, SegmentCacheEntry, SegmentSpecHash> segment_cache_;
};

// A new shared handle on path (see the constructor for the errors).
std::shared_ptr<NativeSpkKernelHandle> open_spk_kernel(const std::string& path);
std::shared_ptr<NativeSpkKernelHandle> open_spk_kernel(const std::string& path,
                                                       std::uint64_t segment_cache_limit);

}  // namespace zarnu::native
