/*
 * Reads Python sequences into native vectors, flat matrices, flat cubes, Vec3 and Mat3 values, and
 * writes native doubles back as new Python lists and tuples. Each reader takes lengths and items
 * through the generic length and sequence protocols and converts every item with pybind11's float
 * conversion. The matrix and cube readers fix their dimensions from the first row or block. They
 * then check each row against those dimensions while appending values in row-major order.
 */
#include "module/conversions.hpp"

#include <stdexcept>
#include <string>

namespace zarnu::bindings {

namespace {

// Generic length protocol (len()); a failure passes the interpreter's error on.
std::size_t checked_length(py::handle obj) {
    // PyObject_Length returns -1 with the interpreter's error set; error_already_set picks that
    // error up so it reaches the caller unchanged.
    const Py_ssize_t n = PyObject_Length(obj.ptr());
    if (n < 0) {
        throw py::error_already_set();
    }
    return static_cast<std::size_t>(n);
}

// Item i by the sequence protocol; a failure passes the interpreter's error on.
py::object item_at(py::handle obj, std::size_t i) {
    // PySequence_GetItem returns a new reference; reinterpret_steal makes the returned object its
    // owner, so it is released when that object goes out of scope.
    PyObject* item = PySequence_GetItem(obj.ptr(), static_cast<Py_ssize_t>(i));
    if (item == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(item);
}

// pybind11's float conversion in its converting mode.
double item_as_double(py::handle item) { return py::cast<double>(item); }

[[noreturn]] void fail(const char* label, const char* suffix) {
    throw std::runtime_error(std::string(label) + suffix);
}

}  // namespace

std::vector<double> sequence_to_vector(py::handle obj, const char* label) {
    const std::size_t n = checked_length(obj);
    std::vector<double> values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        values.push_back(item_as_double(item_at(obj, i)));
    }
    // The empty check follows the loop, which runs zero times for a length of 0.
    if (values.empty()) {
        fail(label, " cannot be empty");
    }
    return values;
}

FlatMatrix sequence_to_matrix(py::handle obj, const char* label) {
    FlatMatrix out;
    out.rows = checked_length(obj);
    if (out.rows == 0) {
        fail(label, " cannot be empty");
    }
    // The column count comes from the first row; the loop below reads that row again and checks it
    // like the rest.
    out.cols = checked_length(item_at(obj, 0));
    if (out.cols == 0) {
        fail(label, " rows cannot be empty");
    }
    out.values.reserve(out.rows * out.cols);
    for (std::size_t r = 0; r < out.rows; ++r) {
        py::object row = item_at(obj, r);
        // For example [[1, 2], [3, 4, 5]] gives rows 2 and cols 2, and the second row fails with
        // the label followed by " rows must have consistent length".
        if (checked_length(row) != out.cols) {
            fail(label, " rows must have consistent length");
        }
        for (std::size_t c = 0; c < out.cols; ++c) {
            out.values.push_back(item_as_double(item_at(row, c)));
        }
    }
    return out;
}

FlatCube sequence_to_cube(py::handle obj, const char* label) {
    FlatCube out;
    out.outer = checked_length(obj);
    if (out.outer == 0) {
        fail(label, " cannot be empty");
    }
    py::object first_block = item_at(obj, 0);
    out.mid = checked_length(first_block);
    if (out.mid == 0) {
        fail(label, " inner dimensions cannot be empty");
    }
    // The innermost length is taken from the first row of the first block only; every other row is
    // checked against it below.
    out.inner = checked_length(item_at(first_block, 0));
    if (out.inner == 0) {
        fail(label, " innermost dimension cannot be empty");
    }
    out.values.reserve(out.outer * out.mid * out.inner);
    for (std::size_t i = 0; i < out.outer; ++i) {
        py::object block = item_at(obj, i);
        if (checked_length(block) != out.mid) {
            fail(label, " mid dimensions must have consistent length");
        }
        for (std::size_t j = 0; j < out.mid; ++j) {
            py::object row = item_at(block, j);
            if (checked_length(row) != out.inner) {
                fail(label, " inner dimensions must have consistent length");
            }
            for (std::size_t k = 0; k < out.inner; ++k) {
                out.values.push_back(item_as_double(item_at(row, k)));
            }
        }
    }
    return out;
}

native::Vec3 vec3_from_sequence(py::handle obj) {
    // The length is checked before any item is read, and the message carries no label.
    if (checked_length(obj) != 3) {
        throw std::runtime_error("vec3 must have exactly 3 components");
    }
    native::Vec3 v;
    v.x = item_as_double(item_at(obj, 0));
    v.y = item_as_double(item_at(obj, 1));
    v.z = item_as_double(item_at(obj, 2));
    return v;
}

native::Mat3 mat3_from_sequence(py::handle obj) {
    if (checked_length(obj) != 3) {
        throw std::runtime_error("mat3 must have exactly 3 rows");
    }
    native::Mat3 m;
    for (std::size_t r = 0; r < 3; ++r) {
        py::object row = item_at(obj, r);
        if (checked_length(row) != 3) {
            throw std::runtime_error("mat3 rows must have exactly 3 columns");
        }
        for (std::size_t c = 0; c < 3; ++c) {
            m.data[r][c] = item_as_double(item_at(row, c));
        }
    }
    return m;
}

py::list vector_to_list(const double* values, std::size_t count) {
    py::list out;
    for (std::size_t i = 0; i < count; ++i) {
        out.append(py::float_(values[i]));
    }
    return out;
}

py::list vector_to_list(const std::vector<double>& values) {
    return vector_to_list(values.data(), values.size());
}

py::tuple vector_to_tuple(const std::vector<double>& values) {
    // The tuple is created at its final size and filled by index.
    py::tuple out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[i] = py::float_(values[i]);
    }
    return out;
}

py::list rows_to_nested_list(const double* values, std::size_t rows, std::size_t cols) {
    py::list out;
    for (std::size_t r = 0; r < rows; ++r) {
        out.append(vector_to_list(values, cols));
        // The pointer moves on by cols per row, so values must hold rows * cols entries in
        // row-major order, as FlatMatrix stores them.
        values += cols;
    }
    return out;
}

}  // namespace zarnu::bindings
