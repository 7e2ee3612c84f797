#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace velmora::test {

// An SQLite VFS that wraps the process's default VFS and can make one call of
// a kind fail: the n-th write, sync or lock from the moment it is armed
// returns an error code (SQLITE_IOERR, SQLITE_FULL, ...) instead of reaching
// the file. install() registers it as the default VFS, so every connection
// opened afterwards (Qt's QSQLITE connections included, as they use the same
// libsqlite3) goes through it; connections opened before keep their VFS.
// Everything else is passed through untouched. Unarmed, it only counts.
namespace FaultVfs {

enum class Call {
    Write, // xWrite and xTruncate
    Sync,  // xSync
    Lock,  // xLock, and xShmLock when it takes a lock (WAL readers and writers)
};

// Registers the shim as the default VFS; idempotent.
void install();

// From now on, count the calls of `call`; the n-th (1 = the next one) fails
// with `code`. With `sticky`, every later call of that kind fails as well, as
// on a full disk; otherwise only the n-th. Resets the counters.
void arm(Call call, int n, int code, bool sticky = false);
// Counts the calls of `call` without failing any.
void count(Call call);
// Stops counting and failing.
void disarm();

// Calls of the armed kind since the last arm() or count().
int calls();
// Whether the armed failure has been returned.
bool fired();

// The name of a kind, for test output.
const char* name(Call call);

// One point of a walk: which call failed, and how.
struct Step {
    Call call;
    int code;
    bool sticky;
    int n;      // the failing call, 1-based; 0 for the run without a failure
    bool fired; // whether the operation reached it
};

// Walks a failure over every call of one kind that `operation` makes: runs it
// once with the calls counted, then once for each of them with that call
// failing. `reset` runs before every run and puts the files back as they
// were (with no connection of the walk left open); `operation` runs with the
// shim armed; `check` runs after it, unarmed, and examines what was left
// (first after the counting run, with Step::n = 0).
// Stops early when `stop()` says so (a failed check). Returns the number of
// calls walked (0 when the operation made none).
int walk(Call call, int code, bool sticky, const std::function<void()>& reset,
         const std::function<void()>& operation, const std::function<void(const Step&)>& check,
         const std::function<bool()>& stop = {});

} // namespace FaultVfs

} // namespace velmora::test
