"""Vec3, Mat3, rotation helpers and the vector angular separation, checked
against numpy and pyerfa."""
import math

import erfa
import numpy as np
import pytest

import _zarnu_native as zn

RNG = np.random.default_rng(20261215)


def as_np(m):
    return np.array(m.data)


def mat(rows):
    return zn.Mat3(rows.tolist())


def random_matrices(n):
    return [RNG.normal(size=(3, 3)) for _ in range(n)]


# --- Vec3 ------------------------------------------------------------------


def test_vec3_fields_norm_and_unit():
    v = zn.Vec3(3.0, -4.0, 12.0)
    assert (v.x, v.y, v.z) == (3.0, -4.0, 12.0)
    assert v.norm() == 13.0
    u = v.unit()
    assert (u.x, u.y, u.z) == (3.0 / 13.0, -4.0 / 13.0, 12.0 / 13.0)
    v.y = 5
    assert v.y == 5.0


def test_vec3_unit_of_zero_vector_is_refused_but_nan_passes():
    with pytest.raises(RuntimeError, match="^Vec3::unit: cannot normalise a zero vector$"):
        zn.Vec3(0.0, -0.0, 0.0).unit()
    u = zn.Vec3(math.nan, 0.0, 0.0).unit()
    assert all(math.isnan(c) for c in (u.x, u.y, u.z))


@pytest.mark.parametrize(
    "make",
    [lambda: zn.Vec3(x=1.0, y=2.0, z=3.0), lambda: zn.Vec3(1.0, 2.0), lambda: zn.Vec3("1", 2, 3)],
)
def test_vec3_constructor_takes_three_numbers_by_position_only(make):
    with pytest.raises(TypeError):
        make()


def test_vec3_refuses_unregistered_attributes():
    with pytest.raises(AttributeError):
        zn.Vec3(1, 2, 3).w = 1.0


# --- Mat3 ------------------------------------------------------------------


def test_mat3_constructors_and_data_field():
    assert zn.Mat3().data == [[0.0] * 3] * 3
    rows = [[1, 2, 3], [4, 5, 6], [7, 8, 10]]
    m = zn.Mat3(rows)
    assert m.data == [[float(x) for x in r] for r in rows]
    got = m.data
    got[0][0] = 99.0  # a copy: the matrix is unchanged
    assert m.data[0][0] == 1.0
    m.data = ((0, 1, 0), (1, 0, 0), (0, 0, 1))
    assert m.data == [[0, 1, 0], [1, 0, 0], [0, 0, 1]]


@pytest.mark.parametrize(
    "rows", [[[1, 2, 3], [4, 5, 6]], [[1, 2], [3, 4], [5, 6]], [[1, 2, 3]] * 4, "abc"]
)
def test_mat3_of_the_wrong_shape_matches_no_constructor(rows):
    with pytest.raises(TypeError):
        zn.Mat3(rows)


def test_mat3_data_assignment_of_the_wrong_shape_is_a_type_error():
    m = zn.Mat3.identity()
    with pytest.raises(TypeError):
        m.data = [[1, 2, 3], [4, 5, 6]]


@pytest.mark.parametrize("a, b", list(zip(random_matrices(5), random_matrices(5))))
def test_products_transpose_determinant_inverse_against_numpy(a, b):
    ma, mb = mat(a), mat(b)
    prod = zn.Mat3.mul_mat(ma, mb)
    # Three-term sums: agreement to a few ulps of the operands' scale.
    np.testing.assert_allclose(as_np(prod), a @ b, rtol=0, atol=1e-14 * np.abs(a).max() * np.abs(b).max() * 4)
    assert zn.Mat3.compose(ma, mb).data == prod.data
    v = RNG.normal(size=3)
    mv = zn.Mat3.mul_vec(ma, zn.Vec3(*v))
    np.testing.assert_allclose([mv.x, mv.y, mv.z], a @ v, rtol=0, atol=1e-14 * np.abs(a).max() * np.abs(v).max() * 4)
    assert ma.transpose().data == a.T.tolist()
    assert ma.determinant() == pytest.approx(np.linalg.det(a), rel=1e-12, abs=1e-14)
    np.testing.assert_allclose(as_np(ma.inverse()), np.linalg.inv(a), rtol=1e-10, atol=1e-12)


@pytest.mark.parametrize("scale", [0.0, 1e-7])
def test_singular_and_tiny_matrices_have_no_inverse(scale):
    with pytest.raises(RuntimeError, match="^Mat3::inverse: matrix is singular$"):
        mat(np.eye(3) * scale).inverse()


@pytest.mark.parametrize("angle", [0.0, 0.3, -1.2, math.pi, 2.5])
def test_frame_rotations_match_erfa(angle):
    # erfa.rx/ry/rz rotate the reference frame by +angle, the same convention.
    for ours, theirs in ((zn.Mat3.rot_x, erfa.rx), (zn.Mat3.rot_y, erfa.ry), (zn.Mat3.rot_z, erfa.rz)):
        np.testing.assert_allclose(as_np(ours(angle)), theirs(angle, np.eye(3)), rtol=0, atol=1e-16)


def test_rot_z_and_rot_x_act_as_frame_rotations():
    a = 0.7
    v = zn.Mat3.mul_vec(zn.Mat3.rot_z(a), zn.Vec3(1, 0, 0))
    assert (v.x, v.y, v.z) == (math.cos(a), -math.sin(a), 0.0)
    v = zn.Mat3.mul_vec(zn.Mat3.rot_x(a), zn.Vec3(0, 1, 0))
    assert (v.x, v.y, v.z) == (0.0, math.cos(a), -math.sin(a))


