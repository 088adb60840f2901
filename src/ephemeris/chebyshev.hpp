// Chebyshev record arithmetic shared by every consumer of SPK type 2 and 3 and
// PCK type 2 segments: the record locator, the Clenshaw sums for a value and
// its derivative in both coefficient orders, and the three-component AVX2
// kernels.
//
// A segment holds N records of equal length INTLEN seconds, the first starting
// at INIT (TDB seconds past J2000). Within a record each component is a
// Chebyshev series in the normalised time s = 2 offset / INTLEN - 1, where
// offset is the epoch's distance in seconds from the start of the record. Its
// G coefficients are stored either ascending (c_0 first, the file's order) or
// descending (c_(G-1) first, c_0 last). A derivative d/ds becomes a rate per
// day when multiplied by 172800 / INTLEN.
//
// No fused multiply-add anywhere: the operation order written beside each sum
// is the order of the floating-point operations.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarnu::native {

// Where an epoch falls in a segment: the record index and the offset in
// seconds from the start of that record.
struct RecordPosition {
    std::int64_t index = 0;
    double offset = 0.0;
};

// The record of the TDB Julian date jd + jd2 in a segment with the given INIT
// and INTLEN (seconds) and record_count records. The two parts are reduced
// separately, so a fraction of a day carried in jd2 keeps its precision.
// The end point of the last record belongs to the last record, and so does an
// epoch within rounding beyond it; likewise an epoch within rounding before
// INIT (a segment start that is no exact Julian date) belongs to record 0.
// Throws std::invalid_argument "SPK evaluator record index is outside
// descriptor payload" for an epoch further outside the records.
RecordPosition locate_chebyshev_record(double jd, double jd2, double init, double intlen,
                                       std::uint64_t record_count);

// s = ((offset / intlen) x 2) - 1, the doubling an addition.
double chebyshev_normalised_time(double offset, double intlen);

// Scalar Clenshaw sum of one component: coefficients points at its first
// stored word, count = G >= 1 coefficients, ascending or descending storage.
double clenshaw_value(const double* coefficients, std::size_t count, bool ascending, double s);

// The value and its derivative with respect to s of one component.
void clenshaw_value_and_derivative(const double* coefficients, std::size_t count, bool ascending,
                                   double s, double& value, double& derivative);

// Three components at once in the lanes of 256-bit vectors. coefficients
// points at the first stored word of component 0; component c starts at
// coefficients + c * stride. The association order differs from the scalar
// sums (b_k = c_k + ((t b_(k+1)) - b_(k+2)), value = c_0 + ((s b_1) - b_2),
// derivative = ((s d_1) - d_2) + b_1), so results may differ from them in the
// last bits. Call only when runtime_avx2_available() is true. rates may be
// null (values only).
void clenshaw3_ascending_avx2(const double* coefficients, std::size_t count, double* values,
                              std::size_t stride, double s);
void clenshaw3_descending_avx2(const double* coefficients, std::size_t count, double* values,
                               std::size_t stride, double s);
void clenshaw3_ascending_rates_avx2(const double* coefficients, std::size_t count,
                                    double* values, double* rates, std::size_t stride, double s);
void clenshaw3_descending_rates_avx2(const double* coefficients, std::size_t count,
                                     double* values, double* rates, std::size_t stride, double s);

// What the Clenshaw sums of a component can reach for any s with |s| <=
// reach (reach >= 1), from its coefficients alone. With rho = reach +
// sqrt(reach^2 - 1) (1 for reach = 1), |T_k(s)| <= rho^k and |U_n(s)| <=
// (n + 1) rho^n there, and by Markov's inequality a polynomial's derivative
// is at most its degree squared times its largest magnitude. So, with b_k =
// sum_(j >= k) c_j U_(j-k)(s), `values` = sum (k + 1) rho^k |c_k| bounds
// every b_k and the value sum c_k T_k(s); the derivative sums are d_k =
// d b_k / ds = sum_(j >= k) c_j U'_(j-k)(s) and the derivative sum c_k
// T'_k(s), so `derivatives` = sum k^2 (k + 1) rho^k |c_k| bounds them all.
// Every intermediate of either sum order (the scalar sums and the AVX2
// kernels) is a signed sum of at most three such terms, one of them doubled:
// at most 5 max(values, derivatives). The bounds are computed in doubles (a
// sum past the largest double is +inf, or NaN where rho^k overflows), their
// rounding negligible beside that margin.
//
// For `components` consecutive components of one record, each `count`
// coefficients long, into values[c] and derivatives[c] (at most 6
// components).
struct ChebyshevBounds {
    double values[6] = {};
    double derivatives[6] = {};
};
ChebyshevBounds chebyshev_bounds(const double* coefficients, std::size_t components,
                                 std::size_t count, bool ascending, double reach);

// sum of weights[i] |words[i]| over i < n, for bounds: summed in no fixed
// order (the rounding of a bound is immaterial beside its margin), NaN when
// a word is NaN, +inf when one is infinite or the sum passes the largest
// double (weights are positive and finite). With allow_vector set, AVX2
// where the processor has it.
double weighted_magnitude_sum(const double* words, const double* weights, std::size_t n,
                              bool allow_vector);

// Values (and, when derivatives is not null, d/ds) of `components`
// consecutive components of one record, each `count` coefficients long. With
// allow_vector set, exactly three components and a processor with AVX2 (probed
// on every call), the matching three-component kernel runs; otherwise the
// scalar sums run once per component.
void chebyshev_components(const double* coefficients, std::size_t components, std::size_t count,
                          bool ascending, double s, double* values, double* derivatives,
                          bool allow_vector);

}  // namespace zarnu::native
