// Speculum points and primary directions: the NativeSpeculumPoint class, the
// pole heights and under-pole arcs, the Placidian arcs and the two arc
// matrices.
//
// The scalar functions are bound directly and hold the interpreter lock. The
// pair routines read their two points from any Python objects with the lock
// held. The matrices read every point first, with the lock held, then release
// it for the one parallel region over the rows, and build the nested result
// lists after taking it back.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "astrology/arc_matrices.hpp"
#include "astrology/placidian_arcs.hpp"
#include "astrology/speculum_point.hpp"
#include "astrology/under_pole_arcs.hpp"
#include "module/conversions.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

namespace {

using native::NativeSpeculumPoint;

// A name is stored only when it reads back as a str: bytes that are not
// UTF-8 are refused here rather than failing on every later read.
std::string checked_name(std::string name) {
    PyObject* decoded = PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()),
                                             "strict");
    if (decoded == nullptr) {
        PyErr_Clear();
        throw std::invalid_argument("NativeSpeculumPoint name must be valid UTF-8");
    }
    Py_DECREF(decoded);
    return name;
}

// Reads one point: a NativeSpeculumPoint (or an instance of a subclass) is
// copied whole; any other object is read by attribute. ra, dec and ha are
// required; dsa, nsa, upper and f are read when present and not None; a
// missing is_eastern follows the sign of ha; lon and lat stay 0. Attribute
// errors pass through unchanged, values that do not convert raise the
// binding layer's cast error.
NativeSpeculumPoint speculum_point_from_python(py::handle obj) {
    if (py::isinstance<NativeSpeculumPoint>(obj)) {
        return obj.cast<const NativeSpeculumPoint&>();
    }
    NativeSpeculumPoint point;
    if (py::hasattr(obj, "name")) {
        point.name = obj.attr("name").cast<std::string>();
    }
    point.ra = obj.attr("ra").cast<double>();
    point.dec = obj.attr("dec").cast<double>();
    point.ha = obj.attr("ha").cast<double>();
    const auto optional = [&obj](const char* field) -> py::object {
        if (!py::hasattr(obj, field)) {
            return py::none();
        }
        return obj.attr(field);
    };
    if (const py::object v = optional("dsa"); !v.is_none()) {
        point.dsa = v.cast<double>();
    }
    if (const py::object v = optional("nsa"); !v.is_none()) {
        point.nsa = v.cast<double>();
    }
    if (const py::object v = optional("upper"); !v.is_none()) {
        point.upper = v.cast<bool>();
    }
    if (const py::object v = optional("f"); !v.is_none()) {
        point.f = v.cast<double>();
    }
    if (py::hasattr(obj, "is_eastern")) {
        // None converts to false.
        point.is_eastern = obj.attr("is_eastern").cast<bool>();
    } else {
        point.is_eastern = point.ha < 0.0;
    }
    return point;
}

// Every element of a sequence, in order, read with the lock held.
std::vector<NativeSpeculumPoint> speculum_points_from_sequence(const py::sequence& points) {
    const std::size_t n = py::len(points);
    std::vector<NativeSpeculumPoint> records;
    records.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        records.push_back(speculum_point_from_python(points[i]));
    }
    return records;
}

// Row i of the matrix as a list of N (direct, converse) tuples of floats,
// built with the C API alone: no casts or wrappers per cell, the list made at
// its full size. Each cell's tuple is made first and then its two floats, in
// the order a reader walks them, so that the allocator hands out the objects
// of a row, and of one row after the next, at increasing addresses: a pass
// over the result and its release walk memory in order. A tuple of two floats
// can be in no reference cycle: it is untracked at once, as the collector
// would at its first pass. The collector is paused while the row is built,
// so that it never meets a list or tuple with empty slots. Null (with the
// Python error set) when an allocation fails; what was built of the row is
// released then (lists and tuples drop their empty slots with Py_XDECREF).
PyObject* arc_row(const native::ArcMatrix& matrix, std::size_t i) {
    const std::size_t n = matrix.size;
    const CollectorPause pause;
    PyObject* const row = PyList_New(static_cast<Py_ssize_t>(n));
    if (row == nullptr) {
        return nullptr;
    }
    PyObject** const cells = reinterpret_cast<PyListObject*>(row)->ob_item;
    for (std::size_t j = 0; j < n; ++j) {
        PyObject* const cell = PyTuple_New(2);
        if (cell == nullptr) {
            Py_DECREF(row);
            return nullptr;
        }
        cells[j] = cell;
        PyObject* const direct = PyFloat_FromDouble(i == j ? 0.0 : matrix.direct_at(i, j));
        if (direct == nullptr) {
            Py_DECREF(row);
            return nullptr;
        }
        PyTuple_SET_ITEM(cell, 0, direct);
        PyObject* const converse = PyFloat_FromDouble(i == j ? 0.0 : matrix.converse_at(i, j));
        if (converse == nullptr) {
            Py_DECREF(row);
            return nullptr;
        }
        PyTuple_SET_ITEM(cell, 1, converse);
        PyObject_GC_UnTrack(cell);
    }
    return row;
}

