// The angles from ARMC, the local angles from dates and the house cusps.
//
// The four angle functions are bound directly: a handful of trigonometric
// calls, made with the interpreter lock held. reduce_local_angles and
// calculate_houses_cusps convert their arguments, then compute with the lock
// released; the empty house-system code is refused before the release.
#include <string>

#include "astrology/angles.hpp"
#include "astrology/house_cusps.hpp"
#include "astrology/local_angles.hpp"
#include "module/conversions.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

namespace {

py::tuple reduce_local_angles_wrapper(double jd_ut, double jd_tt, double lat, double lon) {
    native::LocalAngles a;
    {
        ReleasedGil released;
        a = native::reduce_local_angles(jd_ut, jd_tt, lat, lon);
    }
    return py::make_tuple(a.armc, a.true_obliquity, a.nutation_longitude, a.mc, a.asc, a.vertex,
                          a.east_point);
}

py::list calculate_houses_cusps_wrapper(double armc, double obliquity, double lat, double asc,
                                        double mc, const std::string& system) {
    native::require_house_system_code(system);
    native::HouseCusps cusps;
    {
        ReleasedGil released;
        cusps = native::calculate_houses_cusps(armc, obliquity, lat, asc, mc, system);
    }
    return vector_to_list(cusps.data(), cusps.size());
}

}  // namespace

void register_angles_and_houses(py::module_& m) {
    m.def("mc_from_armc", &native::mc_from_armc, py::arg("armc"), py::arg("obliquity"));
    m.def("asc_from_armc", &native::asc_from_armc, py::arg("armc"), py::arg("obliquity"),
          py::arg("lat"));
    m.def("vertex_from_armc", &native::vertex_from_armc, py::arg("armc"), py::arg("obliquity"),
          py::arg("lat"));
    m.def("east_point_from_armc", &native::east_point_from_armc, py::arg("armc"),
          py::arg("obliquity"));
    m.def("reduce_local_angles", &reduce_local_angles_wrapper, py::arg("jd_ut"), py::arg("jd_tt"),
          py::arg("lat"), py::arg("lon"));
    m.def("calculate_houses_cusps", &calculate_houses_cusps_wrapper, py::arg("armc"),
          py::arg("obliquity"), py::arg("lat"), py::arg("asc"), py::arg("mc"), py::arg("system"));
}

}  // namespace zarnu::bindings
