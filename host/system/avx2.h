// Where the host library may use AVX2: x86 compilers that accept
// per-function targets. Whether the processor has it is asked at run time.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PSDHOST_AVX2 1
#define PSDHOST_AVX2_FUNCTION __attribute__((target("avx2")))

namespace psdhost {
inline bool haveAvx2() {
    return __builtin_cpu_supports("avx2") != 0;
}
}  // namespace psdhost
#endif
