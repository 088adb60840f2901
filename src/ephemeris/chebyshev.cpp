/*
 * Evaluates the Chebyshev records of ephemeris segments. locate_chebyshev_record turns a split TDB
 * Julian date into a record index and an offset, chebyshev_normalised_time maps that offset onto s
 * in [-1, 1], and the Clenshaw routines sum each component's series at s, optionally with d/ds.
 * chebyshev_components dispatches: exactly three components go to one of four AVX2 kernels, chosen
 * by storage order and by whether rates are wanted; any other count runs the scalar sums per
 * component. chebyshev_bounds and weighted_magnitude_sum give bounds from coefficient magnitudes.
 * word_of is the rule for finding coefficient k in either storage order.
 */
#include "ephemeris/chebyshev.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Marks builds where the AVX2 intrinsics compile; a kernel still runs only after the runtime probe
// reports AVX2.
#define ZARNU_HAVE_X86_VECTORS 1
#endif

#include "foundation/cpu_features.hpp"

namespace zarnu::native {

namespace {

constexpr double kJ2000Jd = 2451545.0;
constexpr double kSecondsPerDay = 86400.0;
// Used only to size the boundary slack in locate_chebyshev_record.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

[[noreturn]] void refuse_record_index() {
    throw std::invalid_argument("SPK evaluator record index is outside descriptor payload");
}

// Word of coefficient c_k of one component of G words.
inline std::size_t word_of(std::size_t k, std::size_t count, bool ascending) {
    // Descending storage reverses the words: with count 4, c_0 sits at word 3 and c_3 at word 0.
    return ascending ? k : count - 1 - k;
}

}  // namespace

// Example: jd 2451545.5, jd2 0, init 0, intlen 86400 give t1 43200, q1 0, t2 0, q2 0, r 43200 and
// q3 0, hence record 0 at offset 43200. Both remainders lie in [0, intlen), so r lies in [0, 2
// intlen) and q3 is 0 or 1, carrying the one possible overflow of their sum into the index.
RecordPosition locate_chebyshev_record(double jd, double jd2, double init, double intlen,
                                       std::uint64_t record_count) {
    const double t1 = ((jd - kJ2000Jd) * kSecondsPerDay) - init;
    const double q1 = std::floor(t1 / intlen);
    const double t2 = jd2 * kSecondsPerDay;
    const double q2 = std::floor(t2 / intlen);
    const double r = (t2 - intlen * q2) + (t1 - intlen * q1);
    const double q3 = std::floor(r / intlen);
    const double index_value = (q1 + q2) + q3;

    RecordPosition position;
    position.offset = r - intlen * q3;
    // A value that does not fit in 64 bits (or NaN) counts as negative.
    if (index_value >= -9223372036854775808.0 && index_value < 9223372036854775808.0) {
        position.index = static_cast<std::int64_t>(index_value);
    } else {
        position.index = std::numeric_limits<std::int64_t>::min();
    }

    // An epoch that lies within the rounding of the Julian-date conversion of
    // either end of the records belongs to the nearest record: a descriptor
    // boundary given in seconds is rarely an exact Julian date. The slack is a
    // few ulps of the epoch expressed in seconds.
    const double slack =
        2.0 * kEpsilon *
        ((kSecondsPerDay * (std::fabs(jd) + std::fabs(jd2))) + std::fabs(init) + intlen);
    // Record counts above the int64 maximum are clamped so the index comparisons below stay in
    // signed arithmetic.
    const auto n = static_cast<std::int64_t>(
        record_count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? std::numeric_limits<std::int64_t>::max()
            : record_count);
    // For jd near 2451545, 86400 jd is about 2.1e11 s, so the slack is roughly 9e-5 s. With 4
    // records, an epoch exactly at the end gives index 4 and offset 0; it becomes record 3 at
    // offset intlen, i.e. s = 1. The second branch mirrors this at INIT, where the offset can come
    // out slightly negative.
    if (n > 0 && position.index == n && position.offset <= slack) {
        position.index = n - 1;
        position.offset = position.offset + intlen;
    } else if (n > 0 && position.index == -1 && (intlen - position.offset) <= slack) {
        position.index = 0;
        position.offset = position.offset - intlen;
    } else if (position.index < 0 || position.index >= n) {
        // Reached for indices still outside [0, n), including the int64 minimum that stands for a
        // non-representable or NaN index.
        refuse_record_index();
    }
    return position;
}

// Offset 0 gives -1, intlen / 2 gives 0 and intlen gives 1.
double chebyshev_normalised_time(double offset, double intlen) {
    const double q = offset / intlen;
    return (q + q) - 1.0;
}

double clenshaw_value(const double* coefficients, std::size_t count, bool ascending, double s) {
    const double c0 = coefficients[word_of(0, count, ascending)];
    if (count == 1) {
        return c0;
    }
    // The doubling is an addition, in keeping with the no-fused-multiply-add order.
    const double t = s + s;
    double b1 = 0.0;  // b_(k+1)
    double b2 = 0.0;  // b_(k+2)
    // k is unsigned; the loop ends when k reaches 0, and never wraps because count is at least 2
    // here.
    for (std::size_t k = count - 1; k >= 1; --k) {
        const double bk = ((t * b1) + coefficients[word_of(k, count, ascending)]) - b2;
        b2 = b1;
        b1 = bk;
    }
    // Example: c_0 = 1, c_1 = 2, s = 0.5. The single pass gives b1 = 2 and b2 = 0, so the value is
    // 0.5 x 2 + 1 - 0 = 2, matching 1 + 2 T_1(0.5).
    return ((s * b1) + c0) - b2;
}

void clenshaw_value_and_derivative(const double* coefficients, std::size_t count, bool ascending,
                                   double s, double& value, double& derivative) {
    const double c0 = coefficients[word_of(0, count, ascending)];
    if (count == 1) {
        value = c0;
        derivative = 0.0;
        return;
    }
    const double t = s + s;
    double b1 = 0.0, b2 = 0.0;
    double d1 = 0.0, d2 = 0.0;
    for (std::size_t k = count - 1; k >= 1; --k) {
        const double bk = ((t * b1) + coefficients[word_of(k, count, ascending)]) - b2;
        // dk must read b1 before it is overwritten below; it is the derivative of the b recurrence
        // with respect to s.
        const double dk = (b1 + b1) + ((t * d1) - d2);
        b2 = b1;
        b1 = bk;
        d2 = d1;
        d1 = dk;
    }
    value = ((s * b1) + c0) - b2;
    // For c_0 = 1, c_1 = 2 the pass gives b1 = 2 and d1 = d2 = 0, so the derivative is 2, as d/ds
    // of 1 + 2s.
    derivative = (b1 + (s * d1)) - d2;
}

ChebyshevBounds chebyshev_bounds(const double* coefficients, std::size_t components,
                                 std::size_t count, bool ascending, double reach) {
    if (components > 6) {
        throw std::invalid_argument("Chebyshev bounds take at most 6 components");
    }
    // reach 1 gives rho 1; reach 1.25 gives 1.25 + sqrt(0.5625) = 2.
    const double rho = reach + std::sqrt((reach - 1.0) * (reach + 1.0));
    ChebyshevBounds bounds;
    double growth = 1.0;  // rho^k
    // Example with reach 1, one component, c_0 = 1, c_1 = -2: values = 1 x 1 + 2 x 2 = 5 and
    // derivatives = 0 + 2 x 2 = 4.
    for (std::size_t k = 0; k < count; ++k) {
        const double n = static_cast<double>(k);
        const double value_weight = (n + 1.0) * growth;
        const double derivative_weight = (n * n) * value_weight;
        // Word k of component 0; the same word of component c lies c * count further on, as in
        // chebyshev_components.
        const double* word = coefficients + word_of(k, count, ascending);
        for (std::size_t c = 0; c < components; ++c) {
            const double a = std::fabs(word[c * count]);
            bounds.values[c] += value_weight * a;
            bounds.derivatives[c] += derivative_weight * a;
        }
        growth *= rho;
    }
    return bounds;
}

namespace {

double weighted_magnitude_sum_scalar(const double* words, const double* weights, std::size_t n) {
    // Four partial sums, so the additions do not wait on one another.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += weights[i] * std::fabs(words[i]);
        s1 += weights[i + 1] * std::fabs(words[i + 1]);
        s2 += weights[i + 2] * std::fabs(words[i + 2]);
        s3 += weights[i + 3] * std::fabs(words[i + 3]);
    }
    // The zero to three leftover terms all go into s0.
    for (; i < n; ++i) {
        s0 += weights[i] * std::fabs(words[i]);
    }
    return (s0 + s1) + (s2 + s3);
}

#if defined(ZARNU_HAVE_X86_VECTORS)

// Two four-lane partial sums; the last one to three words by masked loads,
// which read nothing beyond the array.
__attribute__((target("avx2"))) double weighted_magnitude_sum_avx2(const double* words,
                                                                   const double* weights,
                                                                   std::size_t n) {
    // ANDing with this mask clears the sign bit, so each lane becomes its magnitude.
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    __m256d a0 = _mm256_setzero_pd();
    __m256d a1 = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256d x0 = _mm256_and_pd(_mm256_loadu_pd(words + i), magnitude);
        const __m256d x1 = _mm256_and_pd(_mm256_loadu_pd(words + i + 4), magnitude);
        a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(weights + i), x0));
        a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_loadu_pd(weights + i + 4), x1));
    }
    // At most one whole block of four remains after the eight-word loop, leaving zero to three
    // words for the masked tail.
    if (i + 4 <= n) {
        const __m256d x0 = _mm256_and_pd(_mm256_loadu_pd(words + i), magnitude);
        a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(weights + i), x0));
        i += 4;
    }
    if (i < n) {
        // Lanes below n - i on (sign bit set), the others off and read as 0.
        alignas(32) static const long long kMasks[7] = {-1, -1, -1, 0, 0, 0, 0};
        // With two words left, the load starts at kMasks + 1 and reads {-1, -1, 0, 0}; with one
        // left it starts at kMasks + 2.
        const __m256i on = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(kMasks + (3 - (n - i))));
        const __m256d x = _mm256_and_pd(_mm256_maskload_pd(words + i, on), magnitude);
        a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_maskload_pd(weights + i, on), x));
    }
    const __m256d a = _mm256_add_pd(a0, a1);
    // Folds the four lanes of a0 + a1 into one sum: high half onto low half, then lane 1 onto lane
    // 0.
    const __m128d h = _mm_add_pd(_mm256_castpd256_pd128(a), _mm256_extractf128_pd(a, 1));
    return _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
}

