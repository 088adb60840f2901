// Penumbral shadow geometry: the clearance scanner and its scan record, the
// envelope candidate record, the lawful azimuth interval and the envelope
// search. Rows are fixed-length arrays, so a row of another length matches no
// form and the call fails with TypeError before any native code runs.
//
// The two module functions release the lock for the whole computation. A
// geometry failure (std::runtime_error) is caught while the lock is released,
// only its text kept, and raised as ArithmeticError once the lock is back; an
// invalid row (std::invalid_argument) passes on and becomes ValueError.
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "module/gil.hpp"
#include "module/registration.hpp"
#include "search/penumbral_azimuth_interval.hpp"
#include "search/penumbral_clearance_scanner.hpp"
#include "search/penumbral_envelope.hpp"
#include "search/penumbral_geometry.hpp"

namespace zarnu::bindings {

namespace {

using native::PenumbralClearanceScan;
using native::PenumbralClearanceScanner;
using native::PenumbralEnvelopeCandidate;
using native::PenumbralShadowBasisRow;
using native::PenumbralShadowRow;

// Runs compute() without the lock; a runtime_error becomes ArithmeticError.
template <class Compute>
auto run_geometry(Compute&& compute) -> decltype(compute()) {
    std::optional<std::string> failure;
    {
        ReleasedGil released;
        try {
            return compute();
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    }
    PyErr_SetString(PyExc_ArithmeticError, failure->c_str());
    throw py::error_already_set();
}

}  // namespace

void register_penumbral_geometry(py::module_& m) {
    py::class_<PenumbralClearanceScan>(m, "PenumbralClearanceScan")
        .def_readonly("sampled_maximum", &PenumbralClearanceScan::sampled_maximum)
        .def_readonly("local_maximum_brackets", &PenumbralClearanceScan::local_maximum_brackets);

    py::class_<PenumbralClearanceScanner>(m, "PenumbralClearanceScanner")
        .def(py::init<const std::vector<double>&, const std::vector<PenumbralShadowRow>&>(), py::arg("epochs"),
             py::arg("shadow_rows"))
        .def_property_readonly("size", &PenumbralClearanceScanner::size)
        .def(
            "scan",
            [](const PenumbralClearanceScanner& scanner, const std::array<double, 3>& site_xyz_itrf_km,
               double witness_epoch, const PenumbralShadowRow& witness_shadow_row) {
                ReleasedGil released;
                return scanner.scan(site_xyz_itrf_km, witness_epoch, witness_shadow_row);
            },
            py::arg("site_xyz_itrf_km"), py::arg("witness_epoch"), py::arg("witness_shadow_row"));

    py::class_<PenumbralEnvelopeCandidate>(m, "PenumbralEnvelopeCandidate")
        .def_readonly("azimuth_rad", &PenumbralEnvelopeCandidate::azimuth_rad)
        .def_readonly("xyz_itrf_km", &PenumbralEnvelopeCandidate::xyz_itrf_km)
        .def_readonly("latitude_deg", &PenumbralEnvelopeCandidate::latitude_deg)
        .def_readonly("longitude_deg", &PenumbralEnvelopeCandidate::longitude_deg)
        .def_readonly("signed_half_chord_sq_km2", &PenumbralEnvelopeCandidate::signed_half_chord_sq_km2);

    m.def(
        "penumbral_lawful_azimuth_interval",
        [](const PenumbralShadowBasisRow& shadow_row) {
            return run_geometry([&] { return native::penumbral_lawful_azimuth_interval(shadow_row); });
        },
        py::arg("shadow_row"));

    m.def(
        "penumbral_envelope_candidates",
        [](const PenumbralShadowBasisRow& shadow_row, const PenumbralShadowRow& before_shadow_row,
           const PenumbralShadowRow& after_shadow_row) {
            return run_geometry([&] {
                return native::penumbral_envelope_candidates(shadow_row, before_shadow_row, after_shadow_row);
            });
        },
        py::arg("shadow_row"), py::arg("before_shadow_row"), py::arg("after_shadow_row"));
}

}  // namespace zarnu::bindings
