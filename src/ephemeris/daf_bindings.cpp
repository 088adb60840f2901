// DAF catalog and segment payload readers.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "ephemeris/daf_catalog.hpp"
#include "ephemeris/daf_file.hpp"
#include "ephemeris/ephemeris_bindings.hpp"
#include "ephemeris/segment_payload.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

// The tuple holds the doubles first, then the integers, in stored order; an SPK descriptor (ND 2,
// NI 6) gives two floats then six ints.
py::tuple daf_descriptor_tuple(const native::DafSummary& summary) {
    py::tuple out(summary.doubles.size() + summary.integers.size());
    std::size_t slot = 0;
    for (double value : summary.doubles) {
        out[slot++] = py::float_(value);
    }
    for (std::int32_t value : summary.integers) {
        out[slot++] = py::int_(value);
    }
    return out;
}

py::dict daf_catalog_dict(const native::DafFile& file) {
    py::list summaries;
    // Summaries keep chain order, and each name goes out as bytes, so name bytes that are not
    // valid text raise nothing here.
    for (const native::DafSummary& summary : file.summaries) {
        py::dict entry;
        entry["name"] = py::bytes(summary.name);
        entry["descriptor"] = daf_descriptor_tuple(summary);
        summaries.append(std::move(entry));
    }
    py::dict catalog;
    catalog["locidw"] = py::str(file.locidw);
    catalog["locfmt"] = py::str(file.locfmt);
    catalog["nd"] = py::int_(file.nd);
    catalog["ni"] = py::int_(file.ni);
    catalog["fward"] = py::int_(file.fward);
    catalog["bward"] = py::int_(file.bward);
    catalog["free"] = py::int_(file.free);
    catalog["little_endian"] = py::bool_(file.little_endian);
    catalog["summaries"] = std::move(summaries);
    return catalog;
}

namespace {

py::dict read_daf_catalog(const std::string& path) {
    native::DafFile daf;
    {
        // The file is opened and parsed with the interpreter lock released. The block ends before
        // daf_catalog_dict, which builds Python objects and needs the lock held.
        ReleasedGil release;
        native::KernelFile file;
        native::open_daf_file(file, path);
        daf = native::read_daf_file(file);
    }
    return daf_catalog_dict(daf);
}

py::dict read_spk_chebyshev_segment_payload(const std::string& path, std::int64_t start_i,
                                            std::int64_t end_i, bool little_endian,
                                            int data_type) {
    native::ChebyshevPayload payload;
    {
        ReleasedGil release;
        native::KernelFile file;
        native::open_daf_file(file, path);
        // descending is fixed to true here; the Python caller supplies only the word range, byte
        // order and data type.
        payload = native::read_spk_type23_payload(file, start_i, end_i, little_endian, data_type,
                                                  /*descending=*/true);
    }
    // The coefficients arrive flat, record by record, then component by component. The pointer
    // walk below rebuilds them as records[r][c][j] from value (r * nc + c) * k + j. With nc 3 and
    // k 4, record 1 begins at value 12.
    const auto n = static_cast<std::size_t>(payload.record_count);
    const auto nc = static_cast<std::size_t>(payload.component_count);
    const auto k = static_cast<std::size_t>(payload.coefficient_count);
    py::tuple records(n);
    const double* value = payload.coefficients.data();
    for (std::size_t r = 0; r < n; ++r) {
        py::tuple components(nc);
        for (std::size_t c = 0; c < nc; ++c) {
            py::tuple coefficients(k);
            for (std::size_t j = 0; j < k; ++j) {
                coefficients[j] = py::float_(*value++);
            }
            components[c] = std::move(coefficients);
        }
        records[r] = std::move(components);
    }
    py::dict out;
    out["init"] = py::float_(payload.init);
    out["intlen"] = py::float_(payload.intlen);
    out["record_count"] = py::int_(payload.record_count);
    out["component_count"] = py::int_(payload.component_count);
    out["coefficient_count"] = py::int_(payload.coefficient_count);
    out["coefficients"] = std::move(records);
    return out;
}

py::dict read_spk_type13_segment_payload(const std::string& path, std::int64_t start_i,
                                         std::int64_t end_i, bool little_endian) {
    native::Type13Payload payload;
    {
        // Only the native read runs without the lock; every tuple below is built after the block
        // ends.
        ReleasedGil release;
        payload = native::read_spk_type13_payload(path, start_i, end_i, little_endian);
    }
    const auto n = static_cast<std::size_t>(payload.state_count);
    py::tuple epochs(n);
    for (std::size_t i = 0; i < n; ++i) {
        epochs[i] = py::float_(payload.epochs_jd[i]);
    }
    py::list rows;
    // States are stored component-major, as six rows of n values: row c, state i is states[c * n +
    // i]. With n 5, the third component of state index 3 is value 13.
    for (std::size_t c = 0; c < 6; ++c) {
        py::tuple row(n);
        for (std::size_t i = 0; i < n; ++i) {
            row[i] = py::float_(payload.states[c * n + i]);
        }
        rows.append(std::move(row));
    }
    py::dict out;
    out["epochs_jd"] = std::move(epochs);
    out["states"] = std::move(rows);
    out["window_size"] = py::int_(payload.window_size);
    return out;
}

}  // namespace

// Each register function adds one module-level function whose keyword names match the reader's
// parameters.
void register_daf_catalog_reader(py::module_& m) {
    m.def("read_daf_catalog", &read_daf_catalog, py::arg("path"));
}

void register_chebyshev_payload_reader(py::module_& m) {
    m.def("read_spk_chebyshev_segment_payload", &read_spk_chebyshev_segment_payload,
          py::arg("path"), py::arg("start_i"), py::arg("end_i"), py::arg("little_endian"),
          py::arg("data_type"));
}

void register_type13_payload_reader(py::module_& m) {
    m.def("read_spk_type13_segment_payload", &read_spk_type13_segment_payload, py::arg("path"),
          py::arg("start_i"), py::arg("end_i"), py::arg("little_endian"));
}

}  // namespace zarnu::bindings
