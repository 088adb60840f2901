#include "search/penumbral_envelope.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <stdexcept>

#include "search/penumbral_azimuth_interval.hpp"

namespace zarnu::native {

namespace {

constexpr double kRootTolerance = 1e-12;                   // km
constexpr double kMinimumWidthRad = 1.7453292519943296e-6;  // 1e-4 degree
constexpr double kSecondMergeToleranceRad = 1e-9;
constexpr int kDepthCap = 24;
constexpr double kDipFactor = 0.8;
constexpr int kHalvings = 56;
constexpr int kLadderExponents = 44;
constexpr double kMemoKeyScale = 1e15;

// Samples whose spread is within this many roundings of the clearances
// describe no motion of the cone.
constexpr double kFlatRoundings = 1024.0;

bool finite(double x) { return std::fabs(x) <= DBL_MAX; }

double norm3(const double* v) { return std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]); }

// A bound on the size of the numbers a clearance of an Earth point against
// the row is computed from (km): |X| <= a, |X - p| <= a + |p|.
double clearance_scale_km(const PenumbralShadowRow& row) {
    const double p = norm3(row.data());
    const double d = kWgs84EquatorialRadiusKm + p;
    return p + std::fabs(row[6]) + (1.0 + std::fabs(row[7])) * d;
}

class EnvelopeSearch {
public:
    EnvelopeSearch(const PenumbralShadowBasisRow& shadow, const PenumbralShadowRow& before,
                   const PenumbralShadowRow& after, std::size_t budget)
        : shadow_(shadow), before_(before), after_(after), budget_(budget) {}

    // Clearance after minus clearance before at the Earth point of the
    // generator at phi (km), memoised on phi quantised to 1e-15 rad.
    double objective(double phi) {
        if (++evaluations_ > budget_) {
            throw std::runtime_error("penumbral envelope search exceeded its evaluation budget");
        }
        const double key = std::nearbyint(kMemoKeyScale * phi) / kMemoKeyScale;
        const auto found = memo_.find(key);
        if (found != memo_.end()) {
            return found->second;
        }
        const double reduced = reduce_azimuth_rad(phi);
        auto point = generator_earth_point(shadow_, false, reduced);
        if (!point) {
            point = generator_earth_point(shadow_, true, reduced);
        }
        if (!point) {
            throw std::runtime_error("penumbral envelope root escaped its cone arc");
        }
        const auto& x = point->xyz_itrf_km;
        const double value =
            shadow_clearance_km(after_, x[0], x[1], x[2]) - shadow_clearance_km(before_, x[0], x[1], x[2]);
        if (!finite(value)) {
            throw std::runtime_error("azimuth root objective must remain finite");
        }
        memo_.emplace_hint(found, key, value);
        return value;
    }

    double bisect(double a, double b, double fa, double fb) {
        if (std::fabs(fa) <= kRootTolerance) {
            return a;
        }
        if (std::fabs(fb) <= kRootTolerance) {
            return b;
        }
        if (fa * fb > 0.0) {
            throw std::runtime_error("azimuth root bisection lost its sign bracket");
        }
        for (int i = 0; i < kHalvings; ++i) {
            const double m = (b + a) * 0.5;
            const double fm = objective(m);
            if (std::fabs(fm) <= kRootTolerance) {
                return m;
            }
            if (fa * fm <= 0.0) {
                b = m;
            } else {
                a = m;
                fa = fm;
            }
        }
        return (a + b) * 0.5;
    }

    void refine(int depth, double a, double b, double fa, double fb) {
        const double m = (a + b) * 0.5;
        const double fm = objective(m);
        const bool suspect = fa * fm < 0.0 || fm * fb < 0.0 || std::fabs(fa) <= kRootTolerance ||
                             std::fabs(fm) <= kRootTolerance || std::fabs(fb) <= kRootTolerance ||
                             (fm - fa) * (fb - fm) <= 0.0 ||
                             std::fabs(fm) <= kDipFactor * std::min(std::fabs(fa), std::fabs(fb));
        if (suspect && b - a > kMinimumWidthRad && depth != kDepthCap) {
            refine(depth + 1, a, m, fa, fm);
            refine(depth + 1, m, b, fm, fb);
            return;
        }
        if (fa * fm < 0.0) {
            roots_.push_back(bisect(a, m, fa, fm));
        } else if (std::fabs(fa) <= kRootTolerance) {
            roots_.push_back(a);
        }
        if (fm * fb < 0.0) {
            roots_.push_back(bisect(m, b, fm, fb));
        } else if (std::fabs(fm) <= kRootTolerance) {
            roots_.push_back(m);
        }
        if (std::fabs(fb) <= kRootTolerance) {
            roots_.push_back(b);
        }
    }

