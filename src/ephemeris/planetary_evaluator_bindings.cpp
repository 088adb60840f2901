// The planetary evaluator. Routes and matrices are read with the interpreter
// lock held; loading and evaluation run without it.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "ephemeris/ephemeris_bindings.hpp"
#include "ephemeris/planetary_evaluator.hpp"
#include "ephemeris/spk_kernel_handle.hpp"
#include "module/conversions.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

namespace {

using native::ApparentEpoch;
using native::ApparentPosition;
using native::BodyRouteSpecs;
using native::NativePlanetaryEvaluator;
using native::NativeSpkKernelHandle;
using native::SegmentSpec;

// One (start_i, end_i, data_type) item: a tuple as it is, anything else
// through Python's sequence-to-tuple conversion (whose errors pass on); the
// items are converted last to first.
SegmentSpec read_segment_spec(py::handle item, const char* shape_message) {
    py::tuple spec = py::reinterpret_borrow<py::object>(item);
    // The length is checked before any cast, so (1, 10) or (1, 10, 2, 0) fails with shape_message
    // and never reaches the integer conversions.
    if (spec.size() != 3) {
        throw std::runtime_error(shape_message);
    }
    // Each cast throws pybind11's cast error for a value that is not an integer or does not fit in
    // 32 bits. The values get no range or ordering check here.
    const auto data_type = spec[2].cast<std::int32_t>();
    const auto end_i = spec[1].cast<std::int32_t>();
    const auto start_i = spec[0].cast<std::int32_t>();
    return SegmentSpec{start_i, end_i, data_type};
}

// Order is kept and the count is left to the evaluator, which requires exactly kPublicRouteCount
// items.
std::vector<SegmentSpec> read_public_specs(const py::iterable& public_specs) {
    std::vector<SegmentSpec> out;
    for (py::handle item : public_specs) {
        out.push_back(read_segment_spec(item, "public segment spec must be a 3-tuple"));
    }
    return out;
}

BodyRouteSpecs read_body_specs(const py::dict& body_specs) {
    BodyRouteSpecs out;
    // Each key must cast to str and each value may be any iterable of specs. One bad spec aborts
    // the whole read, and nothing is returned.
    for (const auto& entry : body_specs) {
        std::string name = entry.first.cast<std::string>();
        std::vector<SegmentSpec> route;
        for (py::handle item : py::iter(entry.second)) {
            route.push_back(read_segment_spec(item, "body segment spec must be a 3-tuple"));
        }
        out.emplace(std::move(name), std::move(route));  // the first of equal names stays
    }
    return out;
}

// Each tuple is (body, longitude, latitude, distance, speed, retrograde), in the order the
// evaluator returned the bodies.
py::list positions_to_list(const std::vector<ApparentPosition>& positions) {
    py::list out;
    for (const ApparentPosition& p : positions) {
        out.append(py::make_tuple(p.body, p.longitude_deg, p.latitude_deg, p.distance_km,
                                  p.speed_deg_per_day, p.retrograde));
    }
    return out;
}

// Every Python argument is converted before the lock is released, so the released block touches
// only C++ values. bodies arrives already converted to a std::vector by pybind11.
py::list apparent_geocentric_ecliptic(NativePlanetaryEvaluator& self,
                                      const std::vector<std::string>& bodies,
                                      const py::iterable& public_specs, const py::dict& body_specs,
                                      double epoch_tdb, double obliquity_deg,
                                      const py::sequence& rotation_matrix) {
    const std::vector<SegmentSpec> publics = read_public_specs(public_specs);
    const BodyRouteSpecs routes = read_body_specs(body_specs);
    const native::Mat3 rotation = mat3_from_sequence(rotation_matrix);
    std::vector<ApparentPosition> positions;
    {
        // Released only for the native call; leaving the scope takes the lock back before the
        // result becomes a Python list.
        ReleasedGil release;
        positions = self.apparent_geocentric_ecliptic(bodies, publics, routes, rotation,
                                                      epoch_tdb, obliquity_deg);
    }
    return positions_to_list(positions);
}

py::list apparent_with_speed(NativePlanetaryEvaluator& self,
                             const std::vector<std::string>& bodies,
                             const py::iterable& public_specs, const py::dict& body_specs,
                             double epoch_tdb, double obliquity_deg,
                             const py::sequence& rotation_matrix, double rate_step_days,
                             double rate_minus_epoch_tdb, double rate_minus_obliquity_deg,
                             const py::sequence& rate_minus_rotation_matrix,
                             double rate_plus_epoch_tdb, double rate_plus_obliquity_deg,
                             const py::sequence& rate_plus_rotation_matrix) {
    const std::vector<SegmentSpec> publics = read_public_specs(public_specs);
    const BodyRouteSpecs routes = read_body_specs(body_specs);
    // All three matrices are converted, and any shape error is raised, before anything is
    // evaluated.
    const ApparentEpoch at{epoch_tdb, obliquity_deg, mat3_from_sequence(rotation_matrix)};
    const ApparentEpoch minus{rate_minus_epoch_tdb, rate_minus_obliquity_deg,
                              mat3_from_sequence(rate_minus_rotation_matrix)};
    const ApparentEpoch plus{rate_plus_epoch_tdb, rate_plus_obliquity_deg,
                             mat3_from_sequence(rate_plus_rotation_matrix)};
    std::vector<ApparentPosition> positions;
    {
        ReleasedGil release;
        positions = self.apparent_with_finite_difference_speed(bodies, publics, routes, at,
                                                               rate_step_days, minus, plus);
    }
    return positions_to_list(positions);
}

}  // namespace

// The keyword names below are the Python interface. The speed method takes its three epochs as
// flat arguments, and apparent_with_speed regroups them into ApparentEpoch values.
void register_planetary_evaluator_class(py::module_& m) {
    // Instances are held by shared_ptr, so Python keeps the evaluator, and through kernel_ the SPK
    // handle, alive while any reference remains.
    py::class_<NativePlanetaryEvaluator, std::shared_ptr<NativePlanetaryEvaluator>>(
        m, "NativePlanetaryEvaluator")
        .def(py::init([](std::shared_ptr<NativeSpkKernelHandle> kernel) {
            // The constructor's runtime_error for an empty kernel pointer passes out of the
            // factory to Python.
            return std::make_shared<NativePlanetaryEvaluator>(std::move(kernel));
        }))
        .def("evaluate_all_planets_apparent_geocentric_ecliptic", &apparent_geocentric_ecliptic,
             py::arg("bodies"), py::arg("public_specs"), py::arg("body_specs"),
             py::arg("epoch_tdb"), py::arg("obliquity_deg"), py::arg("rotation_matrix"))
        .def("evaluate_all_planets_apparent_with_speed", &apparent_with_speed, py::arg("bodies"),
             py::arg("public_specs"), py::arg("body_specs"), py::arg("epoch_tdb"),
             py::arg("obliquity_deg"), py::arg("rotation_matrix"), py::arg("rate_step_days"),
             py::arg("rate_minus_epoch_tdb"), py::arg("rate_minus_obliquity_deg"),
             py::arg("rate_minus_rotation_matrix"), py::arg("rate_plus_epoch_tdb"),
             py::arg("rate_plus_obliquity_deg"), py::arg("rate_plus_rotation_matrix"));
}

}  // namespace zarnu::bindings
