// Native checks of the SPK kernel handle's pieces that Python cannot reach:
// the SegmentSpec hash, and the handle used from plain native threads with
// no interpreter, the way a planetary evaluator uses it.
// Usage: kernel_handle_checks spec_hash
//        kernel_handle_checks native_threads SPK_PATH
// Prints "ok" and exits 0 when every check holds.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ephemeris/segment_loader.hpp"
#include "ephemeris/segment_spec.hpp"
#include "ephemeris/spk_kernel_handle.hpp"
#include "check.hpp"

using namespace zarnu::native;

namespace {

// Each check expects the hash to widen all three fields to 64 bits and combine them as start_i ^
// (end_i << 1) ^ (data_type << 2); for (1, 2, 3) that is 1 ^ 4 ^ 12 = 9.
int spec_hash() {
    const SegmentSpecHash hash;
    constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
    expect(hash(SegmentSpec{1, 2, 3}) == 9, "(1, 2, 3) hashes to 9");
    expect(hash(SegmentSpec{0, 0, 0}) == 0, "zero spec");
    // Sign extension before the shifts: -1 is all ones in 64 bits.
    expect(hash(SegmentSpec{-1, 0, 0}) == all, "start_i -1");
    // An all-ones end_i shifted left by 1 clears only the lowest bit, which gives all - 1.
    expect(hash(SegmentSpec{0, -1, 0}) == all - 1, "end_i -1 shifted by 1");
    // A shift by 2 clears the two lowest bits, which gives all - 3.
    expect(hash(SegmentSpec{0, 0, -1}) == all - 3, "data_type -1 shifted by 2");
    // Sign extension of INT32_MIN fills the upper 32 bits with ones above 0x80000000.
    expect(hash(SegmentSpec{std::numeric_limits<std::int32_t>::min(), 0, 0}) ==
               0xFFFFFFFF80000000ull,
           "most negative start_i");
    expect(hash(SegmentSpec{641, 310404, 2}) ==
               (641ull ^ (310404ull << 1) ^ (2ull << 2)),
           "a DE421 spec");
    expect(SegmentSpec{1, 2, 3} == SegmentSpec{1, 2, 3}, "equal specs");
    expect(SegmentSpec{1, 2, 3} != SegmentSpec{1, 2, 2}, "data type counts");
    std::printf("ok\n");
    return 0;
}

// Reference positions come from evaluators loaded separately for each segment, not from the
// handle, so a wrong cache entry in the handle would show up as a mismatch.
int native_threads(const std::string& path) {
    std::shared_ptr<NativeSpkKernelHandle> handle = open_spk_kernel(path);
    const DafFile& daf = handle->daf();
    expect(!daf.summaries.empty(), "summaries read at open");
    std::vector<SegmentSpec> specs;
    std::vector<Triple> expected;
    for (const DafSummary& s : daf.summaries) {
        specs.push_back(SegmentSpec{s.start_i, s.end_i, s.data_type});
        // SPK summary times are seconds past J2000, so this converts the segment's midpoint to a
        // Julian date; seconds 0 to 86400 give 43200 s, 0.5 day, JD 2451545.5.
        const double mid_jd = (s.start_seconds + s.end_seconds) / 2.0 / 86400.0 + 2451545.0;
        expected.push_back(load_spk_segment_evaluator(path, s.start_i, s.end_i, daf.little_endian,
                                                      s.data_type)
                               ->position(mid_jd, 0.0));
    }
    // Kept past close() to show that an evaluator handed out before close still works.
    const auto first = handle->load_segment_evaluator(specs[0]);
    expect(handle->load_segment_evaluator(specs[0]) == first, "a hit returns the cached evaluator");
    std::atomic<int> calls{0};
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4000; ++i) {
                // The offset of 7 per thread starts threads on different segments; with 3
                // segments, thread 1 begins at k = 7 % 3 = 1.
                const std::size_t k = static_cast<std::size_t>(t * 7 + i) % specs.size();
                const DafSummary& s = daf.summaries[k];
                const double mid_jd =
                    (s.start_seconds + s.end_seconds) / 2.0 / 86400.0 + 2451545.0;
                try {
                    // The comparison is exact, so the handle's cached evaluator must match the
                    // separately loaded one bit for bit.
                    if (handle->segment_position(specs[k], mid_jd) != expected[k]) {
                        bad = true;
                    }
                    ++calls;
                } catch (const std::runtime_error& e) {
                    // Only the closed-handle message is accepted; any other runtime_error counts
                    // as a failure.
                    if (std::strcmp(e.what(), "native SPK kernel handle is closed") != 0) {
                        bad = true;
                    }
                    return;
                }
            }
        });
    }
    // Closing waits until 2000 of the 32000 calls have succeeded, so the handle has served and
    // cached segments before it closes while the remaining calls may still be running.
    while (calls.load() < 2000) {
        std::this_thread::yield();
    }
    handle->close();
    // Joining before the checks makes sure no thread still touches bad or the handle.
    for (std::thread& t : threads) {
        t.join();
    }
    expect(!bad, "every call gave its value or the closed-handle error");
    expect(handle->segment_cache_size() == 0, "closed handle holds nothing");
    // The evaluator is held by shared_ptr, so it stays usable after the handle has dropped its
    // cache.
    expect(first->position(2451545.0, 0.0) ==
               load_spk_segment_evaluator(path, specs[0].start_i, specs[0].end_i,
                                          daf.little_endian, specs[0].data_type)
                   ->position(2451545.0, 0.0),
           "an evaluator outlives close");
    std::printf("ok\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "spec_hash") {
        return spec_hash();
    }
    if (argc == 3 && std::string(argv[1]) == "native_threads") {
        return native_threads(argv[2]);
    }
    // Exit code 2 marks an unknown command or a wrong argument count.
    return 2;
}
