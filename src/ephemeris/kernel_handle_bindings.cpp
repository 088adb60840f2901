// SPK and PCK kernel handles, their openers, and the one-segment loader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "ephemeris/daf_catalog.hpp"
#include "ephemeris/ephemeris_bindings.hpp"
#include "ephemeris/pck_kernel_handle.hpp"
#include "ephemeris/segment_loader.hpp"
#include "ephemeris/segment_spec.hpp"
#include "ephemeris/spk_kernel_handle.hpp"
#include "module/conversions.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

namespace {

// One segment evaluator straight from a file. The interpreter lock is let go
// while the file is read (summaries, then payload) and held while the
// descriptor is looked up and the evaluator is built.
std::shared_ptr<native::SpkSegmentEvaluator> load_spk_segment_evaluator(
    const std::string& path, std::int32_t start_i, std::int32_t end_i, bool little_endian,
    std::int32_t data_type) {
    // Declared outside the unlocked scope so the file read inside it is still usable after the
    // lock is retaken.
    native::DafFile daf;
    {
        ReleasedGil release;
        daf = native::read_daf_file_at_path(path);
    }
    // The summary matching start_i, end_i and data_type, held by reference; its bounds are used
    // after the payload read, so daf stays in scope until then.
    const native::DafSummary& summary =
        native::find_spk_segment_summary(daf, start_i, end_i, data_type);
    // Its result is discarded; anything it throws for the summary's bounds stops the load before
    // the payload is read.
    native::descriptor_coverage_jd(summary.start_seconds, summary.end_seconds);
    native::SpkSegmentPayload payload;
    {
        ReleasedGil release;
        // The payload is read from path a second time and decoded with the caller's little_endian,
        // not the byte order stored in daf.
        payload = native::read_spk_segment_payload_descending(path, start_i, end_i, little_endian,
                                                              data_type);
    }
    // The payload is moved in, together with the summary's start and end seconds.
    return native::build_descending_spk_segment_evaluator(std::move(payload),
                                                          summary.start_seconds,
                                                          summary.end_seconds);
}

using native::NativePckKernelHandle;
using native::NativeSpkKernelHandle;
using native::PositionVelocity;
using native::SegmentSpec;
using native::Triple;

// --- SPK handle ------------------------------------------------------------

std::shared_ptr<NativeSpkKernelHandle> open_spk_kernel(const std::string& path) {
    // The environment is read while the interpreter lock keeps os.environ
    // still; the file is opened without it.
    const std::uint64_t limit = native::segment_cache_limit_from_environment();
    // The release lasts until the function returns, so the open runs unlocked and the handle
    // becomes a Python object only after the lock is back.
    ReleasedGil release;
    return native::open_spk_kernel(path, limit);
}

// An element of a batch as a tuple: a tuple as it is, anything else through
// Python's sequence-to-tuple conversion (whose error passes on unchanged).
py::tuple element_as_tuple(const py::handle& element) {
    // A tuple is borrowed without a copy; a list [1, 2, 3] or any other sequence becomes (1, 2,
    // 3).
    if (PyTuple_Check(element.ptr())) {
        return py::reinterpret_borrow<py::tuple>(element);
    }
    PyObject* converted = PySequence_Tuple(element.ptr());
    // Null means Python has already set the error, which error_already_set raises.
    if (converted == nullptr) {
        throw py::error_already_set();
    }
    // Steals the new reference so it is released exactly once.
    return py::reinterpret_steal<py::tuple>(converted);
}

SegmentSpec spec_from_items(const py::tuple& items) {
    // Casts the first three items to 32-bit integers, and a failed cast throws. Both callers check
    // the tuple's length before calling.
    return SegmentSpec{items[0].cast<std::int32_t>(), items[1].cast<std::int32_t>(),
                       items[2].cast<std::int32_t>()};
}

py::tuple position_velocity_tuple(const PositionVelocity& pv) {
    // Position list first, velocity list second.
    return py::make_tuple(vector_to_list(pv.position.data(), 3),
                          vector_to_list(pv.velocity.data(), 3));
}

py::list batch_segment_position_and_velocity(NativeSpkKernelHandle& self,
                                             const py::object& specs, double jd, double jd2) {
    // Every spec is parsed and checked with the lock held before any evaluation, so a bad element
    // raises before any work is done.
    std::vector<SegmentSpec> parsed;
    for (const py::handle element : py::iter(specs)) {
        const py::tuple items = element_as_tuple(element);
        // An element with 2 or 4 items is refused instead of being cut short or indexed past its
        // end.
        if (items.size() != 3) {
            throw std::runtime_error(
                "segment spec must be a 3-tuple of (start_i, end_i, data_type)");
        }
        parsed.push_back(spec_from_items(items));
    }
    py::list out;
    // An empty iterable gives [] without releasing the lock.
    if (parsed.empty()) {
        return out;
    }
    std::vector<PositionVelocity> states(parsed.size());
    {
        // One release covers all evaluations. If any of them throws, the earlier results are
        // dropped and the error passes on once the lock is retaken.
        ReleasedGil release;
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            states[i] = self.segment_position_and_velocity(parsed[i], jd, jd2);
        }
    }
    // Python lists are built only after the lock is back, one tuple per spec in input order.
    for (const PositionVelocity& pv : states) {
        out.append(position_velocity_tuple(pv));
    }
    return out;
}

