// Times the three-component AVX2 Clenshaw kernels against three scalar sums
// (one per component) for coefficient counts 6 to 14. Prints one line per
// count: G, scalar ns, AVX2 ns, ratio, for values and for values with rates.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "ephemeris/chebyshev.hpp"
#include "foundation/cpu_features.hpp"

using namespace zarnu::native;

namespace {

// Runs f for indices 0 to calls-1, so each call can pick its own record and argument, and returns
// the mean wall time per call in nanoseconds, loop overhead included.
template <class F>
double ns_per_call(F&& f, int calls) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f(i);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
}

// Every timed loop writes its results here, so the compiler cannot discard the evaluations as
// unused.
volatile double g_sink;

}  // namespace

int main() {
    // The AVX2 kernels must not run on a processor without those instructions, so the program
    // stops first.
    if (!runtime_avx2_available()) {
        std::printf("this processor has no AVX2\n");
        return 1;
    }
    // The fixed seed gives the same coefficients and arguments on every run.
    std::mt19937_64 rng(1);
    std::normal_distribution<double> normal;
    const int records = 64, calls = 2000000;
    std::printf("%4s %12s %12s %8s %14s %14s %8s\n", "G", "scalar ns", "avx2 ns", "ratio",
                "scalar+d ns", "avx2+d ns", "ratio");
    for (std::size_t g = 6; g <= 14; ++g) {
        // Holds 64 records of three components with g coefficients each; component c of a record
        // starts c*g values in.
        std::vector<double> block(records * 3 * g);
        for (double& c : block) c = normal(rng);
        std::vector<double> s(1024);
        for (double& x : s) x = std::uniform_real_distribution<double>(-1, 1)(rng);
        double v[3], d[3];
        // Cycles through the 64 records. For example, with g = 10, call 70 reads the record at
        // offset (70 % 64) * 30 = 180.
        auto record = [&](int i) { return block.data() + (i % records) * 3 * g; };
        const double scalar = ns_per_call([&](int i) {
            const double* r = record(i);
            for (int c = 0; c < 3; ++c) v[c] = clenshaw_value(r + c * g, g, true, s[i & 1023]);
            g_sink = v[0] + v[1] + v[2];
        }, calls);
        const double vector = ns_per_call([&](int i) {
            // One call covers the three components that the scalar loop above evaluates one at a
            // time.
            clenshaw3_ascending_avx2(record(i), g, v, g, s[i & 1023]);
            g_sink = v[0] + v[1] + v[2];
        }, calls);
        const double scalar_d = ns_per_call([&](int i) {
            const double* r = record(i);
            for (int c = 0; c < 3; ++c)
                clenshaw_value_and_derivative(r + c * g, g, true, s[i & 1023], v[c], d[c]);
            g_sink = v[0] + d[0] + v[1] + d[1] + v[2] + d[2];
        }, calls);
        const double vector_d = ns_per_call([&](int i) {
            clenshaw3_ascending_rates_avx2(record(i), g, v, d, g, s[i & 1023]);
            g_sink = v[0] + d[0] + v[1] + d[1] + v[2] + d[2];
        }, calls);
        // A ratio above 1 means the AVX2 kernel took less time per call.
        std::printf("%4zu %12.2f %12.2f %8.2f %14.2f %14.2f %8.2f\n", g, scalar, vector,
                    scalar / vector, scalar_d, vector_d, scalar_d / vector_d);
    }
    return 0;
}