// Releases the rows built so far, in the order they were made.
void release_rows(std::vector<PyObject*>& rows) {
    for (PyObject* row : rows) {
        Py_DECREF(row);
    }
    rows.clear();
}

// The matrix as N lists of N (direct, converse) tuples of floats, row after
// row. Between two rows the collector may run: its youngest generation then
// holds the row just made, still in the cache, rather than all N rows at the
// first collection after the call, when the caller's first pass over them
// would pay for it. The outer list is made last, from complete rows, with no
// allocation while its slots are filled.
py::list matrix_to_nested_list(const native::ArcMatrix& matrix) {
    const std::size_t n = matrix.size;
    std::vector<PyObject*> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* const row = arc_row(matrix, i);
        if (row == nullptr) {
            release_rows(rows);
            throw py::error_already_set();
        }
        rows.push_back(row);
    }
    PyObject* const outer = PyList_New(static_cast<Py_ssize_t>(n));
    if (outer == nullptr) {
        release_rows(rows);
        throw py::error_already_set();
    }
    for (std::size_t i = 0; i < n; ++i) {
        PyList_SET_ITEM(outer, static_cast<Py_ssize_t>(i), rows[i]);
    }
    return py::reinterpret_steal<py::list>(outer);
}

void register_speculum_point(py::module_& m) {
    py::class_<NativeSpeculumPoint>(m, "NativeSpeculumPoint")
        .def(py::init([](std::string name, double lon, double lat, double ra, double dec,
                         double ha, double dsa, double nsa, bool upper, double f,
                         bool is_eastern) {
                 return NativeSpeculumPoint{checked_name(std::move(name)), lon, lat, ra, dec, ha,
                                            dsa, nsa, upper, f, is_eastern};
             }),
             py::arg("name") = "", py::arg("lon") = 0.0, py::arg("lat") = 0.0,
             py::arg("ra") = 0.0, py::arg("dec") = 0.0, py::arg("ha") = 0.0,
             py::arg("dsa") = 0.0, py::arg("nsa") = 0.0, py::arg("upper") = true,
             py::arg("f") = 0.0, py::arg("is_eastern") = false)
        .def_property(
            "name", [](const NativeSpeculumPoint& p) { return p.name; },
            [](NativeSpeculumPoint& p, std::string name) { p.name = checked_name(std::move(name)); })
        .def_readwrite("lon", &NativeSpeculumPoint::lon)
        .def_readwrite("lat", &NativeSpeculumPoint::lat)
        .def_readwrite("ra", &NativeSpeculumPoint::ra)
        .def_readwrite("dec", &NativeSpeculumPoint::dec)
        .def_readwrite("ha", &NativeSpeculumPoint::ha)
        .def_readwrite("dsa", &NativeSpeculumPoint::dsa)
        .def_readwrite("nsa", &NativeSpeculumPoint::nsa)
        .def_readwrite("upper", &NativeSpeculumPoint::upper)
        .def_readwrite("f", &NativeSpeculumPoint::f)
        .def_readwrite("is_eastern", &NativeSpeculumPoint::is_eastern);
}

}  // namespace

