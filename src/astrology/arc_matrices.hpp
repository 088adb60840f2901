// Primary-direction arcs of every ordered pair of a chart's points, computed
// over the rows in one OpenMP parallel region.
//
// Row i belongs to point i as significator, column j to point j as
// promissor; entry (i, j) is the (direct, converse) pair that the pair rule
// gives for them, and the diagonal is (0, 0). The team is sized by the work
// (parallel_team_size: one thread for the N^2 pairs of a small chart, at most
// the OpenMP run time's default number of threads for a large one); thread t
// of T takes a block of consecutive rows (the first N mod T threads one row
// more). An error of a pair is captured with its row; after
// the region the error of the lowest failing row (its first failing column)
// is thrown unchanged, so the result does not depend on the number of
// threads. The calling thread polls for an interrupt before each of its rows;
// one seen stops every thread at its next row, and Interrupted
// (foundation/interrupts.hpp) is thrown after the region, before any row's
// error. Nothing here touches Python: the points are plain records.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "astrology/speculum_point.hpp"

namespace zarnu::native {

// N x N (direct, converse) pairs, row-major.
struct ArcMatrix {
    std::size_t size = 0;
    std::vector<std::pair<double, double>> cells;

    const std::pair<double, double>& at(std::size_t row, std::size_t column) const {
        return cells[row * size + column];
    }
};

// Under-pole arcs with the law named by method's first character (see
// under_pole_method_from_code). An empty method is refused first; an unknown
// code is met by every pair, so it is raised only when there is a pair
// (two points or more).
ArcMatrix compute_under_pole_arcs_matrix(const std::vector<NativeSpeculumPoint>& points,
                                         double geo_lat, const std::string& method);

// Placidian arcs with the converse rule named by converse_mode's first
// character (see placidian_converse_from_mode). Never fails but for memory.
ArcMatrix compute_placidian_arcs_matrix(const std::vector<NativeSpeculumPoint>& points,
                                        const std::string& converse_mode);

}  // namespace zarnu::native
