// Native checks of the evaluator cores that Python cannot reach: the
// IEvaluator cache seen from inside compute_state, the ascending kernels and
// ascending SpkSegmentEvaluator blocks, and the record locator at the edges
// of a segment. Run as `evaluator_checks <check>`; prints what failed and
// exits non-zero on failure. Built and run by tests/test_native_cores.py.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ephemeris/chebyshev.hpp"
#include "ephemeris/evaluator.hpp"
#include "ephemeris/interpolation.hpp"
#include "ephemeris/segment_evaluator.hpp"
#include "foundation/cpu_features.hpp"
#include "check.hpp"

using namespace zarnu::native;

namespace {

// Runs f and returns the message of the E it throws. Any other std::exception comes back prefixed
// "wrong exception type: ", so a CHECK against the expected text fails. Returns "no exception"
// when f returns normally. Exceptions not derived from std::exception are not caught.
template <class E>
std::string error_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong exception type: ") + e.what();
    }
    return "no exception";
}

// Compares the stored bytes rather than using ==. So 0.0 and -0.0 differ, a NaN can equal itself,
// and every kernel comparison in this file demands identical results, not close ones.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// --- the cache --------------------------------------------------------------

// Counts its computations; fails at epochs above `fail_above`; may call back
// into its own evaluate() at `reenter_at` (which would deadlock were the
// cache lock held while computing).
class CountingEvaluator final : public IEvaluator {
public:
    // Mutable because compute_state is const. The checks read it after each evaluate() to tell a
    // cache hit (unchanged) from a computation (one higher).
    mutable std::atomic<int> computed{0};
    // Infinity by default, so no epoch fails unless a check lowers it.
    double fail_above = std::numeric_limits<double>::infinity();
    // NaN by default: jd == NaN is never true, so there is no re-entry unless a check sets an
    // epoch.
    double reenter_at = std::numeric_limits<double>::quiet_NaN();

    // The state is built from jd, so a result can be traced to the epoch that produced it. out[0]
    // is jd itself; jd = 10 gives {10, 20, sin 10, 1, 0, -10}.
    void compute_state(StateVector& out, double jd) const override {
        // Counted before the throw below, so a failed computation still raises the count.
        ++computed;
        if (jd > fail_above) {
            throw std::invalid_argument("outside");
        }
        // The inner call asks for jd + 1, a different epoch. It misses the cache and computes, so
        // one outer call at reenter_at raises computed by two.
        if (jd == reenter_at) {
            StateVector inner{};
            evaluate(inner, jd + 1.0);
        }
        out = {jd, 2 * jd, std::sin(jd), 1.0, 0.0, -jd};
    }
};

