#include "core/reports/FastDeflate.h"

#include <zlib.h>

#if VELMORA_FAST_DEFLATE
#include <dlfcn.h>
#endif

namespace {

thread_local bool t_fast = false;

} // namespace

#if VELMORA_FAST_DEFLATE

namespace {

using DeflateInit2 = int (*)(z_streamp, int, int, int, int, int, const char*, int);

// zlib's own deflateInit2_: the next definition after this program's, or the
// one of the shared zlib itself, loaded by its name.
DeflateInit2 zlibDeflateInit2() {
    static const DeflateInit2 next = [] {
        if (void* found = dlsym(RTLD_NEXT, "deflateInit2_"))
            return reinterpret_cast<DeflateInit2>(found);
        void* zlib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!zlib)
            zlib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        return zlib ? reinterpret_cast<DeflateInit2>(dlsym(zlib, "deflateInit2_")) : nullptr;
    }();
    return next;
}

} // namespace

extern "C" int deflateInit2_(z_streamp stream, int level, int method, int windowBits, int memLevel,
                             int strategy, const char* version, int streamSize) {
    if (t_fast && level == Z_DEFAULT_COMPRESSION)
        level = Z_BEST_SPEED;
    const DeflateInit2 next = zlibDeflateInit2();
    if (!next)
        return Z_VERSION_ERROR; // no zlib in the process at all
    return next(stream, level, method, windowBits, memLevel, strategy, version, streamSize);
}

extern "C" int deflateInit_(z_streamp stream, int level, const char* version, int streamSize) {
    constexpr int kDefaultMemLevel = 8; // what zlib's deflateInit_ passes on
    return deflateInit2_(stream, level, Z_DEFLATED, MAX_WBITS, kDefaultMemLevel, Z_DEFAULT_STRATEGY,
                         version, streamSize);
}

#endif

namespace velmora {

bool FastDeflate::active() {
#if VELMORA_FAST_DEFLATE
    return true;
#else
    return false;
#endif
}

FastDeflate::FastDeflate() : m_outer(!t_fast) {
    t_fast = true;
}

FastDeflate::~FastDeflate() {
    if (m_outer)
        t_fast = false;
}

} // namespace velmora
