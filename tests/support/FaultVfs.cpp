/*
 * Puts a thin layer between SQLite and the default VFS it finds at registration. Each opened file
 * becomes a ShimFile whose methods forward to the wrapped file; writes, truncations, syncs and
 * lock requests first ask fails(), which counts them and may answer with an error instead. The
 * settings and counters are process-wide, so one kind of call is armed at a time, for all
 * connections together. walk() drives this: a counting run learns how many calls an operation
 * makes, then one run per call fails each in turn.
 */
#include "support/FaultVfs.h"

#include <QtGlobal>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace velmora::test::FaultVfs {

namespace {

// A file of the shim: SQLite's header, then the wrapped VFS's own file, which
// SQLite allocates right behind it (szOsFile covers both).
struct ShimFile {
    sqlite3_file base;
    // Points into the same allocation, just past this struct, so it is never freed on its own.
    sqlite3_file* real;
};

// Set in registerShim() before the shim is registered and not changed afterwards; every forwarder
// below relies on it being non-null.
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

// Atomics, because connections on several threads can reach the shim while a test arms or reads
// it.
std::atomic_int g_armed{-1}; // the Call counted, -1: none
std::atomic_int g_failAt{0}; // 0: count only
std::atomic_int g_code{SQLITE_IOERR};
std::atomic_bool g_sticky{false};
std::atomic_int g_calls{0};
std::atomic_bool g_fired{false};

// The cast holds because base is the first member, so SQLite's file pointer is also the address of
// the ShimFile.
sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<ShimFile*>(f)->real;
}

// The code an I/O error of this kind has in SQLite's own unix layer, so that
// what the caller sees is what a real failure would give.
int errorFor(Call call, int code) {
    // Only the generic code is refined; a specific one such as SQLITE_FULL is returned as given.
    if (code != SQLITE_IOERR)
        return code;
    switch (call) {
    case Call::Write:
        return SQLITE_IOERR_WRITE;
    case Call::Sync:
        return SQLITE_IOERR_FSYNC;
    case Call::Lock:
        return SQLITE_IOERR_LOCK;
    }
    return code;
}

// Counts one call of `call`; true (with the code) when it is to fail.
bool fails(Call call, int* code) {
    // Calls of another kind leave the counter alone, so the n-th call means the n-th of the armed
    // kind only.
    if (g_armed.load() != int(call))
        return false;
    const int k = ++g_calls;
    const int at = g_failAt.load();
    // With g_failAt 3, calls 1 and 2 pass and call 3 fails; call 4 passes unless g_sticky is set.
    // With 0 nothing fails, but the call has already been counted above.
    if (at <= 0 || k < at || (k > at && !g_sticky.load()))
        return false;
    // Stays set until the next arm(), even if later calls succeed.
    g_fired = true;
    *code = errorFor(call, g_code.load());
    return true;
}

// --------------------------------------------------------------- io methods

int xClose(sqlite3_file* f) {
    sqlite3_file* r = real(f);
    const int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
    // A null pMethods tells SQLite that the file is closed and must not be closed again.
    f->pMethods = nullptr;
    return rc;
}
int xRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
    return real(f)->pMethods->xRead(real(f), buf, amount, offset);
}
int xWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
    int code = 0;
    if (fails(Call::Write, &code))
        return code;
    return real(f)->pMethods->xWrite(real(f), buf, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    int code = 0;
    // Shares the counter of the writes. errorFor() turns the generic error into the write code,
    // which is exchanged here for the one a failed truncation gives; SQLITE_FULL stays as it is.
    if (fails(Call::Write, &code))
        return code == SQLITE_IOERR_WRITE ? SQLITE_IOERR_TRUNCATE : code;
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file* f, int flags) {
    int code = 0;
    if (fails(Call::Sync, &code))
        return code;
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int level) {
    int code = 0;
    if (fails(Call::Lock, &code))
        return code;
    return real(f)->pMethods->xLock(real(f), level);
}
int xUnlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    int code = 0;
    // The flag is tested first because fails() counts as a side effect: a call that releases a
    // lock must neither advance the counter nor fail.
    if ((flags & SQLITE_SHM_LOCK) && fails(Call::Lock, &code))
        return code;
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return real(f)->pMethods->xUnfetch(real(f), offset, page);
}