// Each step relies on the cache state left by the step before, so the order of calls here must be
// kept.
void check_cache() {
    CountingEvaluator e;
    e.fail_above = 100.0;
    StateVector a{}, b{};
    e.evaluate(a, 10.0);
    CHECK(e.computed == 1);  // a new evaluator has nothing cached
    e.evaluate(b, 10.0);
    CHECK(e.computed == 1);
    // A hit must hand back exactly the computed state, bit for bit.
    for (int i = 0; i < 6; ++i) CHECK(same_bits(a[i], b[i]));

    // A failure leaves the previous entry in place.
    CHECK(error_text<std::invalid_argument>([&] { e.evaluate(b, 200.0); }) == "outside");
    e.evaluate(b, 10.0);
    // Two is the first computation at 10.0 plus the failed attempt at 200.0. The call at 10.0 just
    // above was a hit, so the failure did not replace or clear the entry for 10.0.
    CHECK(e.computed == 2);

    // Non-finite dates are refused before anything is computed.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        // NaN, +infinity and -infinity must all give the same refusal message.
        CHECK(error_text<std::invalid_argument>([&] { e.evaluate(b, bad); }) ==
              "native evaluator epoch must be finite");
    }
    // Still two: none of the refused epochs reached compute_state.
    CHECK(e.computed == 2);
    // The largest finite date is accepted and reaches compute_state.
    CountingEvaluator big;
    // big is a fresh evaluator, so its count starts from zero and one computation proves the epoch
    // was accepted.
    big.evaluate(b, 1.7976931348623157e308);
    CHECK(big.computed == 1);

    // -0.0 and 0.0 share one entry.
    CountingEvaluator z;
    z.evaluate(a, 0.0);
    z.evaluate(b, -0.0);
    // The second call is a hit, so the cache treats the two zeros as one epoch even though
    // same_bits tells them apart.
    CHECK(z.computed == 1);

    // A batch a, NaN, b writes entry 0, throws at entry 1 and leaves a cached.
    CountingEvaluator batch;
    const double epochs[3] = {5.0, std::nan(""), 6.0};
    // Zero-initialised, so out[2] still reads 0.0 afterwards if nothing was written to it.
    StateVector out[3] = {};
    CHECK(error_text<std::invalid_argument>([&] { batch.evaluate_batch(epochs, 3, out); }) ==
          "native evaluator epoch must be finite");
    // One computation: 5.0 was written to out[0], NaN was refused before computing, and 6.0 was
    // never reached, leaving out[2] zero.
    CHECK(batch.computed == 1 && out[0][0] == 5.0 && out[2][0] == 0.0);
    batch.evaluate(a, 5.0);
    // Still one: the state for 5.0 stored during the failed batch serves this call.
    CHECK(batch.computed == 1);
    // a, a, b computes twice.
    const double repeated[3] = {7.0, 7.0, 8.0};
    batch.evaluate_batch(repeated, 3, out);
    // The count goes from one to three. 7.0 is computed once and its repeat is a hit, then 8.0 is
    // computed. The two 7.0 rows hold equal states.
    CHECK(batch.computed == 3 && out[0] == out[1] && out[2][0] == 8.0);

    // No lock is held while compute_state runs: re-entering evaluate() from
    // inside it returns instead of deadlocking.
    CountingEvaluator reentrant;
    reentrant.reenter_at = 1.0;
    reentrant.evaluate(a, 1.0);
    // Two: 1.0 computed outside and 2.0 computed by the nested call.
    CHECK(reentrant.computed == 2);
    // The outer computation stored last: its epoch is the cached one.
    reentrant.evaluate(b, 1.0);
    // No third computation and b[0] is 1.0. The inner call's store of 2.0 was overwritten when the
    // outer call stored on return.
    CHECK(reentrant.computed == 2 && b[0] == 1.0);
}

// --- kernels ----------------------------------------------------------------

// The two association orders written out in plain doubles; c ascending.
void scalar_order(const double* c, std::size_t g, double s, double& v, double& d) {
    // A single coefficient is a constant polynomial: value c[0], derivative zero.
    if (g == 1) { v = c[0]; d = 0.0; return; }
    const double t = s + s;
    double b1 = 0, b2 = 0, d1 = 0, d2 = 0;
    // The counter is unsigned, so the loop stops at k = 1 instead of decrementing past zero; it
    // runs g - 1 times. It is the Clenshaw recurrence b_k = 2s b_{k+1} - b_{k+2} + c_k, with d_k =
    // 2 b_{k+1} + 2s d_{k+1} - d_{k+2} for the derivative. The parentheses fix the rounding order
    // that the library kernels must match bit for bit.
    for (std::size_t k = g - 1; k >= 1; --k) {
        const double bk = ((t * b1) + c[k]) - b2;
        const double dk = (b1 + b1) + ((t * d1) - d2);
        b2 = b1; b1 = bk; d2 = d1; d1 = dk;
    }
    // The last step uses s, not 2s. For g = 2, c = {1, 2}, s = 0.5: the loop gives b1 = 2 and d1 =
    // 0. Then v = 0.5*2 + 1 = 2, which is 1 + 2s, and d = 2, its derivative.
    v = ((s * b1) + c[0]) - b2;
    d = (b1 + (s * d1)) - d2;
}

// Same recurrence as scalar_order, but grouped differently. c[k] is added after (t*b1 - b2), and
// the derivative adds b1 last. Floating-point addition is not associative, so the two can differ
// in the last bits. This grouping is the one the AVX2 kernels are checked against.
void vector_order(const double* c, std::size_t g, double s, double& v, double& d) {
    if (g == 1) { v = c[0]; d = 0.0; return; }
    const double t = s + s;
    double b1 = 0, b2 = 0, d1 = 0, d2 = 0;
    for (std::size_t k = g - 1; k >= 1; --k) {
        const double bk = c[k] + ((t * b1) - b2);
        const double dk = (b1 + b1) + ((t * d1) - d2);
        b2 = b1; b1 = bk; d2 = d1; d1 = dk;
    }
    v = c[0] + ((s * b1) - b2);
    d = ((s * d1) - d2) + b1;
}

