/*
 * Evaluates polynomials for the ephemeris code. interpolate_type13 places a window over a sorted
 * state table and builds one Hermite polynomial per axis by divided differences on doubled nodes,
 * then evaluates it and its derivative in Newton form. horner and lagrange_interpolate are
 * separate one-shot evaluators, and none of the three keeps state between calls.
 */
#include "ephemeris/interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace zarnu::native {

namespace {

constexpr double kJ2000Jd = 2451545.0;
constexpr double kSecondsPerDay = 86400.0;
// Windows up to this size interpolate in stack buffers.
constexpr std::size_t kStackNodes = 64;

}  // namespace

void interpolate_type13(const double* epochs_jd, const double* states, std::size_t state_count,
                        std::size_t window, double* out, double jd) {
    if (state_count == 0 || window == 0 || state_count < window ||
        !(std::fabs(jd) <= 1.7976931348623157e308)) {
        throw std::invalid_argument(
            "SPK type-13 interpolation requires a finite epoch and a window in [1, state_count]");
    }

    // Window placement: floor(W / 2) states before the first epoch not less
    // than jd, slid back inside the table at either end.
    const std::size_t p =
        static_cast<std::size_t>(std::lower_bound(epochs_jd, epochs_jd + state_count, jd) -
                                 epochs_jd);
    // Example: N = 10, W = 4 and p = 9 give first = 7; 7 + 4 exceeds 10, so first slides back to
    // 6, the last four states.
    const std::size_t half = window / 2;
    std::size_t first = p > half ? p - half : 0;
    if (first + window > state_count) {
        first = state_count - window;
    }

    const std::size_t nodes = 2 * window;
    double z_stack[kStackNodes];
    double f_stack[kStackNodes];
    double a_stack[kStackNodes];
    std::vector<double> heap;
    double* z = z_stack;
    double* f = f_stack;
    double* a = a_stack;
    // Above 64 nodes (W over 32) the three arrays share one heap allocation instead.
    if (nodes > kStackNodes) {
        heap.resize(3 * nodes);
        z = heap.data();
        f = z + nodes;
        a = f + nodes;
    }

    for (std::size_t j = 0; j < window; ++j) {
        // Nodes in seconds let the km/s velocities serve directly as first differences; each epoch
        // is entered twice.
        const double t = (epochs_jd[first + j] - kJ2000Jd) * kSecondsPerDay;
        z[2 * j] = t;
        z[2 * j + 1] = t;
    }
    const double w = (jd - kJ2000Jd) * kSecondsPerDay;

    for (std::size_t k = 0; k < 3; ++k) {
        const double* position = states + k * state_count + first;
        const double* velocity = states + (k + 3) * state_count + first;

        // First divided differences: the velocity at a doubled node, the
        // slope of the positions between two neighbouring nodes.
        for (std::size_t i = 0; i + 1 < nodes; ++i) {
            if (i % 2 == 0) {
                f[i] = velocity[i / 2];
            } else {
                const std::size_t j = (i - 1) / 2;
                f[i] = (position[j + 1] - position[j]) / (z[i + 1] - z[i]);
            }
        }
        a[0] = position[0];
        a[1] = f[0];
        // Each pass overwrites f with the next order of differences, going left to right so f[i +
        // 1] still holds the lower order when read; a[m] keeps the leading entry as the Newton
        // coefficient.
        for (std::size_t m = 2; m < nodes; ++m) {
            for (std::size_t i = 0; i + m < nodes; ++i) {
                f[i] = (f[i + 1] - f[i]) / (z[i + m] - z[i]);
            }
            a[m] = f[0];
        }

        // Newton form and its derivative.
        double c = a[nodes - 1];
        double d = 0.0;
        // c and d run Horner on the Newton form, with d accumulating the derivative with respect
        // to w in seconds.
        for (std::size_t i = nodes - 1; i-- > 0;) {
            const double u = w - z[i];
            d = (d * u) + c;
            c = (c * u) + a[i];
        }
        out[k] = c;
        // km/s times 86400 gives km per day.
        out[k + 3] = d * kSecondsPerDay;
    }
}

double horner(const double* coefficients, std::size_t count, double x) {
    double r = 0.0;
    // Example: {1, 2, 3} at x = 2 gives r = 3, then 8, then 17.
    for (std::size_t i = count; i-- > 0;) {
        r = (r * x) + coefficients[i];
    }
    return r;
}

double lagrange_interpolate(const double* x_points, const double* y_points, std::size_t count,
                            double x) {
    // An empty point set sums to 0.
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        double term = y_points[i];
        for (std::size_t j = 0; j < count; ++j) {
            if (j != i) {
                term = term * ((x - x_points[j]) / (x_points[i] - x_points[j]));
            }
        }
        sum = sum + term;
    }
    return sum;
}

}  // namespace zarnu::native
