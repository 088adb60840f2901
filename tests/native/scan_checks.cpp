// Native checks of the scans' shortcuts that Python cannot reach: the jump
// tests of wrapped objectives and find_sampled_roots_where, the rates of the
// wrapped objectives' companions, find_extrema_below, and the team sizes of
// parallel_team_size. Run as `scan_checks <check>`; prints
// what failed and exits non-zero on failure. Built and run by
// tests/test_root_finders.py.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <omp.h>

#include "ephemeris/evaluator.hpp"
#include "foundation/fork_guard.hpp"
#include "foundation/nutation.hpp"
#include "foundation/root_finders.hpp"
#include "search/search_measures.hpp"
#include "check.hpp"

using namespace zarnu::native;

namespace {

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// An angle wrapped to (-half_turn, half_turn] that moves at speed_per_day on
// average with a wobble, back and forth (retrograde) when the wobble exceeds
// the speed, with its rate per day; every sample counts as a call.
SampledObjective wrapped_angle(double half_turn, double speed_per_day, double wobble,
                               int* calls) {
    return [=](double t) {
        ++*calls;
        const double x = t - 2451545.0;
        const double g = speed_per_day * x + wobble * std::sin(0.37 * x);
        const double r = std::remainder(g, 2.0 * half_turn);
        return ObjectiveSample{r <= -half_turn ? r + 2.0 * half_turn : r,
                               speed_per_day + 0.37 * wobble * std::cos(0.37 * x)};
    };
}

Objective value_of(const SampledObjective& sample) {
    return [sample](double t) { return sample(t).value; };
}

// The roots of find_roots whose objective is within margin of 0: what the
// searches keep of refining every sign change.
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

// The searches' scan: steps whose ends, rates and midpoint show the jump
// are left unrefined, and the roots beyond margin dropped.
std::vector<double> jump_skipping_roots(const SampledObjective& sample, double a, double b,
                                        double dt, double half_turn, double margin) {
    const Objective f = value_of(sample);
    std::vector<double> kept;
    const SampledStepTest refine = [&](double t1, const ObjectiveSample& s1, double t2,
                                       const ObjectiveSample& s2) {
        return !samples_show_wrap_jump(sample, t1, s1, t2, s2, half_turn, margin);
    };
    for (const double t : find_sampled_roots_where(f, sample, a, b, dt, 1e-12, refine)) {
        if (std::fabs(f(t)) <= margin) {
            kept.push_back(t);
        }
    }
    return kept;
}

void check_jump_steps() {
    // Turns (half 180, margin 36) and signs (half 15, margin 3), from fine
    // steps to steps over which the angle moves several jumps, with and
    // without retrograde loops: the kept roots are find_roots' bit for bit.
    struct Case {
        double half_turn, margin, speed, wobble, dt;
    };
    const Case cases[] = {
        {180.0, 36.0, 12.2, 0.0, 1.0},   {180.0, 36.0, 12.2, 6.0, 1.0},
        {180.0, 36.0, 1.0, 3.0, 1.0},    {180.0, 36.0, 25.0, 10.0, 7.0},
        {15.0, 3.0, 13.2, 2.0, 1.0},     {15.0, 3.0, 1.0, 0.0, 1.0},
        {15.0, 3.0, 0.5, 1.5, 3.0},      {15.0, 3.0, 1.0, 2.0, 2.0},
        // Coarse: 0.6 to 1 jump per step through 0, then aliased.
        {180.0, 36.0, 12.2, 0.0, 20.0},  {180.0, 36.0, 12.2, 1.0, 25.0},
        {180.0, 36.0, 12.2, 0.0, 29.0},  {180.0, 36.0, 12.2, 2.0, 56.0},
        {15.0, 3.0, 13.2, 0.0, 1.5},     {15.0, 3.0, 13.2, 2.0, 2.0},
        {15.0, 3.0, 13.2, 0.0, 4.2},     {15.0, 3.0, 13.2, 1.0, 7.0},
        {15.0, 3.0, 1.0, 0.0, 22.0},     {15.0, 3.0, 0.5, 1.5, 40.0},
        {15.0, 3.0, 1.0, 3.0, 61.5},     {15.0, 3.0, 0.3, 2.0, 17.0},
    };
    for (const Case& c : cases) {
        int plain_calls = 0;
        int skipping_calls = 0;
        const Objective plain = value_of(wrapped_angle(c.half_turn, c.speed, c.wobble,
                                                       &plain_calls));
        const SampledObjective skipping =
            wrapped_angle(c.half_turn, c.speed, c.wobble, &skipping_calls);
        const double a = 2451545.0;
        const double b = a + 40.0 * c.dt + 400.0;
        const std::vector<double> expected = kept_roots(plain, a, b, c.dt, c.margin);
        const std::vector<double> found =
            jump_skipping_roots(skipping, a, b, c.dt, c.half_turn, c.margin);
        CHECK(!expected.empty());
        CHECK(same_bits(found, expected));
        // A jump step's ends lie 2 half_turn less the motion apart: while the
        // angle moves less than 0.8 half_turn per step and its rate times the
        // step strays less than a quarter jump from the mean, every jump is
        // skipped, at the cost of a midpoint instead of a refinement.
        if (c.speed * c.dt + 2.0 * c.wobble < 0.8 * c.half_turn &&
            0.37 * c.wobble * c.dt < 0.5 * c.half_turn) {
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

void check_jump_step_decisions() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Signs (jump 30): from 12 across +15 to -13 is 5 degrees of increase;
    // the midpoint lies beyond the ends on either side of the jump.
    CHECK(skip_wrap_jump_step(12.0, 14.5, -13.0, 5.0, 5.0, 5.0, 15.0, 3.0));
    CHECK(skip_wrap_jump_step(12.0, -14.5, -13.0, 4.0, 5.0, 6.0, 15.0, 3.0));
    CHECK(ends_show_wrap_jump(12.0, -13.0, 5.0, 5.0, 15.0, 3.0));
    // Decreasing from -13 across -15 to 14: 3 degrees, rates negative.
    CHECK(skip_wrap_jump_step(-13.0, -14.0, 14.0, -3.0, -3.0, -3.0, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(-13.0, -14.0, 14.0, 6.0, 6.0, 6.0, 15.0, 3.0));
    // Through 0 with the same ends, 0.6 to 1 jump of motion: the midpoint
    // lies between the ends, and the rates say so too.
    CHECK(!skip_wrap_jump_step(12.0, 0.5, -13.0, 5.0, 5.0, 5.0, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(12.0, 0.5, -13.0, -25.0, -25.0, -25.0, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(9.5, 0.3, -9.0, -18.5, -18.5, -18.5, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(14.9, -0.1, -14.9, -29.8, -29.8, -29.8, 15.0, 3.0));
    // A midpoint equal to an end value is not beyond it.
    CHECK(!skip_wrap_jump_step(12.0, 12.0, -13.0, 5.0, 5.0, 5.0, 15.0, 3.0));
    // Aliased: 57 degrees (1.9 jumps) of increase from -13 to 14 puts the
    // midpoint at -14.5, beyond the ends as for 3 degrees of decrease; the
    // rates refuse it, at any of the three epochs.
    CHECK(!skip_wrap_jump_step(-13.0, -14.5, 14.0, 57.0, 57.0, 57.0, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(-13.0, -14.5, 14.0, -3.0, 57.0, -3.0, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(-13.0, -14.5, 14.0, 57.0, -3.0, -3.0, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(-13.0, -14.5, 14.0, -3.0, -3.0, 57.0, 15.0, 3.0));
    CHECK(!ends_show_wrap_jump(-13.0, 14.0, -3.0, 57.0, 15.0, 3.0));
    // An angle that stops and turns back within the step: slow retrograde
    // at the start and the midpoint, fast direct motion at the end.
    CHECK(!skip_wrap_jump_step(-13.17, -14.41, 8.79, -2.0, -6.0, 90.0, 15.0, 3.0));
    // Within a quarter jump of the jump's motion, and not beyond.
    CHECK(skip_wrap_jump_step(12.0, 14.5, -13.0, 12.4, -2.4, 5.0, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(12.0, 14.5, -13.0, 12.6, 5.0, 5.0, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(12.0, 14.5, -13.0, 5.0, -2.6, 5.0, 15.0, 3.0));
    // Turns (jump 360): from 170 across 180 to -175 is 15 degrees; a turn
    // more is aliased.
    CHECK(skip_wrap_jump_step(170.0, 178.0, -175.0, 15.0, 15.0, 15.0, 180.0, 36.0));
    CHECK(!skip_wrap_jump_step(170.0, 178.0, -175.0, 375.0, 375.0, 375.0, 180.0, 36.0));
    CHECK(!skip_wrap_jump_step(170.0, -2.0, -175.0, -345.0, -345.0, -345.0, 180.0, 36.0));
    // End values that are no jump step are refined whatever the midpoint.
    CHECK(!skip_wrap_jump_step(5.0, 14.0, -5.0, 20.0, 20.0, 20.0, 15.0, 3.0));
    // A NaN anywhere refines.
    CHECK(!skip_wrap_jump_step(12.0, nan, -13.0, 5.0, 5.0, 5.0, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(12.0, 14.5, -13.0, 5.0, nan, 5.0, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(12.0, 14.5, -13.0, nan, 5.0, 5.0, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(12.0, 14.5, -13.0, 5.0, 5.0, nan, 15.0, 3.0));
    CHECK(!skip_wrap_jump_step(nan, 14.5, -13.0, 5.0, 5.0, 5.0, 15.0, 3.0));
    // The midpoint the searches sample, and that one sample is taken there.
    CHECK(scan_step_midpoint(2451545.0, 2451546.5) == 2451545.75);
    int calls = 0;
    double at = 0.0;
    const SampledObjective probe = [&](double t) {
        ++calls;
        at = t;
        return ObjectiveSample{14.5, 5.0 / 1.5};
    };
    CHECK(samples_show_wrap_jump(probe, 2451545.0, {12.0, 5.0 / 1.5}, 2451546.5,
                                 {-13.0, 5.0 / 1.5}, 15.0, 3.0));
    CHECK(calls == 1 && at == 2451545.75);
    // Ends that fail are refined without a midpoint.
    CHECK(!samples_show_wrap_jump(probe, 2451545.0, {12.0, 5.0 / 1.5}, 2451546.5,
                                  {-13.0, 57.0 / 1.5}, 15.0, 3.0));
    CHECK(!samples_show_wrap_jump(probe, 2451545.0, {5.0, 5.0 / 1.5}, 2451546.5,
                                  {-5.0, 5.0 / 1.5}, 15.0, 3.0));
    CHECK(calls == 1);
}

// A body on a tilted circle of radius 1e5 km about the origin whose angle
// along it, speed_deg_per_day t + swing_deg sin(0.23 t), makes its frame
// longitude speed up and slow down (and turn back when the swing is wide),
// with the velocity of that motion.
class SwingingBody final : public IEvaluator {
public:
    SwingingBody(double speed_deg_per_day, double swing_deg, double tilt_deg)
        : speed_(speed_deg_per_day * kDeg), swing_(swing_deg * kDeg), tilt_(tilt_deg * kDeg) {}

    void compute_state(StateVector& out, double jd) const override {
        const double x = jd - 2451545.0;
        const double u = speed_ * x + swing_ * std::sin(0.23 * x);
        const double du = speed_ + 0.23 * swing_ * std::cos(0.23 * x);
        const double r = 1e5;
        const double ci = std::cos(tilt_);
        const double si = std::sin(tilt_);
        out = StateVector{r * std::cos(u),           r * ci * std::sin(u),
                          r * si * std::sin(u),      -r * std::sin(u) * du,
                          r * ci * std::cos(u) * du, r * si * std::cos(u) * du};
    }

private:
    static constexpr double kDeg = 0.017453292519943295;
    double speed_, swing_, tilt_;
};

class Origin final : public IEvaluator {
public:
    void compute_state(StateVector& out, double) const override { out = StateVector{}; }
};

// Nutation of zero amplitude: the true equator and equinox are the mean ones.
void register_zero_nutation() {
    NutationTerm term;
    term.argument_count = 1;
    term.multipliers[0] = 1;
    set_nutation_2000a_tables({term}, {term}, 1, 1);
}

void check_wrapped_objective_rates() {
    // The companions give their objectives' values bit for bit, and rates
    // that match the objectives' central differences: to 1e-6 degree a day
    // for the frame longitudes, and within the equinox's precession (4e-5
    // degree a day, which the rate leaves out) on the true ecliptic.
    register_zero_nutation();
    const Origin observer;
    const SwingingBody fast(13.2, 9.0, 28.0);
    const SwingingBody slow(0.9856, 40.0, 23.4);
    struct Pair {
        const char* name;
        Objective f;
        SampledObjective sampled;
        double jump_deg, rate_tolerance;
    };
    const Pair pairs[] = {
        {"ingress", ingress_objective(fast, observer),
         ingress_objective_deg_and_rate(fast, observer), 30.0, 1e-6},
        {"ingress of the slow body", ingress_objective(slow, observer),
         ingress_objective_deg_and_rate(slow, observer), 30.0, 1e-6},
        {"conjunction", conjunction_objective(fast, slow, observer),
         conjunction_objective_deg_and_rate(fast, slow, observer), 360.0, 1e-6},
        {"aspect", aspect_objective(slow, fast, observer, -120.0),
         aspect_objective_deg_and_rate(slow, fast, observer, -120.0), 360.0, 1e-6},
        {"aspect to a longitude", aspect_to_longitude_objective(fast, observer, 30.0, 45.0),
         aspect_to_longitude_objective_deg_and_rate(fast, observer, 30.0, 45.0), 360.0, 1e-4},
    };
    const double h = 1e-4;
    for (const Pair& p : pairs) {
        int values_differ = 0;
        int rates_off = 0;
        for (int i = 0; i < 400; ++i) {
            const double t = 2451545.0 + 0.73 * i;
            const ObjectiveSample s = p.sampled(t);
            const double f = p.f(t);
            if (std::memcmp(&s.value, &f, sizeof f) != 0) {
                ++values_differ;
            }
            // The dates as doubles: near 2.45e6 their spacing is 4.7e-10 day.
            const double after = t + h;
            const double before = t - h;
            const double change = std::remainder(p.f(after) - p.f(before), p.jump_deg);
            if (!(std::fabs(change / (after - before) - s.rate_per_day) < p.rate_tolerance)) {
                ++rates_off;
            }
        }
        check(values_differ == 0, std::string(p.name) + ": values differ");
        check(rates_off == 0, std::string(p.name) + ": rates off");
    }
    // On the pole of the frame the longitude has no rate.
    class Pole final : public IEvaluator {
    public:
        void compute_state(StateVector& out, double) const override {
            out = StateVector{0.0, 0.0, 1e5, 1.0, 0.0, 0.0};
        }
    } pole;
    CHECK(std::isnan(ingress_objective_deg_and_rate(pole, observer)(2451545.0).rate_per_day));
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
                            {"jump_step_decisions", check_jump_step_decisions},
                            {"wrapped_objective_rates", check_wrapped_objective_rates},
                            {"extrema_below", check_extrema_below},
                            {"team_sizes", check_team_sizes}});
}