// Requires the scalar Clenshaw functions to equal scalar_order in both coefficient orders. When
// the CPU reports AVX2, the three-component AVX2 kernels must equal vector_order. Every comparison
// is bit for bit.
void check_kernels() {
    // A fixed seed makes every run use the same coefficients, so a failure repeats.
    std::mt19937_64 rng(42);
    std::normal_distribution<double> normal;
    // The AVX2 kernels are called only when the CPU reports support; otherwise that part is
    // skipped.
    const bool avx2 = runtime_avx2_available();
    for (std::size_t g = 1; g <= 16; ++g) {
        // Components at a stride wider than G, as inside a type 3 record.
        const std::size_t stride = g + 3;
        std::vector<double> asc(3 * stride), desc(3 * stride);
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t k = 0; k < g; ++k) {
                // Magnitudes fall by ten per degree from 1e6: degree 3 is scaled by 1e3.
                asc[c * stride + k] = normal(rng) * 1e6 * std::pow(10.0, -double(k));
                // Each component run is reversed. With g = 3, desc slot 0 holds asc's degree 2, so
                // both arrays describe one polynomial.
                desc[c * stride + (g - 1 - k)] = asc[c * stride + k];
            }
        }
        // Covers both interval ends, zero, interior points and 2.5, which lies outside [-1, 1].
        for (double s : {-1.0, -0.3, 0.0, 0.61803398875, 1.0, 2.5}) {
            for (std::size_t c = 0; c < 3; ++c) {
                double v, d, rv, rd;
                scalar_order(&asc[c * stride], g, s, rv, rd);
                // The boolean tells the kernel which coefficient order it reads; both orders must
                // give the bits scalar_order gives.
                clenshaw_value_and_derivative(&asc[c * stride], g, true, s, v, d);
                CHECK(same_bits(v, rv) && same_bits(d, rd));
                clenshaw_value_and_derivative(&desc[c * stride], g, false, s, v, d);
                CHECK(same_bits(v, rv) && same_bits(d, rd));
                CHECK(same_bits(clenshaw_value(&asc[c * stride], g, true, s), rv));
                CHECK(same_bits(clenshaw_value(&desc[c * stride], g, false, s), rv));
            }
            // Skips to the next s value on CPUs without AVX2.
            if (!avx2) continue;
            double va[3], ra[3], vd[3], rd[3], vo[3], vdo[3];
            // The three-component kernels take one base pointer and read component c at c *
            // stride. Because stride is g + 3, slots between components are never read.
            clenshaw3_ascending_rates_avx2(asc.data(), g, va, ra, stride, s);
            clenshaw3_descending_rates_avx2(desc.data(), g, vd, rd, stride, s);
            clenshaw3_ascending_avx2(asc.data(), g, vo, stride, s);
            clenshaw3_descending_avx2(desc.data(), g, vdo, stride, s);
            double vnull[3];
            // A null rates pointer must still produce the same values as the call with rates.
            clenshaw3_ascending_rates_avx2(asc.data(), g, vnull, nullptr, stride, s);
            for (std::size_t c = 0; c < 3; ++c) {
                double rv, rdv;
                vector_order(&asc[c * stride], g, s, rv, rdv);
                CHECK(same_bits(va[c], rv) && same_bits(ra[c], rdv));
                CHECK(same_bits(vd[c], rv) && same_bits(rd[c], rdv));
                // The value-only kernels and the null-rates call must all equal vector_order's
                // value.
                CHECK(same_bits(vo[c], rv) && same_bits(vdo[c], rv) && same_bits(vnull[c], rv));
            }
        }
    }
}

// --- SpkSegmentEvaluator ----------------------------------------------------

constexpr double kJ2000 = 2451545.0;

// Coefficient w of component c in record r sits at (r*nc + c)*k + w. Ascending stores degree j at
// slot j, descending at k-1-j. Equal seeds give the same values, so an ascending and a descending
// payload built with one seed describe the same polynomials.
ChebyshevPayload random_payload(int nc, int n, int k, double init, double intlen, bool ascending,
                                unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    ChebyshevPayload p;
    p.init = init;
    p.intlen = intlen;
    p.record_count = n;
    p.component_count = nc;
    p.coefficient_count = k;
    // rsize counts two more than the nc*k coefficients stored per record in this vector.
    p.rsize = 2 + nc * k;
    p.coefficients.resize(std::size_t(n) * nc * k);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < nc; ++c)
            for (int j = 0; j < k; ++j) {
                // Magnitudes fall by ten per degree from 1e5, as in check_kernels.
                const double value = normal(rng) * 1e5 * std::pow(10.0, -j);
                const int w = ascending ? j : k - 1 - j;
                p.coefficients[(std::size_t(r) * nc + c) * k + w] = value;
            }
    return p;
}

