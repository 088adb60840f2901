// Chebyshev, Horner, Lagrange and type 13 record functions.
//
// The five spk_chebyshev_ functions take coefficient rows highest degree first
// (the order of read_spk_chebyshev_segment_payload). They are bound directly
// and convert their Python arguments themselves.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "ephemeris/chebyshev.hpp"
#include "ephemeris/ephemeris_bindings.hpp"
#include "ephemeris/interpolation.hpp"
#include "ephemeris/segment_payload.hpp"
#include "module/conversions.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

namespace {

// Values (and d/ds when derivatives is not null) of `rows` descending rows of
// `count` coefficients each.
void descending_rows(const double* coefficients, std::size_t rows, std::size_t count, double s,
                     double* values, double* derivatives) {
    // The false argument says each row is stored highest degree first. The last flag is true
    // exactly when a derivative buffer is given, so value-only callers pass null for both.
    native::chebyshev_components(coefficients, rows, count, false, s, values, derivatives,
                                 derivatives != nullptr);
}

// Turns each d/ds into a rate by multiplying it by derivative_scale; for example, a derivative of
// 2.0 with a scale of 0.5 gives 1.0. Returns a tuple of two Python lists: the values and the
// rates.
py::tuple values_and_scaled_rates(const std::vector<double>& values,
                                  const std::vector<double>& derivatives,
                                  double derivative_scale) {
    std::vector<double> rates(derivatives.size());
    for (std::size_t i = 0; i < derivatives.size(); ++i) {
        rates[i] = derivative_scale * derivatives[i];
    }
    return py::make_tuple(vector_to_list(values), vector_to_list(rates));
}

const double* series_record(const FlatCube& cube, std::int32_t record_index) {
    // The negative test comes before the cast, so a negative index is refused instead of wrapping
    // to a huge size_t.
    if (record_index < 0 || static_cast<std::size_t>(record_index) >= cube.outer) {
        throw std::runtime_error("Series evaluator record index is out of range");
    }
    // The cube holds outer records, each of mid components with inner coefficients. Record i
    // starts at word i x mid x inner; for example, record 2 of a cube with 3 components and 11
    // coefficients starts at word 66.
    return cube.values.data() + static_cast<std::size_t>(record_index) * cube.mid * cube.inner;
}

}  // namespace

namespace {

// Each matrix row is one component's coefficients. The result has one value per row, in row order.
py::list spk_chebyshev_record(const py::sequence& coeff_record, double s) {
    const FlatMatrix m = sequence_to_matrix(coeff_record, "Evaluator coefficients");
    std::vector<double> values(m.rows);
    descending_rows(m.values.data(), m.rows, m.cols, s, values.data(), nullptr);
    return vector_to_list(values);
}

py::tuple spk_chebyshev_record_with_derivative(const py::sequence& coeff_record, double s,
                                               double derivative_scale) {
    // Same as spk_chebyshev_record, but it also returns each component's d/ds multiplied by
    // derivative_scale.
    const FlatMatrix m = sequence_to_matrix(coeff_record, "Evaluator coefficients");
    std::vector<double> values(m.rows);
    std::vector<double> derivatives(m.rows);
    descending_rows(m.values.data(), m.rows, m.cols, s, values.data(), derivatives.data());
    return values_and_scaled_rates(values, derivatives, derivative_scale);
}

py::list spk_chebyshev_series_record(const py::sequence& coefficients, std::int32_t record_index,
                                     double s) {
    // The whole series is converted on every call, although only one record is evaluated.
    const FlatCube cube = sequence_to_cube(coefficients, "Series evaluator coefficients");
    const double* record = series_record(cube, record_index);
    std::vector<double> values(cube.mid);
    descending_rows(record, cube.mid, cube.inner, s, values.data(), nullptr);
    return vector_to_list(values);
}

py::tuple spk_chebyshev_series_record_with_derivative(const py::sequence& coefficients,
                                                      std::int32_t record_index, double s,
                                                      double derivative_scale) {
    const FlatCube cube = sequence_to_cube(coefficients, "Series evaluator coefficients");
    const double* record = series_record(cube, record_index);
    std::vector<double> values(cube.mid);
    std::vector<double> derivatives(cube.mid);
    descending_rows(record, cube.mid, cube.inner, s, values.data(), derivatives.data());
    return values_and_scaled_rates(values, derivatives, derivative_scale);
}

// Evaluates many (record, s, scale) triples against one coefficient series. It returns rows of
// values, plus rows of rates or None depending on need_rates.
py::tuple spk_chebyshev_series_bulk_evaluate(const py::sequence& coeff_series,
                                             const py::sequence& record_indices,
                                             const py::sequence& s_values,
                                             const py::sequence& derivative_scales,
                                             bool need_rates) {
    const FlatCube cube = sequence_to_cube(coeff_series, "Bulk evaluator coefficients");
    const std::size_t n_indices = py::len(record_indices);
    std::vector<std::int32_t> indices;
    indices.reserve(n_indices);
    // Each index is cast while the interpreter lock is still held, because py::cast works on
    // Python objects.
    for (std::size_t i = 0; i < n_indices; ++i) {
        indices.push_back(py::cast<std::int32_t>(record_indices[i]));
    }
    // An empty workload is refused before any other validation.
    if (indices.empty()) {
        throw std::runtime_error("Bulk evaluator record indices cannot be empty");
    }
    const std::vector<double> s = sequence_to_vector(s_values, "Bulk evaluator s values");
    const std::vector<double> scales =
        sequence_to_vector(derivative_scales, "Bulk evaluator derivative scales");
    // Entry j of each of the three arrays describes the same evaluation, so all three lengths must
    // be equal.
    if (indices.size() != s.size() || indices.size() != scales.size()) {
        throw std::runtime_error("Bulk evaluator workload arrays must have matching length");
    }

    const std::size_t n = indices.size();
    const std::size_t components = cube.mid;
    const std::size_t count = cube.inner;
    const std::size_t per_record = components * count;
    std::vector<double> values(n * components, 0.0);
    // When no rates are wanted, this buffer stays empty and no derivative pointer is ever taken
    // from it.
    std::vector<double> rates(need_rates ? n * components : 0, 0.0);
    {
        // Inside this block the loop reads and writes only C++ vectors, so it touches no Python
        // object.
        ReleasedGil release;
        for (std::size_t j = 0; j < n; ++j) {
            // Indices are range-checked here, per entry, rather than up front. A bad index met
            // partway through throws and discards the rows already computed.
            if (indices[j] < 0 || static_cast<std::size_t>(indices[j]) >= cube.outer) {
                throw std::runtime_error("Bulk evaluator record index is out of range");
            }
            const double* record =
                cube.values.data() + static_cast<std::size_t>(indices[j]) * per_record;
            // Output row j holds the components of the j-th request, at offset j x components of
            // the flat buffer.
            double* row = values.data() + j * components;
            if (need_rates) {
                double* rate_row = rates.data() + j * components;
                descending_rows(record, components, count, s[j], row, rate_row);
                for (std::size_t c = 0; c < components; ++c) {
                    // The scale is per entry, so each request can convert d/ds with its own
                    // interval length.
                    rate_row[c] = rate_row[c] * scales[j];
                }
            } else {
                descending_rows(record, components, count, s[j], row, nullptr);
            }
        }
    }
    // Without rates, the second element of the returned tuple is None.
    py::object rate_rows = py::none();
    if (need_rates) {
        rate_rows = rows_to_nested_list(rates.data(), n, components);
    }
    return py::make_tuple(rows_to_nested_list(values.data(), n, components), rate_rows);
}

}  // namespace

