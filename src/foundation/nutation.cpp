#include "foundation/nutation.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "foundation/constants.hpp"
#include "foundation/fork_guard.hpp"

namespace zarnu::native {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kMicroarcsecondsToRadians = 4.84813681109536e-12;

// The registered tables with what the evaluation needs from them alone.
//
// Many rows share one argument: the longitude and obliquity tables list the
// same frequencies, and j = 1 rows repeat j = 0 arguments. Each distinct list
// of non-zero multipliers gets one argument (one sine-cosine pair) per
// evaluation.
struct NutationSeries {
    std::vector<NutationTerm> longitude_terms;
    std::vector<NutationTerm> obliquity_terms;
    std::size_t longitude_j0_count = 0;
    std::size_t obliquity_j0_count = 0;
    std::uint64_t generation = 0;

    // Distinct arguments: argument a sums multiplier pair_multiplier[p] times
    // fundamental argument pair_argument[p] for p in
    // [argument_begin[a], argument_begin[a + 1]), in argument order.
    std::vector<std::uint32_t> argument_begin;
    std::vector<std::uint8_t> pair_argument;
    std::vector<double> pair_multiplier;
    // Per row of each table: its distinct argument.
    std::vector<std::uint32_t> longitude_argument;
    std::vector<std::uint32_t> obliquity_argument;
    // The rows' coefficients, contiguous (a row of the tables above is some
    // 80 bytes, most of them multipliers the evaluation no longer reads).
    std::vector<double> longitude_sin;
    std::vector<double> longitude_cos;
    std::vector<double> obliquity_sin;
    std::vector<double> obliquity_cos;

    // The trigonometry of the arguments is built from that of the fundamental
    // arguments: exp(i m a_k) for |m| up to multiple_limit[k] is tabulated at
    // multiple_base[k] + m, and each argument's exp(i phi) is the product of
    // its pairs' entries (pair_entry[p]). An argument with a multiplier beyond
    // kMaxTabulatedMultiple takes sin and cos of its summed phase instead
    // (argument_direct[a]), so no registered table can make the multiples
    // table large.
    std::array<std::uint32_t, kNutationArgumentCount> multiple_base{};
    std::array<std::uint32_t, kNutationArgumentCount> multiple_limit{};
    std::uint32_t multiple_total = 0;
    std::vector<std::uint32_t> pair_entry;
    std::vector<std::uint8_t> argument_direct;