#endif

}  // namespace

double weighted_magnitude_sum(const double* words, const double* weights, std::size_t n,
                              bool allow_vector) {
#if defined(ZARNU_HAVE_X86_VECTORS)
    // The probe is consulted only when allow_vector is set; otherwise the scalar sum runs.
    if (allow_vector && runtime_avx2_available()) {
        return weighted_magnitude_sum_avx2(words, weights, n);
    }
#else
    (void)allow_vector;
#endif
    return weighted_magnitude_sum_scalar(words, weights, n);
}

#if defined(ZARNU_HAVE_X86_VECTORS)

namespace {

// Lane 0 component 0, lane 1 component 1, lane 2 component 2, lane 3 zero.
template <bool Ascending, bool Rates>
__attribute__((target("avx2"))) inline void clenshaw3_avx2(const double* coefficients,
                                                            std::size_t count, double* values,
                                                            double* rates, std::size_t stride,
                                                            double s) {
    const double* p0 = coefficients;
    const double* p1 = coefficients + stride;
    const double* p2 = coefficients + 2 * stride;
    const std::size_t w0 = Ascending ? 0 : count - 1;
    // _mm256_set_pd lists lanes from high to low, so p0 lands in lane 0. Lane 3 starts at 0 and
    // stays 0, since every coefficient put there is 0.
    const __m256d c0 = _mm256_set_pd(0.0, p2[w0], p1[w0], p0[w0]);
    alignas(32) double lanes[4];
    if (count == 1) {
        _mm256_store_pd(lanes, c0);
        values[0] = lanes[0];
        values[1] = lanes[1];
        values[2] = lanes[2];
        if (Rates && rates != nullptr) {
            rates[0] = 0.0;
            rates[1] = 0.0;
            rates[2] = 0.0;
        }
        return;
    }
    const __m256d sv = _mm256_set1_pd(s);
    const __m256d tv = _mm256_add_pd(sv, sv);
    __m256d b1 = _mm256_setzero_pd();
    __m256d b2 = _mm256_setzero_pd();
    __m256d d1 = _mm256_setzero_pd();
    __m256d d2 = _mm256_setzero_pd();
    const bool want_rates = Rates && rates != nullptr;
    // w is word_of inlined; the storage order is fixed by the template parameter rather than
    // tested in the loop.
    for (std::size_t k = count - 1; k >= 1; --k) {
        const std::size_t w = Ascending ? k : count - 1 - k;
        const __m256d ck = _mm256_set_pd(0.0, p2[w], p1[w], p0[w]);
        const __m256d bk = _mm256_add_pd(ck, _mm256_sub_pd(_mm256_mul_pd(tv, b1), b2));
        if (want_rates) {
            // As in the scalar routine, dk is formed from the b1 of the previous pass, before b1
            // is replaced.
            const __m256d dk =
                _mm256_add_pd(_mm256_add_pd(b1, b1), _mm256_sub_pd(_mm256_mul_pd(tv, d1), d2));
            d2 = d1;
            d1 = dk;
        }
        b2 = b1;
        b1 = bk;
    }
    const __m256d value = _mm256_add_pd(c0, _mm256_sub_pd(_mm256_mul_pd(sv, b1), b2));
    // The vector goes through an aligned stack buffer so only lanes 0 to 2 are copied out, and the
    // zero lane is dropped.
    _mm256_store_pd(lanes, value);
    values[0] = lanes[0];
    values[1] = lanes[1];
    values[2] = lanes[2];
    if (want_rates) {
        const __m256d derivative = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(sv, d1), d2), b1);
        _mm256_store_pd(lanes, derivative);
        rates[0] = lanes[0];
        rates[1] = lanes[1];
        rates[2] = lanes[2];
    }
}

}  // namespace