// Seconds past J2000 to a Julian date: -4 * 86400 seconds gives 2451541.0.
double jd_of(double seconds) { return seconds / 86400.0 + kJ2000; }

void check_segment_orders_and_units() {
    // INIT is four days before J2000 and INTLEN is 4 * 86400 = 345600 seconds.
    const double init = -4.0 * 86400.0, intlen = 345600.0;  // four-day records
    for (int type : {2, 3}) {
        // Type 3 carries six components: the three position components, then the three velocity
        // ones used further down at c + 3.
        const int nc = type == 2 ? 3 : 6;
        auto asc = SpkSegmentEvaluator::from_chebyshev_payload(
            type, random_payload(nc, 10, 11, init, intlen, true, 7), true, init, init + 10 * intlen);
        auto desc = SpkSegmentEvaluator::from_chebyshev_payload(
            type, random_payload(nc, 10, 11, init, intlen, false, 7), false, init,
            init + 10 * intlen);
        // The flag passed to the factory is what coefficients_ascending() reports.
        CHECK(asc->coefficients_ascending() && !desc->coefficients_ascending());
        // Both orders give the same records, lowest degree first.
        CHECK(asc->chebyshev_records(0, 10) == desc->chebyshev_records(0, 10));
        const ChebyshevMetadata m = asc->chebyshev_metadata();
        CHECK(m.init == init && m.intlen == intlen && m.record_count == 10 &&
              m.component_count == std::uint64_t(nc) && m.coefficient_count == 11);
        const std::vector<double> records = asc->chebyshev_records(0, 10);
        // Fractions of INTLEN past INIT. They include the coverage start, interior points, the
        // record boundaries 1.0 and 9.999 near the end, and 10.0, which is the coverage end
        // itself.
        for (double f : {0.0, 0.001, 0.37, 1.0, 4.5, 9.999, 10.0}) {
            const double jd = jd_of(init + f * intlen);
            const Triple pa = asc->position(jd, 0.0), pd = desc->position(jd, 0.0);
            const PositionVelocity va = asc->position_and_velocity(jd, 0.0);
            const PositionVelocity vd = desc->position_and_velocity(jd, 0.0);
            for (int c = 0; c < 3; ++c) {
                CHECK(same_bits(pa[c], pd[c]));
                CHECK(same_bits(va.position[c], vd.position[c]));
                CHECK(same_bits(va.velocity[c], vd.velocity[c]));
            }
            // Units: the velocity against the sums of the record written out.
            const RecordPosition where = asc->locate_record(jd, 0.0);
            // s is the normalised time within the record, derived from the offset in seconds past
            // the record start and INTLEN.
            const double s = chebyshev_normalised_time(where.offset, intlen);
            const double* rec = records.data() + std::size_t(where.index) * nc * 11;
            // Only type 2 on an AVX2 CPU is expected to follow the vector grouping. Type 3, or any
            // CPU without AVX2, follows the scalar grouping.
            const bool vec = runtime_avx2_available() && type == 2;
            for (int c = 0; c < 3; ++c) {
                double v, d;
                (vec ? vector_order : scalar_order)(rec + c * 11, 11, s, v, d);
                CHECK(same_bits(va.position[c], v));
                // Type 2 velocity is dP/ds times ds/dt. ds/dt is 2/INTLEN per second, which is
                // 172800/INTLEN per day.
                if (type == 2) {
                    // INTLEN of four days: 172800 / INTLEN = 0.5 exactly.
                    CHECK(same_bits(va.velocity[c], d * 0.5));
                } else {
                    double vv, dd;
                    scalar_order(rec + (c + 3) * 11, 11, s, vv, dd);
                    // Type 3 velocity comes from components 3 to 5. Scaling by 86400 turns
                    // per-second values into per-day values.
                    CHECK(same_bits(va.velocity[c], vv * 86400.0));
                }
            }
            // evaluate() must fill position then velocity with the same bits that
            // position_and_velocity gives.
            StateVector state{};
            asc->evaluate(state, jd);
            for (int c = 0; c < 3; ++c) {
                CHECK(same_bits(state[c], va.position[c]) && same_bits(state[c + 3], va.velocity[c]));
            }
        }
    }
}

