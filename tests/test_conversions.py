"""The sequence readers and their labelled errors, through the entries that use
them."""
import numpy as np
import pytest

import _zarnu_native as zn

IDENTITY = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]


@pytest.mark.parametrize(
    "matrix, vector, exc, text",
    [
        ([[1, 0, 0]], [1, 2, 3], RuntimeError, "mat3 must have exactly 3 rows"),
        ([[1, 0, 0], [0, 1], [0, 0, 1]], [1, 2, 3], RuntimeError, "mat3 rows must have exactly 3 columns"),
        (IDENTITY, [1, 2], RuntimeError, "vec3 must have exactly 3 components"),
        (IDENTITY, [1, 2, 3, 4], RuntimeError, "vec3 must have exactly 3 components"),
    ],
)
def test_fixed_shape_readers_name_the_shape(matrix, vector, exc, text):
    with pytest.raises(exc) as info:
        zn.rotation_matrix_apply(matrix, vector)
    assert str(info.value) == text


def test_items_must_be_numbers():
    # A string row of three characters has the right length but fails at its
    # first item with pybind11's cast error.
    with pytest.raises(RuntimeError, match="Unable to cast"):
        zn.rotation_matrix_apply([[1, 0, 0], "123", [0, 0, 1]], [1, 2, 3])
    with pytest.raises(RuntimeError, match="Unable to cast"):
        zn.rotation_matrix_apply(IDENTITY, [1, None, 3])


def test_interpreter_errors_pass_through_unchanged():
    class NoLength:
        def __getitem__(self, i):
            return 1.0

    class BadItems:
        def __len__(self):
            return 3

        def __getitem__(self, i):
            raise KeyError("item %d" % i)

    with pytest.raises(TypeError):
        zn.rotation_matrix_apply([[1, 0, 0], NoLength(), [0, 0, 1]], [1, 2, 3])
    with pytest.raises(KeyError):
        zn.rotation_matrix_apply(IDENTITY, BadItems())


def test_numbers_of_any_numeric_type_are_read():
    vector = (np.float32(1.5), True, np.int64(3))
    assert zn.rotation_matrix_apply(np.eye(3), vector) == (1.5, 1.0, 3.0)


def test_non_sequences_match_no_form():
    with pytest.raises(TypeError):
        zn.rotation_matrix_apply(IDENTITY, 5)
    with pytest.raises(TypeError):
        zn.rotation_matrix_multiply({1: 2}, IDENTITY)
