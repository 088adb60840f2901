#include "astrology/arc_matrices.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include <omp.h>

#include "astrology/placidian_arcs.hpp"
#include "astrology/under_pole_arcs.hpp"
#include "astrology/under_pole_terms.hpp"
#include "foundation/fork_guard.hpp"
#include "foundation/interrupts.hpp"

namespace zarnu::native {

namespace {

// One ordered pair's work on one thread, in nanoseconds: the estimates that
// size the team (measured on an x86-64 core of the 2020s and rounded down;
// an estimate too low only gives a call fewer threads). An under-pole pair
// is one asin and two reductions, a Placidian pair one reduction.
constexpr double kUnderPolePairNs = 20.0;
constexpr double kPlacidianPairNs = 4.0;
// What the caller does with each cell afterwards on its own thread: the
// result's build, a tuple and two floats, about 60 ns (rounded down).
// Threads share the arithmetic only, so a team is started only where the
// arithmetic is at least kLeastParallelShare of the whole call: a team that
// could save a few percent at most (the Placidian rule's, beside its build)
// costs more than that on a busy machine, where the scheduler may keep a
// thread waiting for milliseconds.
constexpr double kResultCellNs = 60.0;
constexpr double kLeastParallelShare = 0.1;

ArcMatrix empty_matrix(std::size_t n, ArcMatrix::Converse converse) {
    ArcMatrix matrix;
    matrix.size = n;
    matrix.converse = converse;
    // new double[] leaves the doubles unset: the threads write (and first
    // touch) their own rows.
    matrix.direct.reset(new double[n * n]);
    return matrix;
}

// One parallel region, its team sized by the work (pair_ns per ordered
// pair; one thread where that is too small a share of the call): every
// thread runs point_step(k) over its block of points, waits for the others,
// then runs row_step(i) over the same block of rows. Neither
// step may throw. An interrupt, seen by the calling thread's poll before each
// of its rows and, once its rows are done, while it waits for the others,
// stops every thread at its next row and is thrown after the region.
template <class PointStep, class RowStep>
void points_then_rows(std::size_t n, double pair_ns, const PointStep& point_step,
                      const RowStep& row_step) {
    std::atomic<bool> stopping{false};
    RegionPolls polls;
    const double pairs = static_cast<double>(n) * static_cast<double>(n);
    const bool worth_a_team = pair_ns >= kLeastParallelShare * (pair_ns + kResultCellNs);
    const int team = worth_a_team ? parallel_team_size(pairs * pair_ns, n) : 1;

#pragma omp parallel num_threads(team) if (team > 1)
    {
        const auto threads = static_cast<std::size_t>(omp_get_num_threads());
        const auto thread = static_cast<std::size_t>(omp_get_thread_num());
        const std::size_t share = n / threads;
        const std::size_t extra = n % threads;
        const std::size_t begin = thread < extra ? thread * (share + 1) : extra + thread * share;
        const std::size_t end = begin + (thread < extra ? share + 1 : share);
        for (std::size_t k = begin; k < end; ++k) {
            point_step(k);
        }
        // Every point's terms are written before any row reads them.
#pragma omp barrier
        for (std::size_t i = begin; i < end; ++i) {
            if (stopping.load(std::memory_order_relaxed)) {
                break;
            }
            if (interrupt_pending()) {
                stopping.store(true, std::memory_order_relaxed);
                break;
            }
            row_step(i);
        }
        polls.share_done(static_cast<int>(threads), stopping);
    }
    if (team > 1) {
        // The team's threads would wait for a next region spinning, for
        // some milliseconds, on the cores that the calling thread needs
        // for the result it builds next: they end now, and the next region
        // that wants a team starts one.
        omp_pause_resource_all(omp_pause_soft);
    }

    if (stopping.load(std::memory_order_relaxed)) {
        throw Interrupted();
    }
}

// Throws the error that the pair routine raises first in row `row`, column
// by column, as the matrix of the pair routine would.
[[noreturn]] void throw_first_error_of_row(const std::vector<NativeSpeculumPoint>& points,
                                           std::size_t row, double geo_lat,
                                           UnderPoleMethod law) {
    for (std::size_t j = 0; j < points.size(); ++j) {
        if (j != row) {
            compute_under_pole_pair_arcs(points[row], points[j], geo_lat, law);
        }
    }
    throw std::logic_error("under-pole arc matrix: a failing row without a failing pair");
}

}  // namespace

ArcMatrix compute_under_pole_arcs_matrix(const std::vector<NativeSpeculumPoint>& points,
                                         double geo_lat, const std::string& method) {
    require_method_code(method);
    const std::size_t n = points.size();
    if (n < 2) {
        // No pair, so neither the method code nor the latitude is met.
        ArcMatrix matrix = empty_matrix(n, ArcMatrix::Converse::transposed);
        std::fill_n(matrix.direct.get(), n * n, 0.0);
        return matrix;
    }
    // Every pair tests the code before anything else, so an unknown code
    // is the error of row 0 whatever the points.
    const UnderPoleMethod law = under_pole_method_from_code(method);
    const under_pole::LatitudeTerms lat = under_pole::latitude_terms(geo_lat, law);

    // Per point: what the pair rule computes of it alone. The columns'
    // quantities are kept apart, so a row reads them in sequence.
    std::vector<double> tan_dec(n);
    std::vector<double> ra(n);
    std::vector<unsigned char> coordinates_finite(n);
    std::vector<under_pole::PointTerms> terms(n);
    std::atomic<bool> point_failed{false};
    // Per row: the first column whose ascension under the row's pole fails
    // (n when none does).
    std::vector<std::size_t> first_failure(n, n);
    ArcMatrix matrix = empty_matrix(n, ArcMatrix::Converse::transposed);
    double* const direct = matrix.direct.get();

    const auto point_step = [&](std::size_t k) {
        const NativeSpeculumPoint& p = points[k];
        tan_dec[k] = under_pole::tan_deg(p.dec);
        ra[k] = p.ra;
        coordinates_finite[k] = std::isfinite(p.ra) && std::isfinite(p.dec);
        try {
            terms[k] = under_pole::point_terms(p, tan_dec[k], lat);
        } catch (...) {
            // Every pair with this point fails: the error is found again
            // after the region, by the pair routine.
            point_failed.store(true, std::memory_order_relaxed);
        }
    };
    const auto row_step = [&](std::size_t i) {
        if (point_failed.load(std::memory_order_relaxed)) {
            // Row 0 fails (with the point's error, or earlier in its row).
            return;
        }
        const double tan_pole = terms[i].tan_pole;
        const double own_w = terms[i].own_w;
        const bool eastern = points[i].is_eastern;
        double* const row = direct + i * n;
        // Column i is the row's own ascension again (the same x, so it
        // answers): its arc, 0, is written over below.
        for (std::size_t j = 0; j < n; ++j) {
            const double x = tan_dec[j] * tan_pole;
            if (!under_pole::ascension_answers(coordinates_finite[j] != 0, x)) {
                first_failure[i] = j;
                return;
            }
            row[j] = normalize_deg(under_pole::checked_ascension(ra[j], x, eastern) - own_w);
        }
        row[i] = 0.0;
    };
    points_then_rows(n, kUnderPolePairNs, point_step, row_step);

    // Pair (i, j) fails when point i or point j fails, or the ascension of
    // either under the other's pole does: a failing point makes every row
    // fail, row 0 among them; otherwise the first failing column j of row i
    // makes rows i and j fail (j through its converse arc), and a later
    // column of row i no lower row.
    std::size_t lowest = n;
    if (point_failed.load(std::memory_order_relaxed)) {
        lowest = 0;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            if (first_failure[i] < n) {
                lowest = std::min(lowest, std::min(i, first_failure[i]));
            }
        }
    }
    if (lowest < n) {
        throw_first_error_of_row(points, lowest, geo_lat, law);
    }
    return matrix;
}

