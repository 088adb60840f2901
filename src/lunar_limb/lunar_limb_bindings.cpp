// Lunar limb point clouds and their tools: the cloud with its filters and
// projections, the smoothing spline, the bulk vector routines, the
// position-angle bins and the convex hull.
//
// Number lists are read by NumberArray, which converts like pybind11's list
// conversion but reads lists in place. The cloud's filters and plain
// projections, the spline and the hull run with the interpreter lock held;
// the per-bin maxima and the bulk and bin routines convert everything first
// (Vec3 arguments are copied, since other threads may write them) and release
// the lock around the native work only.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/vec3.hpp"
#include "lunar_limb/bulk_vectors.hpp"
#include "lunar_limb/convex_hull.hpp"
#include "module/number_arrays.hpp"
#include "lunar_limb/pa_bins.hpp"
#include "lunar_limb/point_cloud.hpp"
#include "lunar_limb/smoothing_spline.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"

#include <pybind11/stl.h>

namespace zarnu::bindings {

using native::CubicSmoothingSpline;
using native::Vec3;
using native::lola::LolaPointCloud;
using native::lola::MaxPerBin;
using native::lola::Point2D;
using native::lola::SkyPlanePaBinMaxima;
using native::lola::SkyPlaneProjection;
using native::lola::SphericalCoords;

namespace lola = native::lola;

namespace {

using Doubles = NumberArray<double>;
using Ints = NumberArray<int>;
using Columns = std::tuple<std::vector<double>, std::vector<double>, std::vector<double>>;

// Default observer_distance_km of both projection bindings, so a Python call that leaves the
// distance out passes infinity to the native checks and radius routines.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Address of an array's first value for code that reads it in place; 0 for
// an empty array.
std::uintptr_t storage_address(const std::vector<double>& values) {
    // The empty case is tested because data() of an empty vector may be null or any other pointer;
    // here it is always 0. A non-zero address stays the column's only while that vector is neither
    // destroyed nor reallocated.
    return values.empty() ? 0 : reinterpret_cast<std::uintptr_t>(values.data());
}

// Wraps LolaPointCloud::project_max_radius_per_pa_bin so that it can run without the interpreter
// lock. The three basis vectors are copied while the lock is held, and the native pass reads only
// those copies. The std::invalid_argument and std::domain_error it throws reach Python as
// ValueError through pybind11's standard translation.
SkyPlanePaBinMaxima project_max_radius_per_pa_bin(
    const LolaPointCloud& cloud, const Vec3& observer_dir, const Vec3& sky_east,
    const Vec3& sky_north, double pa_lower_unwrapped_deg, double pa_upper_unwrapped_deg,
    double bin_width_deg, double observer_distance_km, std::optional<double> raw_radius_min_km,
    std::optional<double> raw_radius_max_km) {
    // Copies: the Vec3 objects stay writable from other threads.
    const Vec3 o = observer_dir;
    const Vec3 e = sky_east;
    const Vec3 n = sky_north;
    // The lock is released only from here to the end of the call, after every Python object has
    // been read. The returned record is converted to Python once this function returns.
    ReleasedGil released;
    return cloud.project_max_radius_per_pa_bin(o, e, n, pa_lower_unwrapped_deg,
                                               pa_upper_unwrapped_deg, bin_width_deg,
                                               observer_distance_km, raw_radius_min_km,
                                               raw_radius_max_km);
}

// Exposes the three fields read and write. No constructor is bound, so Python receives these
// objects but cannot make them.
void register_spherical_coords(py::module_& m) {
    py::class_<SphericalCoords>(m, "SphericalCoords")
        .def_readwrite("lon_deg", &SphericalCoords::lon_deg)
        .def_readwrite("lat_deg", &SphericalCoords::lat_deg)
        .def_readwrite("radius_km", &SphericalCoords::radius_km);
}

void register_sky_plane_records(py::module_& m) {
    // No constructor is bound, so these records come only from native calls, though their fields
    // stay writable from Python.
    py::class_<SkyPlaneProjection>(m, "SkyPlaneProjection")
        .def_readwrite("east_km", &SkyPlaneProjection::east_km)
        .def_readwrite("north_km", &SkyPlaneProjection::north_km)
        .def_readwrite("radius_km", &SkyPlaneProjection::radius_km)
        .def_readwrite("pa_deg", &SkyPlaneProjection::pa_deg);

    // With pybind11/stl.h each vector field is converted to a new Python list when read. Changing
    // that list in place leaves the record unchanged; only assigning the whole attribute writes
    // back.
    py::class_<SkyPlanePaBinMaxima>(m, "SkyPlanePaBinMaxima")
        .def_readwrite("bin_indices", &SkyPlanePaBinMaxima::bin_indices)
        .def_readwrite("bin_centers_unwrapped_deg", &SkyPlanePaBinMaxima::bin_centers_unwrapped_deg)
        .def_readwrite("radii_km", &SkyPlanePaBinMaxima::radii_km)
        .def_readwrite("point_indices", &SkyPlanePaBinMaxima::point_indices)
        .def_readwrite("bin_count", &SkyPlanePaBinMaxima::bin_count)
        .def_readwrite("admitted_source_point_count",
                       &SkyPlanePaBinMaxima::admitted_source_point_count);
}

void register_smoothing_spline(py::module_& m) {
    // The constructor takes the converted arrays by value and moves their storage into the spline,
    // so each list is copied once, by NumberArray. evaluate and the three getters are bound
    // directly and run with the lock held.
    py::class_<CubicSmoothingSpline>(m, "CubicSmoothingSpline")
        .def(py::init([](Doubles x, Doubles y, double p) {
                 return CubicSmoothingSpline(std::move(x.values), std::move(y.values), p);
             }),
             py::arg("x"), py::arg("y"), py::arg("p"))
        .def("evaluate", &CubicSmoothingSpline::evaluate, py::arg("target"))
        .def("get_knots", &CubicSmoothingSpline::get_knots)
        .def("get_y_hat", &CubicSmoothingSpline::get_y_hat)
        .def("get_M", &CubicSmoothingSpline::get_M);
}

void register_bin_and_hull_records(py::module_& m) {
    py::class_<MaxPerBin>(m, "MaxPerBin")
        .def_readwrite("bins", &MaxPerBin::bins)
        .def_readwrite("radii_km", &MaxPerBin::radii_km)
        .def_readwrite("point_indices", &MaxPerBin::point_indices);

    // Point2D is made from Python only with both coordinates. The hull functions take and return
    // lists of these records, converted element by element by pybind11/stl.h.
    py::class_<Point2D>(m, "Point2D")
        .def(py::init([](double x, double y) { return Point2D{x, y}; }))
        .def_readwrite("x", &Point2D::x)
        .def_readwrite("y", &Point2D::y);
}

void register_point_cloud(py::module_& m) {
    // x_data, y_data and z_data give storage_address of each column, for Python code that reads
    // the columns in place. The filters and project_to_sky_plane run with the lock held, while
    // project_max_radius_per_pa_bin goes through the wrapper above. Both raw shell bounds default
    // to None, an empty optional, and must be given together.
    py::class_<LolaPointCloud>(m, "LolaPointCloud")
        .def(py::init([](Doubles x, Doubles y, Doubles z) {
            return LolaPointCloud(std::move(x.values), std::move(y.values), std::move(z.values));
        }))
        .def(py::init<>())
        .def("size", &LolaPointCloud::size)
        .def("x_data", [](const LolaPointCloud& c) { return storage_address(c.get_x()); })
        .def("y_data", [](const LolaPointCloud& c) { return storage_address(c.get_y()); })
        .def("z_data", [](const LolaPointCloud& c) { return storage_address(c.get_z()); })
        .def("get_x", &LolaPointCloud::get_x)
        .def("get_y", &LolaPointCloud::get_y)
        .def("get_z", &LolaPointCloud::get_z)
        .def("filter_by_visibility", &LolaPointCloud::filter_by_visibility)
        .def("filter_by_position_angle", &LolaPointCloud::filter_by_position_angle)
        .def("filter_by_radius", &LolaPointCloud::filter_by_radius)
        .def("filter_combined", &LolaPointCloud::filter_combined)
        .def("to_spherical", &LolaPointCloud::to_spherical)
        .def("project_to_sky_plane", &LolaPointCloud::project_to_sky_plane,
             py::arg("observer_dir"), py::arg("sky_east"), py::arg("sky_north"),
             py::arg("observer_distance_km") = kInfinity)
        .def("project_max_radius_per_pa_bin", &project_max_radius_per_pa_bin,
             py::arg("observer_dir"), py::arg("sky_east"), py::arg("sky_north"),
             py::arg("pa_lower_unwrapped_deg"), py::arg("pa_upper_unwrapped_deg"),
             py::arg("bin_width_deg"), py::arg("observer_distance_km") = kInfinity,
             py::arg("raw_radius_min_km") = py::none(), py::arg("raw_radius_max_km") = py::none());
}

// Core routines from three input columns to three output columns, with or
// without one fixed vector.
using PointMap = void (*)(const double*, const double*, const double*, std::size_t, double*,
                          double*, double*);
using PointMapWithVector = void (*)(const double*, const double*, const double*, std::size_t,
                                    const Vec3&, double*, double*, double*);

// Checks the lengths and makes three result columns of n zeros.
Columns columns_for(const Doubles& a, const Doubles& b, const Doubles& c) {
    // The result length is taken from the first column, and the other two are checked against it
    // before any result memory is made.
    const std::size_t n = a.values.size();
    lola::check_same_size(n, b.values.size(), c.values.size());
    return Columns(std::vector<double>(n), std::vector<double>(n), std::vector<double>(n));
}

// Each core gets its own bound function, chosen at compile time by the template argument. Result
// columns are made and lengths checked with the lock held, so a length error is raised before
// release; the core then writes n values into each column.
template <PointMap Core>
Columns map_points(const Doubles& a, const Doubles& b, const Doubles& c) {
    Columns out = columns_for(a, b, c);
    ReleasedGil released;
    Core(a.values.data(), b.values.data(), c.values.data(), a.values.size(),
         std::get<0>(out).data(), std::get<1>(out).data(), std::get<2>(out).data());
    return out;
}

template <PointMapWithVector Core>
Columns map_points_with(const Doubles& x, const Doubles& y, const Doubles& z, const Vec3& v) {
    Columns out = columns_for(x, y, z);
    // Copied before release, like the basis vectors of the projection wrapper, because the Python
    // Vec3 may be written by another thread.
    const Vec3 fixed = v;
    ReleasedGil released;
    Core(x.values.data(), y.values.data(), z.values.data(), x.values.size(), fixed,
         std::get<0>(out).data(), std::get<1>(out).data(), std::get<2>(out).data());
    return out;
}

// The same pattern with one result column: check the lengths, copy the reference vector, allocate
// n values, then release the lock for the core.
std::vector<double> dot_product_bulk(const Doubles& x, const Doubles& y, const Doubles& z,
                                     const Vec3& reference) {
    const std::size_t n = x.values.size();
    lola::check_same_size(n, y.values.size(), z.values.size());
    const Vec3 r = reference;
    std::vector<double> out(n);
    ReleasedGil released;
    lola::dot_product_bulk(x.values.data(), y.values.data(), z.values.data(), n, r, out.data());
    return out;
}

std::vector<double> normalize_longitude_bulk(Doubles lon_deg) {
    // The argument is taken by value, so its converted storage becomes the result and the core
    // rewrites it in place without a second copy.
    std::vector<double> out = std::move(lon_deg.values);
    ReleasedGil released;
    lola::normalize_longitude_bulk(out.data(), out.size());
    return out;
}

std::vector<int> bin_by_position_angle(const Doubles& pa_deg, double target_pa_deg,
                                       double bin_width_deg) {
    // A single input array needs no length check, so the lock is released at once. Errors for
    // non-finite angles or out-of-range bin numbers are thrown by the core while the lock is
    // released.
    ReleasedGil released;
    return lola::bin_by_position_angle(pa_deg.values.data(), pa_deg.values.size(),
                                       target_pa_deg, bin_width_deg);
}

MaxPerBin select_max_radius_per_bin(const Ints& bin_indices, const Doubles& radius_km) {
    // Lengths are checked with the lock held, so unequal arrays are refused before release.
    lola::check_bins_and_radii(bin_indices.values.size(), radius_km.values.size());
    ReleasedGil released;
    return lola::select_max_radius_per_bin(bin_indices.values.data(), radius_km.values.data(),
                                           radius_km.values.size());
}

std::vector<std::size_t> lexsort_by_bin_and_radius(const Ints& bin_indices,
                                                   const Doubles& radius_km) {
    // Same length check as select_max_radius_per_bin, done before the lock is released.
    lola::check_bins_and_radii(bin_indices.values.size(), radius_km.values.size());
    ReleasedGil released;
    return lola::lexsort_by_bin_and_radius(bin_indices.values.data(), radius_km.values.data(),
                                           radius_km.values.size());
}

void register_bulk_and_bin_functions(py::module_& m) {
    // These lines fix the Python keyword names: project_onto_plane_bulk takes x_in, y_in and z_in,
    // while the other bulk routines take x, y and z.
    m.def("normalize_vectors_bulk", &map_points<&lola::normalize_vectors_bulk>, py::arg("x"),
          py::arg("y"), py::arg("z"));
    m.def("dot_product_bulk", &dot_product_bulk, py::arg("x"), py::arg("y"), py::arg("z"),
          py::arg("reference"));
    m.def("cross_product_bulk", &map_points_with<&lola::cross_product_bulk>, py::arg("x"),
          py::arg("y"), py::arg("z"), py::arg("reference"));
    m.def("project_onto_plane_bulk", &map_points_with<&lola::project_onto_plane_bulk>,
          py::arg("x_in"), py::arg("y_in"), py::arg("z_in"), py::arg("plane_normal"));
    m.def("cartesian_to_spherical_bulk", &map_points<&lola::cartesian_to_spherical_bulk>,
          py::arg("x"), py::arg("y"), py::arg("z"));
    m.def("spherical_to_cartesian_bulk", &map_points<&lola::spherical_to_cartesian_bulk>,
          py::arg("lon_deg"), py::arg("lat_deg"), py::arg("radius_km"));
    m.def("normalize_longitude_bulk", &normalize_longitude_bulk, py::arg("lon_deg"));
    m.def("bin_by_position_angle", &bin_by_position_angle, py::arg("pa_deg"),
          py::arg("target_pa_deg"), py::arg("bin_width_deg"));
    m.def("select_max_radius_per_bin", &select_max_radius_per_bin, py::arg("bin_indices"),
          py::arg("radius_km"));
    m.def("lexsort_by_bin_and_radius", &lexsort_by_bin_and_radius, py::arg("bin_indices"),
          py::arg("radius_km"));
}

void register_hull_functions(py::module_& m) {
    // Both hull routines are bound directly and run with the lock held; the point list is
    // converted to std::vector<Point2D> on each call.
    m.def("convex_hull_2d", &lola::convex_hull_2d, py::arg("points"));
    m.def("ray_hull_intersection", &lola::ray_hull_intersection, py::arg("hull"),
          py::arg("position_angle_deg"), py::arg("fallback_radius_km"));
}

}  // namespace

void register_lunar_limb(py::module_& m) {
    // Record classes are registered before the cloud and the functions that take or return them.
    // pybind11 can then name those types in the signatures it builds when each function is
    // defined.
    register_spherical_coords(m);
    register_smoothing_spline(m);
    register_sky_plane_records(m);
    register_bin_and_hull_records(m);
    register_point_cloud(m);
    register_bulk_and_bin_functions(m);
    register_hull_functions(m);
}

}  // namespace zarnu::bindings
