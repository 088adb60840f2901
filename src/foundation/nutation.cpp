#include "foundation/nutation.hpp"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "foundation/constants.hpp"

namespace zarnu::native {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kMicroarcsecondsToRadians = 4.84813681109536e-12;

// The registered tables with what the evaluation needs from them alone.
//
// Many rows share one argument: the longitude and obliquity tables list the
// same frequencies, and j = 1 rows repeat j = 0 arguments. Each distinct list
// of non-zero multipliers gets one argument (one sine-cosine pair) per
// evaluation. For finite arguments this is bit-identical to summing every
// row's own multipliers: a zero multiplier adds a zero to the running sum,
// which starts at +0 and so never changes it.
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

NutationRegistry g_registry;

thread_local NutationResultRing t_ring;

// Scratch for the sines and cosines of one evaluation on this thread.
thread_local std::vector<double> t_sin;
thread_local std::vector<double> t_cos;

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

double sum_table(const std::vector<NutationTerm>& table, const std::vector<std::uint32_t>& argument,
                 std::size_t j0_count, const double* sines, const double* cosines, double t) {
    double s = 0.0;
    const std::size_t n = table.size();
    for (std::size_t i = 0; i < j0_count; ++i) {
        const std::uint32_t a = argument[i];
        s = s + (table[i].sin_coeff * sines[a] + table[i].cos_coeff * cosines[a]);
    }
    for (std::size_t i = j0_count; i < n; ++i) {
        const std::uint32_t a = argument[i];
        s = s + (table[i].sin_coeff * sines[a] + table[i].cos_coeff * cosines[a]) * t;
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
    const std::uint32_t* begin = series.argument_begin.data();
    const std::uint8_t* which = series.pair_argument.data();
    const double* multiplier = series.pair_multiplier.data();
    for (std::size_t a = 0; a < count; ++a) {
        double phi = 0.0;
        for (std::uint32_t p = begin[a]; p < begin[a + 1]; ++p) {
            phi = phi + multiplier[p] * args[which[p]];
        }
        sines[a] = std::sin(phi);
        cosines[a] = std::cos(phi);
    }
    out.dpsi = sum_table(series.longitude_terms, series.longitude_argument,
                         series.longitude_j0_count, sines, cosines, t);
    out.deps = sum_table(series.obliquity_terms, series.obliquity_argument,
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
