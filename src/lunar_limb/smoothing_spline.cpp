#include "lunar_limb/smoothing_spline.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace zarnu::native {

namespace {

[[noreturn]] void refuse_unordered() {
    throw std::invalid_argument("CubicSmoothingSpline: x values must be strictly increasing");
}

}  // namespace

CubicSmoothingSpline::CubicSmoothingSpline(std::vector<double> x, std::vector<double> y,
                                           double p)
    : x_(std::move(x)), y_(std::move(y)), p_(p) {
    if (x_.empty() || y_.size() != x_.size()) {
        throw std::invalid_argument(
            "CubicSmoothingSpline: x and y must have the same non-zero length");
    }
    if (!std::isfinite(p_) || p_ < 0.0) {
        throw std::invalid_argument("CubicSmoothingSpline: p must be finite and non-negative");
    }
    for (std::size_t i = 0; i < x_.size(); ++i) {
        if (!std::isfinite(x_[i]) || !std::isfinite(y_[i])) {
            throw std::invalid_argument("CubicSmoothingSpline: x and y values must be finite");
        }
        if (i > 0 && x_[i] <= x_[i - 1]) {
            refuse_unordered();
        }
    }
    fit();
}

void CubicSmoothingSpline::fit() {
    const std::size_t n = x_.size();
    h_.assign(n - 1, 0.0);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h_[k] = x_[k + 1] - x_[k];
        // The constructor's order test, repeated on the spacing itself.
        if (!(h_[k] > 0.0)) {
            refuse_unordered();
        }
    }
    if (n <= 2) {
        y_hat_ = y_;
        M_.assign(n, 0.0);
        return;
    }

    // Unknowns gamma_0 .. gamma_{m-1}: the second derivatives at the inner
    // knots. a_k = 1 / h_k.
    const std::size_t m = n - 2;
    std::vector<double> a(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        a[k] = 1.0 / h_[k];
    }
    const double p = p_;

    // Band of A = T + p Q^T Q: main diagonal d, first and second
    // off-diagonals e and g; right side r = Q^T y.
    std::vector<double> d(m), e(m > 1 ? m - 1 : 0), g(m > 2 ? m - 2 : 0), r(m);
    for (std::size_t l = 0; l < m; ++l) {
        const double s = a[l] + a[l + 1];
        d[l] = p * (a[l] * a[l] + s * s + a[l + 1] * a[l + 1]) + (h_[l] + h_[l + 1]) / 3.0;
        r[l] = a[l] * y_[l] - (a[l + 1] + a[l]) * y_[l + 1] + a[l + 1] * y_[l + 2];
    }
    for (std::size_t l = 0; l + 1 < m; ++l) {
        e[l] = p * (-a[l + 1]) * (a[l] + 2.0 * a[l + 1] + a[l + 2]) + h_[l + 1] / 6.0;
    }
    for (std::size_t l = 0; l + 2 < m; ++l) {
        g[l] = p * a[l + 1] * a[l + 2];
    }

    // A = L L^T with L's diagonal c, first subdiagonal s (entry (l+1, l)) and
    // second subdiagonal t (entry (l+2, l)).
    std::vector<double> c(m), s(e.size()), t(g.size());
    for (std::size_t l = 0; l < m; ++l) {
        double q = d[l];
        if (l >= 1) {
            q -= s[l - 1] * s[l - 1];
        }
        if (l >= 2) {
            q -= t[l - 2] * t[l - 2];
        }
        if (!(q > 0.0)) {
            // A pivot that is NaN or -inf comes from a band that overflowed
            // (a knot spacing whose reciprocal squared is beyond range), not
            // from a system that is not positive-definite.
            throw std::runtime_error(
                std::isfinite(q)
                    ? "CubicSmoothingSpline Cholesky: system is not positive-definite"
                    : "CubicSmoothingSpline Cholesky: system overflowed or is not a number");
        }
        c[l] = std::sqrt(q);
        if (l + 1 < m) {
            const double coupling = l >= 1 ? e[l] - s[l - 1] * t[l - 1] : e[l];
            s[l] = coupling / c[l];
        }
        if (l + 2 < m) {
            t[l] = g[l] / c[l];
        }
    }

    // L z = r, then L^T gamma = z.
    std::vector<double> z(m);
    for (std::size_t l = 0; l < m; ++l) {
        double v = r[l];
        if (l >= 1) {
            v -= s[l - 1] * z[l - 1];
        }
        if (l >= 2) {
            v -= t[l - 2] * z[l - 2];
        }
        z[l] = v / c[l];
    }
    std::vector<double> gamma(m);
    for (std::size_t l = m; l-- > 0;) {
        double v = z[l];
        if (l + 1 < m) {
            v -= s[l] * gamma[l + 1];
        }
        if (l + 2 < m) {
            v -= t[l] * gamma[l + 2];
        }
        gamma[l] = v / c[l];
    }

    M_.assign(n, 0.0);
    std::copy(gamma.begin(), gamma.end(), M_.begin() + 1);

    // y_hat = y - p Q gamma, with gamma_{-1} = gamma_{n-2} = 0.
    const auto gamma_at = [&](std::ptrdiff_t j) {
        return (j < 0 || j >= static_cast<std::ptrdiff_t>(m)) ? 0.0
                                                              : gamma[static_cast<std::size_t>(j)];
    };
    y_hat_.assign(n, 0.0);
    y_hat_[0] = y_[0] - p * a[0] * gamma[0];
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const auto j = static_cast<std::ptrdiff_t>(i);
        y_hat_[i] = y_[i] - p * (a[i - 1] * gamma_at(j - 2) - (a[i - 1] + a[i]) * gamma_at(j - 1) +
                                 a[i] * gamma_at(j));
    }
    y_hat_[n - 1] = y_[n - 1] - p * a[n - 2] * gamma[n - 3];
}

double CubicSmoothingSpline::evaluate(double target) const {
    if (!std::isfinite(target)) {
        throw std::invalid_argument("CubicSmoothingSpline: target must be finite");
    }
    if (target <= x_.front()) {
        return y_hat_.front();
    }
    if (target >= x_.back()) {
        return y_hat_.back();
    }
    const std::size_t j =
        static_cast<std::size_t>(std::upper_bound(x_.begin(), x_.end(), target) - x_.begin());
    const std::size_t k = j - 1;
    const double h = h_[k];
    const double A = (x_[j] - target) / h;
    const double B = (target - x_[k]) / h;
    return ((A * A * A - A) * M_[k] + (B * B * B - B) * M_[j]) * (h * h) / 6.0 +
           (A * y_hat_[k] + B * y_hat_[j]);
}

}  // namespace zarnu::native