// Binds every function of this file into module m under its Python name and keyword argument
// names.
void register_record_arithmetic(py::module_& m) {
    m.def(
        "horner",
        [](const py::sequence& coeffs, double x) {
            // The coefficients are passed to native::horner in the order the caller gave them.
            const std::vector<double> c = sequence_to_vector(coeffs, "Horner coefficients");
            return native::horner(c.data(), c.size(), x);
        },
        py::arg("coeffs"), py::arg("x"));
    m.def(
        "lagrange_interpolate",
        [](const py::sequence& x_pts, const py::sequence& y_pts, double x) {
            const std::vector<double> xs = sequence_to_vector(x_pts, "Lagrange x points");
            const std::vector<double> ys = sequence_to_vector(y_pts, "Lagrange y points");
            // Unequal point counts are refused before the native call, which receives a single
            // count.
            if (xs.size() != ys.size()) {
                throw std::runtime_error("Lagrange points must have same size");
            }
            return native::lagrange_interpolate(xs.data(), ys.data(), xs.size(), x);
        },
        py::arg("x_pts"), py::arg("y_pts"), py::arg("x"));
    // The five Chebyshev entries are bound directly; their functions convert their own arguments.
    m.def("spk_chebyshev_record", &spk_chebyshev_record, py::arg("coeff_record"), py::arg("s"));
    m.def("spk_chebyshev_record_with_derivative", &spk_chebyshev_record_with_derivative,
          py::arg("coeff_record"), py::arg("s"), py::arg("derivative_scale"));
    m.def("spk_chebyshev_series_record", &spk_chebyshev_series_record, py::arg("coefficients"),
          py::arg("record_index"), py::arg("s"));
    m.def("spk_chebyshev_series_record_with_derivative",
          &spk_chebyshev_series_record_with_derivative, py::arg("coefficients"),
          py::arg("record_index"), py::arg("s"), py::arg("derivative_scale"));
    m.def("spk_chebyshev_series_bulk_evaluate", &spk_chebyshev_series_bulk_evaluate,
          py::arg("coeff_series"), py::arg("record_indices"), py::arg("s_values"),
          py::arg("derivative_scales"), py::arg("need_rates"));
    m.def(
        "spk_type13_record",
        [](const py::sequence& epochs, const py::sequence& states, std::uint64_t window_size,
           double jd) {
            const std::vector<double> e = sequence_to_vector(epochs, "Type13 epochs");
            const FlatMatrix rows = sequence_to_matrix(states, "Type13 states");
            // States must be six rows (x, y, z, vx, vy, vz), each with one value per epoch. For
            // example, 8 epochs require a 6 x 8 matrix.
            if (rows.rows != 6 || rows.cols != e.size()) {
                throw std::invalid_argument("Type13 states must have shape (6, epoch_count)");
            }
            // The payload and window size are validated before interpolation. Only then is the
            // six-entry state filled at jd.
            native::validate_type13_payload(e, rows.values, window_size, "spk_type13_record");
            std::vector<double> out(6, 0.0);
            native::interpolate_type13(e.data(), rows.values.data(), e.size(), window_size,
                                       out.data(), jd);
            return vector_to_list(out);
        },
        py::arg("epochs"), py::arg("states"), py::arg("window_size"), py::arg("jd"));
}

}  // namespace zarnu::bindings