void check_segment_type13() {
    Type13Payload p;
    const int n = 12;
    p.state_count = n;
    p.window_size = 4;
    std::vector<double> epochs;
    // Increasing epochs with uneven gaps: i = 1 lies 0.26 days after J2000 and i = 2 lies 0.54
    // days after it.
    for (int i = 0; i < n; ++i) p.epochs_jd.push_back(kJ2000 + 0.25 * i + 0.01 * i * i);
    // States are stored component by component: all twelve values of component 0, then component
    // 1, and so on. The position components are scaled by 1e4.
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < n; ++i) p.states.push_back(std::cos(0.3 * i + k) * (k < 3 ? 1e4 : 1.0));
    // Copies kept here feed interpolate_type13 as the reference, since the evaluator receives its
    // own copy of p.
    const std::vector<double> e = p.epochs_jd, st = p.states;
    // Coverage in seconds past J2000 runs exactly from the first epoch to the last.
    const double start = (e.front() - kJ2000) * 86400.0, end = (e.back() - kJ2000) * 86400.0;
    auto ev = SpkSegmentEvaluator::from_type13_payload(Type13Payload(p), start, end);
    CHECK(ev->data_type() == 13 && ev->window_size() == 4);
    // An epoch 30% of the way from epoch 5 to epoch 6.
    const double jd = e[5] + 0.3 * (e[6] - e[5]);
    double ref[6];
    interpolate_type13(e.data(), st.data(), n, 4, ref, jd);
    const PositionVelocity pv = ev->position_and_velocity(jd, 0.0);
    // jd and jd2 split as (jd - 0.5, 0.5), to show the two parts are added before interpolating.
    const Triple pos = ev->position(jd - 0.5, 0.5);
    for (int c = 0; c < 3; ++c) {
        CHECK(same_bits(pv.position[c], ref[c]) && same_bits(pv.velocity[c], ref[c + 3]));
    }
    // The sum jd + jd2 is what type 13 interpolates at.
    double ref2[6];
    interpolate_type13(e.data(), st.data(), n, 4, ref2, (jd - 0.5) + 0.5);
    for (int c = 0; c < 3; ++c) CHECK(same_bits(pos[c], ref2[c]));
    // Type 13 segments refuse the Chebyshev accessors with these messages.
    CHECK(error_text<std::invalid_argument>([&] { ev->chebyshev_metadata(); }) ==
          "Chebyshev metadata requires an SPK type 2 or 3 segment");
    CHECK(error_text<std::invalid_argument>([&] { ev->chebyshev_records(0, 1); }) ==
          "invalid bounded Chebyshev record selection");
    // A copy with window size 0, below the allowed range of 1 to the epoch count.
    Type13Payload bad = p;
    bad.window_size = 0;
    CHECK(error_text<std::invalid_argument>([&] {
              SpkSegmentEvaluator::from_type13_payload(std::move(bad), start, end);
          }) == "SpkSegmentEvaluator: window must be in [1, epoch_count]");
}