ArcMatrix compute_placidian_arcs_matrix(const std::vector<NativeSpeculumPoint>& points,
                                        const std::string& converse_mode) {
    const std::size_t n = points.size();
    // The exchanged converse of (i, j), placidian_mundane_arc of point j's f
    // and point i's ha, dsa and nsa, is the direct arc of (j, i).
    const ArcMatrix::Converse converse =
        placidian_converse_from_mode(converse_mode) == PlacidianConverse::complement
            ? ArcMatrix::Converse::complement
            : ArcMatrix::Converse::transposed;
    std::vector<double> ha(n);
    std::vector<double> dsa(n);
    std::vector<double> nsa(n);
    ArcMatrix matrix = empty_matrix(n, converse);
    double* const direct = matrix.direct.get();

    const auto point_step = [&](std::size_t k) {
        ha[k] = points[k].ha;
        dsa[k] = points[k].dsa;
        nsa[k] = points[k].nsa;
    };
    const auto row_step = [&](std::size_t i) {
        const double f = points[i].f;
        double* const row = direct + i * n;
        for (std::size_t j = 0; j < n; ++j) {
            row[j] = placidian_mundane_arc(f, ha[j], dsa[j], nsa[j]);
        }
        // A NaN arc is the pair routine's own, to its sign and payload.
        for (std::size_t j = 0; j < n; ++j) {
            if (std::isnan(row[j])) {
                row[j] = placidian_pair_arc(f, ha[j], dsa[j], nsa[j]);
            }
        }
        row[i] = 0.0;
    };
    points_then_rows(n, kPlacidianPairNs, point_step, row_step);
    return matrix;
}

}  // namespace zarnu::native