// The four entry points fix storage order and rates at compile time; the two value-only ones pass
// a null rates pointer.
__attribute__((target("avx2"))) void clenshaw3_ascending_avx2(const double* coefficients,
                                                               std::size_t count, double* values,
                                                               std::size_t stride, double s) {
    clenshaw3_avx2<true, false>(coefficients, count, values, nullptr, stride, s);
}

__attribute__((target("avx2"))) void clenshaw3_descending_avx2(const double* coefficients,
                                                                std::size_t count, double* values,
                                                                std::size_t stride, double s) {
    clenshaw3_avx2<false, false>(coefficients, count, values, nullptr, stride, s);
}

__attribute__((target("avx2"))) void clenshaw3_ascending_rates_avx2(const double* coefficients,
                                                                     std::size_t count,
                                                                     double* values, double* rates,
                                                                     std::size_t stride, double s) {
    clenshaw3_avx2<true, true>(coefficients, count, values, rates, stride, s);
}

__attribute__((target("avx2"))) void clenshaw3_descending_rates_avx2(const double* coefficients,
                                                                      std::size_t count,
                                                                      double* values,
                                                                      double* rates,
                                                                      std::size_t stride,
                                                                      double s) {
    clenshaw3_avx2<false, true>(coefficients, count, values, rates, stride, s);
}

