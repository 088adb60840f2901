/*
 * Builds one SpkSegmentEvaluator from a kernel file path. load_spk_segment_evaluator reads the
 * summaries, picks the summary whose word range and data type match, and checks its coverage. It
 * then reads the payload and passes it, with the summary's coverage, to the type 13 or Chebyshev
 * factory. The file is opened once for the summaries and again for the payload. data_type travels
 * inside SpkSegmentPayload and chooses both the reader and the factory.
 */
#include "ephemeris/segment_loader.hpp"

#include <stdexcept>
#include <utility>

namespace zarnu::native {

DafFile read_daf_file_at_path(const std::string& path) {
    KernelFile file;
    open_daf_file(file, path);
    return read_daf_file(file);
}

const DafSummary& find_spk_segment_summary(const DafFile& daf, std::int32_t start_i,
                                           std::int32_t end_i, std::int32_t data_type) {
    // Summaries are scanned in file order, so the first match wins and later duplicates are never
    // reached.
    for (const DafSummary& summary : daf.summaries) {
        if (summary.start_i == start_i && summary.end_i == end_i &&
            summary.data_type == data_type) {
            return summary;
        }
    }
    throw std::invalid_argument("SPK segment payload has no matching descriptor coverage");
}

SpkSegmentPayload read_spk_segment_payload_descending(const std::string& path,
                                                      std::int32_t start_i, std::int32_t end_i,
                                                      bool little_endian,
                                                      std::int32_t data_type) {
    SpkSegmentPayload payload;
    payload.data_type = data_type;
    // Type 13 goes through the path overload, which opens its own file. Every other data type goes
    // to the type 2/3 reader, which throws for anything but 2 and 3.
    if (data_type == 13) {
        payload.type13 = read_spk_type13_payload(path, start_i, end_i, little_endian);
        return payload;
    }
    KernelFile file;
    open_daf_file(file, path);
    // descending is true here, which matches the false coefficients_ascending flag passed to
    // from_chebyshev_payload below; changing one without the other would reverse the polynomial
    // order.
    payload.chebyshev = read_spk_type23_payload(file, start_i, end_i, little_endian, data_type, true);
    return payload;
}

std::shared_ptr<SpkSegmentEvaluator> build_descending_spk_segment_evaluator(
    SpkSegmentPayload&& payload, double start_seconds, double end_seconds) {
    // Only the payload member for this data_type was filled, so the same test picks which member
    // is moved.
    if (payload.data_type == 13) {
        return SpkSegmentEvaluator::from_type13_payload(std::move(payload.type13), start_seconds,
                                                        end_seconds);
    }
    return SpkSegmentEvaluator::from_chebyshev_payload(
        payload.data_type, std::move(payload.chebyshev), false, start_seconds, end_seconds);
}

std::shared_ptr<SpkSegmentEvaluator> load_spk_segment_evaluator(const std::string& path,
                                                                std::int32_t start_i,
                                                                std::int32_t end_i,
                                                                bool little_endian,
                                                                std::int32_t data_type) {
    // daf is kept as a local so the summary reference stays valid through the build call.
    const DafFile daf = read_daf_file_at_path(path);
    const DafSummary& summary = find_spk_segment_summary(daf, start_i, end_i, data_type);
    // The result is discarded; the call is made only so that invalid coverage throws before the
    // payload is read.
    descriptor_coverage_jd(summary.start_seconds, summary.end_seconds);
    return build_descending_spk_segment_evaluator(
        read_spk_segment_payload_descending(path, start_i, end_i, little_endian, data_type),
        summary.start_seconds, summary.end_seconds);
}

}  // namespace zarnu::native
