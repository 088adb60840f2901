// Visibility: the physical-visibility response weights and direct-extinction
// kernel, the topocentric altitude and the Sun-at-altitude solve, the arcus
// visionis, the heliacal searches and the signed elongation.
//
// Required evaluators are taken by reference, so None matches no form and
// the call fails with TypeError before any work; the optional Earth
// evaluator and nutation cache are pointers whose default None switches them
// off. The altitude, the solve and the two searches convert their arguments,
// then run with the interpreter lock released.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <pybind11/stl.h>

#include "ephemeris/evaluator.hpp"
#include "foundation/nutation_cache.hpp"
#include "module/conversions.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"
#include "search/heliacal.hpp"
#include "search/physical_visibility.hpp"
#include "search/topocentric_altitude.hpp"

namespace zarnu::bindings {

using native::HeliacalEvent;
using native::IEvaluator;
using native::NutationEpochCache;
using native::PhysicalVisibilityDirectExtinctionKernel;

namespace {

// The five sequences are converted while the interpreter lock is held, in this order. The first
// that fails to convert decides which labelled error is raised.
py::tuple resolve_response_weights(py::object band_wavelength_nm,
                                   py::object band_differential_magnitude,
                                   py::object spectral_bin_start_nm,
                                   double base_scotopic_to_photopic_ratio,
                                   py::object base_photopic, py::object base_scotopic) {
    const std::vector<double> bands = sequence_to_vector(band_wavelength_nm, "Band wavelengths");
    const std::vector<double> magnitudes =
        sequence_to_vector(band_differential_magnitude, "Band differential magnitudes");
    const std::vector<double> bins = sequence_to_vector(spectral_bin_start_nm, "Spectral bins");
    const std::vector<double> photopic = sequence_to_vector(base_photopic, "Base photopic weights");
    const std::vector<double> scotopic = sequence_to_vector(base_scotopic, "Base scotopic weights");
    // Declared outside the released block so the result outlives it and can be turned into Python
    // objects afterwards.
    native::ResolvedResponseWeights resolved;
    {
        // No Python object may be touched in this scope. The lock returns when released is
        // destroyed, including during unwinding from a native exception, before pybind11
        // translates it.
        ReleasedGil released;
        resolved = native::resolve_response_weights(bands, magnitudes, bins,
                                                    base_scotopic_to_photopic_ratio, photopic,
                                                    scotopic);
    }
    // Returns (ratio, photopic tuple, scotopic tuple). The tuples are built only after the lock is
    // held again.
    return py::make_tuple(resolved.scotopic_to_photopic_ratio,
                          vector_to_tuple(resolved.photopic_weights),
                          vector_to_tuple(resolved.scotopic_weights));
}

// Bound below as the kernel's interpolate method, with the kernel as self. low, high and fraction
// reach kernel.interpolate unchanged, and its own checks apply.
py::tuple interpolate_extinction(const PhysicalVisibilityDirectExtinctionKernel& kernel,
                                 std::size_t low, std::size_t high, double fraction) {
    native::DirectExtinctionSample sample;
    {
        ReleasedGil released;
        sample = kernel.interpolate(low, high, fraction);
    }
    // Returns (magnitudes, transmissions) as two tuples.
    return py::make_tuple(vector_to_tuple(sample.magnitudes),
                          vector_to_tuple(sample.transmissions));
}

// pybind11 has converted every argument before the call, so the whole body runs without the lock.
// A Python None for earth_eval arrives as a null pointer, which switches aberration off.
double topocentric_altitude(const IEvaluator& target_eval, double jd_ut, double lat_deg,
                            double lon_deg, double pressure_mbar, double temperature_c,
                            bool use_refraction, double delta_t, const IEvaluator* earth_eval) {
    ReleasedGil released;
    return native::target_topocentric_altitude(target_eval, jd_ut, lat_deg, lon_deg,
                                               pressure_mbar, temperature_c, use_refraction,
                                               delta_t, earth_eval);
}

// The empty optional becomes Python None through pybind11/stl.h.
std::optional<double> sun_at_altitude(const IEvaluator& sun_eval, double jd_midnight,
                                      double lat_deg, double lon_deg, double target_alt,
                                      bool morning, double delta_t, const IEvaluator* earth_eval) {
    ReleasedGil released;
    return native::find_sun_at_alt(sun_eval, jd_midnight, lat_deg, lon_deg, target_alt, morning,
                                   delta_t, earth_eval);
}

// nutation_cache is a null pointer when None is passed. All arguments are forwarded in the native
// function's own order.
HeliacalEvent heliacal_rising(const IEvaluator& star_eval, const IEvaluator& sun_eval,
                              double jd_start, double lat, double lon, double arcus_visionis_val,
                              int search_days, double delta_t, const IEvaluator* earth_eval,
                              double delta_t_rate_seconds_per_day,
                              NutationEpochCache* nutation_cache) {
    ReleasedGil released;
    return native::search_heliacal_rising(star_eval, sun_eval, jd_start, lat, lon,
                                          arcus_visionis_val, search_days, delta_t, earth_eval,
                                          delta_t_rate_seconds_per_day, nutation_cache);
}

// Its two setting parameters sit between earth_eval and the delta_t rate, matching the keyword
// order registered below.
HeliacalEvent heliacal_setting(const IEvaluator& star_eval, const IEvaluator& sun_eval,
                               double jd_start, double lat, double lon,
                               double arcus_visionis_val, int search_days, double delta_t,
                               const IEvaluator* earth_eval, double setting_elongation_threshold,
                               double setting_visibility_factor,
                               double delta_t_rate_seconds_per_day,
                               NutationEpochCache* nutation_cache) {
    ReleasedGil released;
    return native::search_heliacal_setting(
        star_eval, sun_eval, jd_start, lat, lon, arcus_visionis_val, search_days, delta_t,
        earth_eval, setting_elongation_threshold, setting_visibility_factor,
        delta_t_rate_seconds_per_day, nutation_cache);
}

}  // namespace

void register_visibility(py::module_& m) {
    // The constructor receives the extinction magnitudes as a converted vector together with the
    // spectral bin count.
    py::class_<PhysicalVisibilityDirectExtinctionKernel>(m,
                                                         "_PhysicalVisibilityDirectExtinctionKernel")
        .def(py::init<std::vector<double>, std::size_t>(), py::arg("extinction_magnitude"),
             py::arg("spectral_bin_count"))
        .def("interpolate", &interpolate_extinction, py::arg("low"), py::arg("high"),
             py::arg("fraction"));

    m.def("_physical_visibility_resolve_response_weights", &resolve_response_weights,
          py::arg("band_wavelength_nm"), py::arg("band_differential_magnitude"),
          py::arg("spectral_bin_start_nm"), py::arg("base_scotopic_to_photopic_ratio"),
          py::arg("base_photopic"), py::arg("base_scotopic"),
          "Resolve one doctrine-free physical-visibility response-weight kernel.");

    // No constructor is bound, so Python only receives HeliacalEvent objects from the two searches
    // and reads their fields; it cannot set them.
    py::class_<HeliacalEvent>(m, "HeliacalEvent")
        .def_readonly("event_kind", &HeliacalEvent::event_kind)
        .def_readonly("jd_ut", &HeliacalEvent::jd_ut)
        .def_readonly("is_found", &HeliacalEvent::is_found)
        .def_readonly("arcus_visionis", &HeliacalEvent::arcus_visionis)
        .def_readonly("elongation", &HeliacalEvent::elongation)
        .def_readonly("star_altitude", &HeliacalEvent::star_altitude)
        .def_readonly("day_offset", &HeliacalEvent::day_offset);

    // Bound directly with no wrapper, so it runs with the interpreter lock held.
    m.def("arcus_visionis", &native::arcus_visionis, py::arg("mag"), py::arg("limiting_mag"),
          py::arg("extinction_k"),
          "Compute required Arcus Visionis for visibility via Schoch/Ptolemy logic.");
    // Python applies the defaults: 1013.25 mbar, 10 °C, refraction on and delta_t 64.184 s.
    // find_sun_at_alt uses the same weather internally but never refracts.
    m.def("target_topocentric_altitude", &topocentric_altitude, py::arg("target_eval"),
          py::arg("jd_ut"), py::arg("lat_deg"), py::arg("lon_deg"),
          py::arg("pressure_mbar") = 1013.25, py::arg("temperature_c") = 10.0,
          py::arg("use_refraction") = true, py::arg("delta_t") = 64.184,
          py::arg("earth_eval") = py::none(),
          "Compute topocentric altitude with optional annual aberration via Earth evaluator.");
    m.def("find_sun_at_alt", &sun_at_altitude, py::arg("sun_eval"), py::arg("jd_midnight"),
          py::arg("lat_deg"), py::arg("lon_deg"), py::arg("target_alt"), py::arg("morning"),
          py::arg("delta_t") = 64.184, py::arg("earth_eval") = py::none(),
          "Solve for JD within a half-day window where the Sun reaches a target altitude.");
    m.def("search_heliacal_rising", &heliacal_rising, py::arg("star_eval"), py::arg("sun_eval"),
          py::arg("jd_start"), py::arg("lat"), py::arg("lon"), py::arg("arcus_visionis_val"),
          py::arg("search_days"), py::arg("delta_t") = 64.184, py::arg("earth_eval") = py::none(),
          py::arg("delta_t_rate_seconds_per_day") = 0.0, py::arg("nutation_cache") = py::none(),
          "Native fast-path search for star heliacal rising (morning appearance).");
    // Same leading arguments as the rising search, with an elongation threshold of 12 and a
    // visibility factor of 0.5 by default.
    m.def("search_heliacal_setting", &heliacal_setting, py::arg("star_eval"), py::arg("sun_eval"),
          py::arg("jd_start"), py::arg("lat"), py::arg("lon"), py::arg("arcus_visionis_val"),
          py::arg("search_days"), py::arg("delta_t") = 64.184, py::arg("earth_eval") = py::none(),
          py::arg("setting_elongation_threshold") = 12.0,
          py::arg("setting_visibility_factor") = 0.5,
          py::arg("delta_t_rate_seconds_per_day") = 0.0, py::arg("nutation_cache") = py::none(),
          "Native fast-path search for star heliacal setting (morning disappearance).");
    // Bound directly like arcus_visionis, so the elongation is computed with the interpreter lock
    // held.
    m.def("heliacal_signed_elongation", &native::heliacal_signed_elongation, py::arg("star_eval"),
          py::arg("sun_eval"), py::arg("jd_ut"), py::arg("delta_t") = 64.184,
          py::arg("earth_eval") = py::none(), py::arg("nutation_cache") = py::none(),
          "Compute signed ecliptic elongation between star and Sun.");
}

}  // namespace zarnu::bindings