// One parsed request; jd2 stays 0.0 when the tuple has four items, the same default the
// single-call methods use.
struct SegmentRequest {
    SegmentSpec spec;
    double jd = 0.0;
    double jd2 = 0.0;
};

py::list batch_segment_position_requests(NativeSpkKernelHandle& self,
                                         const py::object& requests) {
    std::vector<SegmentRequest> parsed;
    for (const py::handle element : py::iter(requests)) {
        const py::tuple items = element_as_tuple(element);
        const std::size_t n = items.size();
        // Only 4 or 5 items are accepted: the spec takes items 0 to 2 and the epoch takes items 3
        // and 4.
        if (n != 4 && n != 5) {
            throw std::runtime_error(
                "segment request must be a 4-tuple of (start_i, end_i, data_type, jd) or "
                "5-tuple of (start_i, end_i, data_type, jd, jd2)");
        }
        SegmentRequest request;
        request.spec = spec_from_items(items);
        request.jd = items[3].cast<double>();
        // (1, 2, 3, 2451545.0) gives jd2 = 0.0; (1, 2, 3, 2451545.0, 0.5) gives 0.5.
        request.jd2 = n == 5 ? items[4].cast<double>() : 0.0;
        parsed.push_back(request);
    }
    py::list out;
    if (parsed.empty()) {
        return out;
    }
    std::vector<Triple> positions(parsed.size());
    {
        // Same pattern as the spec batch: positions only, each request with its own epoch, all in
        // one release.
        ReleasedGil release;
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            positions[i] = self.segment_position(parsed[i].spec, parsed[i].jd, parsed[i].jd2);
        }
    }
    for (const Triple& p : positions) {
        out.append(vector_to_list(p.data(), p.size()));
    }
    return out;
}

// --- PCK handle ------------------------------------------------------------

std::shared_ptr<NativePckKernelHandle> open_pck_kernel(const std::string& path) {
    // Released until the function returns, so the handle is converted with the lock held.
    ReleasedGil release;
    return native::open_pck_kernel(path);
}

// The catalog of a PCK handle: the file record's identification, format and
// summary shape, and one entry per segment with its 7-number descriptor.
py::dict pck_catalog_dict(const NativePckKernelHandle& self) {
    // The file-record fields come from the handle's DAF, and the entries come from its parsed
    // segment list.
    const native::DafFile& daf = self.daf();
    py::list summaries;
    for (const native::PckSegment& segment : self.segments()) {
        py::dict entry;
        // bytes, not str, so the segment name passes through without decoding.
        entry["name"] = py::bytes(segment.name);
        // Seven numbers in this order: start and end seconds, frame class id, inertial frame, data
        // type, start_i, end_i.
        entry["descriptor"] = py::make_tuple(segment.start_seconds, segment.end_seconds,
                                             segment.frame_class_id, segment.inertial_frame,
                                             segment.data_type, segment.start_i, segment.end_i);
        summaries.append(std::move(entry));
    }
    py::dict catalog;
    catalog["locidw"] = py::str(daf.locidw);
    catalog["locfmt"] = py::str(daf.locfmt);
    catalog["nd"] = py::int_(daf.nd);
    catalog["ni"] = py::int_(daf.ni);
    catalog["little_endian"] = py::bool_(daf.little_endian);
    catalog["summaries"] = std::move(summaries);
    return catalog;
}

}  // namespace

