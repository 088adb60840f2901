// Speculum points and primary directions: the NativeSpeculumPoint class, the
// pole heights and under-pole arcs, the Placidian arcs and the two arc
// matrices.
//
// The scalar functions are bound directly and hold the interpreter lock. The
// pair routines read their two points from any Python objects with the lock
// held. The matrices read every point first, with the lock held, then release
// it for the one parallel region over the rows, and build the nested result
// lists after taking it back.
#include <algorithm>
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

// A new (a, b) tuple that takes over a reference to each, or null (with
// the Python error set, and both references dropped). A tuple of two floats
// can be in no reference cycle: it is untracked at once, as the collector
// would at its first pass, so that N^2 of them add nothing to the walks of
// later collections.
PyObject* float_pair(PyObject* a, PyObject* b) {
    PyObject* pair = PyTuple_New(2);
    if (pair == nullptr) {
        Py_DECREF(a);
        Py_DECREF(b);
        return nullptr;
    }
    PyTuple_SET_ITEM(pair, 0, a);
    PyTuple_SET_ITEM(pair, 1, b);
    PyObject_GC_UnTrack(pair);
    return pair;
}

// A new (x, y) tuple of new floats, or null with the Python error set.
PyObject* new_float_pair(double x, double y) {
    PyObject* a = PyFloat_FromDouble(x);
    if (a == nullptr) {
        return nullptr;
    }
    PyObject* b = PyFloat_FromDouble(y);
    if (b == nullptr) {
        Py_DECREF(a);
        return nullptr;
    }
    return float_pair(a, b);
}

// N lists of N empty slots in a list, or null with the Python error set. A
// row list with slots still empty may be released: its items are
// released with Py_XDECREF.
PyObject* empty_rows(std::size_t n, std::vector<PyObject**>& items) {
    PyObject* rows = PyList_New(static_cast<Py_ssize_t>(n));
    if (rows == nullptr) {
        return nullptr;
    }
    items.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* row = PyList_New(static_cast<Py_ssize_t>(n));
        if (row == nullptr) {
            Py_DECREF(rows);
            return nullptr;
        }
        PyList_SET_ITEM(rows, static_cast<Py_ssize_t>(i), row);
        items[i] = reinterpret_cast<PyListObject*>(row)->ob_item;
    }
    return rows;
}

// Square tiles of the transposed build: the two tiles' direct arcs and the
// rows' slots they fill stay in the first cache levels.
constexpr std::size_t kBuildTile = 64;

// A matrix whose converse of (i, j) is the direct arc of (j, i): cells
// (i, j) and (j, i) share their two float objects, (d_ij, d_ji) and
// (d_ji, d_ij), so the build makes N (N - 1) floats, not 2 N (N - 1).
// Floats are immutable; only `is` can tell them shared. Built tile by tile
// over the upper triangle, each tile with its mirror.
PyObject* transposed_to_nested_list(const native::ArcMatrix& matrix) {
    const std::size_t n = matrix.size;
    const double* const d = matrix.direct.get();
    std::vector<PyObject**> items;
    PyObject* const rows = empty_rows(n, items);
    if (rows == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* diagonal = new_float_pair(0.0, 0.0);
        if (diagonal == nullptr) {
            Py_DECREF(rows);
            return nullptr;
        }
        items[i][i] = diagonal;
    }
    for (std::size_t ti = 0; ti < n; ti += kBuildTile) {
        const std::size_t i_end = std::min(n, ti + kBuildTile);
        for (std::size_t tj = ti; tj < n; tj += kBuildTile) {
            const std::size_t j_end = std::min(n, tj + kBuildTile);
            for (std::size_t i = ti; i < i_end; ++i) {
                PyObject** const row_i = items[i];
                for (std::size_t j = std::max(tj, i + 1); j < j_end; ++j) {
                    PyObject* a = PyFloat_FromDouble(d[i * n + j]);
                    PyObject* b = a == nullptr ? nullptr : PyFloat_FromDouble(d[j * n + i]);
                    if (b == nullptr) {
                        Py_XDECREF(a);
                        Py_DECREF(rows);
                        return nullptr;
                    }
                    Py_INCREF(a);
                    Py_INCREF(b);
                    PyObject* const ij = float_pair(a, b);
                    PyObject* const ji = ij == nullptr ? nullptr : float_pair(b, a);
                    if (ji == nullptr) {
                        if (ij == nullptr) {
                            // float_pair dropped the references for ij only.
                            Py_DECREF(a);
                            Py_DECREF(b);
                        } else {
                            Py_DECREF(ij);
                        }
                        Py_DECREF(rows);
                        return nullptr;
                    }
                    row_i[j] = ij;
                    items[j][i] = ji;
                }
            }
        }
    }
    return rows;
}

// Any matrix, row by row: each cell a tuple of two new floats.
PyObject* rows_to_nested_list(const native::ArcMatrix& matrix) {
    const std::size_t n = matrix.size;
    std::vector<PyObject**> items;
    PyObject* const rows = empty_rows(n, items);
    if (rows == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            PyObject* const cell =
                i == j ? new_float_pair(0.0, 0.0)
                       : new_float_pair(matrix.direct_at(i, j), matrix.converse_at(i, j));
            if (cell == nullptr) {
                Py_DECREF(rows);
                return nullptr;
            }
            items[i][j] = cell;
        }
    }
    return rows;
}

// The matrix as N lists of N (direct, converse) tuples of floats, built with
// the C API alone: no casts or wrappers per cell, every list made at its
// full size, the collector paused.
py::list matrix_to_nested_list(const native::ArcMatrix& matrix) {
    PyObject* rows = nullptr;
    {
        // Floats, tuples of floats and lists of those: no cycle to collect.
        const CollectorPause pause;
        rows = matrix.converse == native::ArcMatrix::Converse::transposed
                   ? transposed_to_nested_list(matrix)
                   : rows_to_nested_list(matrix);
    }
    if (rows == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::list>(rows);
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
    m.def("placidian_mundane_arc", &native::placidian_mundane_arc, py::arg("sig_f"),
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
