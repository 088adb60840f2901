// Readers of SPK type 2/3 (and PCK type 2) and SPK type 13 segment payloads
// (NAIF SPK Required Reading). Each reads the segment trailer, checks every
// size it gives against the descriptor's word range and the length of the
// file, and only then sizes and reads the payload in one block.
#include <cmath>
#include <cstdint>
#include <istream>
#include <limits>
#include <stdexcept>
#include <vector>

#include "ephemeris/daf_file.hpp"
#include "ephemeris/segment_payload.hpp"
#include "foundation/constants.hpp"

namespace zarnu::native {

namespace {

// Words beyond this have no byte offset in a signed 64-bit stream position.
constexpr std::int64_t kLastAddressableWord = std::numeric_limits<std::int64_t>::max() / 8;

// Byte offset of 1-based word w, or -1 when w has none.
std::int64_t word_offset(std::int64_t word) {
    if (word < 1 || word > kLastAddressableWord) {
        return -1;
    }
    return (word - 1) * static_cast<std::int64_t>(kDafWordBytes);
}

// A trailer word converted to a signed 32-bit integer by truncation toward
// zero; false for NaN, infinities and values out of range.
bool to_int32(double value, std::int32_t& out) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

// True when words start_i..end_i are exactly word_count words and end inside
// the file. end_i is known to be addressable here.
bool segment_fits(std::istream& stream, std::int64_t start_i, std::int64_t end_i,
                  std::int64_t word_count) {
    if (start_i != end_i + 1 - word_count) {
        return false;
    }
    const std::int64_t size = daf_stream_size(stream);
    return size >= 0 && end_i <= size / static_cast<std::int64_t>(kDafWordBytes);
}

}  // namespace

ChebyshevPayload read_spk_type23_payload(std::istream& stream, std::int64_t start_i,
                                         std::int64_t end_i, bool little_endian,
                                         std::int32_t data_type, bool descending) {
    std::int32_t nc = 0;
    if (data_type == 2) {
        nc = 3;
    } else if (data_type == 3) {
        nc = 6;
    } else {
        throw std::runtime_error("only SPK type 2 and type 3 payloads are supported");
    }

    // Trailer: INIT, INTLEN, RSIZE, N in words end_i - 3 .. end_i.
    const std::int64_t trailer_offset = end_i < 4 ? -1 : word_offset(end_i - 3);
    if (!daf_seek(stream, trailer_offset)) {
        throw std::runtime_error("failed to seek SPK segment metadata");
    }
    unsigned char trailer[32];
    if (!daf_read(stream, trailer, sizeof trailer)) {
        throw std::runtime_error("failed to read SPK segment metadata");
    }
    const double init = decode_daf_double(trailer, little_endian);
    const double intlen = decode_daf_double(trailer + 8, little_endian);
    std::int32_t rsize = 0;
    std::int32_t n = 0;
    if (!to_int32(decode_daf_double(trailer + 16, little_endian), rsize) ||
        !to_int32(decode_daf_double(trailer + 24, little_endian), n) || rsize <= 2 || n <= 0) {
        throw std::runtime_error("invalid SPK record sizing in segment payload");
    }
    const std::int32_t k = (rsize - 2) / nc;
    if (k == 0) {
        throw std::runtime_error("invalid SPK coefficient count in segment payload");
    }
    const std::int64_t record_words = static_cast<std::int64_t>(n) * rsize;
    if (!segment_fits(stream, start_i, end_i, record_words + 4)) {
        throw std::runtime_error("invalid SPK record sizing in segment payload");
    }

    if (!daf_seek(stream, word_offset(start_i))) {
        throw std::runtime_error("failed to seek SPK coefficient payload");
    }
    ChebyshevPayload payload;
    payload.init = init;
    payload.intlen = intlen;
    payload.rsize = rsize;
    payload.record_count = n;
    payload.component_count = nc;
    payload.coefficient_count = k;
    const auto nk = static_cast<std::size_t>(k);
    payload.coefficients.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(nc) * nk);

