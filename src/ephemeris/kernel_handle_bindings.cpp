// SPK and PCK kernel handles.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "ephemeris/ephemeris_bindings.hpp"
#include "ephemeris/segment_loader.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

namespace {

// One segment evaluator straight from a file. The interpreter lock is let go
// while the file is read (summaries, then payload) and held while the
// descriptor is looked up and the evaluator is built.
std::shared_ptr<native::SpkSegmentEvaluator> load_spk_segment_evaluator(
    const std::string& path, std::int32_t start_i, std::int32_t end_i, bool little_endian,
    std::int32_t data_type) {
    native::DafFile daf;
    {
        py::gil_scoped_release release;
        daf = native::read_daf_file_at_path(path);
    }
    const native::DafSummary& summary =
        native::find_spk_segment_summary(daf, start_i, end_i, data_type);
    native::descriptor_coverage_jd(summary.start_seconds, summary.end_seconds);
    native::SpkSegmentPayload payload;
    {
        py::gil_scoped_release release;
        payload = native::read_spk_segment_payload_descending(path, start_i, end_i, little_endian,
                                                              data_type);
    }
    return native::build_descending_spk_segment_evaluator(std::move(payload),
                                                          summary.start_seconds,
                                                          summary.end_seconds);
}

}  // namespace

void register_kernel_handle_classes(py::module_&) {}

void register_kernel_openers(py::module_&) {}

void register_segment_evaluator_loader(py::module_& m) {
    m.def("load_spk_segment_evaluator", &load_spk_segment_evaluator, py::arg("path"),
          py::arg("start_i"), py::arg("end_i"), py::arg("little_endian"), py::arg("data_type"));
}

}  // namespace zarnu::bindings