// --------------------------------------------------------------- vfs methods

int vOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    // The first byte after the ShimFile; the room for it comes from the szOsFile set in
    // registerShim().
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    // Without this, an xOpen that fails before it sets pMethods would leave garbage there, and the
    // test below would take the file for an open one.
    std::memset(shim->real, 0, size_t(g_real->szOsFile));
    const int rc = g_real->xOpen(g_real, name, shim->real, flags, outFlags);
    // methods only when the wrapped file has them: SQLite closes a file
    // exactly when its pMethods is set
    file->pMethods = shim->real->pMethods ? &g_methods : nullptr;
    return rc;
}
int vDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return g_real->xDelete(g_real, name, syncDir);
}
int vAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_real->xAccess(g_real, name, flags, out);
}
int vFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return g_real->xFullPathname(g_real, name, n, out);
}
void* vDlOpen(sqlite3_vfs*, const char* name) {
    return g_real->xDlOpen(g_real, name);
}
void vDlError(sqlite3_vfs*, int n, char* out) {
    g_real->xDlError(g_real, n, out);
}
void (*vDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_real->xDlSym(g_real, handle, symbol);
}
void vDlClose(sqlite3_vfs*, void* handle) {
    g_real->xDlClose(g_real, handle);
}
int vRandomness(sqlite3_vfs*, int n, char* out) {
    return g_real->xRandomness(g_real, n, out);
}
int vSleep(sqlite3_vfs*, int micro) {
    return g_real->xSleep(g_real, micro);
}
int vCurrentTime(sqlite3_vfs*, double* out) {
    return g_real->xCurrentTime(g_real, out);
}
int vGetLastError(sqlite3_vfs*, int n, char* out) {
    // The wrapped VFS may leave this method out; 0 then means no error number.
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : 0;
}
int vCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return g_real->xCurrentTimeInt64(g_real, out);
}
int vSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
    return g_real->xSetSystemCall(g_real, name, call);
}
sqlite3_syscall_ptr vGetSystemCall(sqlite3_vfs*, const char* name) {
    return g_real->xGetSystemCall(g_real, name);
}
const char* vNextSystemCall(sqlite3_vfs*, const char* name) {
    return g_real->xNextSystemCall(g_real, name);
}

