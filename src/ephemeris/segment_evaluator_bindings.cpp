// Segment evaluators: ChebyshevEvaluator, SpkSegmentEvaluator, Type13Evaluator.
#include <cstdint>
#include <memory>
#include <vector>

#include <pybind11/stl.h>

#include "ephemeris/ephemeris_bindings.hpp"
#include "ephemeris/segment_evaluator.hpp"
#include "module/conversions.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

using native::ChebyshevEvaluator;
using native::IEvaluator;
using native::PositionVelocity;
using native::SpkSegmentEvaluator;
using native::Triple;
using native::Type13Evaluator;

namespace {

// Reshapes the flat buffer from self.chebyshev_records into count tuples, each holding
// component_count tuples of coefficient_count floats. The flat buffer is walked in record, then
// component, then coefficient order. For example, with count 2, 3 components and 4 coefficients,
// the buffer holds 24 values, and records[1][2] comes from flat[20..23].
py::tuple chebyshev_records_to_python(const SpkSegmentEvaluator& self, std::int64_t first,
                                      std::int64_t count) {
    const std::vector<double> flat = self.chebyshev_records(first, count);
    const native::ChebyshevMetadata meta = self.chebyshev_metadata();
    const std::size_t components = meta.component_count;
    const std::size_t g = meta.coefficient_count;
    // Every tuple is created at its final size and then filled by index.
    py::tuple records(static_cast<std::size_t>(count));
    const double* p = flat.data();
    for (std::size_t r = 0; r < static_cast<std::size_t>(count); ++r) {
        py::tuple record(components);
        for (std::size_t c = 0; c < components; ++c) {
            py::tuple coefficients(g);
            for (std::size_t j = 0; j < g; ++j) {
                coefficients[j] = py::float_(p[j]);
            }
            // Moves to the next component's block, so after the inner loops p has advanced
            // components * g values for each record.
            p += g;
            record[c] = std::move(coefficients);
        }
        records[r] = std::move(record);
    }
    return records;
}

}  // namespace

void register_chebyshev_and_segment_evaluator_classes(py::module_& m) {
    // The IEvaluator base and the shared_ptr holder let Python references and native code share
    // one evaluator. The flat coefficient list is moved into it.
    py::class_<ChebyshevEvaluator, IEvaluator, std::shared_ptr<ChebyshevEvaluator>>(
        m, "ChebyshevEvaluator")
        .def(py::init([](double init, double intlen, std::uint64_t record_count,
                         std::uint64_t component_count, std::uint64_t coefficient_count,
                         std::vector<double> coefficients) {
            return std::make_shared<ChebyshevEvaluator>(init, intlen, record_count,
                                                        component_count, coefficient_count,
                                                        std::move(coefficients));
        }));

    // No init is defined in this registration, so Python code does not construct this class
    // directly.
    py::class_<SpkSegmentEvaluator, IEvaluator, std::shared_ptr<SpkSegmentEvaluator>>(
        m, "SpkSegmentEvaluator")
        .def("chebyshev_metadata",
             [](const SpkSegmentEvaluator& self) {
                 const native::ChebyshevMetadata meta = self.chebyshev_metadata();
                 // The tuple is in the same order as ChebyshevEvaluator's constructor arguments up
                 // to the coefficient list, so it can be unpacked straight back into that
                 // constructor.
                 return py::make_tuple(meta.init, meta.intlen, meta.record_count,
                                       meta.component_count, meta.coefficient_count);
             })
        .def("chebyshev_records", &chebyshev_records_to_python, py::arg("first"),
             py::arg("count") = 1)
        .def(
            "position",
            [](const SpkSegmentEvaluator& self, double jd, double jd2) {
                Triple p{};
                {
                    // The GIL is released only for the native evaluation, and the list is built
                    // after it is reacquired, because creating Python objects needs the GIL. jd2
                    // defaults to 0.0 so a single Julian date also works.
                    ReleasedGil release;
                    p = self.position(jd, jd2);
                }
                return vector_to_list(p.data(), p.size());
            },
            py::arg("jd"), py::arg("jd2") = 0.0)
        .def(
            "position_and_velocity",
            [](const SpkSegmentEvaluator& self, double jd, double jd2) {
                PositionVelocity pv;
                {
                    ReleasedGil release;
                    pv = self.position_and_velocity(jd, jd2);
                }
                // Position and velocity are each three values, returned as a pair of lists.
                return py::make_tuple(vector_to_list(pv.position.data(), 3),
                                      vector_to_list(pv.velocity.data(), 3));
            },
            py::arg("jd"), py::arg("jd2") = 0.0);
}

void register_type13_evaluator_class(py::module_& m) {
    py::class_<Type13Evaluator, IEvaluator, std::shared_ptr<Type13Evaluator>>(m, "Type13Evaluator")
        .def(py::init([](std::vector<double> epochs, std::vector<double> states,
                         std::uint64_t window) {
            return std::make_shared<Type13Evaluator>(std::move(epochs), std::move(states),
                                                     window);
        }));
    // Binds a second name to the same class object, so both names construct identical objects and
    // pass the same isinstance checks.
    m.attr("LagrangeEvaluator") = m.attr("Type13Evaluator");
}

}  // namespace zarnu::bindings