    std::size_t argument_total() const { return argument_begin.size() - 1; }
};

// The registry: one series pointer, read and replaced under one short lock,
// and the generation of the series last published. The generation is also
// kept atomically for the lock-free probe of the per-thread results; every
// series carries its own generation, which tags the results computed from it.
struct NutationRegistry {
    std::mutex mutex;
    std::shared_ptr<const NutationSeries> series;
    std::atomic<std::uint64_t> generation{0};
};

// Never destroyed: a daemon thread still evaluating when the interpreter
// exits reads the series after static destruction has begun. A process
// forked while another thread reads or replaces the series must not inherit
// the registry's mutex locked.
NutationRegistry& g_registry = []() -> NutationRegistry& {
    NutationRegistry& registry = *new NutationRegistry;
    register_fork_guarded_mutex(&registry.mutex);
    return registry;
}();

thread_local NutationResultRing t_ring;

// Scratch for the sines and cosines of one evaluation on this thread.
thread_local std::vector<double> t_sin;
thread_local std::vector<double> t_cos;
// exp(i m a_k) of one evaluation on this thread: cosines and sines.
thread_local std::vector<double> t_multiple_cos;
thread_local std::vector<double> t_multiple_sin;

// Largest |multiplier| taken from the multiples table. The IAU 2000A series
// needs 21 (Earth's mean longitude); the recurrence that fills the table
// loses about one rounding per step, some 1e-15 of a term at that multiple.
constexpr std::int32_t kMaxTabulatedMultiple = 64;

void build_plan(NutationSeries& series) {
    std::map<std::vector<std::pair<std::uint8_t, std::int32_t>>, std::uint32_t> index;
    series.argument_begin.assign(1, 0);
    auto plan_table = [&](const std::vector<NutationTerm>& table, std::vector<std::uint32_t>& out) {
        out.reserve(table.size());
        std::vector<std::pair<std::uint8_t, std::int32_t>> key;
        for (const NutationTerm& term : table) {
            key.clear();
            for (std::size_t k = 0; k < term.argument_count; ++k) {
                if (term.multipliers[k] != 0) {
                    key.emplace_back(static_cast<std::uint8_t>(k), term.multipliers[k]);
                }
            }
            auto found = index.find(key);
            if (found == index.end()) {
                const auto id = static_cast<std::uint32_t>(series.argument_begin.size() - 1);
                for (const auto& [k, m] : key) {
                    series.pair_argument.push_back(k);
                    series.pair_multiplier.push_back(static_cast<double>(m));
                }
                series.argument_begin.push_back(
                    static_cast<std::uint32_t>(series.pair_argument.size()));
                found = index.emplace(key, id).first;
            }
            out.push_back(found->second);
        }
    };
    plan_table(series.longitude_terms, series.longitude_argument);
    plan_table(series.obliquity_terms, series.obliquity_argument);
    auto split = [](const std::vector<NutationTerm>& table, std::vector<double>& sines,
                    std::vector<double>& cosines) {
        for (const NutationTerm& term : table) {
            sines.push_back(term.sin_coeff);
            cosines.push_back(term.cos_coeff);
        }
    };
    split(series.longitude_terms, series.longitude_sin, series.longitude_cos);
    split(series.obliquity_terms, series.obliquity_sin, series.obliquity_cos);

    const std::size_t count = series.argument_total();
    series.argument_direct.assign(count, 0);
    std::array<std::int32_t, kNutationArgumentCount> limit{};
    for (std::size_t a = 0; a < count; ++a) {
        for (std::uint32_t p = series.argument_begin[a]; p < series.argument_begin[a + 1]; ++p) {
            if (std::fabs(series.pair_multiplier[p]) > kMaxTabulatedMultiple) {
                series.argument_direct[a] = 1;
            }
        }
        if (series.argument_direct[a]) {
            continue;
        }
        for (std::uint32_t p = series.argument_begin[a]; p < series.argument_begin[a + 1]; ++p) {
            const auto m = static_cast<std::int32_t>(std::fabs(series.pair_multiplier[p]));
            limit[series.pair_argument[p]] = std::max(limit[series.pair_argument[p]], m);
        }
    }
    std::uint32_t total = 0;
    for (std::size_t k = 0; k < kNutationArgumentCount; ++k) {
        series.multiple_limit[k] = static_cast<std::uint32_t>(limit[k]);
        series.multiple_base[k] = total + series.multiple_limit[k];
        total += 2 * series.multiple_limit[k] + 1;
    }
    series.multiple_total = total;
    series.pair_entry.assign(series.pair_argument.size(), 0);
    for (std::size_t a = 0; a < count; ++a) {
        if (series.argument_direct[a]) {
            continue;
        }
        for (std::uint32_t p = series.argument_begin[a]; p < series.argument_begin[a + 1]; ++p) {
            const auto m = static_cast<std::int64_t>(series.pair_multiplier[p]);
            series.pair_entry[p] = static_cast<std::uint32_t>(
                static_cast<std::int64_t>(series.multiple_base[series.pair_argument[p]]) + m);
        }
    }
}

// exp(i m a_k) for every fundamental argument and |m| up to its limit: one
// sine-cosine pair per fundamental argument, the positive multiples by the
// recurrence exp(i (m + 1) a) = exp(i m a) exp(i a), the negative ones as
// conjugates.
void fill_multiples(const NutationSeries& series,
                    const std::array<double, kNutationArgumentCount>& args, double* cosines,
                    double* sines) {
    for (std::size_t k = 0; k < kNutationArgumentCount; ++k) {
        const std::uint32_t base = series.multiple_base[k];
        const std::uint32_t limit = series.multiple_limit[k];
        cosines[base] = 1.0;
        sines[base] = 0.0;
        if (limit == 0) {
            continue;
        }
        const double c1 = std::cos(args[k]);
        const double s1 = std::sin(args[k]);
        double c = c1;
        double s = s1;
        for (std::uint32_t m = 1;; ++m) {
            cosines[base + m] = c;
            sines[base + m] = s;
            cosines[base - m] = c;
            sines[base - m] = -s;
            if (m == limit) {
                break;
            }
            const double cn = c * c1 - s * s1;
            const double sn = s * c1 + c * s1;
            c = cn;
            s = sn;
        }
    }
}

// IERS 2003 fundamental arguments (radians) in multiplier order.
std::array<double, kNutationArgumentCount> fundamental_arguments(double t) {
    std::array<double, kNutationArgumentCount> a{};
    // Delaunay arguments, arcseconds, Horner's rule from the highest power;
    // not reduced to one turn.
    a[0] = ((((-0.0002447 * t + 0.051635) * t + 31.8792) * t + 1717915923.2178) * t +
            485868.249036) *
           kArcsecondsToRadians;
    a[1] = ((((-0.00001149 * t + 0.000136) * t - 0.5532) * t + 129596581.0481) * t +
            1287104.793048) *
           kArcsecondsToRadians;
    a[2] = ((((0.00000417 * t - 0.001037) * t - 12.7512) * t + 1739527262.8478) * t +
            335779.526232) *
           kArcsecondsToRadians;
    a[3] = ((((-0.00003169 * t + 0.006593) * t - 6.3706) * t + 1602961601.209) * t +
            1072260.703692) *
           kArcsecondsToRadians;
    a[4] = ((((-0.00005939 * t + 0.007702) * t + 7.4722) * t - 6962890.5431) * t +
            450160.398036) *
           kArcsecondsToRadians;
    // Planetary mean longitudes (radians), reduced to [0, 2 pi).
    auto turn = [](double x) {
        double r = std::fmod(x, kTwoPi);
        if (r < 0.0) {
            r += kTwoPi;
        }
        return r;
    };
    a[5] = turn(4.402608842 + 2608.7903141574 * t);
    a[6] = turn(3.176146697 + 1021.3285546211 * t);
    a[7] = turn(1.753470314 + 628.3075849991 * t);
    a[8] = turn(6.203480913 + 334.06124267 * t);
    a[9] = turn(0.599546497 + 52.9690962641 * t);
    a[10] = turn(0.874016757 + 21.329910496 * t);
    a[11] = turn(5.481293872 + 7.4781598567 * t);
    a[12] = turn(5.311886287 + 3.8133035638 * t);
    // General precession in longitude, 0 at J2000.0.
    a[13] = (0.02438175 + 0.00000538691 * t) * t;
    return a;
}

// Row by row over every multiplier, for arguments that are not all finite
// (where 0 times infinity must give NaN just as the plain sum does).
double sum_table_plainly(const std::vector<NutationTerm>& table, std::size_t j0_count,
                         const std::array<double, kNutationArgumentCount>& args, double t) {
    double s = 0.0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const NutationTerm& term = table[i];
        double phi = 0.0;
        for (std::size_t k = 0; k < term.argument_count; ++k) {
            phi = phi + static_cast<double>(term.multipliers[k]) * args[k];
        }
        double value = term.sin_coeff * std::sin(phi) + term.cos_coeff * std::cos(phi);
        if (i >= j0_count) {
            value = value * t;
        }
        s = s + value;
    }
    return s * kMicroarcsecondsToRadians;
}

