// Calendar, leap seconds, nutation and Earth orientation bindings.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/calendar.hpp"
#include "foundation/constants.hpp"
#include "foundation/earth_orientation.hpp"
#include "foundation/foundation_bindings.hpp"
#include "foundation/leap_seconds.hpp"
#include "foundation/nutation.hpp"
#include "foundation/nutation_cache.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"

#include <pybind11/stl.h>

namespace zarnu::bindings {

namespace {

using native::NutationTerm;

// Flattens the native CalendarDate into a Python tuple (year, month, day, hour), with hour as a
// double.
std::tuple<int, int, int, double> calendar_from_jd(double jd) {
    const native::CalendarDate date = native::calendar_from_jd(jd);
    return {date.year, date.month, date.day, date.hour};
}

// One row: sine coefficient, cosine coefficient, then 1 to 14 integer
// multipliers of the fundamental arguments.
NutationTerm read_nutation_row(py::handle row) {
    // A row needs both coefficients and at least one multiplier; a shorter row throws, and
    // pybind11 turns the std::runtime_error into a Python RuntimeError.
    const std::size_t length = py::len(row);
    if (length < 3) {
        throw std::runtime_error("Nutation term rows must contain at least 3 entries");
    }
    NutationTerm term;
    term.sin_coeff = py::cast<double>(row[py::int_(0)]);
    term.cos_coeff = py::cast<double>(row[py::int_(1)]);
    // Every entry after the two coefficients is a multiplier: a 7-entry row gives 5, a 16-entry
    // row the limit of 14, and a 17-entry row gives 15 and throws.
    term.argument_count = length - 2;
    if (term.argument_count > native::kNutationArgumentCount) {
        throw std::runtime_error("Nutation term rows exceed the supported 14 arguments");
    }
    for (std::size_t k = 0; k < term.argument_count; ++k) {
        // Each multiplier must convert to a 32-bit integer, or py::cast throws.
        term.multipliers[k] = py::cast<std::int32_t>(row[py::int_(k + 2)]);
    }
    return term;
}

// Rows keep the order of the Python sequence, and any bad row stops the whole read with an
// exception.
std::vector<NutationTerm> read_nutation_table(const py::sequence& rows) {
    std::vector<NutationTerm> table;
    table.reserve(py::len(rows));
    for (std::size_t i = 0, n = py::len(rows); i < n; ++i) {
        table.push_back(read_nutation_row(rows[i]));
    }
    return table;
}

// ls_terms is the longitude table, pl_terms the obliquity table.
void set_nutation_2000a_tables(const py::sequence& ls_terms, const py::sequence& pl_terms,
                               std::size_t ls_j0_count, std::size_t pl_j0_count) {
    // Both tables are converted before the native setter runs, so a bad row in either throws
    // before anything is installed.
    std::vector<NutationTerm> longitude = read_nutation_table(ls_terms);
    std::vector<NutationTerm> obliquity = read_nutation_table(pl_terms);
    native::set_nutation_2000a_tables(std::move(longitude), std::move(obliquity), ls_j0_count,
                                      pl_j0_count);
}

py::tuple nutation_2000a(double jd_tt) {
    native::NutationAngles angles;
    {
        // The interpreter lock is released only for the computation and taken back when the block
        // ends, before py::make_tuple builds Python objects.
        ReleasedGil release;
        angles = native::nutation_2000a_rad(jd_tt);
    }
    // The native angles are in radians; Python receives (dpsi, deps) in degrees.
    return py::make_tuple(angles.dpsi * native::kRadiansToDegrees,
                          angles.deps * native::kRadiansToDegrees);
}

// The kernel is read with the interpreter lock held; a signal that
// interrupts the open runs its handlers there (KeyboardInterrupt for Ctrl-C).
void load_naif_lsk(const std::string& path) {
    HeldLockSignalPolling signals;
    native::load_naif_lsk(path);
}

bool nutation_2000r06_series_ready() { return native::nutation_2000r06_series_ready(); }

}  // namespace

void register_calendar_and_earth_orientation(py::module_& m) {
    // Native functions whose arguments and results pybind11 converts directly are bound as they
    // are; hour defaults to 0.0.
    m.def("julian_day", &native::julian_day, py::arg("year"), py::arg("month"), py::arg("day"),
          py::arg("hour") = 0.0);
    m.def("calendar_from_jd", &calendar_from_jd, py::arg("jd"));
    m.def("load_naif_lsk", &load_naif_lsk, py::arg("path"));
    m.def("jd_utc_to_et_seconds_past_j2000", &native::jd_utc_to_et_seconds_past_j2000,
          py::arg("jd_utc"));
    m.def("earth_rotation_angle", &native::earth_rotation_angle, py::arg("jd_ut"));
    m.def("greenwich_mean_sidereal_time", &native::greenwich_mean_sidereal_time,
          py::arg("jd_ut"));
    m.def("apparent_sidereal_time", &native::apparent_sidereal_time, py::arg("jd_ut"),
          py::arg("nutation_longitude"), py::arg("obliquity"));
    m.def("set_nutation_2000a_tables", &set_nutation_2000a_tables, py::arg("ls_terms"),
          py::arg("pl_terms"), py::arg("ls_j0_count"), py::arg("pl_j0_count"));
    m.def("nutation_2000a", &nutation_2000a, py::arg("jd_tt"));
}

void register_nutation_status_and_cache(py::module_& m) {
    m.def("nutation_2000r06_series_ready", &nutation_2000r06_series_ready);
    // Python can construct a NutationEpochCache and read its size, and nothing else of it is
    // exposed.
    py::class_<native::NutationEpochCache>(m, "NutationEpochCache")
        .def(py::init<>())
        .def_property_readonly("size", &native::NutationEpochCache::size);
}

void register_mean_obliquity(py::module_& m) {
    m.def("mean_obliquity_p03", &native::mean_obliquity_p03, py::arg("jd_tt"),
          "IAU 2006 Mean Obliquity (P03 model).");
}

}  // namespace zarnu::bindings