// Runs once, through install(). The default VFS must be looked up before the shim is registered:
// afterwards the lookup would find the shim, and each forwarder would call itself without end.
void registerShim() {
    sqlite3_initialize();
    g_real = sqlite3_vfs_find(nullptr);
    if (!g_real)
        qFatal("FaultVfs: SQLite has no default VFS");

    std::memset(&g_methods, 0, sizeof g_methods);
    g_methods.iVersion = 3;
    g_methods.xClose = xClose;
    g_methods.xRead = xRead;
    g_methods.xWrite = xWrite;
    g_methods.xTruncate = xTruncate;
    g_methods.xSync = xSync;
    g_methods.xFileSize = xFileSize;
    g_methods.xLock = xLock;
    g_methods.xUnlock = xUnlock;
    g_methods.xCheckReservedLock = xCheckReservedLock;
    g_methods.xFileControl = xFileControl;
    g_methods.xSectorSize = xSectorSize;
    g_methods.xDeviceCharacteristics = xDeviceCharacteristics;
    g_methods.xShmMap = xShmMap;
    g_methods.xShmLock = xShmLock;
    g_methods.xShmBarrier = xShmBarrier;
    g_methods.xShmUnmap = xShmUnmap;
    g_methods.xFetch = xFetch;
    g_methods.xUnfetch = xUnfetch;

    std::memset(&g_vfs, 0, sizeof g_vfs);
    // Never above the wrapped VFS's version, so SQLite is not offered methods that one lacks, and
    // never above 3, the last version filled in here. A wrapped version 2 gets xCurrentTimeInt64
    // but not the three system-call methods.
    g_vfs.iVersion = g_real->iVersion < 3 ? g_real->iVersion : 3;
    // SQLite allocates this many bytes per file: the ShimFile, then the wrapped file that vOpen()
    // places behind it.
    g_vfs.szOsFile = int(sizeof(ShimFile)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "velmora-fault";
    g_vfs.xOpen = vOpen;
    g_vfs.xDelete = vDelete;
    g_vfs.xAccess = vAccess;
    g_vfs.xFullPathname = vFullPathname;
    g_vfs.xDlOpen = vDlOpen;
    g_vfs.xDlError = vDlError;
    g_vfs.xDlSym = vDlSym;
    g_vfs.xDlClose = vDlClose;
    g_vfs.xRandomness = vRandomness;
    g_vfs.xSleep = vSleep;
    g_vfs.xCurrentTime = vCurrentTime;
    g_vfs.xGetLastError = vGetLastError;
    if (g_vfs.iVersion >= 2)
        g_vfs.xCurrentTimeInt64 = vCurrentTimeInt64;
    if (g_vfs.iVersion >= 3) {
        g_vfs.xSetSystemCall = vSetSystemCall;
        g_vfs.xGetSystemCall = vGetSystemCall;
        g_vfs.xNextSystemCall = vNextSystemCall;
    }
    // The 1 makes it the default. SQLite keeps the pointer, so g_vfs has to be a static object.
    if (sqlite3_vfs_register(&g_vfs, 1) != SQLITE_OK)
        qFatal("FaultVfs: cannot register the VFS");
}

} // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, registerShim);
}

// The kind is cleared first and set last, so a call that starts on another thread in between finds
// nothing armed rather than a mix of old and new settings.
void arm(Call call, int n, int code, bool sticky) {
    g_armed = -1;
    g_calls = 0;
    g_fired = false;
    g_failAt = n;
    g_code = code;
    g_sticky = sticky;
    g_armed = int(call);
}

// The code is a placeholder: with n = 0 no call fails, so it is never returned.
void count(Call call) {
    arm(call, 0, SQLITE_OK);
}

// Leaves g_calls and g_fired alone, so calls() and fired() can still be read afterwards.
void disarm() {
    g_armed = -1;
    g_failAt = 0;
}

int calls() {
    return g_calls.load();
}

bool fired() {
    return g_fired.load();
}

const char* name(Call call) {
    switch (call) {
    case Call::Write:
        return "write";
    case Call::Sync:
        return "sync";
    case Call::Lock:
        return "lock";
    }
    return "?";
}

// If the counting run makes 3 calls, reset and operation run four times in all: once counted, then
// with n = 1, 2 and 3. The numbering only lines up if operation makes the same calls on every run
// from the same starting state.
int walk(Call call, int code, bool sticky, const std::function<void()>& reset,
         const std::function<void()>& operation, const std::function<void(const Step&)>& check,
         const std::function<bool()>& stop) {
    install();
    reset();
    count(call);
    operation();
    const int total = calls();
    disarm();
    // Checked after disarm(), so that database work in the check itself is neither counted nor
    // failed.
    check(Step{call, code, sticky, 0, false});
    for (int n = 1; n <= total; ++n) {
        reset();
        // Armed only after reset(), whose own writes and locks would otherwise use up the count.
        arm(call, n, code, sticky);
        operation();
        // Taken before the check. It is false when this run made fewer than n calls, so the check
        // can tell a failure survived from one never met.
        const Step step{call, code, sticky, n, fired()};
        disarm();
        check(step);
        // stop may be empty, and calling an empty std::function throws.
        if (stop && stop())
            break;
    }
    // The count of the first run, also after an early stop.
    return total;
}

} // namespace velmora::test::FaultVfs
