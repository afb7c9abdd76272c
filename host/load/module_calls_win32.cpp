/*
 * Loads modules through the Windows loader and names their files from the module handle, not from
 * a symbol's address. The path functions all end in fileOf, where a null handle means the running
 * program.
 */
#include "host/load/module_calls.h"

#include <windows.h>

namespace psdhost::modules {

const char *const kFilterName = "psdflt.dll";
const char *const kKernelName = "krn.dll";

namespace {
std::string fileOf(HMODULE m) {
    char path[MAX_PATH];
    // The length comes back without the terminating zero, or as 0 on failure, which gives an empty
    // string.
    const DWORD n = GetModuleFileNameA(m, path, MAX_PATH);
    return std::string(path, n);
}
}  // namespace

std::string programFile() { return fileOf(nullptr); }

std::string codeFile() {
    HMODULE self = nullptr;
    // The address of this function finds the module it lies in; with the reference count
    // unchanged, there is no handle to free afterwards.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&codeFile), &self))
        return programFile();
    return fileOf(self);
}

Module open(const std::string &path, std::string &why) {
    HMODULE m = LoadLibraryA(path.c_str());
    if (m == nullptr) why = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<Module>(m);
}

void close(Module m) { FreeLibrary(reinterpret_cast<HMODULE>(m)); }

void *symbol(Module m, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(m), name));
}

// The filter's entry points are found by their ordinals, as the toolkit's
// file layer finds them.
void *entryPoint(Module m, const char *, int ordinal) {
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(m), MAKEINTRESOURCEA(ordinal)));
}

std::string pathOf(Module m, const void *) { return fileOf(reinterpret_cast<HMODULE>(m)); }

}  // namespace psdhost::modules
