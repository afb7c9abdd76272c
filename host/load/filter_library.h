// The filter and kernel libraries, loaded at run time as the toolkit's file
// layer loads them: the entry points resolved from the filter library (by
// ordinal on Windows), the kernel's file and palette calls from the kernel.
#pragma once

#include <memory>
#include <string>

#include "filter/flt.h"

namespace psdhost {

struct KernelCalls {
    FltFileHandle(FLT_CALL *fileOpen)(const char *, int32_t, int32_t) = nullptr;
    void(FLT_CALL *fileClose)(FltFileHandle) = nullptr;
    FltPalette(FLT_CALL *paletteCreateGray)(int32_t) = nullptr;
    int32_t(FLT_CALL *paletteIsGray)(const FltBitmap *) = nullptr;
    int32_t(FLT_CALL *paletteCount)(FltPalette) = nullptr;
    const FltColorEntry *(FLT_CALL *paletteEntries)(FltPalette) = nullptr;
    void(FLT_CALL *paletteFree)(FltPalette) = nullptr;
    // The kernel's files in memory (kernel/memory_files.h), where it has them.
    int32_t(FLT_CALL *memoryFileAdd)(const void *, int64_t, char *, int32_t) = nullptr;
    void(FLT_CALL *memoryFileRemove)(const char *) = nullptr;
};

struct FilterLibrary {
    std::string filterPath, kernelPath;  // the files loaded
    FltInfoEntry info = nullptr;
    FltLoadEntry load = nullptr;
    FltSaveEntry save = nullptr;
    KernelCalls kernel;
    // The loaded modules, closed when the last copy of this record goes.
    std::shared_ptr<void> filterModule, kernelModule;
};

// Loads the filter from path (empty: where PSDHOST_FILTER, or psdtool's
// older PSDTOOL_FILTER, says; else beside the program or this library, or
// where it was installed) and the kernel library it uses. False with a
// reason when either cannot be loaded.
bool loadFilterLibrary(const std::string &path, FilterLibrary &library, std::string &why);

}  // namespace psdhost
