#include "astrology/arc_matrices.hpp"

#include <atomic>
#include <exception>

#include <omp.h>

#include "astrology/placidian_arcs.hpp"
#include "astrology/under_pole_arcs.hpp"
#include "foundation/fork_guard.hpp"
#include "foundation/interrupts.hpp"

namespace zarnu::native {

namespace {

// One pair's arcs on one thread, in nanoseconds: the work estimates that size
// the team (measured on an x86-64 core of the 2020s and rounded down; an
// estimate too low only gives a call fewer threads).
constexpr double kUnderPolePairNs = 200.0;
constexpr double kPlacidianPairNs = 30.0;

// Fills every off-diagonal entry with pair(i, j) in one parallel region, its
// team sized by the work (pair_ns per pair), and rethrows the lowest failing
// row's error after it. An interrupt, seen by the calling thread's poll before
// each of its rows and, once its rows are done, while it waits for the
// others, stops every thread at its next row and is thrown after the region,
// before any row's error.
template <class PairRule>
ArcMatrix fill_arc_matrix(std::size_t n, double pair_ns, const PairRule& pair) {
    ArcMatrix matrix;
    matrix.size = n;
    matrix.cells.assign(n * n, {0.0, 0.0});
    // One slot per row, written only by the thread that owns the row.
    std::vector<std::exception_ptr> row_errors(n);
    auto* const cells = matrix.cells.data();
    std::atomic<bool> stopping{false};
    RegionPolls polls;

    const double pairs = static_cast<double>(n) * static_cast<double>(n);
    const int team = parallel_team_size(pairs * pair_ns, n);

#pragma omp parallel num_threads(team) if (team > 1)
    {
        const auto threads = static_cast<std::size_t>(omp_get_num_threads());
        const auto thread = static_cast<std::size_t>(omp_get_thread_num());
        const std::size_t share = n / threads;
        const std::size_t extra = n % threads;
        const std::size_t begin = thread < extra ? thread * (share + 1) : extra + thread * share;
        const std::size_t end = begin + (thread < extra ? share + 1 : share);
        for (std::size_t i = begin; i < end; ++i) {
            if (stopping.load(std::memory_order_relaxed)) {
                break;
            }
            if (interrupt_pending()) {
                stopping.store(true, std::memory_order_relaxed);
                break;
            }
            try {
                for (std::size_t j = 0; j < n; ++j) {
                    if (i != j) {
                        cells[i * n + j] = pair(i, j);
                    }
                }
            } catch (...) {
                row_errors[i] = std::current_exception();
                // This thread's later rows cannot hold a lower failing row.
                break;
            }
        }
        polls.share_done(static_cast<int>(threads), stopping);
    }

    if (stopping.load(std::memory_order_relaxed)) {
        throw Interrupted();
    }
    for (const auto& error : row_errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
    return matrix;
}

}  // namespace

ArcMatrix compute_under_pole_arcs_matrix(const std::vector<NativeSpeculumPoint>& points,
                                         double geo_lat, const std::string& method) {
    require_method_code(method);
    const std::size_t n = points.size();
    if (n < 2) {
        // No pair, so neither the method code nor the latitude is met.
        return fill_arc_matrix(n, 0.0, [](std::size_t, std::size_t) {
            return std::pair<double, double>{0.0, 0.0};
        });
    }
    // Every pair tests the code before anything else, so an unknown code
    // is the error of row 0 whatever the points.
    const UnderPoleMethod law = under_pole_method_from_code(method);
    return fill_arc_matrix(n, kUnderPolePairNs, [&](std::size_t i, std::size_t j) {
        return compute_under_pole_pair_arcs(points[i], points[j], geo_lat, law);
    });
}

ArcMatrix compute_placidian_arcs_matrix(const std::vector<NativeSpeculumPoint>& points,
                                        const std::string& converse_mode) {
    const PlacidianConverse converse = placidian_converse_from_mode(converse_mode);
    return fill_arc_matrix(points.size(), kPlacidianPairNs, [&](std::size_t i, std::size_t j) {
        return compute_placidian_pair_arcs(points[i], points[j], converse);
    });
}

}  // namespace zarnu::native
