// Conversions between Python sequences and native values, and from native
// numbers back to new Python lists and tuples. All of them must run with the
// interpreter lock held.
//
// The sequence readers raise std::runtime_error whose text is the caller's
// label followed by a fixed suffix (for example "Horner coefficients" +
// " cannot be empty"); errors raised by the interpreter while taking a length
// or reading an item pass through unchanged, and an item that is not a number
// raises pybind11's cast error (RuntimeError).
#pragma once

#include <cstddef>
#include <vector>

#include <pybind11/pybind11.h>

#include "foundation/mat3.hpp"
#include "foundation/vec3.hpp"

namespace zarnu::bindings {

namespace py = pybind11;

// Row-major matrix: element (r, c) at r * cols + c.
struct FlatMatrix {
    std::vector<double> values;
    std::size_t rows = 0;
    std::size_t cols = 0;
};

// Element (i, j, k) at (i * mid + j) * inner + k.
struct FlatCube {
    std::vector<double> values;
    std::size_t outer = 0;
    std::size_t mid = 0;
    std::size_t inner = 0;
};

std::vector<double> sequence_to_vector(py::handle obj, const char* label);
FlatMatrix sequence_to_matrix(py::handle obj, const char* label);
FlatCube sequence_to_cube(py::handle obj, const char* label);
native::Vec3 vec3_from_sequence(py::handle obj);
native::Mat3 mat3_from_sequence(py::handle obj);

py::list vector_to_list(const double* values, std::size_t count);
py::list vector_to_list(const std::vector<double>& values);
py::tuple vector_to_tuple(const std::vector<double>& values);
py::list rows_to_nested_list(const double* values, std::size_t rows, std::size_t cols);

// Pauses the cyclic garbage collector for its scope and restores its state
// after. Results of many small containers built in one go would otherwise
// set off a collection every few hundred objects, each walking the older
// generations. Only for code that runs no Python code meanwhile.
class CollectorPause {
public:
    CollectorPause() : was_enabled_(PyGC_Disable()) {}
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;
    ~CollectorPause() {
        if (was_enabled_) {
            PyGC_Enable();
        }
    }

private:
    int was_enabled_;
};

}  // namespace zarnu::bindings
