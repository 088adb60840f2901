// Python views of a DAF file: the catalog dictionary that read_daf_catalog
// returns and the SPK kernel handle's catalog method shares. Build them with
// the interpreter lock held.
#pragma once

#include <pybind11/pybind11.h>

#include "ephemeris/daf_file.hpp"

namespace zarnu::bindings {

namespace py = pybind11;

// A new tuple of the summary's ND doubles (float) then its NI integers (int).
py::tuple daf_descriptor_tuple(const native::DafSummary& summary);

// {"locidw", "locfmt" (str, strict UTF-8: a bad byte raises
// UnicodeDecodeError), "nd", "ni", "fward", "bward", "free" (int),
// "little_endian" (bool), "summaries": [{"name": bytes, "descriptor":
// daf_descriptor_tuple}, ...]} in this key order.
py::dict daf_catalog_dict(const native::DafFile& file);

}  // namespace zarnu::bindings
