#include "host/load/filter_library.h"

#include <cstdlib>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace psdhost {

namespace {

#if defined(_WIN32)
const char *const kFilterName = "psdflt.dll";
const char *const kKernelName = "krn.dll";
#else
const char *const kFilterName = "psdflt.so";
const char *const kKernelName = "libkrn.so.1";
#endif

std::string programDirectory() {
#if defined(_WIN32)
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
#else
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
#endif
    const size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

// The folder of the file this code is in: the host library, or a program
// it is linked into.
std::string codeDirectory() {
#if defined(_WIN32)
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&codeDirectory), &self))
        return programDirectory();
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    std::string p(path, n);
#else
    Dl_info where{};
    if (dladdr(reinterpret_cast<void *>(&codeDirectory), &where) == 0 || where.dli_fname == nullptr)
        return programDirectory();
    std::string p = where.dli_fname;
#endif
    const size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

// A path given, or named by the environment; otherwise beside the program
// or the host library in a build tree, then where an installation puts it
// (lib/psdfilter beside lib/libpsdhost, and the installed prefix's).
std::vector<std::string> filterCandidates(const std::string &requested) {
    if (!requested.empty()) return {requested};
    for (const char *variable : {"PSDHOST_FILTER", "PSDTOOL_FILTER"})
        if (const char *env = std::getenv(variable)) return {env};
    const std::string program = programDirectory(), code = codeDirectory();
    std::vector<std::string> candidates{program + "/" + kFilterName, code + "/" + kFilterName,
                                        code + "/psdfilter/" + kFilterName,
                                        program + "/../lib/psdfilter/" + kFilterName};
#ifdef PSDHOST_INSTALLED_FILTER
    candidates.push_back(PSDHOST_INSTALLED_FILTER);
#endif
    return candidates;
}

#if defined(_WIN32)
using Module = HMODULE;
Module openModule(const std::string &path, std::string &why) {
    Module m = LoadLibraryA(path.c_str());
    if (m == nullptr) why = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return m;
}
void closeModule(Module m) { FreeLibrary(m); }
template <typename T> void resolve(Module m, const char *name, T &out) {
    out = reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}
std::string modulePath(Module m, const void *) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(m, path, MAX_PATH);
    return std::string(path, n);
}
template <typename T> void resolveOrdinal(Module m, int ordinal, T &out) {
    out = reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}
#else
using Module = void *;
Module openModule(const std::string &path, std::string &why) {
    Module m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m == nullptr) why = dlerror();
    return m;
}
void closeModule(Module m) { dlclose(m); }
template <typename T> void resolve(Module m, const char *name, T &out) {
    out = reinterpret_cast<T>(dlsym(m, name));
}
// The file a symbol of the module came from, as the dynamic loader found it.
std::string modulePath(Module, const void *symbol) {
    Dl_info where{};
    if (dladdr(symbol, &where) == 0 || where.dli_fname == nullptr) return "";
    char resolved[PATH_MAX];
    return realpath(where.dli_fname, resolved) != nullptr ? resolved : where.dli_fname;
}
#endif

bool resolveEntryPoints(Module filter, FilterLibrary &library) {
#if defined(_WIN32)
    resolveOrdinal(filter, FLT_ORDINAL_INFO, library.info);
    resolveOrdinal(filter, FLT_ORDINAL_LOAD, library.load);
    resolveOrdinal(filter, FLT_ORDINAL_SAVE, library.save);
#else
    resolve(filter, "fltInfo", library.info);
    resolve(filter, "fltLoad", library.load);
    resolve(filter, "fltSave", library.save);
#endif
    return library.info != nullptr && library.load != nullptr && library.save != nullptr;
}

bool resolveKernel(Module kernel, KernelCalls &k) {
    resolve(kernel, "krnFileOpen", k.fileOpen);
    resolve(kernel, "krnFileClose", k.fileClose);
    resolve(kernel, "krnPaletteCreateGray", k.paletteCreateGray);
    resolve(kernel, "krnPaletteIsGray", k.paletteIsGray);
    resolve(kernel, "krnPaletteCount", k.paletteCount);
    resolve(kernel, "krnPaletteEntries", k.paletteEntries);
    resolve(kernel, "krnPaletteFree", k.paletteFree);
    // Optional: a kernel without files in memory has documents spooled.
    resolve(kernel, "krnMemoryFileAdd", k.memoryFileAdd);
    resolve(kernel, "krnMemoryFileRemove", k.memoryFileRemove);
    return k.fileOpen && k.fileClose && k.paletteCreateGray && k.paletteIsGray && k.paletteCount &&
           k.paletteEntries && k.paletteFree;
}

// A module owned from here on: closed when the last owner lets it go.
std::shared_ptr<void> owned(Module m) {
    return std::shared_ptr<void>(reinterpret_cast<void *>(m), [](void *p) { closeModule(reinterpret_cast<Module>(p)); });
}

std::string directoryOf(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

bool loadFilterLibrary(const std::string &path, FilterLibrary &library, std::string &why) {
    Module filter = nullptr;
    std::string filterPath;
    for (const std::string &candidate : filterCandidates(path)) {
        filter = openModule(candidate, why);
        if (filter != nullptr) {
            filterPath = candidate;
            break;
        }
    }
    if (filter == nullptr) {
        why = "cannot load the filter library: " + why;
        return false;
    }
    std::shared_ptr<void> filterModule = owned(filter);
    if (!resolveEntryPoints(filter, library)) {
        why = filterPath + " does not export fltInfo, fltLoad and fltSave";
        return false;
    }
    // The host's kernel calls must come from the very copy the filter is
    // linked with: a file handle means nothing to another copy, which a
    // library path or an installed kernel could otherwise bring in. On ELF
    // systems a symbol looked up through the filter's handle is found in
    // the filter's own dependencies; on Windows the kernel the filter
    // brought in is the one loaded by its name.
    Module kernel = filter;
    if (!resolveKernel(kernel, library.kernel)) {
        kernel = openModule(directoryOf(filterPath) + "/" + kKernelName, why);
        if (kernel == nullptr) kernel = openModule(kKernelName, why);
        if (kernel == nullptr) {
            why = "cannot load the kernel library: " + why;
            return false;
        }
        library.kernelModule = owned(kernel);
        if (!resolveKernel(kernel, library.kernel)) {
            why = "the kernel library lacks file or palette calls";
            return false;
        }
    }
    library.filterModule = std::move(filterModule);
    library.filterPath = modulePath(filter, reinterpret_cast<const void *>(library.info));
    library.kernelPath = modulePath(kernel, reinterpret_cast<const void *>(library.kernel.fileOpen));
    return true;
}

}  // namespace psdhost
