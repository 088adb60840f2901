// Lunar limb point clouds: the cloud with its filters and projections, and
// the records they return.
//
// Coordinate lists are read by NumberArray, which converts like pybind11's
// list conversion but reads lists in place. The filters and the plain
// projections run with the interpreter lock held; the per-bin maxima copy
// their directions and release it for the whole native call.
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "foundation/vec3.hpp"
#include "lunar_limb/number_arrays.hpp"
#include "lunar_limb/point_cloud.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"

#include <pybind11/stl.h>

namespace zarnu::bindings {

using native::Vec3;
using native::lola::LolaPointCloud;
using native::lola::SkyPlanePaBinMaxima;
using native::lola::SkyPlaneProjection;
using native::lola::SphericalCoords;

namespace {

using Doubles = NumberArray<double>;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Address of an array's first value for code that reads it in place; 0 for
// an empty array.
std::uintptr_t storage_address(const std::vector<double>& values) {
    return values.empty() ? 0 : reinterpret_cast<std::uintptr_t>(values.data());
}

SkyPlanePaBinMaxima project_max_radius_per_pa_bin(
    const LolaPointCloud& cloud, const Vec3& observer_dir, const Vec3& sky_east,
    const Vec3& sky_north, double pa_lower_unwrapped_deg, double pa_upper_unwrapped_deg,
    double bin_width_deg, double observer_distance_km, std::optional<double> raw_radius_min_km,
    std::optional<double> raw_radius_max_km) {
    // Copies: the Vec3 objects stay writable from other threads.
    const Vec3 o = observer_dir;
    const Vec3 e = sky_east;
    const Vec3 n = sky_north;
    ReleasedGil released;
    return cloud.project_max_radius_per_pa_bin(o, e, n, pa_lower_unwrapped_deg,
                                               pa_upper_unwrapped_deg, bin_width_deg,
                                               observer_distance_km, raw_radius_min_km,
                                               raw_radius_max_km);
}

void register_spherical_coords(py::module_& m) {
    py::class_<SphericalCoords>(m, "SphericalCoords")
        .def_readwrite("lon_deg", &SphericalCoords::lon_deg)
        .def_readwrite("lat_deg", &SphericalCoords::lat_deg)
        .def_readwrite("radius_km", &SphericalCoords::radius_km);
}

void register_sky_plane_records(py::module_& m) {
    py::class_<SkyPlaneProjection>(m, "SkyPlaneProjection")
        .def_readwrite("east_km", &SkyPlaneProjection::east_km)
        .def_readwrite("north_km", &SkyPlaneProjection::north_km)
        .def_readwrite("radius_km", &SkyPlaneProjection::radius_km)
        .def_readwrite("pa_deg", &SkyPlaneProjection::pa_deg);

    py::class_<SkyPlanePaBinMaxima>(m, "SkyPlanePaBinMaxima")
        .def_readwrite("bin_indices", &SkyPlanePaBinMaxima::bin_indices)
        .def_readwrite("bin_centers_unwrapped_deg", &SkyPlanePaBinMaxima::bin_centers_unwrapped_deg)
        .def_readwrite("radii_km", &SkyPlanePaBinMaxima::radii_km)
        .def_readwrite("point_indices", &SkyPlanePaBinMaxima::point_indices)
        .def_readwrite("bin_count", &SkyPlanePaBinMaxima::bin_count)
        .def_readwrite("admitted_source_point_count",
                       &SkyPlanePaBinMaxima::admitted_source_point_count);
}

void register_point_cloud(py::module_& m) {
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

}  // namespace

void register_lunar_limb(py::module_& m) {
    register_spherical_coords(m);
    register_sky_plane_records(m);
    register_point_cloud(m);
}

}  // namespace zarnu::bindings
