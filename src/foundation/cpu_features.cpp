/*
 * Probes the processor once, while the static g_avx2_available is initialised, and answers every
 * runtime_avx2_available call from that flag. The probe needs CPUID leaf 1 to report AVX and
 * OSXSAVE, XGETBV to show SSE and AVX state enabled, and leaf 7 to report AVX2; any failed step
 * gives false.
 */
#include "foundation/cpu_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace zarnu::native {

namespace {

bool detect_avx2() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool osxsave = (ecx & bit_OSXSAVE) != 0;
    const bool avx = (ecx & bit_AVX) != 0;
    if (!osxsave || !avx) {
        return false;
    }
    unsigned int xcr0_lo = 0, xcr0_hi = 0;
    // XGETBV runs only after OSXSAVE is confirmed, because the instruction faults when the OS has
    // not enabled it.
    __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 0x6u) != 0x6u) {  // SSE and AVX state enabled by the OS
        return false;
    }
    if (__get_cpuid_max(0, nullptr) < 7) {
        return false;
    }
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & bit_AVX2) != 0;
#else
    return false;
#endif
}

const bool g_avx2_available = detect_avx2();

}  // namespace

bool runtime_avx2_available() noexcept { return g_avx2_available; }

}  // namespace zarnu::native
