// In-memory payloads of SPK/PCK segments and the checks every evaluator built
// from a payload passes through.
//
// Chebyshev segments (SPK types 2 and 3, PCK type 2) hold N records of RSIZE
// words: MID, RADIUS, then NC components of K coefficients, followed by the
// trailer INIT, INTLEN, RSIZE, N. SPK type 13 segments hold N states, N
// epochs, an epoch directory, the window word and N (NAIF SPK Required
// Reading).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarnu::native {

struct ChebyshevPayload {
    double init = 0.0;    // start of the first record, TDB seconds past J2000
    double intlen = 0.0;  // record length, seconds
    std::int32_t rsize = 0;
    std::int32_t record_count = 0;
    std::int32_t component_count = 0;
    std::int32_t coefficient_count = 0;
    // Record-major, then component, then coefficient: record r, component c,
    // coefficient j at (r * NC + c) * K + j. Ascending (degree 0 first) or
    // descending, as the reader that produced it says.
    std::vector<double> coefficients;
};

struct Type13Payload {
    std::int32_t state_count = 0;
    std::int32_t window_size = 0;
    // Six rows of N values: state i, component k at k * N + i. As stored
    // (km and km/s).
    std::vector<double> states;
    // Epoch i as a Julian date TDB: seconds / 86400.0 + 2451545.0.
    std::vector<double> epochs_jd;
};

// One segment of a PCK kernel, from its DAF summary.
struct PckSegment {
    std::string name;
    double start_seconds = 0.0;
    double end_seconds = 0.0;
    std::int32_t frame_class_id = 0;
    std::int32_t inertial_frame = 0;
    std::int32_t data_type = 0;
    std::int32_t start_i = 0;
    std::int32_t end_i = 0;
};

// Throws std::invalid_argument with caller_name + ": ..." when the payload
// cannot be evaluated: non-finite init or interval, interval <= 0, more than
// six components, zero or overflowing dimensions, a size mismatch, or a
// non-finite coefficient.
void validate_chebyshev_payload(std::uint64_t record_count, std::uint64_t component_count,
                                std::uint64_t coefficient_count,
                                const std::vector<double>& coefficients,
                                const std::string& caller_name, double init, double intlen);

// Throws std::invalid_argument with caller_name + ": ..." unless the window
// lies in [1, epoch count], there are six state values per epoch, the epochs
// are finite and strictly increasing, and the states are finite.
void validate_type13_payload(const std::vector<double>& epochs, const std::vector<double>& states,
                             std::uint64_t window, const std::string& caller_name);

}  // namespace zarnu::native
