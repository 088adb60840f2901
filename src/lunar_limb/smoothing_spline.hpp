// Natural cubic smoothing spline by Reinsch's algorithm.
//
// The fitted curve f is the natural cubic spline with knots at the sample
// abscissae that minimises sum (y_i - f(x_i))^2 + p * integral f''(t)^2 dt:
// p = 0 interpolates the samples, a large p approaches the least-squares
// line. The fit solves the five-diagonal system (T + p Q^T Q) gamma = Q^T y
// for the second derivatives at the inner knots by a banded Cholesky
// factorisation (Green and Silverman, "Nonparametric Regression and
// Generalized Linear Models", 1994, section 2.3), in time and memory linear
// in the number of samples.
#pragma once

#include <vector>

namespace zarnu::native {

class CubicSmoothingSpline {
public:
    // Copies the samples and fits them. std::invalid_argument when x is empty
    // or y has another length, when p is not finite or negative, when an x or
    // y value is not finite, or when x is not strictly increasing (the first
    // failing index decides); std::runtime_error when the factorisation meets
    // a pivot that is NaN or -inf ("... system overflowed or is not a
    // number", as knots 1e-160 apart give) or a finite pivot that is not
    // positive ("... system is not positive-definite").
    CubicSmoothingSpline(std::vector<double> x, std::vector<double> y, double p);

    // The spline at target: the cubic of the knot interval that holds it, the
    // end values (not an extrapolation) outside the knots.
    // std::invalid_argument when target is not finite.
    double evaluate(double target) const;

    const std::vector<double>& get_knots() const { return x_; }
    const std::vector<double>& get_y_hat() const { return y_hat_; }
    // Second derivatives at the knots; the first and the last are 0.
    const std::vector<double>& get_M() const { return M_; }

private:
    void fit();

    std::vector<double> x_;
    std::vector<double> y_;
    double p_;
    std::vector<double> h_;
    std::vector<double> y_hat_;
    std::vector<double> M_;
};

}  // namespace zarnu::native
