// Native checks of the foundation's behaviour that Python cannot reach: the
// per-thread ring of nutation results, the nutation epoch cache, and
// true_ecliptic_longitude_deg (whose numbers the Python tests compare with
// ERFA through this program).
//
//   foundation_probe selftest    runs the checks; prints "ok" and exits 0, or
//                                prints each failure and exits 1
//   foundation_probe longitude   reads lines "x y z dpsi deps jd_tt" from
//                                stdin and prints one longitude (degrees,
//                                17 significant digits) per line
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/earth_orientation.hpp"
#include "foundation/nutation.hpp"
#include "foundation/nutation_cache.hpp"
#include "check.hpp"

using namespace zarnu::native;

namespace {

// Compares the raw bytes rather than using ==, so a NaN result can equal itself and +0.0 is told
// apart from -0.0.
bool same_bits(const NutationAngles& a, const NutationAngles& b) {
    return std::memcmp(&a.dpsi, &b.dpsi, sizeof(double)) == 0 &&
           std::memcmp(&a.deps, &b.deps, sizeof(double)) == 0;
}

// A one-row longitude table: amplitude sin(l), l the Moon's mean anomaly,
// and a one-row obliquity table: amplitude cos(Omega).
void register_single_rows(double amplitude) {
    // Each row sets one multiplier, and its argument_count is one past that multiplier's index: 1
    // for index 0, and 5 for index 4.
    NutationTerm lon;
    lon.sin_coeff = amplitude;
    lon.multipliers[0] = 1;
    lon.argument_count = 1;
    NutationTerm obl;
    obl.cos_coeff = amplitude;
    obl.multipliers[4] = 1;
    obl.argument_count = 5;
    // Every registration raises nutation_series_generation by one, as the checks below rely on:
    // the first call gives 1, the next g1 + 1.
    set_nutation_2000a_tables({lon}, {obl}, 1, 1);
}

// Returns true only for a runtime_error whose message equals text. An invalid_argument gives
// false, other exception types propagate, and no throw gives false.
template <class F>
bool throws_runtime_error(F&& f, const char* text) {
    try {
        f();
    } catch (const std::invalid_argument&) {
        return false;
    } catch (const std::runtime_error& e) {
        return std::string(e.what()) == text;
    }
    return false;
}

// True only for std::invalid_argument; any other exception, or none, gives false.
template <class F>
bool throws_invalid_argument(F&& f) {
    try {
        f();
    } catch (const std::invalid_argument&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

// The ring holds eight slots: nine stores wrap around once, and next_slot counts modulo 8.
void ring_checks() {
    NutationResultRing ring;
    check(ring.find(-1.0, 0) != nullptr, "a fresh ring holds only its initial slots");
    // Epochs 100 to 108 with generation 7 and dpsi = i, so the ninth store (epoch 108) lands in
    // slot 0.
    for (int i = 0; i < 9; ++i) {
        ring.store(100.0 + i, 7, NutationAngles{double(i), -double(i)});
    }
    check(ring.find(100.0, 7) == nullptr, "the ninth store overwrote the first epoch");
    bool all_others = true;
    for (int i = 1; i < 9; ++i) {
        const NutationAngles* hit = ring.find(100.0 + i, 7);
        all_others = all_others && hit != nullptr && hit->dpsi == double(i);
    }
    check(all_others, "the eight latest epochs are held");
    // Nine stores into eight slots: 9 mod 8 = 1.
    check(ring.next_slot() == 1, "the ninth store used slot 0, the next is slot 1");
    ring.find(105.0, 7);
    check(ring.next_slot() == 1, "a hit does not move the next slot");
    check(ring.find(105.0, 8) == nullptr, "a result of another generation never matches");
    // The NaN is stored, but NaN != NaN, so a lookup can never find it.
    ring.store(std::nan(""), 7, NutationAngles{});
    check(ring.find(std::nan(""), 7) == nullptr, "a NaN epoch never matches");
}

// Must run before any registration: the generation is process-wide and only grows, so selftest
// calls this before evaluation_checks.
void unregistered_checks() {
    const char* text = "Native IERS 2000_R06 nutation tables are not registered";
    check(!nutation_2000r06_series_ready(), "no series before the first registration");
    check(nutation_series_generation() == 0, "generation 0 before the first registration");
    check(throws_runtime_error([] { nutation_2000a_rad(2451545.0); }, text),
          "nutation_2000a_rad fails before registration");
    // The initial ring slots (epoch -1.0, generation 0) must not answer.
    check(throws_runtime_error([] { nutation_2000a_rad(-1.0); }, text),
          "the initial ring slots never answer");
    // The missing-tables error has to pass through unchanged and leave no entry behind.
    NutationEpochCache cache;
    check(throws_runtime_error([&] { cache.get_or_compute(2451545.0); }, text),
          "the cache passes the missing-tables error on");
    check(cache.size() == 0, "a failed computation inserts nothing");
}

void evaluation_checks() {
    register_single_rows(1.0e6);
    const std::uint64_t g1 = nutation_series_generation();
    check(g1 == 1 && nutation_2000r06_series_ready(), "the first registration is generation 1");
    std::uint64_t tag = 0;
    const double jd = 2460000.25;
    // The overload with tag reports the generation of the series that produced the result.
    const NutationAngles a = nutation_2000a_rad(jd, tag);
    check(tag == g1, "a result is tagged with its series' generation");
    // Julian centuries from J2000.0. For jd 2460000.25, t = 8455.25 / 36525 ≈ 0.2315.
    const double t = (jd - 2451545.0) / 36525.0;
    // The mean-anomaly polynomial in arcseconds, turned into radians by 4.84813681109536e-6 (pi /
    // 648000).
    const double l = ((((-0.0002447 * t + 0.051635) * t + 31.8792) * t + 1717915923.2178) * t +
                      485868.249036) *
                     4.84813681109536e-6;
    // Exact equality requires the same operations in the same order. An amplitude of 1e6 times
    // 4.848e-12 rad per microarcsecond is one arcsecond.
    check(a.dpsi == 1.0e6 * std::sin(l) * 4.84813681109536e-12, "one-row longitude table");
    check(same_bits(nutation_2000a_rad(jd), a), "a repeated epoch returns the same bits");
    register_single_rows(2.0e6);
    const NutationAngles b = nutation_2000a_rad(jd, tag);
    // Doubling the amplitude doubles dpsi exactly, because scaling by 2 is exact in binary
    // floating point.
    check(tag == g1 + 1 && b.dpsi == 2.0 * a.dpsi,
          "after a new registration the same epoch comes from the new tables");
    // Nine distinct epochs: the first is computed again, with the same bits.
    NutationAngles first = nutation_2000a_rad(2451545.5);
    for (int i = 1; i < 9; ++i) {
        nutation_2000a_rad(2451545.5 + i);
    }
    check(same_bits(nutation_2000a_rad(2451545.5), first), "an evicted epoch recomputes equally");
}

void cache_checks() {
    // Registers fresh tables so the cache starts under a known generation.
    register_single_rows(1.0e6);
    NutationEpochCache cache;
    check(cache.size() == 0, "a new cache is empty");
    const double epochs[3] = {2451545.0, 2455000.5, 2460000.75};
    NutationAngles first[3];
    for (int i = 0; i < 3; ++i) {
        first[i] = cache.get_or_compute(epochs[i]);
    }
    check(cache.size() == 3, "three distinct epochs make three entries");
    bool same = true;
    for (int i = 0; i < 3; ++i) {
        same = same && same_bits(cache.get_or_compute(epochs[i]), first[i]);
    }
    check(same && cache.size() == 3, "asking again returns the same bits and adds nothing");
    check(same_bits(first[1], nutation_2000a_rad(epochs[1])), "the cache holds nutation_2000a_rad");

    // -0.0 == 0.0, so both zeros map to one key.
    NutationEpochCache signed_zero;
    signed_zero.get_or_compute(0.0);
    signed_zero.get_or_compute(-0.0);
    check(signed_zero.size() == 1, "+0.0 and -0.0 are one key");

    // Unlike the ring, the cache rejects non-finite epochs with invalid_argument, and the
    // rejection leaves size at 3.
    check(throws_invalid_argument([&] { cache.get_or_compute(std::nan("")); }),
          "a NaN epoch is refused");
    check(throws_invalid_argument([&] { cache.get_or_compute(INFINITY); }),
          "an infinite epoch is refused");
    check(cache.size() == 3, "a refused epoch adds nothing");

    // The first insertion for an epoch wins.
    const std::uint64_t g = nutation_series_generation();
    NutationEpochCache race;
    const NutationAngles one{1.0, 2.0};
    const NutationAngles two{3.0, 4.0};
    // insert returns the angles that end up stored. A second insert for the same epoch and
    // generation keeps the first and returns it.
    check(same_bits(race.insert(10.0, g, one), one), "the first insertion is stored");
    check(same_bits(race.insert(10.0, g, two), one), "a later insertion returns the stored angles");
    check(race.size() == 1, "a later insertion adds no entry");
    check(same_bits(race.get_or_compute(10.0), one), "lookups return the first insertion");

    // Other tables registered: the cache forgets what it computed before.
    register_single_rows(3.0e6);
    check(cache.size() == 0, "entries of earlier tables are dropped");
    const NutationAngles renewed = cache.get_or_compute(epochs[1]);
    check(renewed.dpsi == 3.0 * first[1].dpsi, "after re-registration the new tables answer");
    // An insert tagged with a stale generation hands its angles back but stores nothing. Size 0
    // also shows the earlier entry for 10.0 was dropped.
    check(same_bits(race.insert(11.0, g, one), one) && race.size() == 0,
          "angles of an older generation are not stored");

    // Concurrent misses on one cache all return the stored angles.
    NutationEpochCache shared;
    // Four threads each make 200 calls over 50 epochs, so every epoch is missed or hit 16 times.
    // seen[k] is written only by thread k.
    std::vector<std::thread> threads;
    std::vector<std::vector<NutationAngles>> seen(4);
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < 200; ++i) {
                seen[k].push_back(shared.get_or_compute(2451545.0 + (i % 50)));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // After the joins, exactly one entry per epoch must exist, and every thread must have seen its
    // bits.
    bool agree = shared.size() == 50;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 200; ++i) {
            agree = agree && same_bits(seen[k][i], shared.get_or_compute(2451545.0 + (i % 50)));
        }
    }
    check(agree, "threads sharing a cache see one entry per epoch");
}

int selftest() {
    ring_checks();
    unregistered_checks();
    evaluation_checks();
    cache_checks();
    // g_failures is counted by check(); failures are reported there, so only success prints here.
    if (g_failures == 0) {
        std::printf("ok\n");
        return 0;
    }
    return 1;
}

// Lines with fewer than six tokens are skipped without output, and tokens past the sixth are
// ignored. An unparsable token reads as 0.
int longitudes() {
    std::string line;
    while (std::getline(std::cin, line)) {
        // strtod, unlike stream extraction, reads "nan" and "inf".
        std::istringstream in(line);
        double v[6];
        int n = 0;
        std::string token;
        while (n < 6 && in >> token) {
            v[n++] = std::strtod(token.c_str(), nullptr);
        }
        if (n < 6) {
            continue;
        }
        // %.17g prints enough digits for the double to read back unchanged.
        std::printf("%.17g\n",
                    true_ecliptic_longitude_deg(v[0], v[1], v[2], NutationAngles{v[3], v[4]}, v[5]));
    }
    return 0;
}

}  // namespace

// A missing or unknown mode prints the usage to stderr and exits with 2.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "selftest") {
        return selftest();
    }
    if (mode == "longitude") {
        return longitudes();
    }
    std::fprintf(stderr, "usage: foundation_probe selftest | longitude\n");
    return 2;
}
