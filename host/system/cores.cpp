#include "host/system/cores.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "kernel/threads_available.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace psdhost {

namespace {

// cgroup v2's cpu.max: "max PERIOD" for none, "QUOTA PERIOD" for a quota
// of QUOTA microseconds each PERIOD; a quota of 2.5 processors allows 3.
unsigned quotaCores() {
    FILE *f = std::fopen("/sys/fs/cgroup/cpu.max", "r");
    if (f == nullptr) return 0;
    char quota[32] = {};
    long long period = 0;
    const int read = std::fscanf(f, "%31s %lld", quota, &period);
    std::fclose(f);
    long long q = 0;
    if (read != 2 || period <= 0 || std::sscanf(quota, "%lld", &q) != 1 || q <= 0) return 0;
    return static_cast<unsigned>(std::max(1LL, (q + period - 1) / period));
}

unsigned affinityCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return 0;
}

}  // namespace

unsigned usableCores() {
    if (!krn::kThreadsAvailable) return 1;
    unsigned cores = affinityCores();
    if (cores == 0) cores = std::thread::hardware_concurrency();
    const unsigned quota = quotaCores();
    if (quota != 0) cores = std::min(cores, quota);
    return std::max(1u, cores);
}

}  // namespace psdhost
