// Interpolation that is not Chebyshev: the Hermite interpolation of SPK type
// 13 segments (NAIF SPK Required Reading, type 13: Hermite interpolation of
// unequally spaced states), and Horner and Lagrange evaluation.
#pragma once

#include <cstddef>

namespace zarnu::native {

// Hermite interpolation over a table of N states at strictly increasing
// epochs (Julian dates TDB). states holds six rows of N values: component c
// of state i at c * N + i (x, y, z in km, vx, vy, vz in km/s). The window of
// W consecutive states is centred on jd where the table allows (floor(W / 2)
// states before the first epoch not less than jd) and slides to either end of
// the table; each state gives a doubled node, so each position component is a
// polynomial of degree 2W - 1 matching positions and velocities. Times are
// TDB seconds past J2000.
//
// out receives x, y, z (km) and vx, vy, vz (km per day). Epochs outside the
// table are extrapolated from the end window. The table's order and
// finiteness are not checked here (validate_type13_payload does that once).
// Throws std::invalid_argument "SPK type-13 interpolation requires a finite
// epoch and a window in [1, state_count]" when N = 0, W = 0, W > N or jd is
// not finite.
void interpolate_type13(const double* epochs_jd, const double* states, std::size_t state_count,
                        std::size_t window, double* out, double jd);

// sum of coefficients[i] x^i, lowest power first, by Horner's rule:
// r = (r x) + c_i for i = count - 1 down to 0.
double horner(const double* coefficients, std::size_t count, double x);

// The Lagrange polynomial through (x_points[i], y_points[i]) at x, as the sum
// of y_i times the products (x - x_j) / (x_i - x_j). Repeated abscissae are
// not refused: the division follows IEEE arithmetic.
double lagrange_interpolate(const double* x_points, const double* y_points, std::size_t count,
                            double x);

}  // namespace zarnu::native