void check_segment_coverage_and_locator() {
    // INIT a third of a second past a whole second: no exact Julian date, and
    // (jd_of(INIT) - J2000) * 86400 lands just before INIT.
    double init = 123456789.0 + 1.0 / 3.0;
    while (!(((jd_of(init) - kJ2000) * 86400.0) - init < 0.0)) init += 0.1;
    const double intlen = 8.0 * 86400.0;
    const int n = 5;
    auto ev = SpkSegmentEvaluator::from_chebyshev_payload(
        2, random_payload(3, n, 9, init, intlen, true, 3), true, init, init + n * intlen);
    const double start = ev->start_jd(), end = ev->end_jd();
    // start_jd and end_jd are jd_of of the descriptor bounds. The loop above moved INIT until its
    // round trip through a Julian date lands before INIT, so start converts back to slightly less
    // than INIT.
    CHECK(start == jd_of(init) && end == jd_of(init + n * intlen));

    // Both ends are covered and belong to the first and the last record.
    const RecordPosition first = ev->locate_record(start, 0.0);
    // Although start converts to just before INIT, the locator still places it in record 0, within
    // a millisecond of its start.
    CHECK(first.index == 0 && std::fabs(first.offset) < 1e-3);
    const RecordPosition last = ev->locate_record(end, 0.0);
    // The coverage end maps to the last record at offset INTLEN, not to a record n past the
    // payload.
    CHECK(last.index == n - 1 && std::fabs(last.offset - intlen) < 1e-3);
    // Both ends must evaluate without throwing.
    ev->position(start, 0.0);
    ev->position(end, 0.0);
    const std::string coverage = "SPK evaluator epoch is outside descriptor coverage";
    // One ulp outside either end, a NaN date or an infinite jd2 all get the coverage message.
    CHECK(error_text<std::invalid_argument>([&] { ev->position(std::nextafter(start, 0.0), 0.0); }) ==
          coverage);
    CHECK(error_text<std::invalid_argument>([&] {
              ev->position_and_velocity(std::nextafter(end, HUGE_VAL), 0.0);
          }) == coverage);
    CHECK(error_text<std::invalid_argument>([&] { ev->position(std::nan(""), 0.0); }) == coverage);
    CHECK(error_text<std::invalid_argument>([&] { ev->position(start, HUGE_VAL); }) == coverage);

    // The split epoch: (J, 0.25) and (J + 0.25, 0) agree; a fraction too
    // small to survive the sum still moves the offset.
    const double mid = start + 10.0;
    const Triple a = ev->position(mid, 0.25), b = ev->position(mid + 0.25, 0.0);
    // The two routes round differently, so they are compared within a relative 1e-9 plus an
    // absolute 1e-9, not bit for bit.
    for (int c = 0; c < 3; ++c) CHECK(std::fabs(a[c] - b[c]) <= 1e-9 * std::fabs(b[c]) + 1e-9);
    const double tiny = 1e-12;  // 86 ns, below half an ulp of the date
    CHECK(mid + tiny == mid);
    const RecordPosition p0 = ev->locate_record(mid, 0.0), p1 = ev->locate_record(mid, tiny);
    CHECK(p0.index == p1.index && p1.offset > p0.offset);

    // A descriptor whose coverage outruns the records by a record: the end
    // of the records still evaluates, anything beyond it is refused rather
    // than extrapolated.
    auto longer = SpkSegmentEvaluator::from_chebyshev_payload(
        2, random_payload(3, n, 9, init, intlen, true, 3), true, init, init + (n + 1) * intlen);
    // Descriptor coverage runs one record past the five stored records, yet the end of the records
    // still evaluates.
    longer->position(end, 0.0);
    const std::string payload = "SPK evaluator record index is outside descriptor payload";
    // Past the records but inside coverage, the index would be 5 or more. That gets the payload
    // message, not the coverage one.
    CHECK(error_text<std::invalid_argument>([&] { longer->position(end + 1e-4, 0.0); }) == payload);
    CHECK(error_text<std::invalid_argument>([&] { longer->position(end + 4.0, 0.0); }) == payload);
    CHECK(error_text<std::invalid_argument>([&] { longer->position(longer->end_jd(), 0.0); }) ==
          payload);
    // ... and one that starts a record early: before INIT is refused too.
    auto earlier = SpkSegmentEvaluator::from_chebyshev_payload(
        2, random_payload(3, n, 9, init, intlen, true, 3), true, init - intlen, init + n * intlen);
    // Here coverage starts a record before INIT; INIT itself evaluates, and anything earlier gives
    // the payload message.
    earlier->position(start, 0.0);
    CHECK(error_text<std::invalid_argument>([&] { earlier->position(start - 1e-4, 0.0); }) ==
          payload);

    // The locator itself: exact INIT + k INTLEN gives record k at s = -1.
    const RecordPosition k2 = locate_chebyshev_record(kJ2000, 2.0 * intlen / 86400.0, 0.0, intlen, 5);
    // Called with the third argument 0 and INTLEN of eight days. jd2 of 16 days is 1382400
    // seconds, exactly 2.0 INTLEN, so the result is record 2 at offset 0, where s is -1.
    CHECK(k2.index == 2 && k2.offset == 0.0 && chebyshev_normalised_time(k2.offset, intlen) == -1.0);
    // 40 days is exactly five records. The last boundary stays in record 4 at offset INTLEN, where
    // s is 1.
    const RecordPosition k5 = locate_chebyshev_record(kJ2000 + 5.0 * 8.0, 0.0, 0.0, intlen, 5);
    CHECK(k5.index == 4 && k5.offset == intlen && chebyshev_normalised_time(k5.offset, intlen) == 1.0);
    // 48 days lies beyond all five records, so it is refused.
    CHECK(error_text<std::invalid_argument>(
              [&] { locate_chebyshev_record(kJ2000 + 6.0 * 8.0, 0.0, 0.0, intlen, 5); }) == payload);
    CHECK(error_text<std::invalid_argument>(
              [&] { locate_chebyshev_record(kJ2000 - 1e-3, 0.0, 0.0, intlen, 5); }) == payload);
    // A huge date is refused too rather than yielding any record index.
    CHECK(error_text<std::invalid_argument>(
              [&] { locate_chebyshev_record(1e300, 0.0, 0.0, intlen, 5); }) == payload);
}

