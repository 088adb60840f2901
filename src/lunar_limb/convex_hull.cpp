#include "lunar_limb/convex_hull.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "foundation/constants.hpp"

namespace zarnu::native::lola {

namespace {

// An edge whose component across the ray is below this (km) runs parallel to
// it or has no length.
constexpr double kParallelKm = 1e-12;

void check_finite(const std::vector<Point2D>& points, const char* message) {
    for (const Point2D& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            throw std::invalid_argument(message);
        }
    }
}

// > 0 when a, b, c turn in the positive sense.
double cross(const Point2D& a, const Point2D& b, const Point2D& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Coordinates beyond this skip the interior cull below, so that none of its
// sums and products can overflow.
constexpr double kCullCoordinateLimit = 1e150;

// Depth inside the cull polygon, relative to the extent of the points, below
// which a point is kept: far above the rounding of the cross products, so a
// culled point is one the chain would have dropped anyway.
constexpr double kCullDepth = 1e-9;

// The points less those deep inside the polygon of the extreme points in
// eight directions (Akl and Toussaint, Inf. Process. Lett. 7, 219, 1978).
// Such points lie inside the hull, so the chain drops them; for limb-like
// sets this removes nearly every point before the sort. Order is kept.
std::vector<Point2D> cull_interior(const std::vector<Point2D>& points) {
    // Directions in increasing angle from -y: their support points, in this
    // order, run anticlockwise round a convex polygon.
    static constexpr double kDirections[8][2] = {{0, -1}, {1, -1}, {1, 0},  {1, 1},
                                                 {0, 1},  {-1, 1}, {-1, 0}, {-1, -1}};
    double largest = 0.0;
    std::size_t support[8] = {};
    double best[8];
    for (int k = 0; k < 8; ++k) {
        best[k] = -std::numeric_limits<double>::infinity();
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point2D& p = points[i];
        largest = std::max({largest, std::fabs(p.x), std::fabs(p.y)});
        for (int k = 0; k < 8; ++k) {
            const double v = kDirections[k][0] * p.x + kDirections[k][1] * p.y;
            if (v > best[k]) {
                best[k] = v;
                support[k] = i;
            }
        }
    }
    if (!(largest <= kCullCoordinateLimit)) {
        return points;
    }
    std::vector<Point2D> polygon;
    for (int k = 0; k < 8; ++k) {
        const Point2D& v = points[support[k]];
        if (polygon.empty() || v.x != polygon.back().x || v.y != polygon.back().y) {
            polygon.push_back(v);
        }
    }
    while (polygon.size() > 1 && polygon.back().x == polygon.front().x &&
           polygon.back().y == polygon.front().y) {
        polygon.pop_back();
    }
    if (polygon.size() < 3) {
        return points;
    }
    // best[2] = max x, best[6] = -min x, best[4] = max y, best[0] = -min y.
    const double extent = (best[2] + best[6]) + (best[4] + best[0]);
    std::vector<double> margin(polygon.size());
    for (std::size_t j = 0; j < polygon.size(); ++j) {
        const Point2D& a = polygon[j];
        const Point2D& b = polygon[(j + 1) % polygon.size()];
        margin[j] = kCullDepth * extent * (std::fabs(b.x - a.x) + std::fabs(b.y - a.y));
    }
    std::vector<Point2D> kept;
    kept.reserve(points.size() / 8 + 16);
    for (const Point2D& p : points) {
        bool deep = true;
        for (std::size_t j = 0; j < polygon.size() && deep; ++j) {
            deep = cross(polygon[j], polygon[(j + 1) % polygon.size()], p) > margin[j];
        }
        if (!deep) {
            kept.push_back(p);
        }
    }
    return kept;
}

// One chain of the monotone-chain hull over the points in the given order.
template <typename It>
std::vector<Point2D> chain(It first, It last) {
    std::vector<Point2D> out;
    for (It it = first; it != last; ++it) {
        while (out.size() >= 2 && cross(out[out.size() - 2], out.back(), *it) <= 0.0) {
            out.pop_back();
        }
        out.push_back(*it);
    }
    return out;
}

}  // namespace

std::vector<Point2D> convex_hull_2d(const std::vector<Point2D>& points) {
    check_finite(points, "convex_hull_2d: point coordinates must be finite");
    if (points.size() < 2) {
        return points;
    }
    std::vector<Point2D> sorted = cull_interior(points);
    std::sort(sorted.begin(), sorted.end(), [](const Point2D& a, const Point2D& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const Point2D& a, const Point2D& b) {
                                 return a.x == b.x && a.y == b.y;
                             }),
                 sorted.end());
    if (sorted.size() <= 2) {
        return sorted;
    }
    std::vector<Point2D> lower = chain(sorted.begin(), sorted.end());
    const std::vector<Point2D> upper = chain(sorted.rbegin(), sorted.rend());
    lower.pop_back();
    lower.insert(lower.end(), upper.begin(), upper.end() - 1);
    return lower;
}

double ray_hull_intersection(const std::vector<Point2D>& hull, double position_angle_deg,
                             double fallback_radius_km) {
    check_finite(hull, "ray_hull_intersection: hull coordinates must be finite");
    if (hull.empty()) {
        return fallback_radius_km;
    }
    const double theta = position_angle_deg * kDegreesToRadians;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    double best = -1.0;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Point2D& p = hull[i];
        const Point2D& q = hull[(i + 1) % hull.size()];
        const double ex = q.x - p.x;
        const double ey = q.y - p.y;
        const double det = (-ey) * s + c * ex;
        if (std::fabs(det) < kParallelKm) {
            continue;
        }
        const double t = ((-ey) * p.x + ex * p.y) / det;
        if (t < 0.0 || std::isnan(t)) {
            continue;
        }
        const double u = (p.y * s - p.x * c) / det;
        if (!(u >= 0.0 && u <= 1.0)) {
            continue;
        }
        best = best < 0.0 ? t : std::max(t, best);
    }
    return best >= 0.0 ? best : fallback_radius_km;
}

}  // namespace zarnu::native::lola
