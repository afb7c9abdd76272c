// The library's exported entry points. Each runs to completion on the
// caller's thread and keeps nothing once it returns.
#include "filter/flt.h"
#include "psd/info.h"
#include "psd/read/load_driver.h"
#include "psd/write/save_driver.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
#else
// Exported under the same name on every platform, so that the export table
// is the same everywhere; there is nothing to set up or tear down.
extern "C" FLT_EXPORT int DllMain(void *, uint32_t, void *) {
    return 1;
}
#endif

extern "C" int32_t FLT_CALL fltInfo(FltInfoParams *params) {
    return psd::describeDocument(*params);
}

extern "C" int32_t FLT_CALL fltLoad(FltLoadParams *params) {
    return psd::loadDocument(*params);
}

extern "C" int32_t FLT_CALL fltSave(FltSaveParams *params) {
    return psd::saveDocument(*params);
}