// chebyshev_records(first, count) returns count records starting at first.
void check_segment_selection_and_factories() {
    const double init = 0.0, intlen = 86400.0;
    auto ev = SpkSegmentEvaluator::from_chebyshev_payload(
        3, random_payload(6, 4, 5, init, intlen, false, 9), false, init, init + 4 * intlen);
    // One type 3 record holds 6 components of 5 coefficients: 30 doubles.
    CHECK(ev->chebyshev_records(3, 1).size() == 6 * 5);
    CHECK(ev->chebyshev_records(0, 4).size() == 4 * 6 * 5);
    const std::string sel = "invalid bounded Chebyshev record selection";
    // Refused: ranges past the four records ({3, 2} and {4, 1}), a count of zero or below, a
    // negative first, and a count of 257.
    for (auto fc : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {3, 2}, {0, 0}, {0, 257}, {-1, 1}, {4, 1}, {0, -1}}) {
        CHECK(error_text<std::invalid_argument>([&] { ev->chebyshev_records(fc.first, fc.second); }) ==
              sel);
    }
    // 300 records, so a refusal at 257 comes from a cap of 256 per call, not from the record
    // count.
    auto big = SpkSegmentEvaluator::from_chebyshev_payload(
        2, random_payload(3, 300, 2, init, intlen, true, 1), true, init, init + 300 * intlen);
    CHECK(big->chebyshev_records(0, 256).size() == 256 * 3 * 2);
    CHECK(error_text<std::invalid_argument>([&] { big->chebyshev_records(0, 257); }) == sel);

    // Coverage ending before it starts is refused, as is a NaN start.
    CHECK(error_text<std::invalid_argument>([&] {
              SpkSegmentEvaluator::from_chebyshev_payload(
                  2, random_payload(3, 4, 5, init, intlen, true, 1), true, 10.0, 5.0);
          }) == "SPK descriptor coverage is invalid");
    CHECK(error_text<std::invalid_argument>([&] {
              SpkSegmentEvaluator::from_chebyshev_payload(
                  2, random_payload(3, 4, 5, init, intlen, true, 1), true, std::nan(""), 5.0);
          }) == "SPK descriptor coverage is invalid");
    // An unsupported type raises std::runtime_error, not std::invalid_argument.
    CHECK(error_text<std::runtime_error>([&] {
              SpkSegmentEvaluator::from_chebyshev_payload(
                  5, random_payload(3, 4, 5, init, intlen, true, 1), true, 0.0, 5.0);
          }) == "only SPK type 2 and type 3 payloads are supported");
    ChebyshevPayload nan_payload = random_payload(3, 4, 5, init, intlen, true, 1);
    // A single NaN coefficient makes the factory refuse the payload.
    nan_payload.coefficients[7] = std::nan("");
    CHECK(error_text<std::invalid_argument>([&] {
              SpkSegmentEvaluator::from_chebyshev_payload(2, std::move(nan_payload), true, 0.0, 5.0);
          }) == "SpkSegmentEvaluator: coefficients must be finite");
    ChebyshevPayload zero_interval = random_payload(3, 4, 5, init, intlen, true, 1);
    // A zero INTLEN is refused.
    zero_interval.intlen = 0.0;
    CHECK(error_text<std::invalid_argument>([&] {
              SpkSegmentEvaluator::from_chebyshev_payload(2, std::move(zero_interval), true, 0.0, 5.0);
          }) == "SpkSegmentEvaluator: init and interval must be finite with interval > 0");
    // A type 3 payload handed in as type 2 is refused, not misread.
    CHECK(error_text<std::invalid_argument>([&] {
              // Six components under type 2 fail the dimension check.
              SpkSegmentEvaluator::from_chebyshev_payload(
                  2, random_payload(6, 4, 5, init, intlen, true, 1), true, 0.0, 5.0);
          }) == "SpkSegmentEvaluator: invalid payload dimensions");
}

// Eight threads share one evaluator and compare every result with a state computed beforehand.
void check_threads() {
    const double init = 0.0, intlen = 16.0 * 86400.0;
    std::shared_ptr<IEvaluator> ev = SpkSegmentEvaluator::from_chebyshev_payload(
        2, random_payload(3, 64, 13, init, intlen, true, 5), true, init, init + 64 * intlen);
    std::vector<double> epochs;
    // Forty epochs spread over 1024 days by the fractional part of i * 0.618034. That keeps them
    // within the 64 records of 16 days.
    for (int i = 0; i < 40; ++i) epochs.push_back(kJ2000 + 1024.0 * (i * 0.618034 - std::floor(i * 0.618034)));
    std::map<double, StateVector> expected;
    for (double jd : epochs) {
        StateVector s{};
        // compute_state is called directly, bypassing the cache, so the reference is not
        // influenced by it.
        ev->compute_state(s, jd);
        expected[jd] = s;
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int i = 0; i < 20000; ++i) {
                // Few distinct epochs, so hits, misses and stores interleave.
                const double jd = epochs[rng() % (3 + t)];
                StateVector s{};
                ev->evaluate(s, jd);
                // Every lookup finds a key inserted before the threads started. A wrong or mixed
                // cached state shows up as a mismatch.
                if (s != expected[jd]) ++mismatches;
            }
        });
    }
    for (auto& th : threads) th.join();
    CHECK(mismatches == 0);
}

