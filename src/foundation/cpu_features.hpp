// Run-time processor-feature probe. Detection runs once, at load time; every
// call afterwards reads the stored answer.
#pragma once

namespace zarnu::native {

// True when the processor reports AVX2 and the operating system saves the
// 256-bit vector registers (XCR0 bits 1 and 2).
bool runtime_avx2_available() noexcept;

}  // namespace zarnu::native
