// One SPK segment evaluator straight from a kernel file, with no kernel
// handle and no cache: the file's summaries are read, the segment named by
// its payload word range and data type is found, and its payload is read
// with each component's coefficients highest degree first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ephemeris/daf_file.hpp"
#include "ephemeris/segment_evaluator.hpp"
#include "ephemeris/segment_payload.hpp"

namespace zarnu::native {

// The file record and summaries of the DAF file at path; the file is closed
// before returning. Throws std::runtime_error "unable to open DAF file" and
// the DAF reader's errors.
DafFile read_daf_file_at_path(const std::string& path);

// The first summary, in file order, whose start_i, end_i and data_type all
// equal the request (target, center and frame are not compared). Throws
// std::invalid_argument "SPK segment payload has no matching descriptor
// coverage".
const DafSummary& find_spk_segment_summary(const DafFile& daf, std::int32_t start_i,
                                           std::int32_t end_i, std::int32_t data_type);

// A segment's payload as read from a file: Chebyshev (types 2 and 3) or
// type 13, as data_type says.
struct SpkSegmentPayload {
    std::int32_t data_type = 0;
    ChebyshevPayload chebyshev;
    Type13Payload type13;
};

// Reads the payload of words start_i to end_i of the file at path in the
// given byte order, type 2 and 3 coefficients highest degree first. Throws
// "unable to open DAF file" and the payload readers' errors
// (std::runtime_error), among them "only SPK type 2 and type 3 payloads are
// supported" for a data type other than 2, 3 and 13.
SpkSegmentPayload read_spk_segment_payload_descending(const std::string& path,
                                                      std::int32_t start_i, std::int32_t end_i,
                                                      bool little_endian,
                                                      std::int32_t data_type);

// The evaluator of a payload read by read_spk_segment_payload_descending
// (coefficients_ascending false) over the descriptor's coverage in seconds;
// the payload checks run with the caller name "SpkSegmentEvaluator".
std::shared_ptr<SpkSegmentEvaluator> build_descending_spk_segment_evaluator(
    SpkSegmentPayload&& payload, double start_seconds, double end_seconds);

// All of it in one call, for native callers: read the summaries, find the
// segment, check its coverage ("SPK descriptor coverage is invalid"), read
// the payload in the byte order of little_endian (whatever the file record
// says) and build the evaluator. Every call reads the file anew.
std::shared_ptr<SpkSegmentEvaluator> load_spk_segment_evaluator(const std::string& path,
                                                                std::int32_t start_i,
                                                                std::int32_t end_i,
                                                                bool little_endian,
                                                                std::int32_t data_type);

}  // namespace zarnu::native