// Segments read from a file of doubles: count, then per segment data_type,
// INIT, INTLEN, N, NC, K, start and end seconds, the epoch count E, the
// coefficients ascending (N NC K), then E pairs (jd, jd2). Writes per epoch
// the position and velocity of an ascending and of a descending evaluator
// and the ascending evaluator's position(): 15 doubles.
int evaluate_file(const char* in_path, const char* out_path) {
    // Returns 2 if either file cannot be opened.
    std::FILE* in = std::fopen(in_path, "rb");
    std::FILE* out = std::fopen(out_path, "wb");
    if (in == nullptr || out == nullptr) return 2;
    // Reads one raw double. A short read throws, and main turns that into exit status 1.
    auto next = [&] {
        double v = 0.0;
        if (std::fread(&v, sizeof v, 1, in) != 1) throw std::runtime_error("short input");
        return v;
    };
    // Counts are stored as doubles and truncated by int().
    const int segments = int(next());
    for (int seg = 0; seg < segments; ++seg) {
        ChebyshevPayload asc;
        const int type = int(next());
        asc.init = next();
        asc.intlen = next();
        asc.record_count = int(next());
        asc.component_count = int(next());
        asc.coefficient_count = int(next());
        const double start = next(), end = next();
        const int epochs = int(next());
        const std::size_t k = asc.coefficient_count;
        asc.coefficients.resize(std::size_t(asc.record_count) * asc.component_count * k);
        for (double& c : asc.coefficients) c = next();
        ChebyshevPayload desc = asc;
        // Reverses each run of k coefficients to build the descending payload: with k = 3, [a, b,
        // c] becomes [c, b, a].
        for (std::size_t i = 0; i < desc.coefficients.size(); i += k) {
            for (std::size_t j = 0; j < k; ++j) desc.coefficients[i + j] = asc.coefficients[i + k - 1 - j];
        }
        // asc is moved only after desc was copied and reversed from it.
        auto ea = SpkSegmentEvaluator::from_chebyshev_payload(type, std::move(asc), true, start, end);
        auto ed = SpkSegmentEvaluator::from_chebyshev_payload(type, std::move(desc), false, start, end);
        for (int e = 0; e < epochs; ++e) {
            const double jd = next(), jd2 = next();
            const PositionVelocity a = ea->position_and_velocity(jd, jd2);
            const PositionVelocity d = ed->position_and_velocity(jd, jd2);
            const Triple p = ea->position(jd, jd2);
            // Columns 0 to 5 hold the ascending position and velocity, 6 to 11 the descending
            // ones, and 12 to 14 the ascending position().
            double row[15];
            for (int c = 0; c < 3; ++c) {
                row[c] = a.position[c];
                row[3 + c] = a.velocity[c];
                row[6 + c] = d.position[c];
                row[9 + c] = d.velocity[c];
                row[12 + c] = p[c];
            }
            std::fwrite(row, sizeof(double), 15, out);
        }
    }
    std::fclose(in);
    std::fclose(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly three arguments with this name select the file mode; any other command line goes to
    // the named checks.
    if (argc == 4 && std::string(argv[1]) == "evaluate_file") {
        try {
            return evaluate_file(argv[2], argv[3]);
        } catch (const std::exception& e) {
            std::printf("FAIL %s\n", e.what());
            return 1;
        }
    }
    // The names accepted as the single argument, each mapped to its check.
    const std::map<std::string, void (*)()> checks = {
        {"cache", check_cache},
        {"kernels", check_kernels},
        {"segment_orders_and_units", check_segment_orders_and_units},
        {"segment_type13", check_segment_type13},
        {"segment_coverage_and_locator", check_segment_coverage_and_locator},
        {"segment_selection_and_factories", check_segment_selection_and_factories},
        {"threads", check_threads},
    };
    return run_named_check(argc, argv, "evaluator_checks", checks);
}
