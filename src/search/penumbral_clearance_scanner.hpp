// A time series of penumbral cones, one shadow row per epoch, scanned for how
// deep inside the cones a site lies: the largest sampled clearance and the
// epochs around each interior local maximum. A witness epoch with its own
// cone may be merged into the series for one scan. The scanner never changes
// after construction, so scans may run on several threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "search/penumbral_geometry.hpp"

namespace zarnu::native {

struct PenumbralClearanceScan {
    // Largest clearance over the samples (km); -inf when none compares.
    double sampled_maximum = 0.0;
    // (previous epoch, epoch, next epoch) around each interior sample that
    // neither neighbour exceeds, in epoch order.
    std::vector<std::array<double, 3>> local_maximum_brackets;
};

class PenumbralClearanceScanner {
public:
    // Copies both and validates them, throwing std::invalid_argument:
    // "penumbral clearance scanner requires at least three paired epochs and
    // shadows", then row 0, epoch 1, row 1, epoch 2, ... in turn with the
    // texts of validate_shadow_row, "penumbral clearance epochs must be
    // finite" and "penumbral clearance epochs must be strictly increasing".
    PenumbralClearanceScanner(const std::vector<double>& epochs,
                              const std::vector<PenumbralShadowRow>& shadow_rows);

    std::size_t size() const { return epochs_.size(); }

    // Clearances of the site (km, frame of the rows) against every stored
    // row, plus the witness sample unless its epoch equals a stored one.
    // Throws std::invalid_argument "penumbral clearance site must be finite",
    // "penumbral clearance witness epoch must be finite", "penumbral
    // clearance witness epoch must lie inside the scanner interval", then the
    // texts of validate_shadow_row for the witness row.
    PenumbralClearanceScan scan(const std::array<double, 3>& site_xyz_km, double witness_epoch,
                                const PenumbralShadowRow& witness_shadow_row) const;

private:
    std::vector<double> epochs_;
    std::vector<PenumbralShadowRow> shadow_rows_;
};

}  // namespace zarnu::native
