// Primary-direction arcs of every ordered pair of a chart's points, computed
// in one OpenMP parallel region.
//
// Row i belongs to point i as significator, column j to point j as
// promissor; entry (i, j) is the (direct, converse) pair that the pair rule
// gives for them, and the diagonal is (0, 0). Every entry is the pair
// routine's to the bit, computed with the same operations in the same
// order, but nothing is computed twice: what depends on one point alone (the
// under-pole rule's pole, tan(dec), tan(pole) and the point's own ascension)
// is computed once per point, and the converse arc of (i, j) is the direct
// arc of (j, i) (both rules, Placidian complement mode aside), so the matrix
// holds the N x N direct arcs only.
//
// The team is sized by the work (parallel_team_size: one thread for a small
// chart, at most the OpenMP run time's default number of threads for a
// large one), counting the caller's serial build of the result: the
// Placidian rule's arithmetic is too small a part of its call for threads to
// pay, and it runs on the calling thread. Thread t of T takes a block of
// consecutive points, and then the same block of rows (the first N mod T
// threads one more). Its points
// come first, and every thread waits for every point before it starts its
// rows. The error raised is the one that the pair routine raises for the
// first failing column of the lowest failing row, whatever the number of
// threads. The calling thread polls for an interrupt before each of its
// rows; one seen stops every thread at its next row, and Interrupted
// (foundation/interrupts.hpp) is thrown after the region, before any error.
// A team's threads end with the region, so that none is left spinning for a
// next one on the cores the caller builds the result on.
// Nothing here touches Python: the points are plain records.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "astrology/angle_reductions.hpp"
#include "astrology/placidian_arcs.hpp"
#include "astrology/speculum_point.hpp"

namespace zarnu::native {

// N x N arcs: the direct arcs row-major, the converse arcs taken from them.
struct ArcMatrix {
    // How the converse arc of (i, j) is formed from the direct arcs.
    enum class Converse {
        transposed,  // the direct arc of (j, i)
        complement,  // normalize_deg(360 - the direct arc of (i, j))
    };

    std::size_t size = 0;
    Converse converse = Converse::transposed;
    // direct[i * size + j]: significator i, promissor j; the diagonal 0.
    // Uninitialised until the region writes it (no serial zero-filling of
    // N^2 doubles before the threads start).
    std::unique_ptr<double[]> direct;

    double direct_at(std::size_t row, std::size_t column) const {
        return direct[row * size + column];
    }
    double converse_at(std::size_t row, std::size_t column) const {
        if (converse == Converse::complement) {
            const double arc = direct[row * size + column];
            // A NaN arc's complement is the pair routine's, to the bit.
            return std::isnan(arc) ? placidian_complement_arc(arc) : normalize_deg(360.0 - arc);
        }
        return direct[column * size + row];
    }
    std::pair<double, double> at(std::size_t row, std::size_t column) const {
        return {direct_at(row, column), converse_at(row, column)};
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
