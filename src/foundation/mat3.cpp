/*
 * Implements the Mat3 operations declared in the header on plain row-major arrays, with no state
 * shared between calls. Products, transpose and determinant work directly on the entries. The
 * inverse is the adjugate divided by the determinant. The orthonormality test and Gram-Schmidt
 * work row by row through the local helpers dot, row, projection and minus.
 */
#include "foundation/mat3.hpp"

#include <cmath>
#include <stdexcept>

namespace zarnu::native {

namespace {

// Grouped as (x + y) + z, the same summation order as mul_vec, mul_mat and is_orthonormal.
double dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

Vec3 row(const Mat3& m, int i) { return Vec3{m.data[i][0], m.data[i][1], m.data[i][2]}; }

// ((v . u) / (u . u)) u, or zero when u . u is exactly 0.
Vec3 projection(const Vec3& v, const Vec3& u) {
    const double uu = dot(u, u);
    // Only an exactly zero u is special: a zero u0 makes the projection zero, so r1 passes on
    // unchanged to unit(), which raises the error for r0 itself.
    if (uu == 0.0) {
        return Vec3{0.0, 0.0, 0.0};
    }
    const double k = dot(v, u) / uu;
    return Vec3{k * u.x, k * u.y, k * u.z};
}

Vec3 minus(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

void sincos_of(double angle, double& s, double& c) {
    s = std::sin(angle);
    c = std::cos(angle);
}

}  // namespace

Mat3 Mat3::identity() {
    Mat3 m;
    m.data[0][0] = 1.0;
    m.data[1][1] = 1.0;
    m.data[2][2] = 1.0;
    return m;
}

Vec3 Mat3::mul_vec(const Mat3& m, const Vec3& v) {
    const auto& d = m.data;
    return Vec3{(d[0][0] * v.x + d[0][1] * v.y) + d[0][2] * v.z,
                (d[1][0] * v.x + d[1][1] * v.y) + d[1][2] * v.z,
                (d[2][0] * v.x + d[2][1] * v.y) + d[2][2] * v.z};
}

Mat3 Mat3::mul_mat(const Mat3& a, const Mat3& b) {
    Mat3 c;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            c.data[i][j] = (a.data[i][0] * b.data[0][j] + a.data[i][1] * b.data[1][j]) +
                           a.data[i][2] * b.data[2][j];
        }
    }
    return c;
}

// Same product as mul_mat, so compose(a, b) applied to v gives a (b v).
Mat3 Mat3::compose(const Mat3& a, const Mat3& b) { return mul_mat(a, b); }

Mat3 Mat3::transpose() const {
    Mat3 t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            t.data[i][j] = data[j][i];
        }
    }
    return t;
}

double Mat3::determinant() const {
    const auto& m = data;
    return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
            m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Mat3 Mat3::inverse() const {
    const double d = determinant();
    // The bound is absolute, not scaled to the entries: the identity times 1e-7 has determinant
    // 1e-21 and is refused.
    if (std::fabs(d) < 1e-18) {
        throw std::runtime_error("Mat3::inverse: matrix is singular");
    }
    const double r = 1.0 / d;
    const auto& m = data;
    Mat3 out;
    // out[i][j] is the cofactor of m[j][i]; for example, out[0][1] uses rows 0 and 2 and columns 1
    // and 2 of m.
    out.data[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * r;
    out.data[0][1] = (m[2][1] * m[0][2] - m[2][2] * m[0][1]) * r;
    out.data[0][2] = (m[1][2] * m[0][1] - m[1][1] * m[0][2]) * r;
    out.data[1][0] = (m[1][2] * m[2][0] - m[2][2] * m[1][0]) * r;
    out.data[1][1] = (m[2][2] * m[0][0] - m[2][0] * m[0][2]) * r;
    out.data[1][2] = (m[0][2] * m[1][0] - m[1][2] * m[0][0]) * r;
    out.data[2][0] = (m[2][1] * m[1][0] - m[1][1] * m[2][0]) * r;
    out.data[2][1] = (m[2][0] * m[0][1] - m[2][1] * m[0][0]) * r;
    out.data[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
    return out;
}

bool Mat3::is_orthonormal(double epsilon) const {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // p is the dot product of rows i and j, so all nine entries of M M^T are checked, both
            // members of each symmetric pair included.
            const double p = (data[i][0] * data[j][0] + data[i][1] * data[j][1]) +
                             data[i][2] * data[j][2];
            const double deviation = std::fabs(p - (i == j ? 1.0 : 0.0));
            // Written so that a NaN deviation (or a NaN epsilon) fails.
            if (!(deviation <= epsilon)) {
                return false;
            }
        }
    }
    return true;
}

Mat3 Mat3::orthonormalize() const {
    const Vec3 r0 = row(*this, 0);
    const Vec3 r1 = row(*this, 1);
    const Vec3 r2 = row(*this, 2);
    const Vec3 u0 = r0.unit();
    const Vec3 u1 = minus(r1, projection(r1, u0)).unit();
    // Classical rather than modified Gram-Schmidt: both projections are taken from the original
    // r2, not from r2 after u0 is removed.
    const Vec3 u2 = minus(minus(r2, projection(r2, u0)), projection(r2, u1)).unit();
    Mat3 out;
    out.data = {{{u0.x, u0.y, u0.z}, {u1.x, u1.y, u1.z}, {u2.x, u2.y, u2.z}}};
    return out;
}

Mat3 Mat3::rot_x(double angle_rad) {
    double s, c;
    sincos_of(angle_rad, s, c);
    Mat3 m;
    m.data = {{{1.0, 0.0, 0.0}, {0.0, c, s}, {0.0, -s, c}}};
    return m;
}

Mat3 Mat3::rot_y(double angle_rad) {
    double s, c;
    sincos_of(angle_rad, s, c);
    Mat3 m;
    m.data = {{{c, 0.0, -s}, {0.0, 1.0, 0.0}, {s, 0.0, c}}};
    return m;
}

Mat3 Mat3::rot_z(double angle_rad) {
    double s, c;
    sincos_of(angle_rad, s, c);
    Mat3 m;
    // With angle pi/2, s = 1 and c = 0, so the x axis (1, 0, 0) comes out as (0, -1, 0) in the
    // turned frame.
    m.data = {{{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}}};
    return m;
}

}  // namespace zarnu::native
