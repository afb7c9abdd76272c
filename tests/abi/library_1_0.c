/* What the 1.0 library exported, as a host linked against it then: the
 * calls at symbol version PSDHOST_1. Never run; the host built against it
 * runs with the real library. */
#include "psdhost-1.0.h"

PsdhostLibrary *psdhost_load(const char *p, char *w, size_t n) { (void)p, (void)w, (void)n; return 0; }
void psdhost_unload(PsdhostLibrary *l) { (void)l; }
const char *psdhost_filter_path(const PsdhostLibrary *l) { (void)l; return ""; }
const char *psdhost_kernel_path(const PsdhostLibrary *l) { (void)l; return ""; }
void psdhost_default_limits(PsdhostLimits *l) { (void)l; }
int32_t psdhost_describe(PsdhostLibrary *l, const char *p, const PsdhostLimits *m, PsdhostDocument *o, char *w,
                         size_t n) {
    (void)l, (void)p, (void)m, (void)o, (void)w, (void)n;
    return 0;
}
int32_t psdhost_read(PsdhostLibrary *l, const char *p, const PsdhostLimits *m, uint32_t f, int32_t b,
                     PsdhostRowsCallback r, void *u, PsdhostDocument *d, char *w, size_t n) {
    (void)l, (void)p, (void)m, (void)f, (void)b, (void)r, (void)u, (void)d, (void)w, (void)n;
    return 0;
}
int32_t psdhost_write(PsdhostLibrary *l, const char *p, int32_t wd, int32_t h, int32_t k, const uint8_t *pl,
                      int32_t ps, PsdhostRowCallback r, void *u, char *w, size_t n) {
    (void)l, (void)p, (void)wd, (void)h, (void)k, (void)pl, (void)ps, (void)r, (void)u, (void)w, (void)n;
    return 0;
}