double sum_table(const std::vector<double>& sin_coeff, const std::vector<double>& cos_coeff,
                 const std::vector<std::uint32_t>& argument, std::size_t j0_count,
                 const double* sines, const double* cosines, double t) {
    double s = 0.0;
    const std::size_t n = argument.size();
    const double* cs = sin_coeff.data();
    const double* cc = cos_coeff.data();
    const std::uint32_t* arg = argument.data();
    for (std::size_t i = 0; i < j0_count; ++i) {
        const std::uint32_t a = arg[i];
        s = s + (cs[i] * sines[a] + cc[i] * cosines[a]);
    }
    for (std::size_t i = j0_count; i < n; ++i) {
        const std::uint32_t a = arg[i];
        s = s + (cs[i] * sines[a] + cc[i] * cosines[a]) * t;
    }
    return s * kMicroarcsecondsToRadians;
}

NutationAngles evaluate(const NutationSeries& series, double jd_tt) {
    const double t = (jd_tt - kJ2000) / kDaysPerJulianCentury;
    const std::array<double, kNutationArgumentCount> args = fundamental_arguments(t);
    bool finite = true;
    for (double a : args) {
        finite = finite && std::isfinite(a);
    }
    NutationAngles out;
    if (!finite) {
        out.dpsi = sum_table_plainly(series.longitude_terms, series.longitude_j0_count, args, t);
        out.deps = sum_table_plainly(series.obliquity_terms, series.obliquity_j0_count, args, t);
        return out;
    }
    const std::size_t count = series.argument_total();
    if (t_sin.size() < count) {
        t_sin.resize(count);
        t_cos.resize(count);
    }
    double* sines = t_sin.data();
    double* cosines = t_cos.data();
    if (t_multiple_cos.size() < series.multiple_total) {
        t_multiple_cos.resize(series.multiple_total);
        t_multiple_sin.resize(series.multiple_total);
    }
    const double* mcos = t_multiple_cos.data();
    const double* msin = t_multiple_sin.data();
    fill_multiples(series, args, t_multiple_cos.data(), t_multiple_sin.data());
    const std::uint32_t* begin = series.argument_begin.data();
    const std::uint32_t* entry = series.pair_entry.data();
    const std::uint8_t* direct = series.argument_direct.data();
    for (std::size_t a = 0; a < count; ++a) {
        const std::uint32_t first = begin[a];
        const std::uint32_t end = begin[a + 1];
        if (direct[a]) {
            const std::uint8_t* which = series.pair_argument.data();
            const double* multiplier = series.pair_multiplier.data();
            double phi = 0.0;
            for (std::uint32_t p = first; p < end; ++p) {
                phi = phi + multiplier[p] * args[which[p]];
            }
            sines[a] = std::sin(phi);
            cosines[a] = std::cos(phi);
            continue;
        }
        if (first == end) {
            sines[a] = 0.0;
            cosines[a] = 1.0;
            continue;
        }
        // exp(i phi) as the product of exp(i m_k a_k) over the pairs.
        double c = mcos[entry[first]];
        double s = msin[entry[first]];
        for (std::uint32_t p = first + 1; p < end; ++p) {
            const double cm = mcos[entry[p]];
            const double sm = msin[entry[p]];
            const double cn = c * cm - s * sm;
            const double sn = s * cm + c * sm;
            c = cn;
            s = sn;
        }
        sines[a] = s;
        cosines[a] = c;
    }
    out.dpsi = sum_table(series.longitude_sin, series.longitude_cos, series.longitude_argument,
                         series.longitude_j0_count, sines, cosines, t);
    out.deps = sum_table(series.obliquity_sin, series.obliquity_cos, series.obliquity_argument,
                         series.obliquity_j0_count, sines, cosines, t);
    return out;
}

}  // namespace

