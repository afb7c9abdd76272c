// Where the module may use SSSE3: x86 compilers that accept per-function
// targets. Whether the processor has it is asked at run time (the compiler's
// runtime reads the processor's features once, at start-up).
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
#endif