#else  // no x86 vector unit: the kernels are never selected

// On this build each kernel throws std::logic_error if called.
void clenshaw3_ascending_avx2(const double*, std::size_t, double*, std::size_t, double) {
    throw std::logic_error("AVX2 kernels are not available on this processor");
}
void clenshaw3_descending_avx2(const double*, std::size_t, double*, std::size_t, double) {
    throw std::logic_error("AVX2 kernels are not available on this processor");
}
void clenshaw3_ascending_rates_avx2(const double*, std::size_t, double*, double*, std::size_t,
                                    double) {
    throw std::logic_error("AVX2 kernels are not available on this processor");
}
void clenshaw3_descending_rates_avx2(const double*, std::size_t, double*, double*, std::size_t,
                                     double) {
    throw std::logic_error("AVX2 kernels are not available on this processor");
}

#endif

void chebyshev_components(const double* coefficients, std::size_t components, std::size_t count,
                          bool ascending, double s, double* values, double* derivatives,
                          bool allow_vector) {
    // Short-circuit order means the probe runs only for vector-enabled, three-component calls.
    if (allow_vector && components == 3 && runtime_avx2_available()) {
        if (derivatives != nullptr) {
            if (ascending) {
                // Passing count as the stride means the three components lie back to back, each
                // count words long.
                clenshaw3_ascending_rates_avx2(coefficients, count, values, derivatives, count, s);
            } else {
                clenshaw3_descending_rates_avx2(coefficients, count, values, derivatives, count, s);
            }
        } else if (ascending) {
            clenshaw3_ascending_avx2(coefficients, count, values, count, s);
        } else {
            clenshaw3_descending_avx2(coefficients, count, values, count, s);
        }
        return;
    }
    // values (and derivatives when given) must have room for components entries; each component's
    // series starts c * count words in.
    for (std::size_t c = 0; c < components; ++c) {
        const double* component = coefficients + c * count;
        if (derivatives != nullptr) {
            clenshaw_value_and_derivative(component, count, ascending, s, values[c],
                                          derivatives[c]);
        } else {
            values[c] = clenshaw_value(component, count, ascending, s);
        }
    }
}

}  // namespace zarnu::native
