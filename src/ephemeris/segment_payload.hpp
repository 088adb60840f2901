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
#include <iosfwd>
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

// Largest type 13 window read or evaluated, in states. Hermite interpolation
// over W states costs O(W^2) per call and loses all accuracy long before
// windows of a few tens; NAIF's own writer stops at 14 states (degree 27).
constexpr std::int32_t kMaxType13Window = 32;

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

// Payload readers. Word addresses are the 1-based DAF words of the segment
// (the descriptor's start_i and end_i, taken in 64 bits so no address from
// Python can overflow); little_endian is the file's byte order (DafFile).
// They read no file record. Every failure is std::runtime_error; no size read
// from the file is trusted before it is checked against the descriptor and
// the length of the file, and a failed state left on the stream by an earlier
// read is cleared before each seek.

// SPK type 2 (data_type 2, three components; also PCK type 2) or type 3
// (data_type 3, six components) from a seekable binary stream. The segment
// must be exactly N records of RSIZE words plus the four-word trailer. With
// descending, each component's coefficients are stored highest degree first;
// otherwise in the file's order (degree 0 first).
// Throws "only SPK type 2 and type 3 payloads are supported", "failed to seek
// SPK segment metadata", "failed to read SPK segment metadata", "invalid SPK
// record sizing in segment payload" (RSIZE <= 2, N <= 0, a word that is not a
// 32-bit integer, or a segment whose length is not N * RSIZE + 4 words or
// that runs past the end of the file), "invalid SPK coefficient count in
// segment payload" (fewer than NC + 2 words per record), "failed to seek SPK
// coefficient payload", "failed to read SPK coefficient payload".
ChebyshevPayload read_spk_type23_payload(std::istream& stream, std::int64_t start_i,
                                         std::int64_t end_i, bool little_endian,
                                         std::int32_t data_type, bool descending);

// read_spk_type23_payload with descending = false.
ChebyshevPayload read_spk_type23_payload_ascending(std::istream& stream, std::int64_t start_i,
                                                   std::int64_t end_i, bool little_endian,
                                                   std::int32_t data_type);

// SPK type 13 (Hermite, unequal steps) from a seekable binary stream. The
// window word holds the window size minus one (as CSPICE's spkw13 writes it);
// window_size is the true window. The segment must be 7N + floor((N-1)/100)
// + 2 words long and lie within the file.
// Throws "failed to seek SPK type 13 trailer", "failed to read SPK type 13
// trailer", "invalid SPK type 13 payload sizing" (N < 1, a negative window
// word, a window above kMaxType13Window, or a word that is not a 32-bit
// integer), "SPK type 13 payload length
// does not match descriptor bounds", "failed to seek SPK type 13 payload",
// "failed to read SPK type 13 payload".
Type13Payload read_spk_type13_payload(std::istream& stream, std::int64_t start_i,
                                      std::int64_t end_i, bool little_endian);

// The same, on a file it opens for the call and closes before returning.
// Adds "unable to open DAF file".
Type13Payload read_spk_type13_payload(const std::string& path, std::int64_t start_i,
                                      std::int64_t end_i, bool little_endian);

// Throws std::invalid_argument with caller_name + ": ..." when the payload
// cannot be evaluated: non-finite init or interval, interval <= 0, more than
// six components, zero or overflowing dimensions, a size mismatch, or a
// non-finite coefficient.
void validate_chebyshev_payload(std::uint64_t record_count, std::uint64_t component_count,
                                std::uint64_t coefficient_count,
                                const std::vector<double>& coefficients,
                                const std::string& caller_name, double init, double intlen);

// Throws std::invalid_argument with caller_name + ": ..." unless the window
// lies in [1, epoch count] and is at most kMaxType13Window (": window must
// be at most 32 states"), there are six state values per epoch, the epochs
// are finite and strictly increasing, and the states are finite.
void validate_type13_payload(const std::vector<double>& epochs, const std::vector<double>& states,
                             std::uint64_t window, const std::string& caller_name);

}  // namespace zarnu::native
