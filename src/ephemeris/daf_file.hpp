// The NAIF DAF container (Double precision Array File): the file record and
// the forward-linked chain of summary and name records (NAIF DAF Required
// Reading). SPK and PCK kernels are DAF files; the arrays the summaries point
// to are read by the segment payload readers.
//
// Layout: 1024-byte records numbered from 1, record r at byte (r - 1) * 1024;
// 8-byte words numbered from 1, word w at byte (w - 1) * 8. Integers and
// doubles are in the file's byte order ("LTL-IEEE" or "BIG-IEEE").
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "foundation/kernel_file.hpp"

namespace zarnu::native {

constexpr std::size_t kDafRecordBytes = 1024;
constexpr std::size_t kDafWordBytes = 8;
// Bytes of a summary record left after NEXT, PREV and NSUM.
constexpr std::size_t kDafSummaryAreaBytes = 1000;
// Longest summary chain walked before the file is refused.
constexpr std::uint64_t kDafMaxSummaryRecords = 1000000;

// Reverse the bytes of a word.
std::uint64_t byteswap64(std::uint64_t word);
std::uint32_t byteswap32(std::uint32_t word);

// Decode the word at `bytes` (8 or 4 bytes, no alignment needed) stored
// least significant byte first when little_endian, else most significant
// byte first.
double decode_daf_double(const unsigned char* bytes, bool little_endian);
std::uint32_t decode_daf_uint32(const unsigned char* bytes, bool little_endian);
std::int32_t decode_daf_int32(const unsigned char* bytes, bool little_endian);

// One summary (segment descriptor) and its name.
struct DafSummary {
    std::string name;               // name record bytes, leading/trailing spaces removed
    std::vector<double> doubles;    // the ND doubles
    std::vector<std::int32_t> integers;  // the NI integers
    // SPK view of the descriptor, filled only when ND = 2 and NI = 6 (else zero):
    double start_seconds = 0.0;     // coverage, TDB seconds past J2000
    double end_seconds = 0.0;
    std::int32_t target = 0;        // NAIF body codes
    std::int32_t center = 0;
    std::int32_t frame = 0;
    std::int32_t data_type = 0;     // SPK data type
    std::int32_t start_i = 0;       // first and last payload word, 1-based
    std::int32_t end_i = 0;
};

// The file record and every summary of the chain, in chain order.
struct DafFile {
    std::string locidw;             // identification word, trailing spaces removed
    std::string locfmt;             // "LTL-IEEE" or "BIG-IEEE"
    std::uint32_t nd = 0;
    std::uint32_t ni = 0;
    std::uint32_t fward = 0;        // first summary record, 0 for none
    std::uint32_t bward = 0;        // reported, not used
    std::uint32_t free = 0;         // reported, not used
    bool little_endian = true;
    std::vector<DafSummary> summaries;
};

// Stream access shared by the DAF and payload readers. Each seek first clears
// a failed state left by an earlier read, so one bad read does not spoil the
// later ones on a shared stream.
// daf_seek: false when offset_bytes is negative or the stream refuses it.
bool daf_seek(std::istream& stream, std::int64_t offset_bytes);
// daf_read: false when fewer than count bytes could be read.
bool daf_read(std::istream& stream, unsigned char* out, std::size_t count);
// daf_stream_size: length of the stream in bytes, -1 when it cannot be told.
// Leaves the position undefined.
std::int64_t daf_stream_size(std::istream& stream);

// Summary size in bytes: 8 ND + 4 NI rounded up to a multiple of 8.
std::uint64_t daf_summary_bytes(std::uint32_t nd, std::uint32_t ni);

// Read the file record and the whole summary chain from a seekable binary
// stream (it seeks to byte 0 itself and clears a failed state first).
// Accepts the "DAF/xxxx" identification with a LOCFMT marker and the older
// "NAIF/DAF" scheme, whose byte order is told by ND = 2.
// Throws std::runtime_error: "failed to seek DAF record", "failed to read
// full DAF record", "unable to determine endianness for NAIF/DAF file",
// "file is not a recognized DAF kernel", "unsupported DAF format marker",
// "DAF summary format must contain double and integer components", "DAF
// summary format does not fit in a summary record", "invalid DAF summary
// record control values", "DAF summary record chain is cyclic or unbounded"
// (a chain that returns to a record already read, or longer than
// kDafMaxSummaryRecords).
DafFile read_daf_file(std::istream& stream);

// Opens a kernel read-only into file (a positional-read stream,
// foundation/kernel_file.hpp). Throws refuse_embedded_nul's error
// (foundation/kernel_paths.hpp), std::runtime_error "unable to open DAF
// file" when the path cannot be opened or is not a regular file (a FIFO, a
// socket, a device, a directory), and Interrupted when an interrupted open
// is asked to stop.
void open_daf_file(KernelFile& file, const std::string& path);

}  // namespace zarnu::native
