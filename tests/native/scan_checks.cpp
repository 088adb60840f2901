// Native checks of the scans' shortcuts that Python cannot reach: the jump
// test of wrapped objectives and find_roots_where, find_extrema_below, and
// the team sizes of parallel_team_size. Run as `scan_checks <check>`; prints
// what failed and exits non-zero on failure. Built and run by
// tests/test_root_finders.py.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <omp.h>

#include "foundation/fork_guard.hpp"
#include "foundation/root_finders.hpp"
#include "check.hpp"

using namespace zarnu::native;

namespace {

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// An angle wrapped to (-half_turn, half_turn] that moves monotonically,
// speed_per_day on average with a wobble, or back and forth (retrograde)
// when the wobble exceeds the speed.
Objective wrapped_angle(double half_turn, double speed_per_day, double wobble, int* calls) {
    return [=](double t) {
        ++*calls;
        const double g = speed_per_day * t + wobble * std::sin(0.37 * t);
        const double r = std::remainder(g, 2.0 * half_turn);
        return r <= -half_turn ? r + 2.0 * half_turn : r;
    };
}

// The roots of find_roots whose objective is within margin of 0: what the
// searches kept before they skipped jump steps.
std::vector<double> kept_roots(const Objective& f, double a, double b, double dt,
                               double margin) {
    std::vector<double> kept;
    for (const double t : find_roots(f, a, b, dt, 1e-12)) {
        if (std::fabs(f(t)) <= margin) {
            kept.push_back(t);
        }
    }
    return kept;
}

void check_jump_steps() {
    // Turns (half 180, margin 36) and signs (half 15, margin 3), at motions
    // per step up to 195 degrees of a turn and 15.4 of a sign (below 0.6 of
    // the jump), with and without retrograde loops: the kept roots are
    // find_roots' bit for bit.
    struct Case {
        double half_turn, margin, speed, wobble, dt;
    };
    const Case cases[] = {
        {180.0, 36.0, 12.2, 0.0, 1.0},  {180.0, 36.0, 12.2, 6.0, 1.0},
        {180.0, 36.0, 1.0, 3.0, 1.0},   {180.0, 36.0, 25.0, 10.0, 7.0},
        {15.0, 3.0, 13.2, 2.0, 1.0},    {15.0, 3.0, 1.0, 0.0, 1.0},
        {15.0, 3.0, 0.5, 1.5, 3.0},     {15.0, 3.0, 1.0, 2.0, 2.0},
    };
    for (const Case& c : cases) {
        int plain_calls = 0;
        int skipping_calls = 0;
        const Objective plain = wrapped_angle(c.half_turn, c.speed, c.wobble, &plain_calls);
        const Objective skipping = wrapped_angle(c.half_turn, c.speed, c.wobble, &skipping_calls);
        const double a = 2451545.0;
        const double b = a + 400.0;
        const std::vector<double> expected = kept_roots(plain, a, b, c.dt, c.margin);
        std::vector<double> found;
        for (const double t :
             find_roots_where(skipping, a, b, c.dt, 1e-12,
                              [&](double, double f1, double, double f2) {
                                  return !is_wrap_jump_step(f1, f2, c.half_turn, c.margin);
                              })) {
            if (std::fabs(skipping(t)) <= c.margin) {
                found.push_back(t);
            }
        }
        CHECK(!expected.empty());
        CHECK(same_bits(found, expected));
        CHECK(skipping_calls <= plain_calls);
        // A jump step's ends lie 2 half_turn less the motion apart: while the
        // angle moves less than 0.8 half_turn per step every jump is skipped.
        if (c.speed * c.dt + 2.0 * c.wobble < 0.8 * c.half_turn) {
            CHECK(skipping_calls < plain_calls);
        }
    }
    // Zeros and NaN at an end are never taken for a jump.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CHECK(!is_wrap_jump_step(0.0, -179.0, 180.0, 36.0));
    CHECK(!is_wrap_jump_step(nan, -179.0, 180.0, 36.0));
    CHECK(!is_wrap_jump_step(179.0, 178.0, 180.0, 36.0));
    CHECK(is_wrap_jump_step(179.0, -170.0, 180.0, 36.0));
    CHECK(is_wrap_jump_step(-100.0, 117.0, 180.0, 36.0));
    CHECK(!is_wrap_jump_step(-100.0, 116.0, 180.0, 36.0));
}

void check_extrema_below() {
    // Maxima of heights 0.2 to 1.8: those whose refinement ends above the
    // bound are left out, the others and every minimum are find_extrema's,
    // bit for bit.
    int calls = 0;
    const Objective f = [&calls](double t) {
        ++calls;
        const double x = t - 2451545.0;
        return std::sin(x) * (1.0 + 0.8 * std::sin(0.05 * x));
    };
    const double a = 2451545.0;
    const double b = a + 300.0;
    const double bound = 0.9;
    const std::vector<double> all = find_extrema(f, a, b, 0.5, 1e-10);
    const std::vector<double> minima = find_minima(f, a, b, 0.5, 1e-10);
    std::vector<double> expected;
    std::size_t m = 0;
    int dropped = 0;
    for (const double t : all) {
        if (m < minima.size() && minima[m] == t) {
            expected.push_back(t);
            ++m;
        } else if (!(f(t) > bound)) {
            expected.push_back(t);
        } else {
            ++dropped;
        }
    }
    calls = 0;
    (void)find_extrema(f, a, b, 0.5, 1e-10);
    const int all_calls = calls;
    calls = 0;
    const std::vector<double> found = find_extrema_below(f, a, b, 0.5, 1e-10, bound);
    CHECK(dropped > 5);
    CHECK(expected.size() > minima.size());
    CHECK(same_bits(found, expected));
    CHECK(calls < all_calls);
    // sin on 0, 0.5, ..., 3 has one maximum, bracketed by 1 and 2, whose
    // refinement starts at 1.38: below a bound of -10 it is left out, unless
    // f is NaN there, when it is refined as find_extrema refines it.
    const Objective sine = [](double t) { return std::sin(t); };
    const Objective hole = [](double t) {
        return t > 1.3 && t < 1.45 ? std::numeric_limits<double>::quiet_NaN() : std::sin(t);
    };
    CHECK(find_extrema(sine, 0.0, 3.0, 0.5, 1e-10).size() == 1);
    CHECK(find_extrema_below(sine, 0.0, 3.0, 0.5, 1e-10, -10.0).empty());
    CHECK(same_bits(find_extrema_below(hole, 0.0, 3.0, 0.5, 1e-10, -10.0),
                    find_extrema(hole, 0.0, 3.0, 0.5, 1e-10)));
    CHECK(find_extrema(hole, 0.0, 3.0, 0.5, 1e-10).size() == 1);
}

void check_team_sizes() {
    const int cores = omp_get_max_threads();
    const double slice = kTeamWorkPerThreadNs;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    CHECK(parallel_team_size(0.0, 100) == 1);
    CHECK(parallel_team_size(-1e12, 100) == 1);
    CHECK(parallel_team_size(nan, 100) == 1);
    CHECK(parallel_team_size(1.99 * slice, 100) == 1);
    CHECK(parallel_team_size(2.0 * slice, 100) == std::min(2, cores));
    CHECK(parallel_team_size(5.5 * slice, 100) == std::min(5, cores));
    CHECK(parallel_team_size(1e15, 100) == std::min(100, cores));
    CHECK(parallel_team_size(inf, 100) == std::min(100, cores));
    CHECK(parallel_team_size(1e15, 3) == std::min(3, cores));
    CHECK(parallel_team_size(1e15, 1) == 1);
    CHECK(parallel_team_size(1e15, 0) == 1);
}

}  // namespace

int main(int argc, char** argv) {
    return run_named_check(argc, argv, "scan_checks",
                           {{"jump_steps", check_jump_steps},
                            {"extrema_below", check_extrema_below},
                            {"team_sizes", check_team_sizes}});
}
