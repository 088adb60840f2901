// IAU 2000A nutation (IERS Conventions 2003, the 2000_R06 form of the series)
// from term tables registered at run time.
//
// The system carries no coefficients: the caller registers a table for the
// nutation in longitude and one for the nutation in obliquity, and every
// evaluation sums them over the IERS 2003 fundamental arguments. The tables
// live in one process-wide registry, replaced as a whole by each registration;
// each registration advances a generation counter. Each thread keeps its last
// eight results: a repeated epoch is answered from them without any lock,
// while any other evaluation takes the registry's mutex just long enough to
// copy the series pointer (never while it sums), so readers block each other
// and a registration only for that copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarnu::native {

// Nutation in longitude and in obliquity, radians.
struct NutationAngles {
    double dpsi = 0.0;
    double deps = 0.0;
};

// Number of fundamental arguments, in multiplier order: l, l', F, D, Omega,
// the mean longitudes of Mercury to Neptune, and the general precession in
// longitude p_A.
constexpr std::size_t kNutationArgumentCount = 14;

// One row of a table: coefficients in microarcseconds of sin and cos of the
// argument sum_k multipliers[k] * argument[k], k < argument_count. Entries at
// and beyond argument_count are zero.
struct NutationTerm {
    double sin_coeff = 0.0;
    double cos_coeff = 0.0;
    std::array<std::int32_t, kNutationArgumentCount> multipliers{};
    std::size_t argument_count = 0;
};

// Throws std::invalid_argument, the message starting with table_name
// ("longitude" or "obliquity"), when the table is empty, when j0_count
// exceeds its size, or when a row's argument_count is outside 1..14.
void validate_nutation_table(const std::vector<NutationTerm>& table, std::size_t j0_count,
                             const std::string& table_name);

// Validates both tables and publishes them as the registered series. Rows of
// each table below its j0 count are j = 0 terms, later rows j = 1 terms (times
// T). On any error nothing changes.
void set_nutation_2000a_tables(std::vector<NutationTerm> longitude_terms,
                               std::vector<NutationTerm> obliquity_terms,
                               std::size_t longitude_j0_count, std::size_t obliquity_j0_count);

// True once a series is registered.
bool nutation_2000r06_series_ready() noexcept;

// Generation of the registered series: 0 before the first registration, then
// advanced by one per registration.
std::uint64_t nutation_series_generation() noexcept;

// Nutation at a TT Julian date, radians. Throws std::runtime_error "Native
// IERS 2000_R06 nutation tables are not registered" while no series is
// registered. No check on the epoch: NaN or infinity gives NaN angles.
// Callable from any thread without the interpreter lock.
NutationAngles nutation_2000a_rad(double jd_tt);

// The same, also reporting the generation of the series the angles come
// from.
NutationAngles nutation_2000a_rad(double jd_tt, std::uint64_t& generation);

// The per-thread memory of the last eight results: slots probed in order,
// each tagged with its epoch and the generation of the series it came from;
// a store overwrites the slot after the previous store, cyclically. Each
// thread's instance is used by nutation_2000a_rad; the type is public so that
// native tests can exercise it.
class NutationResultRing {
public:
    static constexpr std::size_t kSlots = 8;

    // The angles stored for exactly this epoch (NaN never matches) and
    // generation, or nullptr.
    const NutationAngles* find(double jd_tt, std::uint64_t generation) const noexcept;
    void store(double jd_tt, std::uint64_t generation, const NutationAngles& angles) noexcept;
    std::size_t next_slot() const noexcept { return next_slot_; }

private:
    struct Slot {
        double jd_tt = -1.0;
        std::uint64_t generation = 0;
        NutationAngles angles;
    };
    std::array<Slot, kSlots> slots_{};
    std::size_t next_slot_ = 0;
};

}  // namespace zarnu::native
