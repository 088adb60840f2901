// Native checks of the interrupt polls where Python cannot look: how often
// a hook is asked, on which thread, what a scan and an OpenMP region do once
// it says stop, and that a hook that never says stop changes no result.
//
//   interrupt_checks <check>   runs one check; exit status 0 when it passed
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <omp.h>

#include "astrology/arc_matrices.hpp"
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
        CHECK(with_hook.cells == plain.cells);
        CHECK(never.questions > 0);
        CHECK(never.foreign_questions == 0);
    }
    for (const bool placidian : {false, true}) {
        CountingHook hook(2);
        bool interrupted = false;
        {
            InterruptHookScope scope(hook);
            try {
                if (placidian) {
                    compute_placidian_arcs_matrix(points, "T");
                } else {
                    compute_under_pole_arcs_matrix(points, 48.0, "R");
                }
            } catch (const Interrupted&) {
                interrupted = true;
            }
        }
        CHECK(interrupted);
        CHECK(hook.questions == 2);
        CHECK(hook.foreign_questions == 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return run_named_check(argc, argv, "interrupt_checks",
                           {{"results_unchanged", results_unchanged},
                            {"scan_stops", scan_stops},
                            {"scopes_nest", scopes_nest},
                            {"other_threads_see_no_hook", other_threads_see_no_hook},
                            {"region_stops", region_stops}});
}