void register_kernel_handle_classes(py::module_& m) {
    // Held through shared_ptr, matching what the openers return. close and segment_cache_size run
    // unlocked through call_guard<ReleasedGil>, while segment_cache_limit runs with the lock held.
    // jd2 defaults to 0.0 in both segment methods, so a single jd can be passed alone.
    py::class_<NativeSpkKernelHandle, std::shared_ptr<NativeSpkKernelHandle>>(
        m, "NativeSpkKernelHandle")
        .def("catalog",
             [](const NativeSpkKernelHandle& self) { return daf_catalog_dict(self.daf()); })
        .def("load_segment_evaluator",
             [](NativeSpkKernelHandle& self, std::int32_t start_i, std::int32_t end_i,
                std::int32_t data_type) {
                 // The whole load runs unlocked; the returned evaluator is converted after the
                 // lock is retaken.
                 ReleasedGil release;
                 return self.load_segment_evaluator(start_i, end_i, data_type);
             })
        .def("batch_segment_position_and_velocity", &batch_segment_position_and_velocity,
             py::arg("specs"), py::arg("jd"), py::arg("jd2") = 0.0)
        .def("batch_segment_position_requests", &batch_segment_position_requests)
        .def(
            "segment_position",
            [](NativeSpkKernelHandle& self, std::int32_t start_i, std::int32_t end_i,
               std::int32_t data_type, double jd, double jd2) {
                Triple p{};
                {
                    ReleasedGil release;
                    // The three arguments form one SegmentSpec; only this call runs unlocked, and
                    // the list is built afterwards.
                    p = self.segment_position(SegmentSpec{start_i, end_i, data_type}, jd, jd2);
                }
                return vector_to_list(p.data(), p.size());
            },
            py::arg("start_i"), py::arg("end_i"), py::arg("data_type"), py::arg("jd"),
            py::arg("jd2") = 0.0)
        .def(
            "segment_position_and_velocity",
            [](NativeSpkKernelHandle& self, std::int32_t start_i, std::int32_t end_i,
               std::int32_t data_type, double jd, double jd2) {
                PositionVelocity pv;
                {
                    ReleasedGil release;
                    pv = self.segment_position_and_velocity(SegmentSpec{start_i, end_i, data_type},
                                                            jd, jd2);
                }
                return position_velocity_tuple(pv);
            },
            py::arg("start_i"), py::arg("end_i"), py::arg("data_type"), py::arg("jd"),
            py::arg("jd2") = 0.0)
        .def("close", &NativeSpkKernelHandle::close, py::call_guard<ReleasedGil>())
        .def("segment_cache_size", &NativeSpkKernelHandle::segment_cache_size,
             py::call_guard<ReleasedGil>())
        .def("segment_cache_limit", &NativeSpkKernelHandle::segment_cache_limit);

    // frame_class_id defaults to kDefaultPckFrameClassId in coverage, euler_angles and
    // rotation_matrix; close and segment_cache_size run unlocked.
    py::class_<NativePckKernelHandle, std::shared_ptr<NativePckKernelHandle>>(
        m, "NativePckKernelHandle")
        .def("catalog", &pck_catalog_dict)
        .def("coverage", &NativePckKernelHandle::coverage,
             py::arg("frame_class_id") = native::kDefaultPckFrameClassId)
        .def(
            "euler_angles",
            [](NativePckKernelHandle& self, double jd_tdb, std::int32_t frame_class_id) {
                std::array<double, 3> a{};
                {
                    ReleasedGil release;
                    a = self.euler_angles(jd_tdb, frame_class_id);
                }
                // The three angles as a flat tuple, in the order euler_angles returns them.
                return py::make_tuple(a[0], a[1], a[2]);
            },
            py::arg("jd_tdb"), py::arg("frame_class_id") = native::kDefaultPckFrameClassId)
        .def(
            "rotation_matrix",
            [](NativePckKernelHandle& self, double jd_tdb, std::int32_t frame_class_id) {
                native::Mat3 r;
                {
                    ReleasedGil release;
                    r = self.rotation_matrix(jd_tdb, frame_class_id);
                }
                // Row i of the tuple is r.data[i], so the result reads as nested rows.
                py::tuple rows(3);
                for (std::size_t i = 0; i < 3; ++i) {
                    rows[i] = py::make_tuple(r.data[i][0], r.data[i][1], r.data[i][2]);
                }
                return rows;
            },
            py::arg("jd_tdb"), py::arg("frame_class_id") = native::kDefaultPckFrameClassId)
        .def("close", &NativePckKernelHandle::close, py::call_guard<ReleasedGil>())
        .def("segment_cache_size", &NativePckKernelHandle::segment_cache_size,
             py::call_guard<ReleasedGil>());
}

void register_kernel_openers(py::module_& m) {
    // Both openers take only a path; the SPK opener reads its cache limit from the environment
    // itself.
    m.def("open_spk_kernel", &open_spk_kernel, py::arg("path"));
    m.def("open_pck_kernel", &open_pck_kernel, py::arg("path"));
}

void register_segment_evaluator_loader(py::module_& m) {
    // The loader's five arguments keep their C++ names as Python keywords.
    m.def("load_spk_segment_evaluator", &load_spk_segment_evaluator, py::arg("path"),
          py::arg("start_i"), py::arg("end_i"), py::arg("little_endian"), py::arg("data_type"));
}

}  // namespace zarnu::bindings
