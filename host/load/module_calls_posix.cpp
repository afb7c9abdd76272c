/*
 * Loads and queries modules through the POSIX dynamic loader, with dladdr tracing an address back
 * to the file that holds it. Failures come back as null or an empty path, with a reason given only
 * by open.
 */
#include "host/load/module_calls.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace psdhost::modules {

const char *const kFilterName = "psdflt.so";
const char *const kKernelName = "libkrn.so.1";

std::string programFile() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the count it returns; a
    // failure (-1) gives an empty string.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string codeFile() {
    Dl_info where{};
    if (dladdr(reinterpret_cast<void *>(&codeFile), &where) == 0 || where.dli_fname == nullptr) return programFile();
    return where.dli_fname;
}

Module open(const std::string &path, std::string &why) {
    Module m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m == nullptr) why = dlerror();
    return m;
}

void close(Module m) { dlclose(m); }

void *symbol(Module m, const char *name) { return dlsym(m, name); }

void *entryPoint(Module m, const char *name, int) { return dlsym(m, name); }

std::string pathOf(Module, const void *symbol) {
    Dl_info where{};
    if (dladdr(symbol, &where) == 0 || where.dli_fname == nullptr) return "";
    char resolved[PATH_MAX];
    return realpath(where.dli_fname, resolved) != nullptr ? resolved : where.dli_fname;
}

}  // namespace psdhost::modules