void register_primary_directions(py::module_& m) {
    register_speculum_point(m);

    m.def("campanus_regio_sin_zenith_distance", &native::campanus_regio_sin_zenith_distance,
          py::arg("dec"), py::arg("ha"), py::arg("geo_lat"),
          "Branch-independent sine of zenith distance for Campanus/Regiomontanus.");
    m.def("regiomontanus_pole_height", &native::regiomontanus_pole_height, py::arg("dec"),
          py::arg("ha"), py::arg("geo_lat"),
          "Pole height in degrees under the Regiomontanus circle of position.");
    m.def("topocentric_pole_height", &native::topocentric_pole_height, py::arg("ha"),
          py::arg("dsa"), py::arg("nsa"), py::arg("upper"), py::arg("geo_lat"),
          "Pole height in degrees under the Topocentric proportional semi-arc law.");
    m.def("under_pole_w", &native::under_pole_w, py::arg("ra"), py::arg("dec"),
          py::arg("pole_deg"), py::arg("is_eastern"),
          "Oblique ascension/descension under pole height in degrees [0, 360).");
    m.def("under_pole_arc_native", &native::under_pole_arc_native, py::arg("sig_ra"),
          py::arg("sig_dec"), py::arg("sig_is_eastern"), py::arg("prom_ra"), py::arg("prom_dec"),
          py::arg("pole_deg"), "Direct arc under pole in degrees [0, 360).");
    m.def("regiomontanus_under_pole_arc", &native::regiomontanus_under_pole_arc,
          py::arg("sig_ra"), py::arg("sig_dec"), py::arg("sig_ha"), py::arg("sig_is_eastern"),
          py::arg("prom_ra"), py::arg("prom_dec"), py::arg("geo_lat"),
          "Regiomontanus under-pole direct arc in degrees [0, 360).");
    m.def("topocentric_under_pole_arc", &native::topocentric_under_pole_arc, py::arg("sig_ra"),
          py::arg("sig_dec"), py::arg("sig_ha"), py::arg("sig_dsa"), py::arg("sig_nsa"),
          py::arg("sig_upper"), py::arg("sig_is_eastern"), py::arg("prom_ra"),
          py::arg("prom_dec"), py::arg("geo_lat"),
          "Topocentric under-pole direct arc in degrees [0, 360).");

    m.def(
        "compute_under_pole_pair_arcs",
        [](py::object sig, py::object prom, double geo_lat, const std::string& method) {
            native::require_method_code(method);
            const NativeSpeculumPoint s = speculum_point_from_python(sig);
            const NativeSpeculumPoint p = speculum_point_from_python(prom);
            return native::compute_under_pole_pair_arcs(
                s, p, geo_lat, native::under_pole_method_from_code(method));
        },
        py::arg("sig"), py::arg("prom"), py::arg("geo_lat"), py::arg("method"),
        "Compute traditional (direct, converse) primary direction under-pole arcs for a single "
        "pair.");
    m.def(
        "compute_under_pole_arcs_matrix",
        [](const py::sequence& points, double geo_lat, const std::string& method) {
            native::require_method_code(method);
            const std::vector<NativeSpeculumPoint> records = speculum_points_from_sequence(points);
            native::ArcMatrix matrix;
            {
                ReleasedGil released;
                matrix = native::compute_under_pole_arcs_matrix(records, geo_lat, method);
            }
            return matrix_to_nested_list(matrix);
        },
        py::arg("points"), py::arg("geo_lat"), py::arg("method"),
        "Compute NxN matrix of (direct, converse) primary direction under-pole arcs with GIL "
        "released.");

    m.def("placidian_required_ha", &native::placidian_required_ha, py::arg("f"), py::arg("dsa"),
          py::arg("nsa"), "Required hour angle for temporal fraction under Placidian semi-arcs.");
    m.def("placidian_mundane_arc", &native::placidian_pair_arc, py::arg("sig_f"),
          py::arg("prom_ha"), py::arg("prom_dsa"), py::arg("prom_nsa"),
          "Direct Placidian mundane primary direction arc in degrees [0, 360).");
    m.def(
        "compute_placidian_pair_arcs",
        [](py::object sig, py::object prom, const std::string& converse_mode) {
            const NativeSpeculumPoint s = speculum_point_from_python(sig);
            const NativeSpeculumPoint p = speculum_point_from_python(prom);
            return native::compute_placidian_pair_arcs(
                s, p, native::placidian_converse_from_mode(converse_mode));
        },
        py::arg("sig"), py::arg("prom"), py::arg("converse_mode") = "T",
        "Compute Placidian (direct, converse) primary direction arcs for a single pair.");
    m.def(
        "compute_placidian_arcs_matrix",
        [](const py::sequence& points, const std::string& converse_mode) {
            const std::vector<NativeSpeculumPoint> records = speculum_points_from_sequence(points);
            native::ArcMatrix matrix;
            {
                ReleasedGil released;
                matrix = native::compute_placidian_arcs_matrix(records, converse_mode);
            }
            return matrix_to_nested_list(matrix);
        },
        py::arg("points"), py::arg("converse_mode") = "T",
        "Compute NxN matrix of Placidian (direct, converse) primary direction arcs with GIL "
        "released.");
}

}  // namespace zarnu::bindings
