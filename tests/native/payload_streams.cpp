// Native check of the stream readers on one shared stream, the way a kernel
// handle uses them: a failed read must not spoil the next one.
// Usage: payload_streams TYPE2_SPK TYPE13_SPK; prints "ok" and exits 0.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "ephemeris/daf_file.hpp"
#include "ephemeris/segment_payload.hpp"
#include "check.hpp"

using namespace zarnu::native;

namespace {

// Returns the runtime_error's message, or an empty string when the call does not throw; other
// exception types propagate. Every comparison is against a non-empty text, so a call that does not
// throw fails its check.
template <class F>
std::string failure_of(F&& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        // Exit code 2 marks a wrong argument count.
        return 2;
    }
    std::ifstream spk(argv[1], std::ios::binary);
    const DafFile daf = read_daf_file(spk);
    // Expects SPK-shaped summaries (two doubles, six integers) and a fixture of exactly two
    // segments.
    expect(daf.nd == 2 && daf.ni == 6 && daf.summaries.size() == 2, "type 2 catalog");
    for (const DafSummary& s : daf.summaries) {
        // The named summary fields must be the same values as the raw arrays, in this order.
        expect(s.start_seconds == s.doubles[0] && s.end_seconds == s.doubles[1], "SPK view doubles");
        expect(s.target == s.integers[0] && s.center == s.integers[1] && s.frame == s.integers[2] &&
                   s.data_type == s.integers[3] && s.start_i == s.integers[4] &&
                   s.end_i == s.integers[5],
               "SPK view integers");
    }
    const DafSummary& first = daf.summaries[0];
    const DafSummary& second = daf.summaries[1];

    const ChebyshevPayload ascending =
        read_spk_type23_payload_ascending(spk, first.start_i, first.end_i, daf.little_endian, 2);
    const ChebyshevPayload descending =
        read_spk_type23_payload(spk, first.start_i, first.end_i, daf.little_endian, 2, true);
    // Coefficients come in runs of k per component; the descending read must hold each run
    // reversed. For k = 3 and i = 4, base is 3 and the matching index is 3 + 2 - 1 = 4; for i = 3
    // it is 5.
    const auto k = static_cast<std::size_t>(ascending.coefficient_count);
    expect(ascending.coefficients.size() == descending.coefficients.size(), "same size");
    for (std::size_t i = 0; i < ascending.coefficients.size(); ++i) {
        const std::size_t base = i / k * k;
        expect(ascending.coefficients[i] == descending.coefficients[base + k - 1 - (i - base)],
               "descending is ascending reversed per component");
    }
    // The ascending payload is also run through the evaluator's validation, with the evaluator's
    // name passed along.
    validate_chebyshev_payload(ascending.record_count, ascending.component_count,
                               ascending.coefficient_count, ascending.coefficients,
                               "SpkSegmentEvaluator", ascending.init, ascending.intlen);

    // A read past the end leaves the stream failed ...
    expect(failure_of([&] { read_spk_type23_payload_ascending(spk, 1, 1000000, true, 2); }) ==
               "failed to read SPK segment metadata",
           "read past the end fails");
    // The reader leaves the failed state on the stream, so the next read must clear it itself.
    expect(spk.fail(), "stream left failed");
    // ... and the next read of a good segment on the same stream succeeds.
    const ChebyshevPayload again =
        read_spk_type23_payload_ascending(spk, second.start_i, second.end_i, daf.little_endian, 2);
    expect(again.record_count > 0, "read after a failed read");
    // A start of 0 makes the seek fail instead of the read.
    expect(failure_of([&] { read_spk_type23_payload_ascending(spk, 0, 3, true, 2); }) ==
               "failed to seek SPK segment metadata",
           "seek before the file fails");
    // The whole catalog must still read correctly from the stream after two failures.
    expect(read_daf_file(spk).summaries.size() == 2, "catalog after a failed read");

    std::ifstream t13(argv[2], std::ios::binary);
    const DafFile daf13 = read_daf_file(t13);
    const DafSummary& s13 = daf13.summaries[0];
    // The path form opens its own stream and is used as the reference for the stream form below.
    const Type13Payload from_path = read_spk_type13_payload(std::string(argv[2]), s13.start_i,
                                                            s13.end_i, daf13.little_endian);
    expect(failure_of([&] { read_spk_type13_payload(t13, 1, 1000000, true); }) ==
               "failed to read SPK type 13 trailer",
           "type 13 read past the end fails");
    const Type13Payload from_stream =
        read_spk_type13_payload(t13, s13.start_i, s13.end_i, daf13.little_endian);
    // The stream form is read after a failed read on t13 and must equal the path form exactly.
    expect(from_stream.states == from_path.states && from_stream.epochs_jd == from_path.epochs_jd &&
               from_stream.window_size == from_path.window_size,
           "type 13 stream and path forms agree after a failed read");
    validate_type13_payload(from_stream.epochs_jd, from_stream.states,
                            static_cast<std::uint64_t>(from_stream.window_size), "Type13Evaluator");

    // Each byte swap reverses the byte order of its word.
    expect(byteswap64(0x0102030405060708ull) == 0x0807060504030201ull, "byteswap64");
    expect(byteswap32(0x01020304u) == 0x04030201u, "byteswap32");
    std::printf("ok\n");
    return 0;
}