    // Golden-section search for a maximum (or a minimum) of the objective on
    // [lo, hi]: the minimum of its negation (or of itself).
    double golden_extremum(double lo, double hi, bool maximum) {
        return golden_section_minimum(lo, hi, [&](double x) { return maximum ? -objective(x) : objective(x); });
    }

    // Probes at base + direction * offset for the geometric offsets, each
    // neighbouring pair treated as a bracket.
    void end_ladder(double base, double direction, const std::vector<double>& offsets) {
        double prev_x = base + direction * offsets[0];
        double prev_f = objective(prev_x);
        for (std::size_t i = 1; i < offsets.size(); ++i) {
            const double x = base + direction * offsets[i];
            const double f = objective(x);
            double a = prev_x, b = x, fa = prev_f, fb = f;
            if (b < a) {
                std::swap(a, b);
                std::swap(fa, fb);
            }
            if (fa * fb < 0.0) {
                roots_.push_back(bisect(a, b, fa, fb));
            } else if (std::fabs(fa) <= kRootTolerance) {
                roots_.push_back(a);
            } else if (std::fabs(fb) <= kRootTolerance) {
                roots_.push_back(b);
            }
            prev_x = x;
            prev_f = f;
        }
    }

    std::vector<double>& roots() { return roots_; }

private:
    const PenumbralShadowBasisRow& shadow_;
    const PenumbralShadowRow& before_;
    const PenumbralShadowRow& after_;
    std::size_t budget_;
    std::size_t evaluations_ = 0;
    std::map<double, double> memo_;
    std::vector<double> roots_;
};

// Reduce to [0, 2 pi), sort, keep roots more than tol apart, and drop the
// last when it duplicates the first across azimuth 0.
std::vector<double> merge_roots(std::vector<double> roots, double tol) {
    for (double& r : roots) {
        r = reduce_azimuth_rad(r);
    }
    std::sort(roots.begin(), roots.end());
    std::vector<double> kept;
    kept.reserve(roots.size());
    for (double r : roots) {
        if (kept.empty() || r - kept.back() > tol) {
            kept.push_back(r);
        }
    }
    if (kept.size() > 1) {
        const double first = kept.front();
        const double last = kept.back();
        if (std::min(last - first, first + kTwoPi - last) <= tol) {
            kept.pop_back();
        }
    }
    return kept;
}

// An end of a partial arc moved inwards (direction +1 for the start, -1 for
// the end), by at most room, until its disc clears twice its own rounding.
// The limb endpoints are where the computed half chord changes sign, and
// there the disc is the difference of two nearly equal products: for a plane
// point far from the Earth (the Moon's centre) its rounding exceeds the floor
// below which generator_earth_point gives up, so azimuths at and just inside
// the limb could have no Earth point. Inside the moved end the true disc
// exceeds the rounding, and every azimuth has one. The move is some 1e-11
// rad; an end that never clears stays put.
double clamp_limb_end(const PenumbralShadowBasisRow& row, double end, double direction, double room) {
    double step = DBL_EPSILON * std::max(std::fabs(end), 1.0);
    double x = end;
    while (true) {
        const PenumbralGeneratorLine line = penumbral_generator_line(row, reduce_azimuth_rad(x));
        if (line.disc_km2 >= 2.0 * penumbral_disc_rounding_km2(line)) {
            return x;
        }
        if (step > room) {
            return end;
        }
        x = end + direction * step;
        step *= 2.0;
    }
}

