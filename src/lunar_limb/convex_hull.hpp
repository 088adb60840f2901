// Convex hulls of sky-plane points and the distance at which a ray from the
// centre leaves a polygon: the outline of a set of limb points and its radius
// in any position angle.
//
// Sky-plane coordinates are km, x towards east and y towards north; a
// position angle runs from north (+y) through east (+x), so the direction of
// angle theta is (sin theta, cos theta). A polygon is closed implicitly from
// its last vertex back to its first.
#pragma once

#include <vector>

namespace zarnu::native::lola {

struct Point2D {
    double x = 0.0;  // east, km
    double y = 0.0;  // north, km
};

// The vertices of the convex hull by the monotone chain (A. M. Andrew, Inf.
// Process. Lett. 9, 216, 1979): from the point of least x (least y among
// equals) in the positive sense, without repeating the first vertex; points
// on an edge are dropped, exact duplicates kept once, and collinear points
// give the two ends. Fewer than two points come back unchanged.
// std::invalid_argument when a coordinate is not finite.
std::vector<Point2D> convex_hull_2d(const std::vector<Point2D>& points);

// The greatest t >= 0 at which the ray t (sin pa, cos pa) meets an edge of
// the polygon (edges within 1e-12 km of parallel to the ray skipped), or
// fallback_radius_km when it meets none or the polygon is empty.
// std::invalid_argument when a vertex coordinate is not finite.
double ray_hull_intersection(const std::vector<Point2D>& hull, double position_angle_deg,
                             double fallback_radius_km);

}  // namespace zarnu::native::lola
