#include "host/load/module_calls.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace psdhost::modules {

const char *const kFilterName = "psdflt.so";
const char *const kKernelName = "libkrn.so.1";

namespace {
std::string folderOf(const std::string &p) {
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}
}  // namespace

std::string programDirectory() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return folderOf(std::string(path, n > 0 ? static_cast<size_t>(n) : 0));
}

std::string codeDirectory() {
    Dl_info where{};
    if (dladdr(reinterpret_cast<void *>(&codeDirectory), &where) == 0 || where.dli_fname == nullptr)
        return programDirectory();
    return folderOf(where.dli_fname);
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
