/*
 * Decodes the DAF file record from a seekable stream and walks its chain of summary records. Byte
 * helpers turn stored bytes into host values for either byte order. The stream helpers clear
 * failed states, so one reader can reuse a stream. read_daf_file uses both: it reads 1024-byte
 * records, chooses the byte order from the identification word, then follows each summary record's
 * NEXT link and pairs the record with the name record that comes right after it. open_daf_file
 * only checks the path and opens the file that callers then read.
 */
#include "ephemeris/daf_file.hpp"

#include "foundation/kernel_file.hpp"
#include "foundation/kernel_paths.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <unordered_set>

namespace zarnu::native {

// Each pass takes the low byte of word and shifts it in from the right, so the first byte taken
// ends up most significant.
std::uint64_t byteswap64(std::uint64_t word) {
    std::uint64_t out = 0;
    for (int i = 0; i < 8; ++i) {
        out = (out << 8) | (word & 0xFFu);
        word >>= 8;
    }
    return out;
}

std::uint32_t byteswap32(std::uint32_t word) {
    return ((word & 0x000000FFu) << 24) | ((word & 0x0000FF00u) << 8) |
           ((word & 0x00FF0000u) >> 8) | ((word & 0xFF000000u) >> 24);
}

namespace {

// The 8 or 4 bytes as an integer, least significant byte first.
std::uint64_t load_little(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    // The loop reads from the last byte down, so bytes[0] lands in the low bits whatever the
    // host's own byte order.
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

}  // namespace

double decode_daf_double(const unsigned char* bytes, bool little_endian) {
    std::uint64_t bits = load_little(bytes, 8);
    // The bytes were loaded as little-endian, so a big-endian file needs one swap. The bits are
    // then copied into the double, not converted.
    if (!little_endian) {
        bits = byteswap64(bits);
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t decode_daf_uint32(const unsigned char* bytes, bool little_endian) {
    auto word = static_cast<std::uint32_t>(load_little(bytes, 4));
    return little_endian ? word : byteswap32(word);
}

std::int32_t decode_daf_int32(const unsigned char* bytes, bool little_endian) {
    std::uint32_t word = decode_daf_uint32(bytes, little_endian);
    std::int32_t value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

bool daf_seek(std::istream& stream, std::int64_t offset_bytes) {
    // The stream is cleared before the offset test, so even a refused seek leaves it usable.
    stream.clear();
    if (offset_bytes < 0) {
        return false;
    }
    stream.seekg(static_cast<std::streamoff>(offset_bytes), std::ios::beg);
    return !stream.fail();
}

bool daf_read(std::istream& stream, unsigned char* out, std::size_t count) {
    if (count == 0) {
        return true;
    }
    stream.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return !stream.fail() && static_cast<std::size_t>(stream.gcount()) == count;
}

std::int64_t daf_stream_size(std::istream& stream) {
    stream.clear();
    stream.seekg(0, std::ios::end);
    if (stream.fail()) {
        stream.clear();
        return -1;
    }
    const std::streamoff end = stream.tellg();
    if (end < 0) {
        stream.clear();
        return -1;
    }
    return static_cast<std::int64_t>(end);
}

std::uint64_t daf_summary_bytes(std::uint32_t nd, std::uint32_t ni) {
    // The sum is computed in 64 bits so a large ND or NI cannot wrap. ND 2 and NI 6 give 40 bytes;
    // ND 1 and NI 1 give 12, rounded up to 16.
    const std::uint64_t raw = 8u * static_cast<std::uint64_t>(nd) + 4u * static_cast<std::uint64_t>(ni);
    return (raw + 7u) / 8u * 8u;
}

namespace {

using Record = std::array<unsigned char, kDafRecordBytes>;

// Record r (1-based, unsigned 32-bit) read whole.
void read_record(std::istream& stream, std::uint64_t record_number, Record& out) {
    const std::uint64_t offset = (record_number - 1u) * kDafRecordBytes;
    if (!daf_seek(stream, static_cast<std::int64_t>(offset))) {
        throw std::runtime_error("failed to seek DAF record");
    }
    if (!daf_read(stream, out.data(), out.size())) {
        throw std::runtime_error("failed to read full DAF record");
    }
}

std::string trim_trailing_spaces(const unsigned char* bytes, std::size_t count) {
    std::string text(reinterpret_cast<const char*>(bytes), count);
    const auto last = text.find_last_not_of(' ');
    // An all-space field finds npos and is erased whole, which gives an empty string.
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

std::string trim_spaces(const unsigned char* bytes, std::size_t count) {
    std::string text(reinterpret_cast<const char*>(bytes), count);
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// A control double that must be a whole number in [0, limit].
bool whole_in_range(double value, double limit) {
    // Rejects NaN, infinities, negatives and fractions before the caller casts the double to an
    // integer.
    return std::isfinite(value) && value >= 0.0 && value <= limit && std::floor(value) == value;
}

constexpr std::uint32_t kNaifDafLittle = 2u;
constexpr std::uint32_t kNaifDafBig = 33554432u;  // 2 stored most significant byte first

}  // namespace

DafFile read_daf_file(std::istream& stream) {
    Record record{};
    read_record(stream, 1, record);

    DafFile file;
    file.locidw = trim_trailing_spaces(record.data(), 8);
    if (file.locidw == "NAIF/DAF") {
        // The old scheme has no LOCFMT; ND (always 2 there) tells the order.
        const std::uint32_t word = decode_daf_uint32(record.data() + 8, true);
        if (word == kNaifDafLittle) {
            file.little_endian = true;
            file.locfmt = "LTL-IEEE";
        } else if (word == kNaifDafBig) {
            file.little_endian = false;
            file.locfmt = "BIG-IEEE";
        } else {
            throw std::runtime_error("unable to determine endianness for NAIF/DAF file");
        }
    } else {
        if (file.locidw.compare(0, 4, "DAF/") != 0) {
            throw std::runtime_error("file is not a recognized DAF kernel");
        }
        file.locfmt = trim_trailing_spaces(record.data() + 88, 8);
        if (file.locfmt == "LTL-IEEE") {
            file.little_endian = true;
        } else if (file.locfmt == "BIG-IEEE") {
            file.little_endian = false;
        } else {
            throw std::runtime_error("unsupported DAF format marker");
        }
    }

    const bool le = file.little_endian;
    // ND and NI sit at bytes 8 and 12, and FWARD, BWARD and FREE at 76, 80 and 84, all read in the
    // byte order just chosen. In the NAIF/DAF branch, ND is read again here in that order.
    file.nd = decode_daf_uint32(record.data() + 8, le);
    file.ni = decode_daf_uint32(record.data() + 12, le);
    file.fward = decode_daf_uint32(record.data() + 76, le);
    file.bward = decode_daf_uint32(record.data() + 80, le);
    file.free = decode_daf_uint32(record.data() + 84, le);

    if (file.nd == 0 || file.ni == 0) {
        throw std::runtime_error("DAF summary format must contain double and integer components");
    }
    const std::uint64_t summary_bytes = daf_summary_bytes(file.nd, file.ni);
    if (summary_bytes > kDafSummaryAreaBytes) {
        throw std::runtime_error("DAF summary format does not fit in a summary record");
    }
    // This is the number of summaries per record. The SPK layout of 40-byte summaries gives 1000 /
    // 40 = 25, which fills the record exactly from byte 24 to byte 1024.
    const std::uint64_t capacity = kDafSummaryAreaBytes / summary_bytes;
    const bool spk_view = file.nd == 2 && file.ni == 6;

    // Each record of the chain is read once: a chain that comes back to a
    // record already read would loop for ever, so it is refused at once.
    std::unordered_set<std::uint32_t> visited;
    std::uint64_t budget = kDafMaxSummaryRecords;
    std::uint32_t current = file.fward;
    Record names{};
    while (current != 0) {
        if (!visited.insert(current).second) {
            throw std::runtime_error("DAF summary record chain is cyclic or unbounded");
        }
        read_record(stream, current, record);
        // The name record comes right after its summary record. Name i sits at i * summary_bytes
        // within it, and each name is as long as a summary.
        read_record(stream, static_cast<std::uint64_t>(current) + 1u, names);

        // NEXT is word 1 and NSUM is word 3; the PREV word between them is not read.
        const double next = decode_daf_double(record.data(), le);
        const double nsum = decode_daf_double(record.data() + 16, le);
        // NEXT must fit a 32-bit record number and NSUM may not exceed capacity, so the summary
        // and name offsets below stay inside their 1024-byte records.
        if (!whole_in_range(next, 4294967295.0) ||
            !whole_in_range(nsum, static_cast<double>(capacity))) {
            throw std::runtime_error("invalid DAF summary record control values");
        }

        const auto count = static_cast<std::uint64_t>(nsum);
        for (std::uint64_t i = 0; i < count; ++i) {
            DafSummary summary;
            summary.name = trim_spaces(names.data() + i * summary_bytes, summary_bytes);
            const unsigned char* cursor = record.data() + 24 + i * summary_bytes;
            summary.doubles.reserve(file.nd);
            for (std::uint32_t k = 0; k < file.nd; ++k, cursor += 8) {
                summary.doubles.push_back(decode_daf_double(cursor, le));
            }
            summary.integers.reserve(file.ni);
            for (std::uint32_t k = 0; k < file.ni; ++k, cursor += 4) {
                summary.integers.push_back(decode_daf_int32(cursor, le));
            }
            // Fixed positions are copied only when ND is 2 and NI is 6, so indexes 0 to 5 always
            // exist.
            if (spk_view) {
                summary.start_seconds = summary.doubles[0];
                summary.end_seconds = summary.doubles[1];
                summary.target = summary.integers[0];
                summary.center = summary.integers[1];
                summary.frame = summary.integers[2];
                summary.data_type = summary.integers[3];
                summary.start_i = summary.integers[4];
                summary.end_i = summary.integers[5];
            }
            file.summaries.push_back(std::move(summary));
        }

        if (next == 0.0) {
            break;
        }
        // The budget counts only when another record follows, so at most kDafMaxSummaryRecords
        // records are read. A chain of new records longer than that throws even though no record
        // repeats.
        if (--budget == 0) {
            throw std::runtime_error("DAF summary record chain is cyclic or unbounded");
        }
        current = static_cast<std::uint32_t>(next);
    }
    return file;
}

void open_daf_file(KernelFile& file, const std::string& path) {
    // The path is checked for an embedded NUL before any open is tried.
    refuse_embedded_nul(path);
    if (!file.open(path)) {
        throw std::runtime_error("unable to open DAF file");
    }
}

}  // namespace zarnu::native
