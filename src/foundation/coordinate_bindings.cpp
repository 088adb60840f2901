// Coordinate conversions, aberration and frame bias.
//
// The conversions are bound directly by address; the two corrections read
// plain Python sequences and answer tuples, with the same native signature as
// rotation_matrix_multiply and rotation_matrix_apply (apply_aberration_velocity)
// so that they share one generated dispatcher.
#include "foundation/coordinates.hpp"
#include "foundation/foundation_bindings.hpp"
#include "module/conversions.hpp"
#include "module/registration.hpp"

#include <pybind11/stl.h>

namespace zarnu::bindings {

namespace {

py::tuple apply_aberration_velocity(py::sequence xyz, py::sequence velocity) {
    const native::Vec3 p = vec3_from_sequence(xyz);
    const native::Vec3 v = vec3_from_sequence(velocity);
    const native::Vec3 out = native::aberrate_by_velocity(p, v);
    return py::make_tuple(out.x, out.y, out.z);
}

py::tuple apply_frame_bias(py::sequence xyz) {
    const native::Vec3 out = native::frame_bias(vec3_from_sequence(xyz));
    return py::make_tuple(out.x, out.y, out.z);
}

}  // namespace

void register_aberration_and_frame_bias(py::module_& m) {
    m.def("apply_aberration_velocity", &apply_aberration_velocity, py::arg("xyz"),
          py::arg("velocity"));
    m.def("apply_frame_bias", &apply_frame_bias, py::arg("xyz"));
}

void register_coordinate_conversions(py::module_& m) {
    m.def("radec_to_vec3", &native::radec_to_vec3, py::arg("ra_deg"), py::arg("dec_deg"),
          py::arg("dist") = 1.0);
    m.def("vec3_to_radec", &native::vec3_to_radec, py::arg("v"));
    m.def("lonlat_to_vec3", &native::lonlat_to_vec3, py::arg("lon_deg"), py::arg("lat_deg"),
          py::arg("dist") = 1.0);
    m.def("vec3_to_lonlat", &native::vec3_to_lonlat, py::arg("v"));
    m.def("vec3_to_lonlat_signed", &native::vec3_to_lonlat_signed, py::arg("v"));
    m.def("geodetic_to_cartesian_wgs84", &native::geodetic_to_cartesian_wgs84, py::arg("lon_deg"),
          py::arg("lat_deg"), py::arg("elevation_m") = 0.0);
    m.def("ecliptic_to_equatorial", &native::ecliptic_to_equatorial, py::arg("lon_deg"),
          py::arg("lat_deg"), py::arg("obliquity_deg"));
    m.def("equatorial_to_ecliptic", &native::equatorial_to_ecliptic, py::arg("ra_deg"),
          py::arg("dec_deg"), py::arg("obliquity_deg"));
}

}  // namespace zarnu::bindings