std::vector<double> ladder_offsets(double e) {
    std::vector<double> offsets{0.0, e};
    for (int k = 1; k <= kLadderExponents; ++k) {
        offsets.push_back(std::ldexp(e, -k));
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

}  // namespace

std::vector<PenumbralEnvelopeCandidate> penumbral_envelope_candidates(
    const PenumbralShadowBasisRow& shadow_row, const PenumbralShadowRow& before_shadow_row,
    const PenumbralShadowRow& after_shadow_row, std::size_t evaluation_budget) {
    validate_shadow_basis_row(shadow_row);
    validate_shadow_row(before_shadow_row);
    validate_shadow_row(after_shadow_row);

    const std::array<double, 3> domain = lawful_azimuth_interval_of_valid_row(shadow_row);
    double start = domain[0];
    double end = domain[1];
    if (!finite(start) || !finite(end) || !(start < end)) {
        throw std::runtime_error("azimuth root domain must be finite and ordered");
    }

    if (domain[2] == 0.0) {
        const double room = (end - start) * 0.25;
        start = clamp_limb_end(shadow_row, start, +1.0, room);
        end = clamp_limb_end(shadow_row, end, -1.0, room);
    }

    EnvelopeSearch search(shadow_row, before_shadow_row, after_shadow_row, evaluation_budget);

    // One-degree sampling.
    const double w = end - start;
    const std::size_t n = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(w / kAzimuthStepRad)));
    const double h = w / static_cast<double>(n);
    std::vector<double> phi(n + 1);
    std::vector<double> f(n + 1);
    for (std::size_t j = 0; j <= n; ++j) {
        phi[j] = static_cast<double>(j) * h + start;
        f[j] = search.objective(phi[j]);
    }

    // An objective whose samples agree within its rounding is flat: its
    // noise would make every interval look suspect and the subdivision would
    // run to the minimum width everywhere. Flat and clear of zero, it has no
    // root. Flat at zero within rounding, the two shadows coincide on the
    // Earth and no list of candidates describes them.
    const auto [f_min, f_max] = std::minmax_element(f.begin(), f.end());
    const double noise = kFlatRoundings * DBL_EPSILON *
                         (kWgs84EquatorialRadiusKm + clearance_scale_km(before_shadow_row) +
                          clearance_scale_km(after_shadow_row));
    if (*f_max - *f_min <= noise) {
        if (*f_min > noise || *f_max < -noise) {
            return {};
        }
        throw std::invalid_argument(
            "penumbral envelope objective is flat over the cone arc: the before and after shadows do not "
            "move apart");
    }

    // Subdivision of every sampling interval.
    for (std::size_t j = 1; j <= n; ++j) {
        search.refine(0, phi[j - 1], phi[j], f[j - 1], f[j]);
    }

    // Interior extrema of the samples.
    for (std::size_t i = 1; i < n; ++i) {
        const double p = f[i - 1];
        const double c = f[i];
        const double q = f[i + 1];
        double x = 0.0;
        double d = 0.0;
        if (c >= p && c >= q) {
            x = search.golden_extremum(phi[i - 1], phi[i + 1], true);
            d = search.objective(x);
            if (d < -kRootTolerance) {
                continue;
            }
        } else if (p >= c && q >= c) {
            x = search.golden_extremum(phi[i - 1], phi[i + 1], false);
            d = search.objective(x);
            if (d > kRootTolerance) {
                continue;
            }
        } else {
            continue;
        }
        if (p * d <= 0.0) {
            search.roots().push_back(search.bisect(phi[i - 1], x, p, d));
        }
        if (q * d <= 0.0) {
            search.roots().push_back(search.bisect(x, phi[i + 1], d, q));
        }
    }

    // Ladders towards both ends of the domain.
    const std::vector<double> offsets = ladder_offsets(std::min(0.5 * w, kAzimuthStepRad));
    search.end_ladder(start, +1.0, offsets);
    search.end_ladder(end, -1.0, offsets);

    const std::vector<double> merged =
        merge_roots(merge_roots(search.roots(), kMinimumWidthRad), kSecondMergeToleranceRad);

    std::vector<PenumbralEnvelopeCandidate> candidates;
    candidates.reserve(merged.size());
    for (double root : merged) {
        if (auto point = generator_earth_point(shadow_row, false, root)) {
            candidates.push_back(*point);
        }
    }
    return candidates;
}

}  // namespace zarnu::native
