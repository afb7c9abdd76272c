#include "host/load/filter_library.h"

#include <cstdlib>
#include <vector>

#include "host/load/module_calls.h"

namespace psdhost {

namespace {

using namespace modules;

std::string directoryOf(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A path given, or named by the environment; otherwise beside the program
// or the host library in a build tree, then where an installation puts it
// (lib/psdfilter beside lib/libpsdhost, and the installed prefix's).
std::vector<std::string> filterCandidates(const std::string &requested) {
    if (!requested.empty()) return {requested};
    for (const char *variable : {"PSDHOST_FILTER", "PSDTOOL_FILTER"})
        if (const char *env = std::getenv(variable)) return {env};
    const std::string program = directoryOf(programFile()), code = directoryOf(codeFile());
    std::vector<std::string> candidates{program + "/" + kFilterName, code + "/" + kFilterName,
                                        code + "/psdfilter/" + kFilterName,
                                        program + "/../lib/psdfilter/" + kFilterName};
#ifdef PSDHOST_INSTALLED_FILTER
    candidates.push_back(PSDHOST_INSTALLED_FILTER);
#endif
    return candidates;
}

template <typename T> void resolve(Module m, const char *name, T &out) {
    out = reinterpret_cast<T>(modules::symbol(m, name));
}

bool resolveEntryPoints(Module filter, FilterLibrary &library) {
    library.info = reinterpret_cast<decltype(library.info)>(entryPoint(filter, "fltInfo", FLT_ORDINAL_INFO));
    library.load = reinterpret_cast<decltype(library.load)>(entryPoint(filter, "fltLoad", FLT_ORDINAL_LOAD));
    library.save = reinterpret_cast<decltype(library.save)>(entryPoint(filter, "fltSave", FLT_ORDINAL_SAVE));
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
    return std::shared_ptr<void>(m, [](void *p) { modules::close(p); });
}


}  // namespace

bool loadFilterLibrary(const std::string &path, FilterLibrary &library, std::string &why) {
    Module filter = nullptr;
    std::string filterPath;
    for (const std::string &candidate : filterCandidates(path)) {
        filter = modules::open(candidate, why);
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
        kernel = modules::open(directoryOf(filterPath) + "/" + kKernelName, why);
        if (kernel == nullptr) kernel = modules::open(kKernelName, why);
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
    library.filterPath = pathOf(filter, reinterpret_cast<const void *>(library.info));
    library.kernelPath = pathOf(kernel, reinterpret_cast<const void *>(library.kernel.fileOpen));
    return true;
}

}  // namespace psdhost
