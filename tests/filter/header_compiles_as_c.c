/* The host header and the kernel interface must compile as C. */
#include "filter/flt.h"
#include "filter/krn.h"

int headerCompiledAsCSizeOfColorEntry(void);

int headerCompiledAsCSizeOfColorEntry(void) {
    FltColorTable table;
    FltBitmap bitmap;
    (void)bitmap;
    return (int)sizeof(FltColorEntry) + (int)(sizeof(table.header) == 8 ? 0 : 100);
}
