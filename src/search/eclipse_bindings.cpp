// Solar and lunar eclipse searches, their syzygy candidates and the Event
// record. The searches are registered before Event, so their signatures name
// the native record type. Evaluators arrive as shared pointers (None as an
// empty pointer, refused by the cores); every call runs with the interpreter
// lock released once its arguments are converted.
#include <memory>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "ephemeris/evaluator.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"
#include "search/eclipse_search.hpp"
#include "search/syzygy_candidates.hpp"

namespace zarnu::bindings {

using native::Event;
using native::IEvaluator;
using EvaluatorPtr = std::shared_ptr<IEvaluator>;

namespace {

// The solar and lunar candidates share one argument layout and one core; each
// is its own registration, differing only in the opposition flag.
void def_syzygy_candidates(py::module_& m, const char* name, bool lunar) {
    m.def(
        name,
        [lunar](EvaluatorPtr sun, EvaluatorPtr moon, double jd_start_tt, double jd_end_tt,
                double max_separation_deg, double step_days) {
            ReleasedGil released;
            return native::find_eclipse_syzygy_candidates(std::move(sun), std::move(moon),
                                                          jd_start_tt, jd_end_tt, lunar,
                                                          max_separation_deg, step_days);
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_start_tt"), py::arg("jd_end_tt"),
        py::arg("max_separation_deg") = 3.0, py::arg("step_days") = 2.0);
}

}  // namespace

void register_eclipses(py::module_& m) {
    m.def(
        "find_solar_eclipses",
        [](EvaluatorPtr sun, EvaluatorPtr moon, double jd_start, double jd_end, double r_sun_km,
           double r_moon_km, double dt_days) {
            ReleasedGil released;
            return native::find_solar_eclipses(std::move(sun), std::move(moon), jd_start, jd_end,
                                               r_sun_km, r_moon_km, dt_days);
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_start"), py::arg("jd_end"),
        py::arg("r_sun_km"), py::arg("r_moon_km"), py::arg("dt_days"));
    m.def(
        "find_lunar_eclipses",
        [](EvaluatorPtr sun, EvaluatorPtr moon, double jd_start, double jd_end, double r_sun_km,
           double r_moon_km, double r_earth_km, double dt_days) {
            ReleasedGil released;
            return native::find_lunar_eclipses(std::move(sun), std::move(moon), jd_start, jd_end,
                                               r_sun_km, r_moon_km, r_earth_km, dt_days);
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_start"), py::arg("jd_end"),
        py::arg("r_sun_km"), py::arg("r_moon_km"), py::arg("r_earth_km"), py::arg("dt_days"));
    def_syzygy_candidates(m, "find_solar_syzygy_candidates", false);
    def_syzygy_candidates(m, "find_lunar_syzygy_candidates", true);

    py::class_<Event>(m, "Event")
        .def_readwrite("type", &Event::type)
        .def_readwrite("t_mid", &Event::t_mid)
        .def_readwrite("t_start", &Event::t_start)
        .def_readwrite("t_end", &Event::t_end)
        .def_readwrite("value", &Event::value)
        .def_readwrite("description", &Event::description);
}

}  // namespace zarnu::bindings
