// Python bindings of Vec3, Mat3 and the vector form of angular_separation.
#include <array>

#include "foundation/mat3.hpp"
#include "foundation/vec3.hpp"
#include "module/registration.hpp"

#include <pybind11/stl.h>

namespace zarnu::bindings {

using native::Mat3;
using native::Vec3;

// Exposes Vec3 and Mat3 as Python classes. Their fields are bound read-write, so an assignment
// from Python changes the native struct directly.
void register_vectors(py::module_& m) {
    // A Vec3 can only be built from three doubles. A unit() call on a zero vector raises the
    // native runtime_error, which pybind11 turns into a RuntimeError.
    py::class_<Vec3>(m, "Vec3")
        .def(py::init<double, double, double>())
        .def_readwrite("x", &Vec3::x)
        .def_readwrite("y", &Vec3::y)
        .def_readwrite("z", &Vec3::z)
        .def("norm", &Vec3::norm)
        .def("unit", &Vec3::unit);

    // Mat3 has an identity-free default constructor and a row-array constructor. The methods bound
    // with def_static are called on the class, not on an instance.
    py::class_<Mat3>(m, "Mat3")
        .def(py::init<>())
        .def(py::init([](const std::array<std::array<double, 3>, 3>& rows) {
            // pybind11/stl.h converts a Python sequence of three three-number sequences to the
            // array. Any other shape fails conversion before this body runs.
            Mat3 out;
            out.data = rows;
            return out;
        }))
        .def_readwrite("data", &Mat3::data)
        .def_static("identity", &Mat3::identity)
        .def_static("mul_vec", &Mat3::mul_vec)
        .def_static("mul_mat", &Mat3::mul_mat)
        .def_static("compose", &Mat3::compose)
        .def("transpose", &Mat3::transpose)
        .def("determinant", &Mat3::determinant)
        .def("inverse", &Mat3::inverse)
        .def("is_orthonormal", &Mat3::is_orthonormal, py::arg("epsilon") = 1e-12)
        .def("orthonormalize", &Mat3::orthonormalize)
        .def_static("rot_x", &Mat3::rot_x)
        .def_static("rot_y", &Mat3::rot_y)
        .def_static("rot_z", &Mat3::rot_z);
}

// m.def chains this onto the existing name as a further overload. pybind11 tries overloads in
// registration order, so this one is used only when the earlier form's arguments fail to convert.
void register_vector_angular_separation(py::module_& m) {
    // Joins the evaluator form registered earlier under the same name.
    m.def("angular_separation", &native::angular_separation);
}

}  // namespace zarnu::bindings
