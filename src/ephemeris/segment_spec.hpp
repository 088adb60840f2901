// SegmentSpec names one SPK segment of an open kernel by the 1-based DAF word
// range of its payload and its SPK data type (the descriptor's start_i, end_i
// and data_type). It keys the kernel handle's segment cache and any native
// map of loaded segments.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarnu::native {

struct SegmentSpec {
    std::int32_t start_i = 0;    // first payload word, 1-based
    std::int32_t end_i = 0;      // last payload word
    std::int32_t data_type = 0;  // SPK data type (2, 3 and 13 can be loaded)

    friend bool operator==(const SegmentSpec& a, const SegmentSpec& b) noexcept {
        return a.start_i == b.start_i && a.end_i == b.end_i && a.data_type == b.data_type;
    }
    friend bool operator!=(const SegmentSpec& a, const SegmentSpec& b) noexcept {
        return !(a == b);
    }
};

// start_i ^ (end_i << 1) ^ (data_type << 2), each field sign-extended to 64
// bits and the result taken as an unsigned 64-bit number; (1, 2, 3) hashes
// to 9. The shifts are done on the unsigned form, so negative fields are
// well defined.
struct SegmentSpecHash {
    std::uint64_t operator()(const SegmentSpec& spec) const noexcept {
        const auto wide = [](std::int32_t v) {
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
        };
        return wide(spec.start_i) ^ (wide(spec.end_i) << 1) ^ (wide(spec.data_type) << 2);
    }
};

}  // namespace zarnu::native
