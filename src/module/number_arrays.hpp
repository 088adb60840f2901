// Python sequences of numbers read into native arrays, fast enough for
// clouds of millions of points and batches of many samples.
//
// NumberArray<T> converts exactly as pybind11's conversion of std::vector<T>
// does (any sequence but str and bytes, each item by T's own conversion in the
// current pass, the overload failing when an item does not convert), but
// reads the items of a list or tuple in place and takes a Python float's value
// without a call. Other sequences go through pybind11's own conversion.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace zarnu::bindings {

template <typename T>
struct NumberArray {
    std::vector<T> values;
};

}  // namespace zarnu::bindings

namespace pybind11::detail {

template <typename T>
struct type_caster<zarnu::bindings::NumberArray<T>> {
    using Array = zarnu::bindings::NumberArray<T>;

    PYBIND11_TYPE_CASTER(Array, io_name("collections.abc.Sequence", "list") + const_name("[") +
                                    make_caster<T>::name + const_name("]"));

    bool load(handle src, bool convert) {
        PyObject* obj = src.ptr();
        if (PyList_CheckExact(obj)) {
            return load_items(obj, true, convert);
        }
        if (PyTuple_CheckExact(obj)) {
            return load_items(obj, false, convert);
        }
        make_caster<std::vector<T>> generic;
        if (!generic.load(src, convert)) {
            return false;
        }
        value.values = cast_op<std::vector<T>&&>(std::move(generic));
        return true;
    }

private:
    // The length is read again before each item: an item's own conversion
    // may run Python code that changes the list.
    static Py_ssize_t length(PyObject* seq, bool is_list) {
        return is_list ? PyList_GET_SIZE(seq) : PyTuple_GET_SIZE(seq);
    }

    bool load_items(PyObject* seq, bool is_list, bool convert) {
        std::vector<T> out;
        out.reserve(static_cast<std::size_t>(length(seq, is_list)));
        for (Py_ssize_t i = 0; i < length(seq, is_list); ++i) {
            PyObject* item = is_list ? PyList_GET_ITEM(seq, i) : PyTuple_GET_ITEM(seq, i);
            if constexpr (std::is_floating_point_v<T>) {
                if (PyFloat_CheckExact(item)) {
                    out.push_back(static_cast<T>(PyFloat_AS_DOUBLE(item)));
                    continue;
                }
            }
            const object held = reinterpret_borrow<object>(item);
            make_caster<T> conv;
            if (!conv.load(held, convert)) {
                return false;
            }
            out.push_back(cast_op<T&&>(std::move(conv)));
        }
        value.values = std::move(out);
        return true;
    }
};

}  // namespace pybind11::detail
