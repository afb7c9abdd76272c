// Where the module may use SSSE3: x86 compilers that accept per-function
// targets, where whether the processor has it is asked at run time (the
// compiler's runtime reads the processor's features once, at start-up);
// and WebAssembly built for its SIMD, where the compiler carries the same
// intrinsics over to wasm's own vectors and the engine that runs the
// module has them, or would not have loaded it.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PSD_SSSE3 1
#define PSD_SSSE3_FUNCTION __attribute__((target("ssse3")))

namespace psd {
inline bool haveSsse3() {
    return __builtin_cpu_supports("ssse3") != 0;
}
}  // namespace psd
#elif defined(__wasm_simd128__) && defined(__SSSE3__)
#include <tmmintrin.h>
#define PSD_SSSE3 1
#define PSD_SSSE3_FUNCTION

namespace psd {
inline bool haveSsse3() { return true; }
}  // namespace psd
#endif
