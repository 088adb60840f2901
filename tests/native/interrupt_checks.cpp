// Native checks of the interrupt polls where Python cannot look: how often
// a hook is asked, on which thread, what a scan and an OpenMP region do once
// it says stop, that the calling thread of a region goes on asking while the
// others work, and that a hook that never says stop changes no result.
//
//   interrupt_checks <check>   runs one check; exit status 0 when it passed
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <omp.h>

#include "astrology/arc_matrices.hpp"
#include "astrology/harmogram.hpp"
#include "foundation/interrupts.hpp"
#include "foundation/root_finders.hpp"
#include "check.hpp"

using namespace zarnu::native;

namespace {

// Says stop at its stop_at-th question (never when 0); counts its questions
// and those asked from another thread than the one that made it.
class CountingHook final : public InterruptHook {
public:
    explicit CountingHook(unsigned stop_at, unsigned spacing = 1)
        : stop_at_(stop_at), spacing_(spacing), owner_(std::this_thread::get_id()) {}

    bool stop_requested(unsigned& polls_until_next) noexcept override {
        if (std::this_thread::get_id() != owner_) {
            foreign_questions.fetch_add(1);
        }
        polls_until_next = spacing_;
        const unsigned n = questions.fetch_add(1) + 1;
        return stop_at_ != 0 && n >= stop_at_;
    }

