// 3 x 3 matrix, row-major: data[i][j] is row i, column j. Matrices act on
// column vectors (v' = M v). rot_x, rot_y and rot_z are frame (passive)
// rotations: the coordinates of a fixed vector in axes turned by +angle
// (radians) about the named axis.
#pragma once

#include <array>

#include "foundation/vec3.hpp"

namespace zarnu::native {

struct Mat3 {
    std::array<std::array<double, 3>, 3> data{};  // all zeros by default

    static Mat3 identity();
    static Vec3 mul_vec(const Mat3& m, const Vec3& v);
    // a b: applied to a vector, b acts first.
    static Mat3 mul_mat(const Mat3& a, const Mat3& b);
    static Mat3 compose(const Mat3& a, const Mat3& b);

    Mat3 transpose() const;
    // Cofactor expansion along the first row.
    double determinant() const;
    // Adjugate over the determinant. Throws std::runtime_error
    // "Mat3::inverse: matrix is singular" when |det| < 1e-18.
    Mat3 inverse() const;
    // True when every entry of M M^T is within epsilon of the identity; a
    // matrix holding a NaN is never orthonormal.
    bool is_orthonormal(double epsilon = 1e-12) const;
    // Classical Gram-Schmidt on the rows 0, 1, 2; throws the Vec3::unit error
    // when a row or its remainder has length exactly 0.
    Mat3 orthonormalize() const;

    static Mat3 rot_x(double angle_rad);
    static Mat3 rot_y(double angle_rad);
    static Mat3 rot_z(double angle_rad);
};

}  // namespace zarnu::native
