// The filter and kernel linked into the program itself, where modules
// cannot be loaded at run time (WebAssembly): the entry points are the
// linked ones, and the kernel's calls are the very copy the filter calls.
#include "host/load/filter_library.h"

#include "filter/krn.h"
#include "host/system/memory_documents.h"
#include "kernel/memory_files.h"

namespace psdhost {

#if defined(PSD_WITHOUT_WRITER)
namespace {
// A build that reads only: a write is refused as the filter refuses a
// document it cannot create.
int32_t FLT_CALL noWriter(FltSaveParams *) { return FLT_ERR_CREATE; }
}  // namespace
#endif

bool loadFilterLibrary(const std::string &path, FilterLibrary &library, std::string &why) {
    if (!path.empty()) {
        why = "cannot load the filter library " + path + ": this build has the filter linked in";
        return false;
    }
    library.filterPath = library.kernelPath = "(linked in)";
    library.info = &fltInfo;
    library.load = &fltLoad;
#if defined(PSD_WITHOUT_WRITER)
    library.save = &noWriter;
#else
    library.save = &fltSave;
#endif
    library.kernel = KernelCalls{&krnFileOpen,     &krnFileClose,      &krnPaletteCreateGray, &krnPaletteIsGray,
                                 &krnPaletteCount, &krnPaletteEntries, &krnPaletteFree};
    if (kMemoryDocuments) {
        library.kernel.memoryFileAdd = &krnMemoryFileAdd;
        library.kernel.memoryFileRemove = &krnMemoryFileRemove;
    }
    return true;
}

}  // namespace psdhost