    std::atomic<unsigned> questions{0};
    std::atomic<unsigned> foreign_questions{0};

private:
    unsigned stop_at_;
    unsigned spacing_;
    std::thread::id owner_;
};

double wave(double t) { return std::sin(t) + 0.3 * std::sin(3.1 * t); }

// Whether call, made with hook installed, ended with Interrupted.
template <class Call>
bool ends_interrupted(InterruptHook& hook, const Call& call) {
    InterruptHookScope scope(hook);
    try {
        call();
    } catch (const Interrupted&) {
        return true;
    }
    return false;
}

// The scan's epochs with a hook that never says stop are the bits of the
// scan without one; the hook is asked at the spacing it sets.
void results_unchanged() {
    const std::vector<double> plain_roots = find_roots(wave, 0.0, 500.0, 0.01, 1e-12);
    const std::vector<double> plain_extrema = find_extrema(wave, 0.0, 500.0, 0.01, 1e-12);
    CountingHook hook(0, 100);
    std::vector<double> roots;
    std::vector<double> extrema;
    {
        InterruptHookScope scope(hook);
        roots = find_roots(wave, 0.0, 500.0, 0.01, 1e-12);
        extrema = find_extrema(wave, 0.0, 500.0, 0.01, 1e-12);
    }
    CHECK(roots == plain_roots);
    CHECK(extrema == plain_extrema);
    CHECK(!roots.empty() && !extrema.empty());
    // 50000 steps in each scan, a question every 100 polls.
    CHECK(hook.questions >= 900 && hook.questions <= 1100);
    CHECK(!interrupt_pending());
}

// A scan ends with Interrupted at the first poll after the stop, without a
// partial result; later polls in the scope keep answering stop, and the
// scope's end forgets it.
void scan_stops() {
    for (const bool extrema : {false, true}) {
        CountingHook hook(3);
        unsigned calls = 0;
        const Objective f = [&calls](double t) {
            ++calls;
            return wave(t);
        };
        bool interrupted = false;
        {
            InterruptHookScope scope(hook);
            try {
                if (extrema) {
                    find_extrema(f, 0.0, 1e9, 0.01, 1e-12);
                } else {
                    find_roots(f, 0.0, 1e9, 0.01, 1e-12);
                }
            } catch (const Interrupted&) {
                interrupted = true;
            }
            CHECK(interrupt_pending());
        }
        CHECK(interrupted);
        CHECK(hook.questions == 3);
        // Three steps and their refinements at most.
        CHECK(calls < 500);
        CHECK(!interrupt_pending());
    }
}

// Scopes nest: the inner hook is asked inside, the outer one again after.
void scopes_nest() {
    CountingHook outer(0);
    CountingHook inner(1);
    InterruptHookScope outer_scope(outer);
    CHECK(!interrupt_pending());
    {
        InterruptHookScope inner_scope(inner);
        CHECK(interrupt_pending());
    }
    CHECK(!interrupt_pending());
    CHECK(outer.questions == 2 && inner.questions == 1);
}

// A thread that installed no hook never asks one, not even while another
// thread's hook says stop.
void other_threads_see_no_hook() {
    CountingHook hook(1);
    InterruptHookScope scope(hook);
    CHECK(interrupt_pending());
    bool seen = true;
    std::thread other([&seen] { seen = interrupt_pending(); });
    other.join();
    CHECK(!seen);
    CHECK(hook.foreign_questions == 0);
}

std::vector<NativeSpeculumPoint> chart(std::size_t count) {
    std::vector<NativeSpeculumPoint> points(count);
    for (std::size_t k = 0; k < count; ++k) {
        NativeSpeculumPoint& p = points[k];
        p.ra = std::fmod(37.0 * static_cast<double>(k), 360.0);
        p.dec = std::fmod(7.0 * static_cast<double>(k), 60.0) - 30.0;
        p.ha = std::fmod(53.0 * static_cast<double>(k), 360.0) - 180.0;
        p.dsa = 90.0 + p.dec * 0.5;
        p.nsa = 180.0 - p.dsa;
        p.upper = std::fabs(p.ha) <= p.dsa;
        p.is_eastern = p.ha < 0.0;
        p.f = p.ha / p.dsa;
    }
    return points;
}

// Whether two matrices hold the same arcs, bit for bit.
bool same_arcs(const ArcMatrix& a, const ArcMatrix& b) {
    if (a.size != b.size || a.converse != b.converse) {
        return false;
    }
    const std::size_t count = a.size * a.size;
    return std::memcmp(a.direct.get(), b.direct.get(), count * sizeof(double)) == 0;
}

// In the arc matrices' region only the calling thread asks the hook; its
// stop ends every thread and comes out as Interrupted after the region. A
// hook that never says stop leaves every cell as without it.
void region_stops() {
    omp_set_num_threads(4);
    const std::vector<NativeSpeculumPoint> points = chart(400);
    const ArcMatrix plain = compute_under_pole_arcs_matrix(points, 48.0, "R");
    {
        CountingHook never(0);
        InterruptHookScope scope(never);
        const ArcMatrix with_hook = compute_under_pole_arcs_matrix(points, 48.0, "R");
        CHECK(same_arcs(with_hook, plain));
        CHECK(never.questions > 0);
        CHECK(never.foreign_questions == 0);
    }
    for (const bool placidian : {false, true}) {
        CountingHook hook(2);
        CHECK(ends_interrupted(hook, [&] {
            if (placidian) {
                compute_placidian_arcs_matrix(points, "T");
            } else {
                compute_under_pole_arcs_matrix(points, 48.0, "R");
            }
        }));
        CHECK(hook.questions == 2);
        CHECK(hook.foreign_questions == 0);
    }
}

// Once its own share is done, the calling thread of a region asks the hook
// about every millisecond until the others are done, and its stop reaches
// them; the other threads never ask.
void region_polls_until_team_done() {
    CountingHook hook(20);
    std::atomic<bool> stopping{false};
    std::atomic<int> longest_share{0};
    RegionPolls polls;
    {
        InterruptHookScope scope(hook);
#pragma omp parallel num_threads(4)
        {
            int steps = 0;
            if (omp_get_thread_num() != 0) {
                // Two seconds of work in 1 ms steps, unless told to stop.
                while (steps < 2000 && !stopping.load(std::memory_order_relaxed)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ++steps;
                }
            }
            int seen = longest_share.load();
            while (steps > seen && !longest_share.compare_exchange_weak(seen, steps)) {
            }
            polls.share_done(omp_get_num_threads(), stopping);
        }
    }
    CHECK(stopping.load());
    CHECK(hook.questions == 20);
    CHECK(hook.foreign_questions == 0);
    CHECK(longest_share.load() < 2000);
}

std::vector<std::vector<double>> trace_sources(std::size_t samples, std::size_t cheap,
                                               std::size_t cheap_longitudes,
                                               std::size_t dear_longitudes) {
    std::vector<std::vector<double>> sources(samples);
    for (std::size_t s = 0; s < samples; ++s) {
        const std::size_t count = s < cheap ? cheap_longitudes : dear_longitudes;
        for (std::size_t k = 0; k < count; ++k) {
            sources[s].push_back(std::fmod(37.1 * static_cast<double>(k * (s + 3)), 360.0));
        }
    }
    return sources;
}

// The harmogram batch on four threads whose calling thread's static share
// (the first quarter of the samples) is cheap: the calling thread asks the
// hook, and only it, many more times than it has samples, and stops the
// others; a hook that never says stop leaves every result as without it.
void batch_caller_polls_through_the_region() {
    omp_set_num_threads(4);
    const auto intensity = harmogram_intensity_components(4, 1, 64, 720, "cosine_bell", 12.0, true,
                                                          "equated_to_harmonic_one", 0.0, false);
    std::vector<int> harmonics;
    for (int h = 1; h <= 64; ++h) {
        harmonics.push_back(h);
    }
    const auto batch = [&](const std::vector<std::vector<double>>& sources) {
        return harmogram_trace_batch(sources, {}, true, false, false, false, intensity.first,
                                     harmonics, intensity.second);
    };
    // 16 samples of 10 longitudes for the calling thread, one poll each;
    // 48 of 150, about ten milliseconds each, for the others.
    const auto sources = trace_sources(64, 16, 10, 150);
    const auto plain = batch(sources);
    {
        CountingHook never(0);
        InterruptHookScope scope(never);
        const auto with_hook = batch(sources);
        CHECK(with_hook.first == plain.first);
        CHECK(with_hook.second == plain.second);
        CHECK(never.questions > 32);
        CHECK(never.foreign_questions == 0);
    }
    CountingHook hook(50);
    CHECK(ends_interrupted(hook, [&] { batch(sources); }));
    CHECK(hook.questions == 50);
    CHECK(hook.foreign_questions == 0);
}

// The intensity profile's harmonic sums ask the hook at least once per
// 16384 samples of every harmonic, and a hook that never says stop changes
// no component.
void intensity_polls_within_harmonics() {
    const int samples = 100'000;
    const int stop = 12;
    const auto call = [&] {
        return harmogram_intensity_components(4, 1, stop, samples, "cosine_bell", 12.0, true,
                                              "equated_to_harmonic_one", 0.0, false);
    };
    const auto plain = call();
    CountingHook never(0);
    InterruptHookScope scope(never);
    const auto with_hook = call();
    CHECK(with_hook == plain);
    const unsigned blocks = (samples + 16383) / 16384;
    CHECK(never.questions >= static_cast<unsigned>(stop) * blocks);
}

}  // namespace

int main(int argc, char** argv) {
    return run_named_check(argc, argv, "interrupt_checks",
                           {{"results_unchanged", results_unchanged},
                            {"scan_stops", scan_stops},
                            {"scopes_nest", scopes_nest},
                            {"other_threads_see_no_hook", other_threads_see_no_hook},
                            {"region_stops", region_stops},
                            {"region_polls_until_team_done", region_polls_until_team_done},
                            {"batch_caller_polls_through_the_region",
                             batch_caller_polls_through_the_region},
                            {"intensity_polls_within_harmonics",
                             intensity_polls_within_harmonics}});
}
