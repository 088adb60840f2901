// rotation_matrix_multiply and rotation_matrix_apply take plain Python
// sequences and answer tuples; the aberration and frame-bias corrections that
// complete this family live with the coordinate conversions.
#include "foundation/foundation_bindings.hpp"
#include "foundation/mat3.hpp"
#include "module/conversions.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

namespace {

// Converts a native vector to the Python tuple (x, y, z), the answer form of
// rotation_matrix_apply.
py::tuple vec3_tuple(const native::Vec3& v) { return py::make_tuple(v.x, v.y, v.z); }

// Converts both sequences to Mat3, multiplies them with a as the left factor, and returns the
// product as three tuples, c.data[0] first.
py::tuple rotation_matrix_multiply(py::sequence a, py::sequence b) {
    const native::Mat3 ma = mat3_from_sequence(a);
    const native::Mat3 mb = mat3_from_sequence(b);
    const native::Mat3 c = native::Mat3::mul_mat(ma, mb);
    return py::make_tuple(py::make_tuple(c.data[0][0], c.data[0][1], c.data[0][2]),
                          py::make_tuple(c.data[1][0], c.data[1][1], c.data[1][2]),
                          py::make_tuple(c.data[2][0], c.data[2][1], c.data[2][2]));
}

// Converts matrix and vector, then returns Mat3::mul_vec of the two as an (x, y, z) tuple.
py::tuple rotation_matrix_apply(py::sequence matrix, py::sequence vector) {
    const native::Mat3 mm = mat3_from_sequence(matrix);
    const native::Vec3 v = vec3_from_sequence(vector);
    return vec3_tuple(native::Mat3::mul_vec(mm, v));
}

}  // namespace

// Registers the two rotation functions, then hands the same module to
// register_aberration_and_frame_bias, which adds the correction functions.
void register_rotations_and_corrections(py::module_& m) {
    m.def("rotation_matrix_multiply", &rotation_matrix_multiply, py::arg("a"), py::arg("b"));
    m.def("rotation_matrix_apply", &rotation_matrix_apply, py::arg("matrix"), py::arg("vector"));
    register_aberration_and_frame_bias(m);
}

}  // namespace zarnu::bindings