const NutationAngles* NutationResultRing::find(double jd_tt, std::uint64_t generation) const noexcept {
    for (const Slot& slot : slots_) {
        if (slot.jd_tt == jd_tt && slot.generation == generation) {
            return &slot.angles;
        }
    }
    return nullptr;
}

void NutationResultRing::store(double jd_tt, std::uint64_t generation,
                               const NutationAngles& angles) noexcept {
    Slot& slot = slots_[next_slot_];
    slot.jd_tt = jd_tt;
    slot.generation = generation;
    slot.angles = angles;
    next_slot_ = (next_slot_ + 1) % kSlots;
}

void validate_nutation_table(const std::vector<NutationTerm>& table, std::size_t j0_count,
                             const std::string& table_name) {
    if (table.empty()) {
        throw std::invalid_argument(table_name + " nutation table is empty");
    }
    if (j0_count > table.size()) {
        throw std::invalid_argument(table_name + " j=0 count exceeds table size");
    }
    for (const NutationTerm& term : table) {
        if (term.argument_count < 1 || term.argument_count > kNutationArgumentCount) {
            throw std::invalid_argument(table_name + " term has invalid argument count");
        }
    }
}

void set_nutation_2000a_tables(std::vector<NutationTerm> longitude_terms,
                               std::vector<NutationTerm> obliquity_terms,
                               std::size_t longitude_j0_count, std::size_t obliquity_j0_count) {
    validate_nutation_table(longitude_terms, longitude_j0_count, "longitude");
    validate_nutation_table(obliquity_terms, obliquity_j0_count, "obliquity");
    auto series = std::make_shared<NutationSeries>();
    series->longitude_terms = std::move(longitude_terms);
    series->obliquity_terms = std::move(obliquity_terms);
    series->longitude_j0_count = longitude_j0_count;
    series->obliquity_j0_count = obliquity_j0_count;
    build_plan(*series);
    std::shared_ptr<const NutationSeries> previous;
    {
        std::lock_guard<std::mutex> lock(g_registry.mutex);
        const std::uint64_t next = g_registry.generation.load(std::memory_order_relaxed) + 1;
        series->generation = next;
        previous = std::move(g_registry.series);
        g_registry.series = std::move(series);
        g_registry.generation.store(next, std::memory_order_release);
    }
    // previous is released here, outside the lock; an evaluation still using
    // it keeps its own reference.
}

bool nutation_2000r06_series_ready() noexcept {
    // A series, once published, is only ever replaced by another: generation
    // 0 is exactly the empty registry.
    return g_registry.generation.load(std::memory_order_acquire) != 0;
}

std::uint64_t nutation_series_generation() noexcept {
    return g_registry.generation.load(std::memory_order_acquire);
}

NutationAngles nutation_2000a_rad(double jd_tt, std::uint64_t& generation) {
    // A result tagged with the generation now published was computed from
    // the series now published, whatever happens to the pointer meanwhile.
    const std::uint64_t published = g_registry.generation.load(std::memory_order_acquire);
    if (published != 0) {
        if (const NutationAngles* hit = t_ring.find(jd_tt, published)) {
            generation = published;
            return *hit;
        }
    }
    std::shared_ptr<const NutationSeries> series;
    {
        std::lock_guard<std::mutex> lock(g_registry.mutex);
        series = g_registry.series;
    }
    if (!series) {
        throw std::runtime_error("Native IERS 2000_R06 nutation tables are not registered");
    }
    const NutationAngles angles = evaluate(*series, jd_tt);
    t_ring.store(jd_tt, series->generation, angles);
    generation = series->generation;
    return angles;
}

NutationAngles nutation_2000a_rad(double jd_tt) {
    std::uint64_t generation = 0;
    return nutation_2000a_rad(jd_tt, generation);
}

}  // namespace zarnu::native