@pytest.mark.parametrize(
    "rows, epsilon, expected",
    [
        (np.eye(3), 1e-12, True),
        (np.eye(3), 0.0, True),
        (np.eye(3), -1e-300, False),
        (erfa.rz(0.4, erfa.rx(1.1, np.eye(3))), 1e-12, True),
        (np.diag([1.0, 1.0, 1.0 + 1e-9]), 1e-12, False),
        (np.array([[math.nan, 0, 0], [0, 1, 0], [0, 0, 1]]), 1e-12, False),
        (np.eye(3), math.nan, False),
    ],
)
def test_is_orthonormal(rows, epsilon, expected):
    assert mat(rows).is_orthonormal(epsilon) is expected


def test_is_orthonormal_default_epsilon():
    assert mat(np.diag([1.0, 1.0, 1.0 + 4e-13])).is_orthonormal() is True
    assert mat(np.diag([1.0, 1.0, 1.0 + 4e-12])).is_orthonormal() is False


def test_orthonormalize_is_classical_gram_schmidt():
    a = RNG.normal(size=(3, 3))
    q = as_np(mat(a).orthonormalize())
    np.testing.assert_allclose(q @ q.T, np.eye(3), atol=1e-14)
    # Same row space, same orientation as the QR factorisation of the rows.
    qr_q, qr_r = np.linalg.qr(a.T)
    expected = (qr_q * np.sign(np.diag(qr_r))).T
    np.testing.assert_allclose(q, expected, atol=1e-12)


def test_orthonormalize_refuses_only_exactly_dependent_rows():
    with pytest.raises(RuntimeError, match="^Vec3::unit: cannot normalise a zero vector$"):
        zn.Mat3([[1, 2, 3], [1, 2, 3], [0, 0, 1]]).orthonormalize()
    q = as_np(zn.Mat3([[1, 0, 0], [1, 1e-9, 0], [0, 0, 1]]).orthonormalize())
    np.testing.assert_allclose(q, np.eye(3), atol=1e-7)


def test_static_methods_take_arguments_by_position_only():
    with pytest.raises(TypeError):
        zn.Mat3.rot_x(angle=0.1)
    assert zn.Mat3.identity().rot_z(0.0).data == zn.Mat3.identity().data  # callable on an instance


# --- angular separation and the sequence-based helpers ----------------------


@pytest.mark.parametrize("trial", range(6))
def test_angular_separation_matches_erfa_sepp(trial):
    a, b = RNG.normal(size=3) * 10 ** RNG.uniform(-3, 6), RNG.normal(size=3)
    got = zn.angular_separation(zn.Vec3(*a), zn.Vec3(*b))
    # acos loses accuracy near 0 and 180 degrees; these random pairs are far
    # from both, so 1e-12 degree is ample.
    assert got == pytest.approx(math.degrees(erfa.sepp(a, b)), abs=1e-12)


@pytest.mark.parametrize(
    "a, b, expected",
    [
        ((0, 0, 0), (1, 2, 3), 0.0),
        ((1e-3, 7, -2), (1e-3, 7, -2), 0.0),
        ((1, 2, 3), (-1, -2, -3), 180.0),
        ((1, 0, 0), (0, 5, 0), 90.0),
    ],
)
def test_angular_separation_special_cases(a, b, expected):
    assert zn.angular_separation(zn.Vec3(*a), zn.Vec3(*b)) == expected


@pytest.mark.parametrize("bad", [(math.inf, 0, 0), (0, math.nan, 0), (0, 0, -math.inf)])
def test_angular_separation_of_non_finite_vectors_is_nan(bad):
    assert math.isnan(zn.angular_separation(zn.Vec3(*bad), zn.Vec3(1, 0, 0)))
    assert math.isnan(zn.angular_separation(zn.Vec3(1, 0, 0), zn.Vec3(*bad)))


def test_rotation_matrix_multiply_and_apply():
    a, b = RNG.normal(size=(3, 3)), RNG.normal(size=(3, 3))
    prod = zn.rotation_matrix_multiply(a, b)  # numpy arrays pass the sequence test
    assert isinstance(prod, tuple) and all(isinstance(r, tuple) for r in prod)
    assert prod == tuple(tuple(r) for r in zn.Mat3.mul_mat(mat(a), mat(b)).data)
    v = (1.5, -2.0, 0.25)
    out = zn.rotation_matrix_apply(a.tolist(), v)
    mv = zn.Mat3.mul_vec(mat(a), zn.Vec3(*v))
    assert out == (mv.x, mv.y, mv.z)
    assert zn.rotation_matrix_apply(matrix=np.eye(3), vector=[1, 2, 3]) == (1.0, 2.0, 3.0)
    assert zn.rotation_matrix_multiply(a=np.eye(3), b=np.eye(3))[1] == (0.0, 1.0, 0.0)


@pytest.mark.parametrize(
    "cls, members",
    [
        (zn.Vec3, ["_pybind11_conduit_v1_", "x", "y", "z", "norm", "unit"]),
        (zn.Mat3, ["_pybind11_conduit_v1_", "data", "identity", "mul_vec", "mul_mat", "compose",
                   "transpose", "determinant", "inverse", "is_orthonormal", "orthonormalize",
                   "rot_x", "rot_y", "rot_z"]),
    ],
)
def test_class_members_in_registration_order(cls, members):
    assert [k for k in vars(cls) if not k.startswith("__")] == members