    std::vector<unsigned char> block(static_cast<std::size_t>(record_words) * kDafWordBytes);
    if (!daf_read(stream, block.data(), block.size())) {
        throw std::runtime_error("failed to read SPK coefficient payload");
    }
    const std::size_t record_bytes = static_cast<std::size_t>(rsize) * kDafWordBytes;
    for (std::size_t r = 0; r < static_cast<std::size_t>(n); ++r) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(nc); ++c) {
            // Skip MID and RADIUS, then c whole components.
            const unsigned char* src = block.data() + r * record_bytes + (2 + c * nk) * kDafWordBytes;
            double* dst = payload.coefficients.data() + (r * static_cast<std::size_t>(nc) + c) * nk;
            for (std::size_t j = 0; j < nk; ++j) {
                const double value = decode_daf_double(src + j * kDafWordBytes, little_endian);
                dst[descending ? nk - 1 - j : j] = value;
            }
        }
    }
    return payload;
}

ChebyshevPayload read_spk_type23_payload_ascending(std::istream& stream, std::int64_t start_i,
                                                   std::int64_t end_i, bool little_endian,
                                                   std::int32_t data_type) {
    return read_spk_type23_payload(stream, start_i, end_i, little_endian, data_type, false);
}

Type13Payload read_spk_type13_payload(std::istream& stream, std::int64_t start_i,
                                      std::int64_t end_i, bool little_endian) {
    // Trailer: window size minus one, then N, in words end_i - 1 and end_i.
    const std::int64_t trailer_offset = end_i < 2 ? -1 : word_offset(end_i - 1);
    if (!daf_seek(stream, trailer_offset)) {
        throw std::runtime_error("failed to seek SPK type 13 trailer");
    }
    unsigned char trailer[16];
    if (!daf_read(stream, trailer, sizeof trailer)) {
        throw std::runtime_error("failed to read SPK type 13 trailer");
    }
    std::int32_t window_word = 0;
    std::int32_t n = 0;
    if (!to_int32(decode_daf_double(trailer, little_endian), window_word) ||
        !to_int32(decode_daf_double(trailer + 8, little_endian), n) || n < 1 || window_word < 0 ||
        window_word >= kMaxType13Window) {
        throw std::runtime_error("invalid SPK type 13 payload sizing");
    }
    // States, epochs, the directory of every hundredth epoch, the trailer.
    const std::int64_t states = n;
    const std::int64_t words = 7 * states + (states - 1) / 100 + 2;
    if (!segment_fits(stream, start_i, end_i, words)) {
        throw std::runtime_error("SPK type 13 payload length does not match descriptor bounds");
    }

    if (!daf_seek(stream, word_offset(start_i))) {
        throw std::runtime_error("failed to seek SPK type 13 payload");
    }
    const auto count = static_cast<std::size_t>(n);
    std::vector<unsigned char> block(7 * count * kDafWordBytes);
    if (!daf_read(stream, block.data(), block.size())) {
        throw std::runtime_error("failed to read SPK type 13 payload");
    }

    Type13Payload payload;
    payload.state_count = n;
    payload.window_size = window_word + 1;
    payload.states.resize(6 * count);
    payload.epochs_jd.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < 6; ++c) {
            payload.states[c * count + i] =
                decode_daf_double(block.data() + (6 * i + c) * kDafWordBytes, little_endian);
        }
    }
    const unsigned char* epochs = block.data() + 6 * count * kDafWordBytes;
    for (std::size_t i = 0; i < count; ++i) {
        const double seconds = decode_daf_double(epochs + i * kDafWordBytes, little_endian);
        payload.epochs_jd[i] = seconds / kSecondsPerDay + kJ2000;
    }
    return payload;
}

Type13Payload read_spk_type13_payload(const std::string& path, std::int64_t start_i,
                                      std::int64_t end_i, bool little_endian) {
    KernelFile file;
    open_daf_file(file, path);
    return read_spk_type13_payload(file, start_i, end_i, little_endian);
}

}  // namespace zarnu::native
