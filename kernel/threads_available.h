// Whether this build can start threads at all. A WebAssembly build without
// shared memory cannot; there a thread's start would fail with an exception
// that such a build cannot catch, so nothing tries.
#pragma once

namespace krn {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kThreadsAvailable = false;
#else
inline constexpr bool kThreadsAvailable = true;
#endif

}  // namespace krn
