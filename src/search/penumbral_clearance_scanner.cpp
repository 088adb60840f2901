/*
 * Holds a copied and validated series of epochs with one shadow row each. scan() computes
 * shadow_clearance_km of one site against every stored row. A witness sample is merged into that
 * series in epoch order unless its epoch is already stored. It then reports the largest clearance
 * and the neighbouring epochs of each interior sample that neither neighbour exceeds. scan() is
 * const and only reads the stored vectors.
 */
#include "search/penumbral_clearance_scanner.hpp"

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace zarnu::native {

namespace {

// False for NaN and for both infinities.
bool finite(double x) { return std::fabs(x) <= DBL_MAX; }

}  // namespace

PenumbralClearanceScanner::PenumbralClearanceScanner(const std::vector<double>& epochs,
                                                     const std::vector<PenumbralShadowRow>& shadow_rows)
    : epochs_(epochs), shadow_rows_(shadow_rows) {
    const std::size_t n = epochs_.size();
    if (n < 3 || n != shadow_rows_.size()) {
        throw std::invalid_argument("penumbral clearance scanner requires at least three paired epochs and shadows");
    }
    // The loop below checks only epochs i + 1, so epoch 0 is checked here.
    if (!finite(epochs_[0])) {
        throw std::invalid_argument("penumbral clearance epochs must be finite");
    }
    for (std::size_t i = 0; i < n; ++i) {
        validate_shadow_row(shadow_rows_[i]);
        if (i + 1 < n) {
            if (!finite(epochs_[i + 1])) {
                throw std::invalid_argument("penumbral clearance epochs must be finite");
            }
            // Equal neighbouring epochs are rejected as well.
            if (!(epochs_[i + 1] > epochs_[i])) {
                throw std::invalid_argument("penumbral clearance epochs must be strictly increasing");
            }
        }
    }
}

PenumbralClearanceScan PenumbralClearanceScanner::scan(const std::array<double, 3>& site_xyz_km,
                                                       double witness_epoch,
                                                       const PenumbralShadowRow& witness_shadow_row) const {
    if (!finite(site_xyz_km[0]) || !finite(site_xyz_km[1]) || !finite(site_xyz_km[2])) {
        throw std::invalid_argument("penumbral clearance site must be finite");
    }
    if (!finite(witness_epoch)) {
        throw std::invalid_argument("penumbral clearance witness epoch must be finite");
    }
    // The bounds are inclusive; a witness at either end equals a stored epoch and is then skipped.
    if (witness_epoch < epochs_.front() || witness_epoch > epochs_.back()) {
        throw std::invalid_argument("penumbral clearance witness epoch must lie inside the scanner interval");
    }
    validate_shadow_row(witness_shadow_row);

    const double x = site_xyz_km[0];
    const double y = site_xyz_km[1];
    const double z = site_xyz_km[2];
    const std::size_t n = epochs_.size();
    std::vector<double> times;
    std::vector<double> clearances;
    times.reserve(n + 1);
    clearances.reserve(n + 1);
    bool witness_stored = false;
    for (std::size_t i = 0; i < n; ++i) {
        // Exact equality: the witness row is ignored in favour of the stored row at that epoch,
        // even when the two rows differ.
        witness_stored = witness_stored || witness_epoch == epochs_[i];
    }
    // The stored epochs are strictly increasing, so the witness goes in
    // before the first stored epoch later than it.
    bool witness_placed = witness_stored;
    for (std::size_t i = 0; i < n; ++i) {
        // An unstored witness lies strictly between the first and last epochs, so it is always
        // placed inside this loop. The series then holds n + 1 samples.
        if (!witness_placed && witness_epoch < epochs_[i]) {
            times.push_back(witness_epoch);
            clearances.push_back(shadow_clearance_km(witness_shadow_row, x, y, z));
            witness_placed = true;
        }
        times.push_back(epochs_[i]);
        clearances.push_back(shadow_clearance_km(shadow_rows_[i], x, y, z));
    }

    PenumbralClearanceScan result;
    // NaN clearances never compare greater, so they are skipped; if every clearance is NaN the
    // result stays -inf.
    result.sampled_maximum = -std::numeric_limits<double>::infinity();
    for (double c : clearances) {
        if (c > result.sampled_maximum) {
            result.sampled_maximum = c;
        }
    }
    const std::size_t count = clearances.size();
    // The first and last samples lack a neighbour on one side and are never bracketed.
    for (std::size_t j = 1; j + 1 < count; ++j) {
        const double c = clearances[j];
        // Negated comparisons treat equal or NaN neighbours as not exceeding. So clearances 1, 2,
        // 2, 1 give a bracket for both middle samples.
        if (!(clearances[j - 1] > c) && !(clearances[j + 1] > c)) {
            result.local_maximum_brackets.push_back({times[j - 1], times[j], times[j + 1]});
        }
    }
    return result;
}

}  // namespace zarnu::native
